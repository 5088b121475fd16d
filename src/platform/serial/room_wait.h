// The one wait for room in a transmit queue, for every host of the line:
// the port (tty_serial_line), the paced line (paced_serial_line) and
// the line's sound (serial/sound_serial_line). A write that finds too little
// room sleeps until the queue has drained to the low-water mark, not just
// until its bytes fit: one wake-up per batch of writes. The hooks keep the
// operator from waiting on that longer sleep: the display is brought up to
// date before each sleep, and a key typed ends it (the write then waits only
// for room for its bytes, so that the key is read within a tick). The
// devices say only what differs: whether units fit, and how to sleep until
// they may (their stall deadline and their own wake-ups included).
#ifndef HELL_PLATFORM_SERIAL_ROOM_WAIT_H_
#define HELL_PLATFORM_SERIAL_ROOM_WAIT_H_

#include <cstddef>
#include <functional>
#include <optional>

namespace hell {

// What the program gives the wait.
// A sleep that watched the input and ended without it tells `input_quiet`,
// so that the key polls right after it need not look again.
struct RoomWaitHooks {
  int input_fd = -1;                   // -1: none
  std::function<void()> before_sleep;  // may be empty; may throw to end the write
  std::function<void()> input_quiet;   // may be empty
  // The low-water mark: seconds of output the queue must still hold when a
  // waiting writer wakes. Empty: default_low_water_seconds(true).
  std::function<double()> low_water_seconds;
  // Told how late (s) each timed wake-up for the mark came after it was due
  // (a sleep a key ended, or one only for a write's own room, is not one).
  // May be empty.
  std::function<void(double)> woke_late;
};

// Today's marks at the line's byte rate: 128 bytes (7.8 ms) for a writer at
// real-time priority, 384 (23.3 ms) for one refused the grant, whose
// wake-ups come late under load.
double default_low_water_seconds(bool realtime_granted);
// The mark of `hooks` in bytes of a queue of `capacity` drained at
// `bytes_per_second` (rounded half to even, at most the capacity).
std::size_t low_water_bytes(const RoomWaitHooks& hooks, double bytes_per_second,
                            std::size_t capacity);

// A queue as the wait sees it.
class RoomWaitQueue {
 public:
  enum class Woken {
    kTime,   // slept its time, or woke for room
    kInput,  // the input named became readable
    kNow,    // write what fits now (the output is short of bytes)
  };
  virtual ~RoomWaitQueue() = default;
  virtual bool has_room(std::size_t units) = 0;
  // Sleeps until `units` may fit, or `input_fd` (-1: none) is readable.
  // May throw FatalError (a stall, a failed output) or Terminated.
  virtual Woken sleep_for_room(std::size_t units, int input_fd) = 0;
  // After a sleep_for_room() that returned kTime: how late (s) it woke after
  // the moment it was due; nullopt when the host cannot tell.
  virtual std::optional<double> woke_late() const { return std::nullopt; }
};

// Waits until `n` units fit; once it has to sleep, until `mark` units fit
// (mark >= n) unless a key comes, then only `n`. `key_came` (may be null)
// carries a key seen across the waits of one write. False when the host
// asked for the write now, before the room was there.
bool wait_for_room(RoomWaitQueue& host, std::size_t n, std::size_t mark, const RoomWaitHooks& hooks,
                   bool* key_came = nullptr);

}  // namespace hell

#endif  // HELL_PLATFORM_SERIAL_ROOM_WAIT_H_
