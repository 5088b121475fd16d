/*
 * Loads real glibc libraries and checks a call through a looked-up function, how long a library
 * stays mapped and the wording of the errors. Mappings are read from /proc/self/maps, which ties
 * the tests to Linux. For the errors, error_of() separates dlerror's text from the message, so
 * that the fixed words are compared exactly and the system's own only in part.
 */
#include "platform/os/shared_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "core/program_end.h"

namespace hell {
namespace {

using ::testing::HasSubstr;

// libm and libanl are parts of glibc, there on every system; the test binary
// does not link libanl, so its mapping shows the open and the close.
const LibraryName kLibm{"libm.so.6", "libc6", "the test"};
const LibraryName kLibanl{"libanl.so.1", "libc6", "the test"};

// The line of a mapped file ends in its full path; the slash keeps a longer name with the same
// ending from matching.
bool mapped(const std::string& soname) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.ends_with("/" + soname)) return true;
  return false;
}

TEST(SharedLibrary, CallsAFunctionOfTheTypeAsked) {
  const SharedLibrary libm(kLibm);
  double (*const cosine)(double) = libm.function<double(double)>("cos");
  EXPECT_EQ(cosine(0.0), 1.0);
  // M_PI is not quite pi, but the cosine there is so close to -1 that it rounds to exactly that.
  EXPECT_EQ(cosine(M_PI), -1.0);
}

TEST(SharedLibrary, IsMappedWhileItLivesAndMovesWithoutClosing) {
  ASSERT_FALSE(mapped(kLibanl.soname)) << "the test binary links it: choose another library";
  {
    SharedLibrary first(kLibanl);
    EXPECT_TRUE(mapped(kLibanl.soname));
    SharedLibrary second(std::move(first));
    EXPECT_TRUE(mapped(kLibanl.soname));
    SharedLibrary third(kLibm);
    // Closes the libm handle that third held and takes over the one of libanl, which must stay
    // open throughout.
    third = std::move(second);
    EXPECT_TRUE(mapped(kLibanl.soname));
    EXPECT_NE(third.function<int(void*, int, void*, void*)>("getaddrinfo_a"), nullptr);
  }
  EXPECT_FALSE(mapped(kLibanl.soname));
}

// The message with dlerror's text, between " (" and "); ", taken out.
std::string error_of(const std::function<void()>& run, std::string* reason) {
  try {
    run();
  } catch (const FatalError& e) {
    std::string what = e.what();
    const auto open = what.find(" (");
    const auto close = what.find("); ");
    if (open == std::string::npos || close == std::string::npos) return what;
    *reason = what.substr(open + 2, close - open - 2);
    // Both parentheses stay: "a (why); b" gives the reason "why" and returns "a (); b".
    return what.erase(open + 2, close - open - 2);
  }
  return "no error";
}

TEST(SharedLibrary, FailuresNameTheLibraryTheReasonAndThePackage) {
  struct Case {
    std::function<void()> run;
    std::string message;  // without dlerror's text
    std::string reason;   // a part of dlerror's text
  };
  const Case cases[] = {
      {[] {
         SharedLibrary(LibraryName{"libhell-none.so.9", "libhell-none9", "CAT PTT"});
       },
       "cannot load libhell-none.so.9 (); CAT PTT needs it: install the package libhell-none9",
       "libhell-none.so.9: cannot open shared object file"},
      {[] { SharedLibrary(kLibm).function<void()>("hell_no_such_function"); },
       "libm.so.6 has no hell_no_such_function (); the test needs a newer one: install the "
       "package libc6",
       "undefined symbol: hell_no_such_function"},
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_EQ(error_of(c.run, &reason), c.message);
    // Only a part is compared, as dlerror may add the library's path, which differs between
    // systems.
    EXPECT_THAT(reason, HasSubstr(c.reason));
  }
}

}  // namespace
}  // namespace hell
