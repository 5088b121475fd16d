/*
 * Takes a transmitter from its parsed options to the point where its console can start. In
 * answer_early a returned status means that the request has been answered and the program is over,
 * while nullopt means go on. The settings path it fills in is then handed to take_run_options,
 * which copies it into the Program with the shared options.
 */
#include "apps/shell/run_start.h"

#include <iostream>
#include <memory>

#include "apps/shell/setup_form.h"
#include "apps/shell/station_file.h"
#include "core/settings.h"
#include "core/termination.h"
#include "platform/audio/audio_devices.h"
#include "platform/ptt/guardian_process.h"
#include "platform/ptt/ptt_test_run.h"

namespace hell {

std::optional<int> answer_ptt_questions(
    const ProgramIdentity& id, const PttOptions& ptt,
    const std::function<std::optional<PttWiring>()>& test_wiring,
    const std::string& no_wiring_message) {
  if (ptt.help) {
    std::cout << ptt_wiring_help();
    return kExitOk;
  }
  if (!ptt.test) return std::nullopt;
  const std::optional<PttWiring> wiring = test_wiring();
  if (!wiring) return usage_error(id, no_wiring_message);
  std::unique_ptr<GuardianProcess> guardian;
  // This path makes no Console, which installs the handlers for a normal run, so they are
  // installed here before the line is keyed. `guardian` is owned by this function and outlives the
  // test.
  install_termination_handlers();
  return run_ptt_test(*wiring, id.name, std::cout, std::cerr, guardian_into(guardian, id.name));
}

std::string run_settings_path(const ShellOptions& options, std::string_view settings_file,
                              const std::vector<NamedFile>& outputs) {
  const std::string path = options.config
                               ? *options.config
                               : find_settings_file(std::string(settings_file), station_folder());
  refuse_shared_files(outputs, {"the settings file", path});
  return path;
}

std::optional<int> answer_early(const EarlyAnswers& answers, const ShellOptions& options,
                                bool list_audio, const PttOptions& ptt,
                                const std::vector<NamedFile>& outputs, std::string& settings_path) {
  // Answered before the settings file is looked for, so a clash between it and an output cannot
  // stop the device list.
  if (list_audio) return print_sound_devices(answers.id, list_audio_devices);
  if (const std::optional<int> answered =
          answer_ptt_questions(answers.id, ptt, answers.test_wiring, answers.no_wiring_message)) {
    return answered;
  }
  // Comes before --setup, so the form gets a path already compared with the outputs.
  settings_path = run_settings_path(options, answers.settings_file, outputs);
  if (options.setup) return run_setup_form(answers.id, settings_path, answers.settings_format());
  return std::nullopt;
}

void take_run_options(Program& program, const ShellOptions& options, const PttOptions& ptt,
                      const std::string& settings_path) {
  program.state.watchdog = TxWatchdog(ptt.watchdog_seconds());
  program.state.level_db = options.level_db;
  program.settings_path = settings_path;
  program.call_sign = options.call;
}

}  // namespace hell
