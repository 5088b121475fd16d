// The options both transmitters take alike, apart from the PTT's
// (core/ptt_options.h): --config FILE, --call CALL, --level DB,
// --no-station, --help (or -h) and --version.
#ifndef HELL_APPS_SHELL_SHELL_OPTIONS_H_
#define HELL_APPS_SHELL_SHELL_OPTIONS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_line.h"
#include "platform/os/output_file.h"

namespace hell {

// The quietest --level (dB below full scale).
inline constexpr float kLowestLevelDb = -40.0f;

// A program's options derive from this, so that program_main sees `help`
// and `version` and the start-up reads `config` by the same names.
struct ShellOptions {
  std::optional<std::string> config;  // --config: instead of the edition's settings file
  std::string call;                   // --call, in capitals; empty when not given
  float level_db = 0;                 // --level: the sound's level, 0 to kLowestLevelDb
  bool no_station = false;            // --no-station: the station file is not read
  bool setup = false;                 // --setup: the settings file as a form
  bool help = false;                  // --help or -h: show the usage and exit
  bool version = false;               // --version: show the revision and exit
};

// The factor of the sound's amplitude for `level_db` (1 at 0 dB, about 0.5
// at -6 dB).
float level_gain(float level_db);

// When the scanner stands on one of these options, takes it into `o` and
// returns true; false for any other option. Throws UsageError for a value
// where none belongs, a missing one, a call that is no call sign and a level
// outside 0 to -40 dB.
bool take_shell_option(OptionScanner& a, ShellOptions& o);

// Throws UsageError when one of `outputs` (the files the options name to be
// written) is the settings file the run reads: --config's, else
// `settings_file`. Not for a run that only answers (`answers_only`: --help,
// --version, --list-audio).
void refuse_outputs_over_settings(const ShellOptions& o, bool answers_only,
                                  const std::vector<NamedFile>& outputs,
                                  std::string_view settings_file);

// The lines of --help for these options; `settings_file` is what --config
// replaces, e.g. "ORRY1_5.CFG".
std::string shell_options_usage(const std::string& settings_file);

}  // namespace hell

#endif  // HELL_APPS_SHELL_SHELL_OPTIONS_H_
