/*
 * Turns the text given to --ptt into a PttWiring, and a PttWiring back into words for the
 * operator. parse_ptt_wiring takes off a leading minus sign, looks up the name before the first
 * colon in kKindForms and hands what follows to that kind's parser, which fills in the same
 * PttWiring. An optional field left out keeps the value it had before. Wrong text ends in a
 * UsageError from refuse, so a returned wiring has passed its kind's checks of form; whether the
 * device exists is not looked at.
 */
#include "core/ptt_wiring.h"

#include <charconv>
#include <optional>
#include <vector>

#include "core/command_line.h"

namespace hell {
namespace {

constexpr char kHelpHint[] = " (--ptt help lists the forms)";

// Takes the whole WIRING, not the field at fault, so that the message quotes what the operator
// typed. It doesn't return, which lets callers use a checked optional right after it.
[[noreturn]] void refuse(std::string_view wiring, const std::string& why) {
  throw UsageError("--ptt \"" + std::string(wiring) + "\": " + why + kHelpHint);
}

std::optional<int> whole_number(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  if (text.empty()) return std::nullopt;
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The number must fill the whole text: "17x" stops at the x and is refused, as is a value too
  // large for int. A minus sign is accepted, so callers test the lower bound themselves.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// Gives at least one field, so fields[0] exists even for empty text, and keeps empty fields:
// "a::b" gives "a", "" and "b". The fields are views into the text and must not outlive it.
std::vector<std::string_view> split(std::string_view text) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t colon = text.find(':');
    fields.push_back(text.substr(0, colon));
    if (colon == std::string_view::npos) return fields;
    text.remove_prefix(colon + 1);
  }
}

// "[HOST[:PORT]]" after the kind's name.
void parse_endpoint(std::string_view wiring, std::string_view rest, const char* form,
                    PttWiring& s) {
  const std::vector<std::string_view> fields = split(rest);
  if (fields.size() > 2) refuse(wiring, std::string("the form is ") + form);
  // An empty field counts as left out: ":4533" keeps the host and sets only the port.
  if (!fields[0].empty()) s.host = std::string(fields[0]);
  if (fields.size() == 2 && !fields[1].empty()) {
    const std::optional<int> port = whole_number(fields[1]);
    if (!port || *port < 1 || *port > 65535) {
      refuse(wiring, "PORT is a TCP port, 1 to 65535, not \"" + std::string(fields[1]) + "\"");
    }
    s.port = *port;
  }
}

void parse_cm108(std::string_view wiring, std::string_view rest, PttWiring& s) {
  const std::vector<std::string_view> fields = split(rest);
  if (fields.size() > 2) refuse(wiring, "the form is cm108[:HIDRAW[:GPIO]]");
  // May be empty, which describe_ptt words as the first interface found. "cm108::4" thus names
  // GPIO 4 without naming a device.
  s.device = std::string(fields[0]);
  if (fields.size() == 2 && !fields[1].empty()) {
    const std::optional<int> gpio = whole_number(fields[1]);
    if (!gpio || *gpio < 1 || *gpio > kCm108Gpios) {
      refuse(wiring,
             "GPIO is 1 to 8 (most interfaces key on 3), not \"" + std::string(fields[1]) + "\"");
    }
    s.gpio = *gpio;
  }
}

void parse_gpio(std::string_view wiring, std::string_view rest, PttWiring& s) {
  const std::vector<std::string_view> fields = split(rest);
  // Neither field has a default here, so both must be present, unlike in the cm108 form.
  if (fields.size() != 2 || fields[0].empty() || fields[1].empty()) {
    refuse(wiring, "the form is gpio:CHIP:LINE, e.g. gpio:gpiochip0:17");
  }
  const std::optional<int> line = whole_number(fields[1]);
  // Zero is a valid line number, unlike a cm108 GPIO, which starts at 1.
  if (!line || *line < 0) {
    refuse(wiring, "LINE is the line's number on the chip, not \"" + std::string(fields[1]) + "\"");
  }
  s.device = std::string(fields[0]);
  s.gpio = *line;
}

void parse_rig(std::string_view wiring, std::string_view rest, PttWiring& s) {
  // Only the first colon is split off here, since the device that follows may hold more of them.
  const std::size_t colon = rest.find(':');
  const std::string_view model_text = rest.substr(0, colon);
  const std::optional<int> model = whole_number(model_text);
  if (!model || *model < 1) {
    refuse(wiring, "MODEL is hamlib's model number (rigctl -l lists them), not \"" +
                       std::string(model_text) + "\"; the form is rig:MODEL:DEVICE[:BAUD]");
  }
  s.model = *model;
  std::string_view device = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
  // A device path may hold colons itself: the links of /dev/serial/by-path
  // end in a USB interface such as ":1.0" or ":1.0-port0". Any other last
  // field is the rate.
  if (const std::size_t last = device.rfind(':');
      last != std::string_view::npos &&
      device.find_first_of("./", last + 1) == std::string_view::npos) {
    // In "/dev/ttyUSB0:19200" the last field has no dot or slash, so 19200 is the rate. A trailing
    // colon leaves an empty field, which also comes here and is refused.
    const std::string_view baud_text = device.substr(last + 1);
    const std::optional<int> baud = whole_number(baud_text);
    if (!baud || *baud < 1) {
      refuse(wiring, "BAUD is a bit rate, a positive whole number such as 9600, not \"" +
                         std::string(baud_text) + "\"");
    }
    s.baud = *baud;
    device = device.substr(0, last);
  }
  // Tested once the rate is cut off, so "rig:3073::9600" is refused as well as "rig:3073".
  if (device.empty()) {
    refuse(wiring, "the rig's DEVICE is missing; the form is rig:MODEL:DEVICE[:BAUD]");
  }
  s.device = std::string(device);
}

void parse_serial_line(std::string_view wiring, std::string_view rest, PttWiring& s) {
  if (rest.empty()) {
    // s.kind is read here, so it must be set before this parser is called.
    const std::string name = s.kind == PttKind::kRts ? "rts" : "dtr";
    refuse(wiring, "the serial DEVICE is missing, e.g. " + name + ":/dev/ttyUSB0");
  }
  // The rest is taken whole, so a device path with colons stays in one piece.
  s.device = std::string(rest);
}

void parse_rigctld(std::string_view wiring, std::string_view rest, PttWiring& s) {
  // Set before parsing, so that a PORT in the text replaces it and "rigctld:radio" keeps it.
  s.port = kRigctldDefaultPort;
  parse_endpoint(wiring, rest, "rigctld[:HOST[:PORT]]", s);
}

void parse_flrig(std::string_view wiring, std::string_view rest, PttWiring& s) {
  s.port = kFlrigDefaultPort;
  parse_endpoint(wiring, rest, "flrig[:HOST[:PORT]]", s);
}

// Every kind by its name, the one list of them: a WIRING without a colon that
// names none of them is a serial device's RTS.
struct KindForm {
  std::string_view name;
  PttKind kind;
  bool may_be_active_low;
  // wiring is the full text for messages; rest is what follows the first colon, empty when there
  // is none.
  void (*parse)(std::string_view wiring, std::string_view rest, PttWiring& s);
};
constexpr KindForm kKindForms[] = {
    {"rts", PttKind::kRts, true, parse_serial_line},
    {"dtr", PttKind::kDtr, true, parse_serial_line},
    {"gpio", PttKind::kGpio, true, parse_gpio},
    {"cm108", PttKind::kCm108, false, parse_cm108},
    {"rig", PttKind::kRig, false, parse_rig},
    {"rigctld", PttKind::kRigctld, false, parse_rigctld},
    {"flrig", PttKind::kFlrig, false, parse_flrig},
};

// The whole name must match, case included, so "rig" and "rigctld" can't be confused. Null means
// no such kind, which the caller may still read as a device.
const KindForm* kind_form(std::string_view name) {
  for (const KindForm& form : kKindForms) {
    if (form.name == name) return &form;
  }
  return nullptr;
}

}  // namespace

