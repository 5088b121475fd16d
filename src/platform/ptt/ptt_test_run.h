// --ptt-test: keys the PTT for two seconds, reads it back where the line
// can tell, says on `out` what happened, and unkeys it, so that a station
// can check its wiring without sending anything.
#ifndef HELL_PLATFORM_PTT_PTT_TEST_RUN_H_
#define HELL_PLATFORM_PTT_PTT_TEST_RUN_H_

#include <functional>
#include <ostream>
#include <string>

#include "core/guardian_link.h"
#include "core/ptt_line.h"
#include "core/ptt_wiring.h"
#include "platform/ptt/keying_clock.h"

namespace hell {

inline constexpr double kPttTestSeconds = 2;

// Returns the exit status: 0 when the line keyed and unkeyed (and read back
// so where it can), 1 otherwise, with what to check. The line is unkeyed
// on every way out. `guardian` (may be null) hears of the keying, of the
// test's own progress every Keyer::kGuardianBeat while it runs on time, of
// the drop, and of the clean end. Throws Terminated once a termination signal
// has arrived (core/termination.h: the caller installs the handlers), the line
// unkeyed.
int run_ptt_test(PttLine& line, const std::string& description, KeyingClock& clock,
                 std::ostream& out, GuardianLink* guardian = nullptr);

// Starts the guardian of the line once it has opened (from the wiring and
// PttLine::guardian_descriptor()) and returns it; throws FatalError.
using PttTestGuard = std::function<GuardianLink*(const PttWiring&, int descriptor)>;

// The same on the line `wiring` names, opened for `program` on the steady
// clock and dropped by every caught signal (PttGuard), its guardian started
// by `start_guardian` (may be empty); a failed open or start is said on `err` after
// the program's name.
int run_ptt_test(const PttWiring& wiring, const std::string& program, std::ostream& out,
                 std::ostream& err, const PttTestGuard& start_guardian = nullptr);

}  // namespace hell

#endif  // HELL_PLATFORM_PTT_PTT_TEST_RUN_H_
