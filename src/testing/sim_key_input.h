// A scripted keyboard for in-process sessions.
//
// The script is a sequence of keys, each due after a number of key reads or
// once the virtual clock reaches a time. Keys are delivered in script order:
// a key is never delivered before the keys scripted ahead of it.
#ifndef HELL_TESTING_SIM_KEY_INPUT_H_
#define HELL_TESTING_SIM_KEY_INPUT_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/key_input.h"
#include "testing/virtual_clock.h"

namespace hell {

// Thrown by a scripted input when a test's script has run out and the
// program would wait for ever.
struct ScriptDone {};

class SimKeyInput : public KeyInput {
 public:
  // `reads` tells how many key reads the program has made so far.
  SimKeyInput(VirtualClock& clock, std::function<long()> reads)
      : clock_(clock), reads_(std::move(reads)) {}

  // Each returns *this, so that a script reads as one expression.
  // A key due once `reads` key reads have been made (0: at once).
  SimKeyInput& key_after_reads(long reads, const std::string& key);
  // A key due once the virtual clock reaches `seconds`.
  SimKeyInput& key_at(double seconds, const std::string& key);
  // Keys due at once, after those already scripted.
  SimKeyInput& type(std::string_view text);
  SimKeyInput& key(const std::string& key) { return key_after_reads(0, key); }
  SimKeyInput& function_key(int number);  // F1..F12

  void pump(const Deliver& deliver) override;
  // Advances the clock to the next timed key; throws ScriptDone when no key is left.
  void wait(const WaitFor& what) override;

  std::size_t remaining() const { return script_.size() - next_; }
  int waits() const { return waits_; }

 private:
  struct Entry {
    bool timed;
    long reads;
    double time;
    std::string key;
  };
  bool due(const Entry& e) const;

  VirtualClock& clock_;
  std::function<long()> reads_;
  std::vector<Entry> script_;
  std::size_t next_ = 0;
  bool forced_ = false;  // a blocking wait makes the next read-counted key due
  int waits_ = 0;
};

}  // namespace hell

#endif  // HELL_TESTING_SIM_KEY_INPUT_H_
