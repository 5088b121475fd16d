/*
 * Turns a parsed PTT wiring into an unkeyed line that is ready for use. open_kind picks the
 * implementation for the wiring's kind; open_ptt_line then sets it off, reads it back and wraps it
 * for use from several threads. A FatalError met on the way leaves with one prefix that quotes the
 * wiring.
 */
#include "platform/ptt/ptt_lines.h"

#include "core/program_end.h"
#include "platform/ptt/flrig_ptt_line.h"
#include "platform/ptt/hamlib_ptt_line.h"
#include "platform/ptt/serialized_ptt_line.h"
#include "platform/serial/rts_ptt_line.h"

namespace hell {
namespace {

std::unique_ptr<PttLine> open_kind(const PttWiring& s, const PttDevices& d) {
  switch (s.kind) {
    case PttKind::kRts:
      return std::make_unique<RtsPttLine>(s.device, *d.serial, ModemLine::kRts, s.active_low);
    case PttKind::kDtr:
      return std::make_unique<RtsPttLine>(s.device, *d.serial, ModemLine::kDtr, s.active_low);
    case PttKind::kCm108:
      return std::make_unique<Cm108PttLine>(s, *d.hidraw);
    case PttKind::kGpio:
      return std::make_unique<GpioPttLine>(s, *d.gpio, d.program);
    case PttKind::kRig:
    case PttKind::kRigctld:
      return std::make_unique<HamlibPttLine>(s, *d.hamlib);
    case PttKind::kFlrig:
      return std::make_unique<FlrigPttLine>(s);
  }
  throw FatalError("--ptt " + s.text + ": no such kind of PTT");
}

}  // namespace

std::unique_ptr<PttLine> open_ptt_line(const PttWiring& wiring, const PttDevices& devices) {
  const std::string head = "--ptt " + wiring.text + ": ";
  std::unique_ptr<PttLine> line;
  try {
    line = open_kind(wiring, devices);
    line->set_keyed(false);
    // An empty optional does not equal true, so a line that cannot tell its state passes here.
    if (line->read_keyed() == true) {
      line->force_unkeyed();
      throw FatalError(head +
                       "PTT still reads keyed after it was set off; check the wiring "
                       "and that nothing else keys the radio");
    }
  } catch (const FatalError& e) {
    const std::string what = e.what();
    // The read-back error above and open_kind's own already begin with the prefix and pass
    // unchanged; other messages gain it below.
    if (what.starts_with(head)) throw;
    throw FatalError(head + what);
  }
  return std::make_unique<SerializedPttLine>(std::move(line));
}

}  // namespace hell
