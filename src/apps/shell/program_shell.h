// What both programs do alike around their run: the command line's --help
// and --version, the exit statuses, the one wording of the messages both
// print, the termination handlers, and the console (screen model, terminal,
// keyboard, and the capture of what the sound libraries print).
//
// Single-threaded: main's thread makes every call.
#ifndef HELL_APPS_SHELL_PROGRAM_SHELL_H_
#define HELL_APPS_SHELL_PROGRAM_SHELL_H_

#include <cstdint>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "apps/shell/station_file.h"
#include "core/app_runner.h"
#include "core/command_line.h"
#include "core/keyboard.h"
#include "core/program.h"
#include "core/program_end.h"
#include "core/screen.h"
#include "platform/audio/stderr_capture.h"
#include "platform/terminal/terminal.h"

namespace hell {

// Exit statuses: after Q, after an error, after a wrong command line. A run
// ended by a termination signal ends by that signal instead.
inline constexpr int kExitOk = 0;
inline constexpr int kExitError = 1;
inline constexpr int kExitUsage = 2;

// Who the program is, for its messages and --version.
struct ProgramIdentity {
  const char* name;      // "hellser"
  std::string revision;  // the revision text the title screen shows, e.g. "Rev 1.021"
};

// "<name>: <message>" on stderr.
void print_error(const ProgramIdentity& id, const std::string& message);

// What a run has to say at its end besides how it ended, each printed as
// "<name>: <note>" once stderr is back from the capture (Console::run).
using EndNotes = std::vector<std::string>;
// How far the timeline of a WAV file fell behind real time
// (WavOutput::slip_seconds(): waits for a busy program while keyed, late
// wake-ups), and apart from that, as no busy computer, what it left out of a
// stop by Ctrl+Z while sending (WavOutput::stopped_seconds()); nothing when
// it kept time.
void note_slip(EndNotes& notes, double slip_seconds, double stopped_seconds,
               const std::string& file);
// Dead air: "the <what> ran dry N times (underruns); the computer was too
// busy", `what` being "sound" or "serial line"; nothing when it never ran dry.
void note_dead_air(EndNotes& notes, const std::string& what, uint64_t times);
// The message of a wrong command line and how to get help; returns kExitUsage.
int usage_error(const ProgramIdentity& id, const std::string& message);

// --list-audio: the lines of `list` on stdout, kExitOk; a FatalError it
// throws is the message on stderr (after the line naming what the sound
// libraries printed, when they did), kExitError.
int print_sound_devices(const ProgramIdentity& id,
                        const std::function<std::vector<std::string>()>& list);
// "<name>: stopped by signal N (...)" on stderr, then the signal raised again.
[[noreturn]] void end_by_signal(const ProgramIdentity& id, int signal);
// "<name> <revision> (build <build>)" on stdout.
void print_version(const ProgramIdentity& id);

// How a transmitter reads the station file (apps/shell/station_file.h):
// the options that name where its output goes, one of which on the command
// line leaves the station file's out.
struct StationUse {
  std::vector<std::string_view> output_options;
};

// The command line parsed, with the station file's options before it (see
// program_main). Throws UsageError or FatalError.
template <typename Options>
Options parse_with_station(const ProgramIdentity& id, std::vector<std::string> args,
                           Options (*parse)(const std::vector<std::string>&),
                           const StationUse* station) {
  bool answered_alone = false;
  try {
    const Options options = parse(args);
    answered_alone = options.help || options.version;
  } catch (const UsageError&) {
    // It may need the station file's options; parsed with them below.
  }
  if (station != nullptr && !answered_alone) {
    args = with_station_options(station_file_path(), id.name, args, station->output_options,
                                [parse](const std::vector<std::string>& a) { parse(a); });
  }
  return parse(args);
}

// `run(options)`, whatever it throws turned into its exit status (see
// program_main).
template <typename Options>
int run_to_status(const ProgramIdentity& id, const std::function<int(const Options&)>& run,
                  const Options& options) {
  try {
    return run(options);
  } catch (const UsageError& e) {
    return usage_error(id, e.what());
  } catch (const FatalError& e) {
    print_error(id, e.what());
  } catch (const Terminated& t) {
    end_by_signal(id, t.signal);
  } catch (const std::exception& e) {
    print_error(id, std::string("internal error: ") + e.what());
  }
  return kExitError;
}

// main() of a program whose options have `help` and `version`: parses the
// arguments with `parse`, answers --help with `usage()` and --version, and
// otherwise returns `run(options)`. With `station`, the station file's
// options come before the arguments (unless they ask for --help or
// --version alone, or hold --no-station); a station file that cannot be
// read ends the program with kExitError, a wrong line as a wrong command line.
// Nothing `run` throws ends the program uncaught: a UsageError is a wrong
// command line (kExitUsage), a FatalError or any other exception an error
// (kExitError), and Terminated ends the program by its signal.
template <typename Options>
int program_main(const ProgramIdentity& id, int argc, char** argv,
                 Options (*parse)(const std::vector<std::string>&), std::string (*usage)(),
                 const std::function<int(const Options&)>& run,
                 const StationUse* station = nullptr) {
  Options options;
  try {
    options =
        parse_with_station(id, std::vector<std::string>(argv + 1, argv + argc), parse, station);
  } catch (const UsageError& e) {
    return usage_error(id, e.what());
  } catch (const FatalError& e) {
    print_error(id, e.what());
    return kExitError;
  }
  if (options.help) {
    std::cout << usage();
    return kExitOk;
  }
  if (options.version) {
    print_version(id);
    return kExitOk;
  }
  return run_to_status(id, run, options);
}

// The console of a run: the screen model drawn on the terminal, the keyboard
// reading it, and the capture of stderr while the screen is up. Installs the
// termination handlers when made.
class Console {
 public:
  explicit Console(const ProgramIdentity& id);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  Screen& screen() { return screen_; }
  Terminal& terminal() { return terminal_; }
  Keyboard& keyboard() { return keyboard_; }

  // Sends stderr to memory (platform/audio/stderr_capture.h); before the
  // sound libraries start, so that what they print stays off the screen.
  // Throws FatalError.
  void capture_library_messages() { capture_.start(); }
  // The program's own standard error, captured or not (for the guardian).
  int program_stderr() const { return capture_.uncaptured_fd(); }
  // Takes the terminal over. Throws FatalError.
  void start_terminal() { terminal_.start(); }

  // For a start-up that failed before the run: restores the terminal, puts
  // stderr back (saving and naming the log when it holds anything, which may
  // explain the error) and prints the message. Returns kExitError. Once a
  // termination signal has arrived it ends by the signal instead.
  int fail_start(const FatalError& error);
  // For a start-up ended by a termination signal (a blocking open of a FIFO):
  // restores the terminal, says so and raises the signal again.
  [[noreturn]] void end_start_by_signal(int signal);

  // Runs `program` to its end (see run_guarded). `wind_down` runs after the
  // terminal is restored, while stderr is still captured (outputs close
  // there), and returns the notes of the end; then stderr is put back, the
  // notes are printed, and after an error (kExitError) once start-up had
  // succeeded the log is saved and named when it holds anything. A run that
  // ends otherwise leaves no file.
  int run(Program& program, const std::function<EndNotes()>& wind_down);

 private:
  void name_the_log();

  ProgramIdentity id_;
  Screen screen_;
  Terminal terminal_;
  Keyboard keyboard_;
  StderrCapture capture_;
};

}  // namespace hell

#endif  // HELL_APPS_SHELL_PROGRAM_SHELL_H_
