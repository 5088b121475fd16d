/*
 * Walks the arguments with next_ as the index of the first one not yet taken. A value found as a
 * separate argument moves it too, so the following next() does not mistake that value for an
 * option.
 */
#include "core/command_line.h"

namespace hell {

bool OptionScanner::next() {
  if (next_ >= args_.size()) return false;
  const std::string& arg = args_[next_++];
  const std::size_t eq = arg.find('=');
  // Splits at the first "=" only: "--a=b=c" gives the name "--a" and the value "b=c".
  if (eq == std::string::npos || !arg.starts_with("--")) {
    name_ = arg;
    inline_value_.reset();
  } else {
    name_ = arg.substr(0, eq);
    inline_value_ = arg.substr(eq + 1);
  }
  return true;
}

std::string OptionScanner::value() {
  if (inline_value_) {
    if (inline_value_->empty()) throw UsageError(name_ + " needs a value");
    return *inline_value_;
  }
  if (next_ >= args_.size() || args_[next_].empty()) throw UsageError(name_ + " needs a value");
  return args_[next_++];
}

void OptionScanner::no_value() const {
  if (inline_value_) throw UsageError(name_ + " takes no value");
}

void OptionScanner::unknown() const {
  if (name_.starts_with("-")) throw UsageError("unknown option " + name_);
  throw UsageError("unexpected argument \"" + name_ + "\"");
}

}  // namespace hell
