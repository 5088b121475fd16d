// What the guardian process holds to drop one wiring's PTT from outside the
// program, and the drop itself. Per wiring:
//   rts:, dtr: (either sense)  the serial device's descriptor, inherited:
//                              TIOCMBIC (TIOCMBIS when active low) of the one
//                              modem line, read back with TIOCMGET;
//   cm108:                     the hidraw device's descriptor, inherited: the
//                              report that sets the pin low (cannot be read back);
//   gpio:                      the descriptor of the line request, inherited:
//                              GPIOHANDLE_SET_LINE_VALUES, read back with GET;
//   rigctld:                   a connection of its own, opened at the start
//                              (hamlib's network rig): "T 0", read back with "t";
//   flrig:                     connections of its own at the drop (flrig takes
//                              one call per connection): rig.set_ptt 0, rig.get_ptt;
//   rig: (hamlib, a CAT port)  nothing while the program lives: a CAT port takes
//                              one talker, and a second open (or the program's
//                              port shared) would interleave two programs' CAT
//                              bytes. The guardian drops it only once the program
//                              is gone: if the program still lives (stopped or
//                              hung while keyed), it ends it with SIGKILL first,
//                              then opens the rig through hamlib, sets PTT off
//                              and reads it back (see needs_program_gone()).
//
// Single-threaded: the guardian's one thread.
#ifndef HELL_PLATFORM_PTT_GUARDED_PTT_H_
#define HELL_PLATFORM_PTT_GUARDED_PTT_H_

#include <memory>
#include <optional>
#include <string>

#include "core/ptt_wiring.h"
#include "platform/ptt/ptt_lines.h"

namespace hell {

struct DropOutcome {
  bool done = false;                // the wiring took the drop
  std::optional<bool> reads_keyed;  // the read-back, where the wiring gives one
  std::string trouble;              // why not done, or why the read-back failed
};

// "reads back unkeyed", "reads back KEYED", "cannot be read back", "failed: ...".
std::string describe_outcome(const DropOutcome& outcome);

class GuardedPtt {
 public:
  virtual ~GuardedPtt() = default;
  // Drops the PTT at once and reads it back where the wiring can. Never throws.
  virtual DropOutcome drop() noexcept = 0;
  // True when the drop needs the program gone first (a hamlib rig's CAT port).
  virtual bool needs_program_gone() const { return false; }
};

// What the guardian holds for `wiring`: `fd` is the descriptor the program's
// line gave (PttLine::guardian_descriptor()) as the guardian inherited it, -1
// for a wiring that needs none. Throws FatalError when the hold cannot be had
// (rigctld refuses the guardian's connection).
std::unique_ptr<GuardedPtt> hold_ptt(const PttWiring& wiring, int fd,
                                     const PttDevices& devices = {});

}  // namespace hell

#endif  // HELL_PLATFORM_PTT_GUARDED_PTT_H_
