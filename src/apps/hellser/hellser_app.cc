#include "apps/hellser/hellser_app.h"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "apps/hellser/hellser_options.h"
#include "apps/hellser/hellser_outputs.h"
#include "apps/shell/program_shell.h"
#include "apps/shell/setup_form.h"
#include "core/program.h"
#include "core/termination.h"
#include "core/wake_source.h"
#include "platform/audio/audio_devices.h"
#include "platform/os/realtime.h"
#include "platform/os/wake_latency.h"
#include "platform/ptt/guardian_process.h"
#include "platform/ptt/ptt_test_run.h"
#include "platform/serial/serial_driver.h"
#include "serial/serial_edition.h"
#include "serial/serial_settings.h"

namespace hell {
namespace {

const ProgramIdentity kHellser{"hellser", kSerialRevision};
// Where the line goes: named on the command line, the station file's choice is left out.
const StationUse kHellserStation{{"--port", "--audio", "--wav"}};

int run(const HellserOptions& options) {
  if (options.list_audio) return print_sound_devices(kHellser, list_audio_devices);
  if (options.ptt.help) {
    std::cout << ptt_wiring_help();
    return kExitOk;
  }
  std::unique_ptr<GuardianProcess> ptt_test_guardian;
  const PttTestGuard ptt_test_guard = guardian_into(ptt_test_guardian, kHellser.name);
  if (options.ptt.test) {
    if (!options.ptt.wiring && !options.port_device) {
      return usage_error(kHellser, "--ptt-test checks --ptt WIRING, or the RTS of --port DEVICE");
    }
    const PttWiring wiring =
        options.ptt.wiring ? *options.ptt.wiring : parse_ptt_wiring("rts:" + *options.port_device);
    install_termination_handlers();
    return run_ptt_test(wiring, kHellser.name, std::cout, std::cerr, ptt_test_guard);
  }
  std::string settings_path;
  try {
    settings_path = options.config ? *options.config
                                   : find_settings_file(std::string(kSerialLayout.settings_file),
                                                        station_folder());
    // The file found in the station's folder is never written either.
    refuse_shared_files(hellser_output_files(options), {"the settings file", settings_path});
  } catch (const FatalError& e) {
    print_error(kHellser, e.what());
    return kExitError;
  } catch (const UsageError& e) {
    return usage_error(kHellser, e.what());
  }
  if (options.setup) return run_setup_form(kHellser, settings_path, serial_settings_format());
  Console console(kHellser);
  // The outputs that publish when they next need the program (the capture's
  // flush) are watched by the idle keyboard.
  std::vector<WakeSource*> watched;
  // This thread feeds the port (or the line's queue) in real time, and so
  // does a WAV file's writer: both ask for real-time priority.
  Realtime realtime;
  const bool realtime_granted = realtime.request_for_this_thread();
  // How late this thread wakes sets its low-water mark: measured by a probe
  // at start (with the same grant) and by every wake-up of the writer.
  WakeLatency latency = hellser_wake_latency(realtime_granted);
  const WakeLatencyProbe probe(latency, [&realtime, realtime_granted] {
    if (realtime_granted) realtime.request_for_this_thread();
  });
  // Outlives the driver: the PTT line tells it of its last drop.
  std::unique_ptr<GuardianProcess> guardian;
  const GuardianStarter guard = [&](const PttWiring& wiring, int descriptor) -> GuardianLink& {
    guardian.reset();
    GuardianStart start;
    start.program = kHellser.name;
    start.ptt_log = options.ptt_log_file;
    start.error_fd = console.program_stderr();
    guardian = std::make_unique<GuardianProcess>(wiring, descriptor, start);
    return *guardian;
  };
  SerialDriver driver([&](const DeviceString& d) {
    SerialOutputs outputs = open_hellser_outputs(
        options, d, [&console] { console.keyboard().check_events(); }, nullptr, &realtime,
        with_measured_lead(RoomWaitHooks{console.terminal().input_fd(),
                                         console.terminal().before_wait_hook(),
                                         [&console] { console.terminal().note_input_quiet(); },
                                         {},
                                         {}},
                           latency),
        guard);
    for (auto& tap : outputs.taps) {
      if (auto* source = dynamic_cast<WakeSource*>(tap.get())) watched.push_back(source);
    }
    for (WakeSource* source : watched) console.keyboard().watch(*source);
    return outputs;
  });
  SerialEdition edition(driver);
  Program program(edition, console.screen(), console.keyboard());
  program.state.watchdog = TxWatchdog(options.ptt.watchdog_seconds());
  program.state.level_db = options.level_db;
  program.settings_path = settings_path;
  program.call_sign = options.call;
  program.state.realtime_notice = realtime.take_notice();
  console.terminal().set_continue_hook([&driver] { driver.key_again_after_stop(); });
  try {
    console.start_terminal();
    console.capture_library_messages();
  } catch (const FatalError& e) {
    return console.fail_start(e);
  }
  // The outputs close while the sound libraries' messages still go to the log.
  return console.run(program, [&] {
    for (WakeSource* source : watched) console.keyboard().unwatch(*source);
    EndNotes notes;
    // The transmission has ended, so a WAV file's slip is final. (The line
    // sits behind the keying host: its counters, not its type, say it.)
    if (const SerialHost* host = driver.host(); host && options.wav_file) {
      if (const std::optional<LineStats> stats = host->stats(); stats && stats->slip_seconds) {
        note_slip(notes, *stats->slip_seconds, stats->stopped_seconds.value_or(0),
                  *options.wav_file);
      }
    }
    note_dead_air(notes, "serial line", driver.underruns());  // counted by the outputs closed here
    driver.close();
    return notes;
  });
}

}  // namespace

int run_hellser(int argc, char** argv) {
  return program_main<HellserOptions>(kHellser, argc, argv, parse_hellser_options, hellser_usage,
                                      run, &kHellserStation);
}

}  // namespace hell