PttWiring parse_ptt_wiring(std::string_view text) {
  PttWiring s;
  s.text = std::string(text);
  if (text.empty()) refuse(text, "empty");
  const bool low = text.front() == '-';
  const std::string_view body = low ? text.substr(1) : text;
  const std::size_t colon = body.find(':');
  const std::string_view name = body.substr(0, colon);
  const std::string_view rest = colon == std::string_view::npos ? "" : body.substr(colon + 1);
  // rest is empty for both "ttyUSB0" and "ttyUSB0:", so the colon is remembered apart: the first
  // is a device, the second an unknown kind.
  const bool has_rest = colon != std::string_view::npos;
  s.active_low = low;
  const KindForm* form = kind_form(name);

  // A leading slash decides first, so a path with colons isn't cut at them. Without one, "ttyUSB0"
  // is a device, "nothing:x" falls through to the refusal, and "rigctld" goes on to its parser.
  if (!low && (text.front() == '/' || (!has_rest && form == nullptr))) {
    s.kind = PttKind::kRts;
    s.device = std::string(text);
    return s;
  }
  if (form == nullptr) {
    // "-/dev/ttyUSB0" ends here: the short form for RTS takes no minus sign, and active low needs
    // "-rts:/dev/ttyUSB0".
    if (low) refuse(text, "only rts:, dtr: and gpio: lines can be active low (a leading \"-\")");
    refuse(text, "no kind of PTT is called \"" + std::string(name) + "\"");
  }
  if (low && !form->may_be_active_low) {
    refuse(text, "only rts:, dtr: and gpio: lines can be active low (a leading \"-\")");
  }
  // Set before the parser runs, because parse_serial_line serves two kinds and picks its example
  // by this field.
  s.kind = form->kind;
  form->parse(text, rest, s);
  return s;
}

