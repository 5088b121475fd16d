/*
 * Plays bytes out on simulated time: a write is cut into chunks no larger than the queue, and each
 * chunk may move the shared clock forward until the queue has room for it. Keying changes and
 * writes read the same clock and pacer, so the recorded times and byte counts agree with each
 * other.
 */
#include "testing/virtual_serial_line.h"

#include <algorithm>

#include "core/termination.h"

namespace hell {
namespace {

std::string rate_text(const FrameFormat& f) {
  return std::to_string(f.bit_rate) + " bit/s " + std::to_string(f.data_bits) + f.parity +
         (f.stop_half_bits == 2   ? "1"
          : f.stop_half_bits == 3 ? "1.5"
                                  : "2");
}

}  // namespace

void VirtualSerialLine::apply_format(const FrameFormat& format) {
  formats_.push_back(format);
  pacer_.set_rate(clock_.now(), format.character_rate());
}

void VirtualSerialLine::apply_modem_lines(ModemLines lines) {
  // Compared before the old state is overwritten, so setting RTS to the level it already has
  // records nothing.
  if (lines.rts != lines_.rts) note_rts(lines.rts);
  lines_ = lines;
}

void VirtualSerialLine::note_rts(bool keyed) {
  rts_changes_.push_back({keyed, bytes_.size(), queued(), clock_.now()});
  if (keyed) keyed_since_ = clock_.now();
}

void VirtualSerialLine::transmit(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::string_view chunk = bytes.substr(0, kTransmitQueueBytes);
    bytes.remove_prefix(chunk.size());
    const double room_at = pacer_.room_at(clock_.now(), chunk.size(), kTransmitQueueBytes);
    if (room_at > clock_.now()) {
      throw_if_terminated();  // a wait, as on a real line
      clock_.advance_to(room_at);
    }
    const std::optional<double> idle_since = pacer_.add(clock_.now(), chunk.size());
    // The idle stretch counts if RTS was already up when it began; a gap before keying just
    // separates two transmissions.
    if (idle_since && lines_.rts && keyed_since_ < *idle_since) ++underruns_;
    bytes_.append(chunk);
    max_lead_ = std::max(max_lead_, queued());
  }
}

void VirtualSerialLine::drop_rts() noexcept {
  if (lines_.rts) note_rts(false);
  lines_.rts = false;
}

std::string VirtualSerialLine::description() const {
  return "Simulated line" +
         (formats_.empty() ? std::string() : " at " + rate_text(formats_.back()));
}

}  // namespace hell
