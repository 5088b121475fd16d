// The options both transmitters take alike, apart from the PTT's
// (core/ptt_options.h): --config FILE, --help (or -h) and --version.
#ifndef HELL_APPS_SHELL_SHELL_OPTIONS_H_
#define HELL_APPS_SHELL_SHELL_OPTIONS_H_

#include <optional>
#include <string>

#include "core/command_line.h"

namespace hell {

// A program's options derive from this, so that program_main sees `help`
// and `version` and the start-up reads `config` by the same names.
struct ShellOptions {
  std::optional<std::string> config;  // --config: instead of the edition's settings file
  bool help = false;                  // --help or -h: show the usage and exit
  bool version = false;               // --version: show the revision and exit
};

// When the scanner stands on one of these options, takes it into `o` and
// returns true; false for any other option. Throws UsageError for a value
// where none belongs or a missing one.
bool take_shell_option(OptionScanner& a, ShellOptions& o);

// The lines of --help for these options; `settings_file` is what --config
// replaces, e.g. "ORRY1_5.CFG".
std::string shell_options_usage(const std::string& settings_file);

}  // namespace hell

#endif  // HELL_APPS_SHELL_SHELL_OPTIONS_H_
