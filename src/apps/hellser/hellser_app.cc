#include "apps/hellser/hellser_app.h"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "apps/hellser/hellser_options.h"
#include "apps/hellser/hellser_outputs.h"
#include "apps/shell/program_shell.h"
#include "apps/shell/run_start.h"
#include "core/program.h"
#include "core/termination.h"
#include "core/wake_source.h"
#include "platform/os/realtime.h"
#include "platform/os/wake_latency.h"
#include "platform/ptt/guardian_process.h"
#include "platform/serial/com_driver.h"
#include "serial/serial_edition.h"
#include "serial/serial_settings.h"

namespace hell {
namespace {

const ProgramIdentity kHellser{"hellser", kSerialRevision};
// Where the line goes: named on the command line, the station file's choice is left out.
const StationUse kHellserStation{{"--port", "--audio", "--wav"}};

// The line --ptt-test keys: the --ptt line, else the RTS of --port.
std::optional<PttWiring> ptt_test_wiring(const HellserOptions& options) {
  if (options.ptt.wiring) return options.ptt.wiring;
  if (options.port_device) return parse_ptt_wiring("rts:" + *options.port_device);
  return std::nullopt;
}

// Starts the guardian of the PTT once its line has opened; the one before
// (of an earlier port) ends.
GuardianStarter guardian_starter(std::unique_ptr<GuardianProcess>& guardian,
                                 const HellserOptions& options, const Console& console) {
  return [&guardian, &options, &console](const PttWiring& wiring, int descriptor) -> GuardianLink& {
    guardian.reset();
    GuardianStart start;
    start.program = kHellser.name;
    start.ptt_log = options.ptt_log_file;
    start.error_fd = console.program_stderr();
    guardian = std::make_unique<GuardianProcess>(wiring, descriptor, start);
    return *guardian;
  };
}

// The driver's outputs as the settings ask for them, each that publishes when
// it next needs the program (the capture's flush) watched by the idle
// keyboard and added to `watched`.
SerialOutputFactory output_factory(const HellserOptions& options, Console& console,
                                   Realtime& realtime, WakeLatency& latency,
                                   const GuardianStarter& guard,
                                   std::vector<WakeSource*>& watched) {
  return [&options, &console, &realtime, &latency, guard, &watched](const DeviceString& d) {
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
  };
}

// The notes of the run's end; the outputs close here. The transmission has
// ended, so a WAV file's slip is final. (The line sits behind the keying
// host: its counters, not its type, say it.)
EndNotes wind_down(const HellserOptions& options, Console& console, UartComDriver& driver,
                   const std::vector<WakeSource*>& watched) {
  for (WakeSource* source : watched) console.keyboard().unwatch(*source);
  EndNotes notes;
  if (const SerialLine* host = driver.host(); host && options.wav_file) {
    if (const std::optional<SerialLineStats> stats = host->stats(); stats && stats->slip_seconds) {
      note_slip(notes, *stats->slip_seconds, stats->stopped_seconds.value_or(0), *options.wav_file);
    }
  }
  note_dead_air(notes, "serial line", driver.underruns());  // counted by the outputs closed here
  driver.close();
  return notes;
}

int run_on_console(const HellserOptions& options, const std::string& settings_path) {
  Console console(kHellser);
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
  UartComDriver driver(output_factory(options, console, realtime, latency,
                                      guardian_starter(guardian, options, console), watched));
  SerialEdition edition(driver);
  Program program(edition, console.screen(), console.keyboard());
  take_run_options(program, options, options.ptt, settings_path);
  program.state.realtime_notice = realtime.take_notice();
  console.terminal().set_continue_hook([&driver] { driver.key_again_after_stop(); });
  try {
    console.start_terminal();
    console.capture_library_messages();
  } catch (const FatalError& e) {
    return console.fail_start(e);
  }
  // The outputs close while the sound libraries' messages still go to the log.
  return console.run(program, [&] { return wind_down(options, console, driver, watched); });
}

int run(const HellserOptions& options) {
  const EarlyAnswers early{kHellser, kSerialLayout.settings_file, serial_settings_format,
                           [&options] { return ptt_test_wiring(options); },
                           "--ptt-test checks --ptt WIRING, or the RTS of --port DEVICE"};
  std::string settings_path;
  if (const std::optional<int> answered =
          answer_early(early, options, options.list_audio, options.ptt,
                       hellser_output_files(options), settings_path)) {
    return *answered;
  }
  return run_on_console(options, settings_path);
}

}  // namespace

int run_hellser(int argc, char** argv) {
  return program_main<HellserOptions>(kHellser, argc, argv, parse_hellser_options, hellser_usage,
                                      run, &kHellserStation);
}

}  // namespace hell
