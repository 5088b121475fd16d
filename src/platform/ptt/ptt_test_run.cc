/*
 * Keys a PTT line for a fixed time, unkeys it and reports each step, reading the state back after
 * both switches where the line can tell. The outer function opens the line from its wiring, starts
 * an optional guardian and holds a signal guard over the run; the inner ones do the timing and
 * turn a failure into exit status 1. A termination is passed on as an exception once the line has
 * been forced down.
 */
#include "platform/ptt/ptt_test_run.h"

#include <algorithm>
#include <iomanip>
#include <optional>
#include <sstream>

#include "core/program_end.h"
#include "core/termination.h"
#include "platform/ptt/keyer.h"
#include "platform/ptt/ptt_lines.h"
#include "platform/serial/signal_safe_drop.h"

namespace hell {
namespace {

std::string seconds(double s) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(3) << s << " s";
  return text.str();
}

// "reads back keyed", or why it does not; false on a mismatch.
bool read_back(PttLine& line, bool expected, std::ostream& out) {
  const std::optional<bool> state = line.read_keyed();
  // No answer counts as a pass, so lines without read-back can still complete the test.
  if (!state) {
    out << " (this kind of line cannot be read back)\n";
    return true;
  }
  out << "; reads back " << (*state ? "keyed" : "unkeyed") << "\n";
  return *state == expected;
}

int test_line(PttLine& line, const std::string& description, KeyingClock& clock, std::ostream& out,
              GuardianLink* guardian) {
  out << "PTT test: " << description << "\n";
  const double start = clock.now();
  // The line is down on every way out: the guardian hears so.
  struct Unkeyed {
    GuardianLink* guardian;
    // Stays false until guardian->keyed() has returned, so a guardian that never took the keying
    // is not told of an unkeying.
    bool told = false;
    // The object lives outside the try block, so this runs after a handler has forced the line
    // down, never before.
    ~Unkeyed() {
      if (guardian && told) guardian->unkeyed();
    }
  } unkeyed{guardian};
  try {
    // Told before the line is keyed, so there is no keyed moment the guardian has not heard of.
    if (guardian) guardian->keyed();
    unkeyed.told = true;
    line.set_keyed(true);
    out << "keyed at " << seconds(clock.now() - start);
    if (!read_back(line, true, out)) {
      line.force_unkeyed();
      out << "PTT test failed: the line does not read back keyed; check the WIRING (--ptt help) "
             "and that the radio takes PTT this way\n";
      return 1;
    }
    // The test's own time, run on time, is the guardian's progress.
    for (double at = clock.now(); at < start + kPttTestSeconds; at = clock.now()) {
      // Wakes at the next beat or at the end, whichever is sooner. The end counts from before the
      // keying, so a slow switch does not lengthen the test.
      clock.sleep_until(std::min(start + kPttTestSeconds, at + Keyer::kGuardianBeat));
      if (guardian) {
        guardian->progress();
        guardian->check();
      }
    }
    line.set_keyed(false);
    out << "unkeyed at " << seconds(clock.now() - start);
    if (!read_back(line, false, out)) {
      line.force_unkeyed();
      out << "PTT test failed: the line still reads back keyed; check the radio now\n";
      return 1;
    }
  } catch (const FatalError& e) {
    // Must come before the next call: an exception thrown inside this handler skips the Terminated
    // handler below, so nothing there would drop the line.
    line.force_unkeyed();
    throw_if_terminated();  // a call cut short by the signal is no failure of the line
    out << "\nPTT test failed: " << e.what() << "\n";
    return 1;
  } catch (const Terminated&) {
    line.force_unkeyed();
    out << "\n";
    throw;
  }
  out << "PTT test done: the transmitter should have been keyed for "
      << static_cast<int>(kPttTestSeconds) << " s (watch the radio's TX light or meter)\n";
  return 0;
}

}  // namespace

int run_ptt_test(PttLine& line, const std::string& description, KeyingClock& clock,
                 std::ostream& out, GuardianLink* guardian) {
  const int status = test_line(line, description, clock, out, guardian);
  // Reached after a pass or a reported failure, but not when a termination is thrown through.
  if (guardian) guardian->finish();
  return status;
}

int run_ptt_test(const PttWiring& wiring, const std::string& program, std::ostream& out,
                 std::ostream& err, const PttTestGuard& start_guardian) {
  std::unique_ptr<PttLine> line;
  GuardianLink* guardian = nullptr;
  try {
    PttDevices devices;
    devices.program = program;
    line = open_ptt_line(wiring, devices);
    // Needs the open line for its descriptor. Without a starter the guardian stays null, which the
    // test accepts.
    if (start_guardian) guardian = start_guardian(wiring, line->guardian_descriptor());
  } catch (const FatalError& e) {
    throw_if_terminated();  // an open cut short by the signal
    err << program << ": " << e.what() << "\n";
    return 1;
  }
  // Declared after the line, so it is gone before the line is destroyed.
  const PttGuard guard(*line);
  return run_ptt_test(*line, describe_ptt(wiring), steady_keying_clock(), out, guardian);
}

}  // namespace hell
