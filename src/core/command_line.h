// The command line of both programs: "--name VALUE" or "--name=VALUE" options.
#ifndef HELL_CORE_COMMAND_LINE_H_
#define HELL_CORE_COMMAND_LINE_H_

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace hell {

// A wrong command line: the program says so, points at --help, status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An option of `Options` that takes no value and sets `field` to `value`.
template <typename Options>
struct FlagOption {
  const char* name;
  bool Options::*field;
  bool value = true;
};

// An option of `Options` whose value, as given, goes into `field`.
template <typename Options>
struct TextOption {
  const char* name;
  std::optional<std::string> Options::*field;
};

// Walks the arguments one option at a time. Every method that finds the
// command line wrong throws UsageError.
class OptionScanner {
 public:
  explicit OptionScanner(std::vector<std::string> args) : args_(std::move(args)) {}

  // Moves to the next option; false when there is none left.
  bool next();
  // The option's name, "--port" for both "--port X" and "--port=X".
  const std::string& name() const { return name_; }
  bool is(const char* name) const { return name_ == name; }
  // The option's value: after "=", else the next argument.
  std::string value();
  // A value only after "=", for options whose value may be left out.
  std::optional<std::string> inline_value() const { return inline_value_; }
  // The option takes no value.
  void no_value() const;
  // When the current option is one of `flags`, takes it into `o` and returns
  // true; false for any other option.
  template <typename Options, std::size_t N>
  bool take_flag(const FlagOption<Options> (&flags)[N], Options& o) const {
    for (const FlagOption<Options>& flag : flags) {
      if (!is(flag.name)) continue;
      no_value();
      o.*flag.field = flag.value;
      return true;
    }
    return false;
  }
  // The same for options with a value.
  template <typename Options, std::size_t N>
  bool take_text(const TextOption<Options> (&texts)[N], Options& o) {
    for (const TextOption<Options>& text : texts) {
      if (!is(text.name)) continue;
      o.*text.field = value();
      return true;
    }
    return false;
  }
  // The current argument is no option this program knows.
  [[noreturn]] void unknown() const;

 private:
  std::vector<std::string> args_;
  std::size_t next_ = 0;
  std::string name_;
  std::optional<std::string> inline_value_;
};

// Walks `args` into an `Options`: each option goes to `take(scan, options)`,
// which returns false for one the program does not know (a UsageError).
template <typename Options, typename Take>
Options parse_options(const std::vector<std::string>& args, Take take) {
  Options o;
  OptionScanner scan(args);
  while (scan.next()) {
    if (!take(scan, o)) scan.unknown();
  }
  return o;
}

}  // namespace hell

#endif  // HELL_CORE_COMMAND_LINE_H_
