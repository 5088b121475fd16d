// The one keying policy of both transmitters, for every PTT wiring (a
// serial line's RTS or DTR, CM108, GPIO, CAT through hamlib or rigctld,
// flrig): one component on one clock.
// - the lead (--ptt-lead): wait_for_lead() returns `lead` s after the
//   keying, before the first output;
// - the tail: after release(), the PTT stays keyed until `tail` s have
//   passed since the output's last progress; key() within it keeps it keyed
//   with no new lead;
// - the feed guard: while keyed and not released, when no progress comes
//   for `held` + `feed_grace` s (and the lead while it is due), the PTT
//   drops and every later call throws FatalError saying the program had
//   stopped feeding the output;
// - the read-back: every `watch_period` s while keyed the line is read back
//   (and `read_back`, e.g. the port's own modem lines); a failure drops the
//   PTT and every later call throws it;
// - the drop at every end: drop() in order (set off, then read back),
//   force_drop() from any state, finish() at the clean end.
// The calls of a line that may block (PttLine::may_block: CAT, rigctld,
// flrig) run on a thread of their own with a deadline of `call_deadline`
// (0.4 s): a hung link ends the run, and the caller waits no longer.
// The guardian (may be null) hears keyed() before each keying, progress()
// for every progress and while the lead and the tail run on time,
// unkeyed() once a drop is done and read back, check() at every look and
// finish() at the clean end; a drop the guardian made on its own (the
// program was stopped or hung) is keyed again at the next look, with the lead.
//
// Threads: the program's calls come from one thread (or the device's, in
// order); tick() from the keyer's own thread (own_thread) or its owner's.
// One mutex guards the state and is never held across a call of the line.
#ifndef HELL_PLATFORM_PTT_KEYER_H_
#define HELL_PLATFORM_PTT_KEYER_H_

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/guardian_link.h"
#include "core/ptt_line.h"
#include "platform/ptt/deadline_calls.h"
#include "platform/ptt/keying_clock.h"

namespace hell {

struct KeyerTiming {
  double lead = 0;            // s
  double tail = 0;            // s beyond the output's last progress
  double held = 0;            // s of output the device may hold beyond its last progress
  double feed_grace = 5;      // s
  double watch_period = 0.3;  // s between read-backs while keyed
  // s for one call of a line that may block: with the watch period, a link
  // that hangs just after a read-back is seen within 0.7 s, and every call
  // after fails at once (DeadlineCalls), so the run ends within 1 s of the
  // hang with room for a busy machine's late wake-ups.
  double call_deadline = 0.4;
  bool own_thread = true;  // false: the owner (or a test) calls tick()
  // What the feed guard's message says had stopped, after "nothing was sent
  // for 5 s while the transmitter was keyed; the program had stopped feeding".
  std::string output = "the line";
};

class Keyer {
 public:
  // While the lead or the tail runs the guardian hears progress this often.
  static constexpr double kGuardianBeat = 0.25;  // s

  // `read_back` (may be empty) runs beside the line's read-back. Throws
  // nothing itself.
  Keyer(std::shared_ptr<PttLine> line, KeyerTiming timing, KeyingClock& clock,
        GuardianLink* guardian, std::function<void()> read_back = {});
  ~Keyer();  // stops the thread, forces the PTT down
  Keyer(const Keyer&) = delete;
  Keyer& operator=(const Keyer&) = delete;

  // The output starts to send: keys the PTT when it is not keyed (the lead
  // starts), else ends a release. Throws FatalError (the PTT forced down).
  void key();
  // The output has ended sending: the tail runs from its last progress.
  void release();
  // The output sends again while the tail runs: no drop (nothing if unkeyed).
  void cancel_release();
  // Before the first output after a keying: sleeps out the lead.
  void wait_for_lead();
  // Output reached the device (bytes, samples, a queued note).
  void progress();
  // What a device that is looked at says: it holds output still to play.
  // Holding, and the first look that finds it empty, count as progress.
  void output_holding(bool holding);
  // Drops the PTT now, set off and read back. Throws FatalError when the
  // line refuses (it is then forced down).
  void drop();
  // Drops the PTT from any state, waiting at most one deadline. For every
  // abnormal end, and the transmit watchdog.
  void force_drop() noexcept;
  // After a stop and continue of the process: keys again if it was keyed,
  // with a new lead (a guardian or a handler may have dropped it meanwhile).
  void key_again();
  // The clean end: the PTT dropped in order, then the guardian told.
  void finish();
  // Throws what has gone wrong: a failure of the guard or the watch, a line
  // failed on its own thread, a dead guardian.
  void check();
  bool keyed() const;
  bool released() const;
  // Sleeps until the release's tail is over, then drops (the orderly end).
  void wait_for_tail();
  void set_tail(double tail_seconds, double held_seconds);
  // Called (on the keyer's thread) once a failure has dropped the PTT, so
  // that an idle owner wakes and says why.
  void set_on_failure(std::function<void()> notice);

  // The keyer's look once: a due tail drop, the guard, the watch, the
  // guardian's beat. Never throws: a failure is kept for the next call.
  void tick();
  // Seconds until tick() may act though nothing else changes; none while
  // unkeyed or failed.
  std::optional<double> time_to_next_tick() const;

  PttLine& line() { return *line_; }

 private:
  // The line's calls: on the deadline thread where they may block, else
  // directly, one at a time.
  std::optional<bool> call(std::optional<bool> (*body)(PttLine&), const char* what);
  void fail(std::exception_ptr error) noexcept;  // mutex not held
  // A switch of the line whose failure ends the run: the PTT forced down
  // (`switching` let go first), the failure kept and thrown.
  void or_fail(std::unique_lock<std::mutex>& switching, const std::function<void()>& body);
  void drop_line();  // mutex not held; throws
  // A tail's drop finds the PTT keyed again (key()) and leaves it.
  void drop_unless_keyed_again(bool only_released);
  void rethrow_failure() const;                // mutex held
  std::optional<double> next_tick_in() const;  // mutex held
  double guard_at() const;                     // mutex held
  // What a tick does, chosen under the mutex and done once it is let go.
  enum class Act { kNone, kDrop, kGuard, kWatch, kKeyAgain };
  Act decide_tick();
  void act_on(Act act);
  void run();
  void tell_keyed();    // mutex held
  void tell_unkeyed();  // mutex held; only after a keyed()

  std::shared_ptr<PttLine> line_;
  KeyerTiming timing_;
  KeyingClock& clock_;
  GuardianLink* guardian_;
  std::function<void()> read_back_;
  std::function<void()> on_failure_;
  std::unique_ptr<DeadlineCalls> calls_;
  std::mutex line_mutex_;
  // Held across each keying and drop: a tail's drop never undoes a keying
  // that came while it ran. Never by the progress, the check or the watch.
  std::mutex switch_mutex_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool keyed_ = false;
  bool released_ = false;
  bool lead_due_ = false;
  bool was_holding_ = false;
  bool guardian_keyed_ = false;  // keyed() told, unkeyed() not yet
  double keyed_at_ = 0;
  double fed_at_ = 0;
  double watched_at_ = 0;
  double beat_at_ = 0;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace hell

#endif  // HELL_PLATFORM_PTT_KEYER_H_
