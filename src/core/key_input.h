// Where decoded keys come from: the operator's terminal, or a test script.
#ifndef HELL_CORE_KEY_INPUT_H_
#define HELL_CORE_KEY_INPUT_H_

#include <functional>
#include <string>

namespace hell {

class KeyInput {
 public:
  using Deliver = std::function<void(const std::string& key)>;
  virtual ~KeyInput() = default;

  // Hands every key that has arrived since the last call to `deliver`, in the
  // order typed, in the key model of core/key.h. Never waits. May throw
  // Terminated when a termination signal has arrived.
  virtual void pump(const Deliver& deliver) = 0;

  // Sleeps until input may have arrived, or at most `max_ms` milliseconds.
  // A simulated input advances its clock instead.
  virtual void wait(int max_ms) = 0;
};

}  // namespace hell

#endif  // HELL_CORE_KEY_INPUT_H_
