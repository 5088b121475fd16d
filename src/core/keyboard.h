// The program's keyboard: the two key reads and the event check, over a
// KeyInput. Typed keys wait in a type-ahead buffer; trapped function keys go
// to Events instead and never reach a read.
//
// An idle program polls without pause (an empty read returns at once), so
// after kIdleReads empty reads in a row with no output written an empty read
// sleeps in the KeyInput until a key arrives, a signal comes or a watched
// WakeSource says that something the program sees may change. What the
// program observes is the same as with a read that never sleeps: it sleeps
// only while nothing could change.
#ifndef HELL_CORE_KEYBOARD_H_
#define HELL_CORE_KEYBOARD_H_

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/key_input.h"
#include "core/wake_source.h"

namespace hell {

class Keyboard {
 public:
  // Keys typed beyond this many unread ones are dropped.
  static constexpr std::size_t kTypeAhead = 256;
  // Empty non-blocking reads in a row, with no output written, before an
  // empty read sleeps until something can change.
  static constexpr int kIdleReads = 500;

  explicit Keyboard(KeyInput& input) : input_(input) {}

  // Non-blocking read: "" when no key waits, else one key (core/key.h).
  std::string read_nowait();
  // Waits for one key, serving events while it waits.
  std::string read_blocking();
  // The event check: takes in arrived input, then runs pending commands.
  void check_events();
  // An output was written: an idle read must not sleep now.
  void note_output() { empty_reads_ = 0; }
  // Sleeps of idle reads also end on `source`, which must outlive the
  // Keyboard (or be unwatched).
  void watch(WakeSource& source) { sources_.push_back(&source); }
  void unwatch(WakeSource& source);

  Events& events() { return events_; }
  // Key reads made so far (both kinds), for scripted input.
  long reads() const { return reads_; }
  // Keys taken in so far, typed and trapped alike (the operator's presence).
  long keys_taken() const { return keys_taken_; }

 private:
  void pump();
  // One sleep of the KeyInput until input or a watched change.
  void sleep();

  KeyInput& input_;
  Events events_;
  std::deque<std::string> typeahead_;
  std::vector<WakeSource*> sources_;
  int empty_reads_ = 0;
  long reads_ = 0;
  long keys_taken_ = 0;
};

}  // namespace hell

#endif  // HELL_CORE_KEYBOARD_H_
