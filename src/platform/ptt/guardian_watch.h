// The guardian's watch over a keyed PTT: the messages of the link from the
// program, and when to drop.
//
// The link is a stream socket; each message is one byte. From the program:
//   'K' the PTT is about to be keyed: progress is due from now on;
//   'P' real progress while keyed;
//   'U' the program has dropped the PTT itself;
//   'F' the orderly end: the guardian exits without touching the PTT.
// Back to the program:
//   'D' the guardian dropped the PTT on its own (no progress while keyed).
// While keyed, no message for `stall_seconds` (the program stopped, hung or
// deadlocked) drops the PTT at once and tells the program 'D'; the watch goes
// on, unkeyed, until the program keys again. The link's end while keyed (the
// program died, by any signal, SIGKILL included) drops it and ends the watch.
// Every drop is recorded with its cause and its read-back; one the wiring
// refused as "PTT NOT dropped: CAUSE; failed: WHY".
#ifndef HELL_PLATFORM_PTT_GUARDIAN_WATCH_H_
#define HELL_PLATFORM_PTT_GUARDIAN_WATCH_H_

#include <functional>
#include <string>

#include "platform/ptt/guarded_ptt.h"

namespace hell {

namespace guardian_message {
inline constexpr char kKeyed = 'K';
inline constexpr char kProgress = 'P';
inline constexpr char kUnkeyed = 'U';
inline constexpr char kFinish = 'F';
inline constexpr char kDropped = 'D';
}  // namespace guardian_message

// Seconds without progress while keyed before the guardian drops the PTT.
// Below 1 s so that the drop, which follows the last progress message sent
// (at most 0.1 s before the fault, kGuardianProgressInterval), still comes
// within 1 s of the fault.
inline constexpr double kGuardianStallSeconds = 0.8;
// The program sends progress at most this often (seconds).
inline constexpr double kGuardianProgressInterval = 0.1;

struct GuardianWatch {
  int link = -1;
  double stall_seconds = kGuardianStallSeconds;
  // Ends the program (SIGKILL), for a wiring that needs it gone to drop.
  std::function<void()> end_program;
  // Takes each drop's line, e.g. "PTT dropped: the program ended while
  // keyed; reads back unkeyed".
  std::function<void(const std::string&)> record;
};

// Runs until 'F' or the link's end. Returns 0 after 'F' or an end while
// unkeyed, 1 after a drop at the end.
int watch_over_ptt(const GuardianWatch& watch, GuardedPtt& ptt);

}  // namespace hell

#endif  // HELL_PLATFORM_PTT_GUARDIAN_WATCH_H_
