// What a transmitter's run does alike before its console starts: the
// answers to --ptt help and --ptt-test, the settings file the run reads, and
// the program's state from the options both take.
//
// Single-threaded: main's thread makes every call.
#ifndef HELL_APPS_SHELL_RUN_START_H_
#define HELL_APPS_SHELL_RUN_START_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/shell/program_shell.h"
#include "apps/shell/shell_options.h"
#include "core/program.h"
#include "core/ptt_options.h"
#include "core/settings_form.h"
#include "platform/os/output_file.h"

namespace hell {

// --ptt help prints the forms of a wiring; --ptt-test keys the line
// `test_wiring` returns for its two seconds under a guardian, or is a wrong
// command line saying `no_wiring_message` when it returns none. Returns the
// exit status of either, nullopt when the run goes on.
std::optional<int> answer_ptt_questions(
    const ProgramIdentity& id, const PttOptions& ptt,
    const std::function<std::optional<PttWiring>()>& test_wiring,
    const std::string& no_wiring_message);

// The settings file the run reads: --config's, else `settings_file` as
// found in the current folder or the station's. None of `outputs` may be it,
// not even the station folder's. Throws FatalError or UsageError.
std::string run_settings_path(const ShellOptions& options, std::string_view settings_file,
                              const std::vector<NamedFile>& outputs);

// What a transmitter answers before its console starts.
struct EarlyAnswers {
  ProgramIdentity id;
  std::string_view settings_file;       // e.g. "ORRY1_5.CFG"
  SettingsFormat (*settings_format)();  // the fields --setup shows
  // The line --ptt-test keys, and what is said when there is none.
  std::function<std::optional<PttWiring>()> test_wiring;
  std::string no_wiring_message;
};

// In this order: --list-audio (with `list_audio`), --ptt help and
// --ptt-test, the settings file found (run_settings_path, against
// `outputs`), --setup. Returns the exit status of the one that answered;
// nullopt, with the settings file the run reads in `settings_path`, when the
// run goes on. Throws FatalError or UsageError.
std::optional<int> answer_early(const EarlyAnswers& answers, const ShellOptions& options,
                                bool list_audio, const PttOptions& ptt,
                                const std::vector<NamedFile>& outputs, std::string& settings_path);

// The program's state from the options both transmitters take alike: the
// transmit watchdog, the level, the call sign and the settings file read.
void take_run_options(Program& program, const ShellOptions& options, const PttOptions& ptt,
                      const std::string& settings_path);

}  // namespace hell

#endif  // HELL_APPS_SHELL_RUN_START_H_
