// PTT by the radio's CAT command through hamlib: a rig model on a serial
// device (--ptt rig:MODEL:DEVICE[:BAUD]) or a running rigctld that other
// programs share (--ptt rigctld[:HOST[:PORT]], hamlib's network rig).
//
// The open sets PTT off and reads it back. A failed CAT call throws
// FatalError that names the WIRING and says what to check. Writes to a
// rigctld that has gone away must not end the program by SIGPIPE, so the
// open ignores SIGPIPE for the whole process.
//
// Not thread-safe: its owner serialises the calls.
#ifndef HELL_PLATFORM_PTT_HAMLIB_PTT_LINE_H_
#define HELL_PLATFORM_PTT_HAMLIB_PTT_LINE_H_

#include <string>

#include "core/ptt_line.h"
#include "core/ptt_wiring.h"
#include "platform/ptt/hamlib_calls.h"

namespace hell {

class HamlibPttLine : public PttLine {
 public:
  // Each CAT call waits at most this long for the radio or rigctld.
  static constexpr int kTimeoutMs = 1000;

  // `wiring` is of kind rig or rigctld. Throws FatalError: an unknown model, a
  // device that cannot be opened (naming the dialout group), no rigctld
  // listening (saying how to start one), a radio that does not answer.
  HamlibPttLine(const PttWiring& wiring, HamlibCalls& calls);
  ~HamlibPttLine() override;  // drops PTT and closes
  HamlibPttLine(const HamlibPttLine&) = delete;
  HamlibPttLine& operator=(const HamlibPttLine&) = delete;

  void set_keyed(bool keyed) override;
  void force_unkeyed() noexcept override;
  std::optional<bool> read_keyed() override;
  bool may_block() const override { return true; }

 private:
  [[noreturn]] void fail(const std::string& what, int code) const;

  PttWiring wiring_;
  HamlibCalls& calls_;
  HamlibCalls::Rig* rig_ = nullptr;
};

}  // namespace hell

#endif  // HELL_PLATFORM_PTT_HAMLIB_PTT_LINE_H_
