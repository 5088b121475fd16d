/*
 * Turns command-line arguments into a HellspkOptions and supplies the help text. Each argument is
 * split into a name and an optional value, then matched by name in one chain of comparisons. The
 * first error throws HellspkUsageError, so the caller gets a complete result or none. Device and
 * file names are passed on as typed, without being opened here.
 */
#include "speaker/hellspk_options.h"

namespace hell {
namespace {

// "--name=value" split, or the name alone.
struct Argument {
  std::string name;
  // Empty optional for "--wav", but an empty string for "--wav=": the parser tells the two apart.
  std::optional<std::string> value;
};

Argument split(const std::string& arg) {
  const std::size_t eq = arg.find('=');
  // Only the first '=' splits, so "--wav=a=b.wav" gives the value "a=b.wav". Without a leading
  // "--" the argument stays whole, '=' included.
  if (eq == std::string::npos || !arg.starts_with("--")) return {arg, std::nullopt};
  return {arg.substr(0, eq), arg.substr(eq + 1)};
}

}  // namespace

HellspkOptions parse_hellspk_options(const std::vector<std::string>& args) {
  HellspkOptions o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const Argument a = split(args[i]);
    // Call at most once per option: with no attached value it advances the loop's i past the
    // argument it consumes.
    auto value = [&]() -> std::string {
      if (a.value) {
        if (a.value->empty()) throw HellspkUsageError(a.name + " needs a value");
        return *a.value;
      }
      // The next argument is taken whatever it starts with: "--wav --notes" names a file
      // "--notes".
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        throw HellspkUsageError(a.name + " needs a value");
      }
      return args[++i];
    };
    auto no_value = [&] {
      if (a.value) throw HellspkUsageError(a.name + " takes no value");
    };
    if (a.name == "--audio") {
      o.audio_device = value();
    } else if (a.name == "--list-audio") {
      no_value();
      o.list_audio = true;
    } else if (a.name == "--wav") {
      o.wav_file = value();
    } else if (a.name == "--notes") {
      o.notes_file = value();
    } else if (a.name == "--waveform") {
      const std::string w = value();
      if (w == "sine") {
        o.waveform = Waveform::kSine;
      } else if (w == "square") {
        o.waveform = Waveform::kSquare;
      } else {
        throw HellspkUsageError("--waveform is sine or square, not \"" + w + "\"");
      }
    } else if (a.name == "--ptt") {
      o.ptt_device = value();
    } else if (a.name == "--config") {
      o.config = value();
    } else if (a.name == "--help" || a.name == "-h") {
      no_value();
      o.help = true;
    } else if (a.name == "--version") {
      no_value();
      o.version = true;
    } else if (a.name.starts_with("-")) {
      // A lone "-" or "--" ends here too.
      throw HellspkUsageError("unknown option " + a.name);
    } else {
      throw HellspkUsageError("unexpected argument \"" + args[i] + "\"");
    }
  }
  // Checked after the loop, so the order of the two does not matter, and --help does not bypass
  // it.
  if (o.wav_file && o.audio_device) {
    throw HellspkUsageError("--wav and --audio are two places for the sound: choose one");
  }
  return o;
}

std::string hellspk_usage() {
  // A raw string, returned with its line breaks and spacing as written. It is separate from the
  // parser's chain, so a new option must be added in both.
  return R"(Usage: hellspk [OPTION]...
Sends typed text as Sequential Multi-tone Hellschreiber tones, the PC speaker
edition: every pixel is a note, played on the sound card. Settings come from
ORRY1_2.CFG in the current directory.

Where the sound goes (one of):
  (default)          the default sound device; where there is none, the file
                     hellspk.wav in the current directory
  --audio NAME       the sound device whose name is or contains NAME (ignoring
                     case); see --list-audio
  --wav FILE         FILE instead (WAV, 48 kHz, mono), written in real time as
                     a sound card would play it

Other options:
  --list-audio       list the sound devices and exit
  --notes FILE       also log every note queued, one line "FREQUENCY DURATION"
                     (Hz, and clock ticks of 1/18.2 s)
  --waveform W       sine (the default) or square, the PC speaker's own sound
  --ptt DEVICE       key the transmitter with RTS of this serial device (for
                     example /dev/ttyUSB0) from the first note until the last
                     one has been heard
  --config FILE      read the settings from FILE instead of ORRY1_2.CFG
  --help             show this text
  --version          show the revision

Whatever the sound libraries print goes to a log file, named when the program
ends. Exit status: 0 after Q in the menu, 1 after an error, 2 for a wrong
command line.
)";
}

}  // namespace hell
