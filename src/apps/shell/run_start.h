// What a program's run does alike before its console starts: the list of
// sound devices, the answers to --ptt help and --ptt-test, and the settings
// file the run reads.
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
#include "platform/os/output_file.h"

namespace hell {

// Prints the lines `list` returns (the sound devices) on stdout, one a line,
// what the sound libraries print meanwhile kept off it. A FatalError of
// `list` is printed as the program's error (after naming the libraries'
// saved log when `name_the_log`); returns kExitOk or kExitError.
int print_sound_devices(const ProgramIdentity& id,
                        const std::function<std::vector<std::string>()>& list, bool name_the_log);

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

// The program's state from the options both transmitters take alike: the
// transmit watchdog, the level, the call sign and the settings file read.
void take_run_options(Program& program, const ShellOptions& options, const PttOptions& ptt,
                      const std::string& settings_path);

}  // namespace hell

#endif  // HELL_APPS_SHELL_RUN_START_H_
