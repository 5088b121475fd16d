/*
 * Turns the command line into a HellserOptions and derives from it where the line goes. Each
 * argument is split at its equals sign and matched by name; the branch then demands a value,
 * refuses one or accepts it as optional. Conflicting destinations are checked only after the loop,
 * so the order of the options does not matter. Bad input ends in a UsageError.
 */
#include "serial/hellser_options.h"

namespace hell {
namespace {

// "--name=value" split, or the name alone.
struct Argument {
  std::string name;
  // Absent without an equals sign, but present and empty for "--name=", so the two cases can be
  // told apart.
  std::optional<std::string> value;
};

Argument split(const std::string& arg) {
  // The first equals sign splits: "--wav=a=b.wav" gives the value "a=b.wav".
  const std::size_t eq = arg.find('=');
  if (eq == std::string::npos) return {arg, std::nullopt};
  return {arg.substr(0, eq), arg.substr(eq + 1)};
}

}  // namespace

// The destinations are tested before the recording options, so --port with --capture stays a
// serial port, while --capture alone is simulated.
LineKind line_kind(const HellserOptions& o) {
  if (o.audio) return LineKind::kSoundCard;
  if (o.wav_file) return LineKind::kWavFile;
  if (o.port_device) return LineKind::kSerialPort;
  if (o.capture_file || o.ptt_log_file) return LineKind::kSimulated;
  return LineKind::kSerialPort;
}

HellserOptions parse_hellser_options(const std::vector<std::string>& args) {
  HellserOptions o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const Argument a = split(args[i]);
    // Takes the text after the equals sign, or else consumes the next argument by advancing the
    // loop's own index, so a branch must call it just once. A leading dash does not stop it:
    // "--wav --help" names a file "--help".
    auto value = [&]() -> std::string {
      if (a.value) {
        if (a.value->empty()) throw UsageError(a.name + " needs a value");
        return *a.value;
      }
      if (i + 1 >= args.size() || args[i + 1].empty()) throw UsageError(a.name + " needs a value");
      return args[++i];
    };
    auto no_value = [&] {
      if (a.value) throw UsageError(a.name + " takes no value");
    };
    if (a.name == "--port") {
      o.port_device = value();
    } else if (a.name == "--audio") {
      o.audio = true;
      // The name is read only from the "--audio=NAME" form; in "--audio NAME" the second word is
      // parsed as an argument of its own and refused as unexpected.
      o.audio_device = a.value.value_or("");
    } else if (a.name == "--ptt") {
      o.ptt_device = value();
    } else if (a.name == "--wav") {
      o.wav_file = value();
    } else if (a.name == "--capture") {
      o.capture_file = value();
    } else if (a.name == "--ptt-log") {
      o.ptt_log_file = value();
    } else if (a.name == "--no-line-check") {
      no_value();
      o.line_check = false;
    } else if (a.name == "--config") {
      o.config = value();
    } else if (a.name == "--help" || a.name == "-h") {
      no_value();
      o.help = true;
    } else if (a.name == "--version") {
      no_value();
      o.version = true;
    } else if (a.name.starts_with("-")) {
      throw UsageError("unknown option " + a.name);
    } else {
      throw UsageError("unexpected argument \"" + args[i] + "\"");
    }
  }
  if (o.audio && o.port_device) {
    throw UsageError(
        "--audio sends through the sound card: it takes no --port (use --ptt to key a port's RTS)");
  }
  // --ptt, --capture and --ptt-log are not tested here, so they go with any destination.
  if (o.wav_file && (o.audio || o.port_device)) {
    throw UsageError("--wav is a line of its own: it cannot go with --audio or --port");
  }
  return o;
}

std::string hellser_usage() {
  return R"(Usage: hellser [OPTION]...
Sends typed text as Sequential Multi-tone Hellschreiber through a Hamcomm
interface on a serial port: the tones are the bit patterns of 5-bit frames at
115200 bit/s on TXD, and RTS keys the transmitter. Settings come from
ORRY1_5.CFG in the current directory.

Where the line goes (one of):
  (default)          the serial port the settings select: COM1 is /dev/ttyS0,
                     COM2 is /dev/ttyS1
  --port DEVICE      that serial device instead (for example /dev/ttyUSB0)
  --audio[=NAME]     no serial port: the interface's line is heard on the sound
                     card (the default output device, or the one named)
  --wav FILE         no serial port: the same sound written to FILE (48 kHz,
                     mono), in real time as the line would send it

Recording (with any of the above):
  --capture FILE     every byte handed to the port, unchanged
  --ptt-log FILE     one line "OFFSET STATE" per change of RTS: OFFSET bytes
                     handed to the port before it, STATE 1 keyed or 0
  With --capture or --ptt-log and none of --port, --audio and --wav, no
  device is opened: the line is simulated in real time (16457 bytes/s behind
  a 512-byte queue).

Other options:
  --ptt DEVICE       key the transmitter with RTS of this serial device as
                     well (for example with --audio)
  --no-line-check    use a serial port even if its character rate is not that
                     of 5-bit frames at 115200 bit/s (checked at start-up;
                     many USB adapters send 8 bits for 5)
  --config FILE      read the settings from FILE instead of ORRY1_5.CFG
  --help             show this text
  --version          show the revision

A serial device needs read and write access: add your user to the dialout
group. Exit status: 0 after Q in the menu, 1 after an error, 2 for a wrong
command line.
)";
}

}  // namespace hell
