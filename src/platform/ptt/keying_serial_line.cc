#include "platform/ptt/keying_serial_line.h"

namespace hell {
namespace {

// The line's own RTS as the PTT. Its switch is an ioctl, or an event in a
// capture's order of bytes: made on the caller's thread, never deferred.
class LineRtsPtt : public PttLine {
 public:
  LineRtsPtt(SerialLine& line, const std::atomic<bool>& dtr) : line_(line), dtr_(dtr) {}
  void set_keyed(bool keyed) override { line_.apply_modem_lines({dtr_.load(), keyed}); }
  void force_unkeyed() noexcept override { line_.drop_rts(); }

 private:
  SerialLine& line_;
  const std::atomic<bool>& dtr_;
};

}  // namespace

KeyingSerialLine::KeyingSerialLine(std::unique_ptr<SerialLine> line, std::unique_ptr<PttLine> ptt,
                                   KeyerTiming timing, KeyingClock& clock, GuardianLink* guardian)
    : line_(std::move(line)), own_rts_(ptt == nullptr) {
  if (own_rts_) ptt = std::make_unique<LineRtsPtt>(*line_, dtr_);
  keyer_ = std::make_unique<Keyer>(std::move(ptt), std::move(timing), clock, guardian,
                                   [this] { line_->read_back_modem_lines(); });
  if (!own_rts_) signal_guard_.emplace(keyer_->line());
}

KeyingSerialLine::~KeyingSerialLine() {
  signal_guard_.reset();
  keyer_.reset();  // forces the PTT down
  line_->drop_rts();
}

void KeyingSerialLine::apply_modem_lines(ModemLines lines) {
  keyer_->check();
  if (lines.dtr != dtr_.load()) {
    dtr_.store(lines.dtr);
    line_->apply_modem_lines({lines.dtr, own_rts_ && keyer_->keyed()});
  }
  if (lines.rts) {
    keyer_->key();
  } else if (keyer_->keyed()) {
    // The UART drops RTS once its last byte has gone: the tail runs from here.
    keyer_->progress();
    keyer_->release();
  }
}

void KeyingSerialLine::transmit(std::string_view bytes) {
  keyer_->check();
  keyer_->wait_for_lead();
  line_->transmit(bytes);
  keyer_->progress();
}

void KeyingSerialLine::drop_rts() noexcept {
  line_->drop_rts();
  keyer_->force_drop();
}

void KeyingSerialLine::drain() {
  line_->drain();
  keyer_->wait_for_tail();
  // The orderly end (SerialEdition::finish): the guardian may go.
  keyer_->finish();
}

void KeyingSerialLine::reassert_modem_lines() {
  keyer_->check();
  line_->reassert_modem_lines();
  keyer_->key_again();
}

}  // namespace hell
