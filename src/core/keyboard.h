// The program's keyboard: the two key reads and the event check, over a
// KeyInput. Typed keys wait in a type-ahead buffer; trapped function keys go
// to Events instead and never reach a read. While the input holds its keys
// (KeyInput::holding_keys: the window is too small to see), no key is read
// and no function key is served: every key that arrives waits, in order,
// and is taken in as typed once the hold ends.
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
#include <functional>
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
  // Whether keys were dropped because the type-ahead was full since the
  // last call (a paste longer than it); clears the record.
  bool take_overflow();
  // Drops every typed key not yet read, and the rest of a paste under way
  // (up to its end mark, scan::kPasteEnd): what Clear means by "everything".
  void discard_typed();
  // A typed key waits to be read (the window is not holding the keys).
  bool typed_waiting() const { return !typeahead_.empty() && !holding(); }
  // While paused, event checks take input in but run no command: a press
  // waits (the tune carrier ends at it instead).
  void pause_events(bool paused) { events_paused_ = paused; }

  // Runs at every pump, after the input has been taken in (the on-air line).
  void set_pump_hook(std::function<void()> hook) { pump_hook_ = std::move(hook); }

  Events& events() { return events_; }
  // Key reads made so far (both kinds), for scripted input.
  long reads() const { return reads_; }
  // Keys taken in so far, typed and trapped alike (the operator's presence).
  long keys_taken() const { return keys_taken_; }

 private:
  void pump();
  // One sleep of the KeyInput until input or a watched change.
  void sleep();
  // A key taken in: a trapped function key pressed, any other typed.
  void take(const std::string& key);
  bool holding() const { return input_.holding_keys(); }

  KeyInput& input_;
  Events events_;
  std::deque<std::string> typeahead_;
  std::vector<WakeSource*> sources_;
  std::deque<std::string> held_;  // arrived while the input held its keys
  bool overflowed_ = false;
  bool events_paused_ = false;
  bool in_paste_ = false;        // between the marks of a paste
  bool dropping_paste_ = false;  // the rest of this paste is dropped
  std::function<void()> pump_hook_;
  int empty_reads_ = 0;
  long reads_ = 0;
  long keys_taken_ = 0;
};

}  // namespace hell

#endif  // HELL_CORE_KEYBOARD_H_
