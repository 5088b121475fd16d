// Where decoded keys come from: the operator's terminal, or a test script.
#ifndef HELL_CORE_KEY_INPUT_H_
#define HELL_CORE_KEY_INPUT_H_

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hell {

// What an idle wait ends on besides input, a signal and the key decoder's
// own deadline: the earliest moment something the program sees may change,
// and descriptors that become readable when an output changed.
struct WaitFor {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> until;  // nullopt: no deadline
  std::vector<int> fds;
};

class KeyInput {
 public:
  using Deliver = std::function<void(const std::string& key)>;
  virtual ~KeyInput() = default;

  // Hands every key that has arrived since the last call to `deliver`, in the
  // order typed, in the key model of core/key.h. Never waits. May throw
  // Terminated when a termination signal has arrived.
  virtual void pump(const Deliver& deliver) = 0;

  // Sleeps until input may have arrived, a signal came, one of `what.fds` is
  // readable or `what.until` has passed; returns at once when any of them
  // already holds. A simulated input advances its clock instead.
  virtual void wait(const WaitFor& what) = 0;

  // True while the keys that arrive must wait unread: the operator cannot
  // see the screen (the window is too small), so nothing may be chosen or
  // sent blind. The keyboard keeps them, in order, until this turns false.
  virtual bool holding_keys() const { return false; }
};

}  // namespace hell

#endif  // HELL_CORE_KEY_INPUT_H_
