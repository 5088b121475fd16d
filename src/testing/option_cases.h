// For the tests of an option taker (a function that takes the options it
// knows from an OptionScanner and leaves the rest): a command line of that
// taker's options alone, and a table of command lines it must refuse.
#ifndef HELL_TESTING_OPTION_CASES_H_
#define HELL_TESTING_OPTION_CASES_H_

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/command_line.h"

namespace hell {

// Runs `take` over every option of `args`; any option it leaves is unknown.
template <typename Options>
Options take_every_option(std::vector<std::string> args, bool (*take)(OptionScanner&, Options&)) {
  Options o;
  OptionScanner a(std::move(args));
  while (a.next()) {
    if (!take(a, o)) a.unknown();
  }
  return o;
}

// A command line and a part of what the UsageError it raises says.
using Refusal = std::pair<std::vector<std::string>, const char*>;

// Checks that `parse` refuses every command line of `cases`, saying why.
template <typename Parse>
void expect_refusals(Parse parse, const std::vector<Refusal>& cases) {
  for (const auto& [args, says] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    try {
      parse(args);
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(says));
    }
  }
}

}  // namespace hell

#endif  // HELL_TESTING_OPTION_CASES_H_
