// What a transmitter tells the guardian process that drops its PTT from
// outside the program (when the program stops, hangs or dies while keyed).
//
// The keyer is the one caller. Every call is cheap and never blocks on the
// radio: it writes at most a few bytes to a pipe. Threads: the keyer's own
// (one at a time; the keyer serialises its calls).
#ifndef HELL_CORE_GUARDIAN_LINK_H_
#define HELL_CORE_GUARDIAN_LINK_H_

namespace hell {

class GuardianLink {
 public:
  virtual ~GuardianLink() = default;
  // The PTT is about to be keyed: from now the guardian expects progress.
  virtual void keyed() = 0;
  // Real progress while keyed: bytes or samples reached the output, or the
  // keyer's own lead, tail or PTT test ran on time. May be called at any
  // rate; the link sends at most a few messages a second.
  virtual void progress() = 0;
  // The PTT has been dropped (and read back where the wiring can): the
  // guardian stops expecting progress.
  virtual void unkeyed() = 0;
  // The orderly end: the guardian exits without touching the PTT.
  virtual void finish() noexcept = 0;
  // Throws FatalError when the guardian has died: nothing may be sent
  // without it.
  virtual void check() = 0;
  // True once after the guardian dropped the PTT on its own (no progress for
  // its stall time while keyed: the program was stopped or hung). The keyer
  // then counts the PTT as down and keys again through the lead before it
  // sends more. Seen at the latest by the next check().
  virtual bool take_guardian_drop() { return false; }
};

}  // namespace hell

#endif  // HELL_CORE_GUARDIAN_LINK_H_
