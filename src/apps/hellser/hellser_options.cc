/*
 * Turns hellser's command line into a HellserOptions, refuses combinations that make no sense, and
 * composes the --help text. Each argument is offered to take_hellser_option, which tries the two
 * tables here, then the PTT and shell options, then --audio. Only when the whole line is read are
 * the options checked against each other, so their order on the line does not matter. line_kind
 * then derives the destination of the bytes from the finished options; it is not stored.
 */
#include "apps/hellser/hellser_options.h"

#include "platform/os/output_file.h"
#include "serial/serial_edition.h"

namespace hell {

// The order of the tests carries the rule: --port comes before the recording files, so "--port X
// --capture c" is still a real port with a recording beside it, while "--capture c" alone is
// simulated. The sound card, the WAV file and --port exclude each other after check_combination,
// so their order among themselves decides nothing for parsed options.
LineKind line_kind(const HellserOptions& o) {
  if (o.audio) return LineKind::kSoundCard;
  if (o.wav_file) return LineKind::kWavFile;
  if (o.port_device) return LineKind::kSerialPort;
  if (o.capture_file || o.ptt_log_file) return LineKind::kSimulated;
  // Nothing named: the port is the one the settings select, and port_device stays empty.
  return LineKind::kSerialPort;
}

namespace {

// A third value is what the flag stores: --no-line-check writes false into line_check, which
// starts out true.
const FlagOption<HellserOptions> kHellserFlags[] = {
    {"--filter", &HellserOptions::filter},
    {"--list-audio", &HellserOptions::list_audio},
    {"--no-line-check", &HellserOptions::line_check, false},
};

// Each of these needs a value, and an empty one is refused, so a member that is set holds a usable
// name. An entry that names a file to be written also belongs in hellser_output_files.
const TextOption<HellserOptions> kHellserTexts[] = {
    {"--port", &HellserOptions::port_device},
    {"--wav", &HellserOptions::wav_file},
    {"--capture", &HellserOptions::capture_file},
    {"--ptt-log", &HellserOptions::ptt_log_file},
};

// The options that cannot go together.
void check_combination(const HellserOptions& o) {
  if (o.audio && o.port_device) {
    throw UsageError(
        "--audio sends through the sound card: it takes no --port (use --ptt to key a port's RTS)");
  }
  // With the test above, this covers all three pairs of --audio, --wav and --port.
  if (o.wav_file && (o.audio || o.port_device)) {
    throw UsageError("--wav is a line of its own: it cannot go with --audio or --port");
  }
  // A simulated line makes no sound either, so --filter with only --capture is refused as well.
  if (o.filter && !o.audio && !o.wav_file) {
    throw UsageError(
        "--filter works on the line's sound: use it with --audio or --wav (a real port's line "
        "goes through the interface and whatever filter the station has)");
  }
}

// Returns true when the argument was one of hellser's and has been taken; false leaves it to the
// caller, which refuses it as unknown.
bool take_hellser_option(OptionScanner& a, HellserOptions& o) {
  if (a.take_text(kHellserTexts, o) || a.take_flag(kHellserFlags, o) || take_ptt_option(a, o.ptt) ||
      take_shell_option(a, o)) {
    return true;
  }
  // --audio fits neither table because its value is optional. Only the "=NAME" form is looked at:
  // in "--audio pulse" the second word is an argument of its own and is refused.
  if (!a.is("--audio")) return false;
  o.audio = true;
  o.audio_device = a.inline_value().value_or("");
  return true;
}

}  // namespace

HellserOptions parse_hellser_options(const std::vector<std::string>& args) {
  HellserOptions o = parse_options<HellserOptions>(args, take_hellser_option);
  check_combination(o);
  // The second argument is true for a run that only prints an answer: the help, the version or the
  // device list. The settings file's default name goes along because an output may not overwrite
  // it even when --config is not given.
  refuse_outputs_over_settings(o, o.help || o.version || o.list_audio, hellser_output_files(o),
                               kSerialLayout.settings_file);
  return o;
}

std::vector<NamedFile> hellser_output_files(const HellserOptions& o) {
  std::vector<NamedFile> outputs;
  if (o.wav_file) outputs.push_back({"--wav", *o.wav_file});
  if (o.capture_file) outputs.push_back({"--capture", *o.capture_file});
  if (o.ptt_log_file) outputs.push_back({"--ptt-log", *o.ptt_log_file});
  return outputs;
}

namespace {

// Before and after the options both transmitters take.
constexpr char kHellserUsage[] = R"(Usage: hellser [OPTION]...
Sends typed text as Sequential Multi-tone Hellschreiber through a Hamcomm
interface on a serial port: the tones are the bit patterns of 5-bit frames at
115200 bit/s on TXD, and RTS keys the transmitter. Settings come from
ORRY1_5.CFG in the current directory, or else in $XDG_CONFIG_HOME/orrery.

Where the line goes (one of):
  (default)          the serial port the settings select: COM1 is /dev/ttyS0,
                     COM2 is /dev/ttyS1
  --port DEVICE      that serial device instead (for example /dev/ttyUSB0)
  --audio[=NAME]     no serial port: the interface's line is heard on the sound
                     card (the default output device, or the one named)
  --list-audio       list the sound devices and exit
  --wav FILE         no serial port: the same sound written to FILE (48 kHz,
                     mono), in real time as the line would send it

  --filter           with --audio or --wav: pass the line's sound through the
                     band-pass a station puts behind the interface (flat over
                     the tones, 45 dB down from twice the lowest tone up and
                     below 300 Hz), and start and end every stretch of
                     sending with a 3 ms rise and fall; its delay is allowed
                     for, so durations and PTT timing stay exact. Without it
                     the sound is the interface's own line, harmonics and all

Recording (with any of the above):
  --capture FILE     every byte handed to the port, unchanged
  --ptt-log FILE     one line "OFFSET STATE" per change of RTS: OFFSET bytes
                     handed to the port before it, STATE 1 keyed or 0
  With --capture or --ptt-log and none of --port, --audio and --wav, no
  device is opened: the line is simulated in real time (16457 bytes/s behind
  a 512-byte queue).

Other options:
  --no-line-check    use a serial port even if its character rate is not that
                     of 5-bit frames at 115200 bit/s (checked at start-up;
                     many USB adapters send 8 bits for 5)
)";
// Follows directly on the PTT options, so its first line is indented to read as part of that list.
constexpr char kHellserUsageEnd[] =
    R"(  With --ptt the port's own RTS stays down: PTT is the line WIRING names.

A serial device needs read and write access: add your user to the dialout
group. Exit status: 0 after Q in the menu, 1 after an error, 2 for a wrong
command line.
)";

}  // namespace

std::string hellser_usage() {
  return kHellserUsage + shell_options_usage("ORRY1_5.CFG") + "\n" + ptt_options_usage() +
         kHellserUsageEnd;
}

}  // namespace hell
