// The program's keyboard: the two key reads and the event check, over a
// KeyInput. Typed keys wait in a type-ahead buffer; trapped function keys go
// to Events instead and never reach a read.
#ifndef HELL_CORE_KEYBOARD_H_
#define HELL_CORE_KEYBOARD_H_

#include <cstddef>
#include <deque>
#include <string>

#include "core/events.h"
#include "core/key_input.h"

namespace hell {

class Keyboard {
 public:
  // Keys typed beyond this many unread ones are dropped.
  static constexpr std::size_t kTypeAhead = 256;
  // Empty non-blocking reads in a row, with no output written, before the
  // reads start to sleep (at most kIdleSleepMs each, woken by input).
  static constexpr int kIdleReads = 500;
  static constexpr int kIdleSleepMs = 2;

  explicit Keyboard(KeyInput& input) : input_(input) {}

  // Non-blocking read: "" when no key waits, else one key (core/key.h).
  std::string read_nowait();
  // Waits for one key, serving events while it waits.
  std::string read_blocking();
  // The event check: takes in arrived input, then runs pending commands.
  void check_events();
  // An output was written: an idle read must not sleep now.
  void note_output() { empty_reads_ = 0; }

  Events& events() { return events_; }
  // Key reads made so far (both kinds), for scripted input.
  long reads() const { return reads_; }

 private:
  void pump();

  KeyInput& input_;
  Events events_;
  std::deque<std::string> typeahead_;
  int empty_reads_ = 0;
  long reads_ = 0;
};

}  // namespace hell

#endif  // HELL_CORE_KEYBOARD_H_
