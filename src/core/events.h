// Function-key events: trapped keys, bound commands and the event check.
//
// A trapped key never reaches a key read; its press is recorded here and its
// command runs, to completion, at the next event check. Rules:
//  - a press before the key is bound is remembered once and served at the
//    first check after binding;
//  - a press of a key while its own command runs is held once and served
//    right after the command returns;
//  - a press of another key during a command is served at the next check
//    inside that command.
// Single-threaded: presses come from the same thread's key pumping.
#ifndef HELL_CORE_EVENTS_H_
#define HELL_CORE_EVENTS_H_

#include <deque>
#include <functional>
#include <map>

namespace hell {

class Events {
 public:
  using Command = std::function<void()>;

  void trap(int scan_code);
  bool is_trapped(int scan_code) const;
  void bind(int scan_code, Command command);
  // Records a press of a trapped key (repeated presses before it is served count once).
  void press(int scan_code);
  // The event check: runs the command of every served press, oldest first.
  void run_pending();
  bool has_pending() const { return !order_.empty(); }
  // A press waits whose command the next event check would run.
  bool has_runnable() const;
  // Forgets every press not yet served: a key that ended a command (the
  // tune carrier) does nothing else.
  void drop_pending();

 private:
  struct Slot {
    bool pending = false;
    bool running = false;
    Command command;
  };
  std::map<int, Slot> slots_;
  std::deque<int> order_;  // pending keys, in the order first pressed
};

}  // namespace hell

#endif  // HELL_CORE_EVENTS_H_