std::string describe_ptt(const PttWiring& s) {
  const std::string low = s.active_low ? " (active low)" : "";
  switch (s.kind) {
    case PttKind::kRts:
      return "RTS" + low + " of " + s.device;
    case PttKind::kDtr:
      return "DTR" + low + " of " + s.device;
    case PttKind::kCm108:
      return "GPIO " + std::to_string(s.gpio) + " of the CM108 interface " +
             (s.device.empty() ? std::string("found first") : s.device);
    case PttKind::kGpio:
      return "GPIO line " + std::to_string(s.gpio) + low + " of " + s.device;
    case PttKind::kRig:
      return "CAT of hamlib rig " + std::to_string(s.model) + " on " + s.device +
             (s.baud > 0 ? " at " + std::to_string(s.baud) + " bit/s" : "");
    case PttKind::kRigctld:
      return "rigctld at " + s.host + ":" + std::to_string(s.port);
    case PttKind::kFlrig:
      return "flrig at " + s.host + ":" + std::to_string(s.port);
  }
  // Reached only by a kind without a case above. The switch has no default label, so a compiler
  // can warn when a new kind is not handled.
  return s.text;
}

std::string ptt_wiring_help() {
  // The default ports and GPIO number are written out in this text, so a change to the constants
  // has to be repeated here, and a new entry in kKindForms needs its own line.
  return R"(--ptt WIRING keys the transmitter with one of these lines:
  DEVICE, rts:DEVICE       RTS of a serial port           --ptt /dev/ttyUSB0
  dtr:DEVICE               DTR of a serial port           --ptt dtr:/dev/ttyUSB0
  -rts:DEVICE, -dtr:DEVICE the same line, active low      --ptt -rts:/dev/ttyUSB0
  cm108[:HIDRAW[:GPIO]]    GPIO of a CM108-type USB sound interface (default:
                           the first one found, GPIO 3)   --ptt cm108:/dev/hidraw1:3
  gpio:CHIP:LINE           a GPIO line, e.g. of a Raspberry Pi
                                                          --ptt gpio:gpiochip0:17
  -gpio:CHIP:LINE          the same, active low           --ptt -gpio:gpiochip0:17
  rig:MODEL:DEVICE[:BAUD]  the radio's CAT command through hamlib (MODEL as
                           "rigctl -l" lists it)          --ptt rig:3073:/dev/ttyUSB0:19200
  rigctld[:HOST[:PORT]]    a running rigctld (default localhost:4532)
                                                          --ptt rigctld
  flrig[:HOST[:PORT]]      a running flrig (default localhost:12345)
                                                          --ptt flrig
Access: serial ports need the dialout group, hidraw devices plugdev (or a
udev rule), GPIO chips the gpio group. --ptt-test keys the line for two
seconds and says what happened.
)";
}

}  // namespace hell
