/*
 * Parses hellspk's command line and derives from it what the run needs. parse_hellspk_options
 * gives parse_options the callback take_hellspk_option, which tries the shared kinds of option
 * first and then the two whose values are checked here. Conflicts between options are looked for
 * only after the whole line has been read, so their order does not matter. The output list and the
 * note shaping are worked out from the finished options, and a refused value or combination leaves
 * as a UsageError.
 */
#include "apps/hellspk/hellspk_options.h"

#include <cstdlib>

#include "platform/os/output_file.h"
#include "speaker/speaker_edition.h"

namespace hell {

namespace {

Waveform read_waveform(const std::string& w) {
  if (w == "sine") return Waveform::kSine;
  if (w == "square") return Waveform::kSquare;
  throw UsageError("--waveform is sine or square, not \"" + w + "\"");
}

float read_shaping_ms(const std::string& v) {
  char* end = nullptr;
  const float ms = std::strtof(v.c_str(), &end);
  // An empty value leaves `end` at the start, and "2ms" leaves it at the "m": both are refused.
  // The range is tested as a negated "inside", because every comparison with NaN is false; "ms < 0
  // || ms > max" would let "nan" through.
  if (end == v.c_str() || *end != '\0' || !(ms >= 0 && ms <= NoteShaping::kMaxGlideMs)) {
    // The 10 is spelled out here and in the usage text, so both have to follow a change of
    // kMaxGlideMs.
    throw UsageError("--shaping is a number of milliseconds from 0 to 10, not \"" + v + "\"");
  }
  return ms;
}

const TextOption<HellspkOptions> kHellspkTexts[] = {
    {"--audio", &HellspkOptions::audio_device},
    {"--wav", &HellspkOptions::wav_file},
    {"--notes", &HellspkOptions::notes_file},
};

const FlagOption<HellspkOptions> kHellspkFlags[] = {{"--list-audio", &HellspkOptions::list_audio}};

bool take_hellspk_option(OptionScanner& a, HellspkOptions& o) {
  // The first taker that returns true ends the search, so no later one sees the same option.
  if (a.take_text(kHellspkTexts, o) || a.take_flag(kHellspkFlags, o) || take_ptt_option(a, o.ptt) ||
      take_shell_option(a, o)) {
    return true;
  }
  if (a.is("--waveform")) {
    o.waveform = read_waveform(a.value());
  } else if (a.is("--shaping")) {
    o.shaping_ms = read_shaping_ms(a.value());
  } else {
    // False tells the caller that the option is not one of hellspk's.
    return false;
  }
  return true;
}

}  // namespace

HellspkOptions parse_hellspk_options(const std::vector<std::string>& args) {
  HellspkOptions o = parse_options<HellspkOptions>(args, take_hellspk_option);
  if (o.wav_file && o.audio_device) {
    throw UsageError("--wav and --audio are two places for the sound: choose one");
  }
  refuse_outputs_over_settings(o, o.help || o.version || o.list_audio, hellspk_output_files(o),
                               kSpeakerLayout.settings_file);
  return o;
}

// Pairs each file with the option that named it, so that a refusal can quote both. The fallback
// WAV file is not listed, since no option names it.
std::vector<NamedFile> hellspk_output_files(const HellspkOptions& o) {
  std::vector<NamedFile> outputs;
  if (o.wav_file) outputs.push_back({"--wav", *o.wav_file});
  if (o.notes_file) outputs.push_back({"--notes", *o.notes_file});
  return outputs;
}

NoteShaping note_shaping(const HellspkOptions& o) {
  NoteShaping shaping;
  // A given 0 counts as a value: "--shaping 0" makes the sine switch at once, while leaving the
  // option out gives it kAsTheCapAllows. Only the glide is set; the ramp keeps NoteShaping's own
  // default.
  shaping.glide_ms =
      o.shaping_ms.value_or(o.waveform == Waveform::kSine ? NoteShaping::kAsTheCapAllows : 0.0f);
  return shaping;
}

std::string hellspk_usage() {
  return R"(Usage: hellspk [OPTION]...
Sends typed text as Sequential Multi-tone Hellschreiber tones, the PC speaker
edition: every pixel is a note, played on the sound card. Settings come from
ORRY1_2.CFG in the current directory, or else in $XDG_CONFIG_HOME/orrery.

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
  --shaping MS       pass from one note to the next over MS milliseconds (0
                     to 10), centred on the boundary and taking no more than
                     a quarter of either note, so the signal stays narrow:
                     the sine cross-fades from one tone to the other, the
                     square wave glides in frequency; 0 switches at once.
                     By default the sine takes as long as that allows (half
                     the shorter note, the narrowest signal at every speed)
                     and the square wave switches at once. Every
                     transmission starts and ends with a 3 ms rise and fall
                     inside its first and last note, whatever the shaping
)" + shell_options_usage("ORRY1_2.CFG") +
         "\n" + ptt_options_usage() +
         R"(  The PTT is keyed from the first note until the last one has been heard.

Whatever the sound libraries print goes to a log file, named when the program
ends. Exit status: 0 after Q in the menu, 1 after an error, 2 for a wrong
command line.
)";
}

}  // namespace hell
