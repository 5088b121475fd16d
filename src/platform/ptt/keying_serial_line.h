// hellser's serial line on the keyer (platform/ptt/keyer): RTS as the UART
// sets it becomes the transmitter's keying. What the line adds to the
// keyer: the first byte after a keying waits for the lead; every byte the
// line takes is progress; the drop of RTS releases the PTT (the tail runs
// from it), and the orderly end (drain()) waits the tail out and tells the
// keyer it is the clean end; the line's
// own modem lines are read back beside the PTT (SerialLine::
// read_back_modem_lines), so a lost adapter ends the run within a second.
// The PTT is the line `ptt` when there is one (the line's RTS then stays
// down), else the RTS of the line itself.
//
// Threads: the program's thread makes the SerialLine calls; the keyer's
// own (or the test, through tick()) the tail's drop, the guard and the
// watch. A caught signal drops `ptt` through a PttGuard (its ioctl, or
// force_unkeyed() on the guard's thread: `ptt` must then be safe beside the
// others, as SerializedPttLine is).
#ifndef HELL_PLATFORM_PTT_KEYING_SERIAL_LINE_H_
#define HELL_PLATFORM_PTT_KEYING_SERIAL_LINE_H_

#include <atomic>
#include <memory>
#include <optional>

#include "core/guardian_link.h"
#include "core/ptt_line.h"
#include "platform/ptt/keyer.h"
#include "platform/ptt/keying_clock.h"
#include "platform/serial/com_driver.h"
#include "platform/serial/signal_safe_drop.h"

namespace hell {

using KeyingTiming = KeyerTiming;

class KeyingSerialLine : public SerialLine {
 public:
  // `guardian` (may be null) outlives the host.
  KeyingSerialLine(std::unique_ptr<SerialLine> line, std::unique_ptr<PttLine> ptt,
                   KeyerTiming timing, KeyingClock& clock, GuardianLink* guardian = nullptr);
  ~KeyingSerialLine() override;  // drops the PTT
  KeyingSerialLine(const KeyingSerialLine&) = delete;
  KeyingSerialLine& operator=(const KeyingSerialLine&) = delete;

  void apply_format(const FrameFormat& format) override { line_->apply_format(format); }
  void apply_modem_lines(ModemLines lines) override;
  void transmit(std::string_view bytes) override;
  std::size_t taken_before_failure() const override { return line_->taken_before_failure(); }
  void drop_rts() noexcept override;
  void drain() override;
  // After a stop (SIGTSTP) dropped the lines: keys them again as they were.
  void reassert_modem_lines() override;
  std::string description() const override { return line_->description(); }
  // The line's own, unlocked: as thread-safe as the line's.
  std::optional<SerialLineStats> stats() const override { return line_->stats(); }

  void tick() { keyer_->tick(); }
  std::optional<double> time_to_next_tick() const { return keyer_->time_to_next_tick(); }
  bool keyed() const { return keyer_->keyed(); }
  Keyer& keyer() { return *keyer_; }
  SerialLine& line() { return *line_; }

 private:
  std::unique_ptr<SerialLine> line_;
  std::atomic<bool> dtr_{true};
  const bool own_rts_;  // no `ptt`: the line's RTS keys
  std::unique_ptr<Keyer> keyer_;
  std::optional<PttGuard> signal_guard_;
};

}  // namespace hell

#endif  // HELL_PLATFORM_PTT_KEYING_SERIAL_LINE_H_
