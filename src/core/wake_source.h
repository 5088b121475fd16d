// Something an idle program watches besides the keyboard: an output whose
// state the program would see change (room in a queue, the end of a sound,
// a file's flush falling due), so that an empty key read can sleep until
// then instead of polling.
//
// Program thread only, except that a source's descriptor is made readable
// by whichever thread brings the change.
#ifndef HELL_CORE_WAKE_SOURCE_H_
#define HELL_CORE_WAKE_SOURCE_H_

#include <chrono>
#include <optional>

namespace hell {

class WakeSource {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~WakeSource() = default;
  // A descriptor that is readable while a change waits to be seen, or -1.
  virtual int wake_fd() const { return -1; }
  // The next moment at which something may change without the descriptor
  // saying so, or nullopt. Must move on once seen() has run after it.
  virtual std::optional<Clock::time_point> next_change() const { return std::nullopt; }
  // Runs after every idle wait: takes in the change (clears the descriptor,
  // does what fell due).
  virtual void seen() {}
};

}  // namespace hell

#endif  // HELL_CORE_WAKE_SOURCE_H_
