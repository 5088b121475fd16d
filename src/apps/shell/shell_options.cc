/*
 * Compares the scanner's current option with the shared ones; an unknown option returns false with
 * nothing consumed, so the caller can still offer it, value included, to other takers.
 */
#include "apps/shell/shell_options.h"

namespace hell {

bool take_shell_option(OptionScanner& a, ShellOptions& o) {
  if (a.is("--config")) {
    o.config = a.value();
  } else if (a.is("--help") || a.is("-h")) {
    a.no_value();
    o.help = true;
  } else if (a.is("--version")) {
    a.no_value();
    o.version = true;
  } else {
    return false;
  }
  return true;
}

std::string shell_options_usage(const std::string& settings_file) {
  return "  --config FILE      read the settings from FILE instead of " + settings_file +
         R"(
  --help             show this text
  --version          show the revision
)";
}

}  // namespace hell
