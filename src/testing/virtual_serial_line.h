// A simulated serial line on a VirtualClock, for tests: the bytes leave a
// 512-byte queue at the character rate of the programmed format, and the line
// records the bytes, the modem lines and every change of RTS.
#ifndef HELL_TESTING_VIRTUAL_SERIAL_LINE_H_
#define HELL_TESTING_VIRTUAL_SERIAL_LINE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/serial/com_driver.h"
#include "platform/serial/paced_serial_line.h"
#include "testing/virtual_clock.h"

namespace hell {

// A line on a VirtualClock: a write that finds the queue full advances the
// clock to the moment there is room (throwing Terminated first when a
// termination signal has arrived). Records the bytes, the modem lines and
// every change of RTS.
class VirtualSerialLine : public SerialLine {
 public:
  struct RtsChange {
    bool keyed;
    uint64_t offset;   // bytes handed to the line before the change
    uint64_t pending;  // of those, still queued or on the line
    double time;
  };

  explicit VirtualSerialLine(VirtualClock& clock) : clock_(clock) {}

  void apply_format(const FrameFormat& format) override;
  void apply_modem_lines(ModemLines lines) override;
  void transmit(std::string_view bytes) override;
  void drop_rts() noexcept override;
  std::string description() const override;
  // Advances the clock to the moment the last byte has left.
  void drain() override { clock_.advance_to(pacer_.idle_at()); }

  const std::string& bytes() const { return bytes_; }
  const std::vector<RtsChange>& rts_changes() const { return rts_changes_; }
  const std::vector<FrameFormat>& formats() const { return formats_; }
  ModemLines modem_lines() const { return lines_; }
  uint64_t queued() const { return pacer_.queued(clock_.now()); }
  // When the last byte has left the line.
  double idle_at() const { return pacer_.idle_at(); }
  // Times the queue ran empty between two writes while RTS was keyed.
  int underruns() const { return underruns_; }
  // The largest number of bytes queued just after a write.
  uint64_t max_lead() const { return max_lead_; }

 private:
  void note_rts(bool keyed);

  VirtualClock& clock_;
  double keyed_since_ = 0;
  LinePacer pacer_;
  std::string bytes_;
  std::vector<RtsChange> rts_changes_;
  std::vector<FrameFormat> formats_;
  ModemLines lines_;
  int underruns_ = 0;
  uint64_t max_lead_ = 0;
};

}  // namespace hell

#endif  // HELL_TESTING_VIRTUAL_SERIAL_LINE_H_
