#include "apps/shell/program_shell.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "core/edition.h"
#include "core/on_air_line.h"
#include "core/termination.h"
#include "platform/os/wake_fd.h"
#include "platform/terminal/stalled_output.h"

#ifndef HELL_REVISION
// A build that defines HELL_REVISION has its own text shown by --version; otherwise this stands
// in.
#define HELL_REVISION "unknown"
#endif

namespace hell {

void print_error(const ProgramIdentity& id, const std::string& message) {
  std::cerr << id.name << ": " << message << "\n";
}

void note_slip(EndNotes& notes, double slip_seconds, double stopped_seconds,
               const std::string& file) {
  // A lag shorter than this is a wake-up's own lateness (the writers keep at
  // least 8 ms of lead), not a machine too busy to keep up.
  constexpr double kSlipWorthTelling = 0.005;  // s
  char seconds[32];
  if (slip_seconds >= kSlipWorthTelling) {
    std::snprintf(seconds, sizeof seconds, "%.3f", slip_seconds);
    notes.push_back("the recording in " + file + " fell " + seconds +
                    " s behind real time while the computer was too busy; the sound "
                    "itself has no gap");
  }
  if (stopped_seconds >= 0.0005) {
    std::snprintf(seconds, sizeof seconds, "%.3f", stopped_seconds);
    notes.push_back("the recording in " + file + " leaves out the " + seconds +
                    " s the program was stopped (Ctrl+Z) while sending");
  }
}

void note_dead_air(EndNotes& notes, const std::string& what, uint64_t times) {
  if (times == 0) return;
  notes.push_back("the " + what + " " + ran_dry_text(times) +
                  " (underruns); the computer was too busy");
}

int usage_error(const ProgramIdentity& id, const std::string& message) {
  std::cerr << id.name << ": " << message << "\nTry '" << id.name
            << " --help' for more information.\n";
  return kExitUsage;
}

void end_by_signal(const ProgramIdentity& id, int signal) {
  print_error(id, std::string("stopped by signal ") + std::to_string(signal) + " (" +
                      strsignal(signal) + ")");
  std::cerr.flush();
  reraise(signal);
}

void print_version(const ProgramIdentity& id) {
  std::cout << id.name << " " << id.revision << " (build " << HELL_REVISION << ")\n";
}

// Members are initialised in the order the class declares them, whatever this list says. The
// screen has to come before the terminal that draws it, and the terminal before the keyboard that
// reads it.
Console::Console(const ProgramIdentity& id)
    : id_(id), terminal_(screen_), keyboard_(terminal_), capture_(id.name) {
  install_termination_handlers();
  termination_fd();  // a signal wakes every sleep from here on
}

void Console::name_the_log() {
  // Stopped first, or the line naming the log would itself be captured. save() gives nothing when
  // there is no log to name.
  capture_.stop();
  if (const std::optional<std::string> log = capture_.save()) {
    print_error(id_, "what the sound libraries printed is in " + *log);
  }
}

int Console::fail_start(const FatalError& error) {
  // An open that the signal cut short fails with EINTR: the signal ended it.
  if (const int signal = termination_signal(); signal != 0) end_start_by_signal(signal);
  terminal_.restore();
  name_the_log();
  print_error(id_, error.what());
  return kExitError;
}

void Console::end_start_by_signal(int signal) {
  terminal_.restore();
  name_the_log();
  // On Linux, signal 15 reads "stopped by signal 15 (Terminated) while starting".
  print_error(id_, std::string("stopped by signal ") + std::to_string(signal) + " (" +
                       strsignal(signal) + ") while starting");
  // Death by a signal flushes no streams, so it is done by hand.
  std::cerr.flush();
  reraise(signal);
}

int Console::run(Program& program, const std::function<EndNotes()>& wind_down) {
  RunHooks hooks;
  hooks.restore_terminal = [this] { terminal_.restore(); };
  hooks.after_restore = [&] {
    const EndNotes notes = wind_down ? wind_down() : EndNotes{};
    capture_.stop();  // before the messages of the end, which go to stderr
    // A terminal that stopped taking output must not hold those messages.
    if (terminal_.output_stalled()) unblock_on_terminal(STDERR_FILENO, STDIN_FILENO);
    for (const std::string& note : notes) print_error(id_, note);
  };
  terminal_.set_keyed_query([&program] { return program.transmitter.on_air(); });
  // What the libraries printed may explain an error of the outputs in use,
  // not one of the start-up (a settings file).
  bool started = false;
  std::function<void()> after_start_up = program.after_start_up;
  program.after_start_up = [&] {
    if (after_start_up) after_start_up();
    started = true;
  };
  const int status = run_guarded(program, hooks, std::cerr);
  if (status == kExitError && started) {
    if (const std::optional<std::string> log = capture_.save()) {
      print_error(id_, "what the sound libraries printed is in " + *log);
    }
  }
  return status;
}

int print_sound_devices(const ProgramIdentity& id,
                        const std::function<std::vector<std::string>()>& list) {
  StderrCapture capture(id.name);
  try {
    capture.start();
    const std::vector<std::string> lines = list();
    capture.stop();
    for (const std::string& line : lines) std::cout << line << "\n";
    return kExitOk;
  } catch (const FatalError& e) {
    capture.stop();
    if (const std::optional<std::string> log = capture.save()) {
      print_error(id, "what the sound libraries printed is in " + *log);
    }
    print_error(id, e.what());
    return kExitError;
  }
}

}  // namespace hell
