/*
 * Turns hellrx's arguments into a HellrxOptions and holds the help text. take_hellrx_option, the
 * handler given to parse_options, tries the tables of flags, texts and numbers in turn, then the
 * options with a form of their own. Single values are checked as they are read; check_combination
 * compares options with each other once all are in. View settings that were not given stay empty,
 * which lets initial_view tell them from given ones. Wrong input ends in a UsageError.
 */
#include "apps/hellrx/hellrx_options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "rx/view_settings.h"

namespace hell {
namespace {

// Takes the value only if strtod used all of it: "12.5" passes, while "12x" leaves end at the x
// and is refused. "nan", "inf" and an overflowing "1e999" do parse, and are turned away by
// isfinite.
double number(OptionScanner& scan) {
  const std::string name = scan.name();
  const std::string text = scan.value();
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The empty text needs its own test: strtod then leaves end at the terminating null, which looks
  // like a number read to its end.
  if (text.empty() || end == nullptr || *end != '\0' || !std::isfinite(value)) {
    throw UsageError(name + " needs a number, not \"" + text + "\"");
  }
  return value;
}

// Refuses zero as well as negative values; number() has already refused whatever is not finite.
double positive(OptionScanner& scan) {
  const std::string name = scan.name();
  const double value = number(scan);
  if (!(value > 0)) throw UsageError(name + " needs a number above 0");
  return value;
}

// "FILE" or "FILE:N" with N 1..6; a colon not followed by digits alone is a
// part of the file's name.
void read_preset(const std::string& wiring, HellrxOptions& o) {
  // The last colon counts, so colons in a path do no harm: "a:b/ORRY1_2.CFG" has the tail
  // "b/ORRY1_2.CFG", which is not digits, and stays whole. A file really named "log:5" can be
  // given as "log:5:1".
  const std::size_t colon = wiring.rfind(':');
  // Set before the early returns, which leave the whole text as the file's name with option 1.
  o.preset = wiring;
  o.preset_option = 1;
  if (colon == std::string::npos) return;
  const std::string tail = wiring.substr(colon + 1);
  // all_of is true for an empty range, so the test for an empty tail keeps "FILE:" a plain name.
  // The lambda takes unsigned char because isdigit is undefined for negative values.
  const bool digits = !tail.empty() && std::all_of(tail.begin(), tail.end(), [](unsigned char c) {
    return std::isdigit(c) != 0;
  });
  if (!digits) return;
  // The length is tested as well as the digit, so "12" is refused and not read as option 1; "0"
  // and "7" fall outside the range.
  if (tail.size() > 1 || tail[0] < '1' || tail[0] > '6') {
    throw UsageError("--preset " + wiring + ": the option after \":\" must be 1 to 6");
  }
  o.preset = wiring.substr(0, colon);
  o.preset_option = tail[0] - '0';
}

// A band that the analysis cannot show is a mistake, not a wish to clamp.
void check_band(const HellrxOptions& o) {
  // A centre at the very top is refused, since half its band would lie above the limit, whereas a
  // span equal to the limit is allowed: it fills the whole range.
  if (o.centre_hz && *o.centre_hz >= rx::kHighestViewHz) {
    throw UsageError("--centre needs a frequency below " +
                     std::to_string(static_cast<int>(rx::kHighestViewHz)) +
                     " Hz, the top of what hellrx analyses");
  }
  if (o.span_hz && *o.span_hz > rx::kHighestViewHz) {
    throw UsageError("--span can be at most " +
                     std::to_string(static_cast<int>(rx::kHighestViewHz)) + " Hz");
  }
  // Tested only with both given, since otherwise the other half comes from the preset or the
  // defaults, unknown here. Centre 100 with span 300 would start at 100 - 150 = -50 Hz and is
  // refused; centre 1000 gives 850 to 1150 Hz and passes.
  if (o.centre_hz && o.span_hz &&
      (*o.centre_hz - *o.span_hz / 2 < 0 || *o.centre_hz + *o.span_hz / 2 > rx::kHighestViewHz)) {
    throw UsageError("--centre and --span give a band outside 0 to " +
                     std::to_string(static_cast<int>(rx::kHighestViewHz)) + " Hz");
  }
}

// Each entry ties a name to the member it sets. --no-search names the value to store, false,
// because its member starts out true.
const FlagOption<HellrxOptions> kHellrxFlags[] = {
    {"--list-audio", &HellrxOptions::list_audio},
    {"--invert", &HellrxOptions::invert},
    {"--reverse", &HellrxOptions::reverse},
    {"--no-search", &HellrxOptions::search, false},
    {"--help", &HellrxOptions::help},
    {"--version", &HellrxOptions::version},
};

const TextOption<HellrxOptions> kHellrxTexts[] = {
    {"--wav", &HellrxOptions::wav_file},
    {"--png", &HellrxOptions::png_file},
    {"--autosave", &HellrxOptions::autosave_dir},
};

// The view's settings: a number, or one above 0.
struct ViewNumberOption {
  const char* name;
  // A pointer to the member that receives the number, so one loop serves all these options.
  std::optional<double> HellrxOptions::*field;
  // Black level and slant are the two that may be zero or negative, such as -70 dB or -12 ppm.
  bool above_zero;
};
// Both spellings of centre store into the same member, so the rest of the program knows only
// centre_hz.
const ViewNumberOption kViewNumbers[] = {
    {"--centre", &HellrxOptions::centre_hz, true},
    {"--center", &HellrxOptions::centre_hz, true},
    {"--span", &HellrxOptions::span_hz, true},
    {"--speed", &HellrxOptions::speed, true},
    {"--resolution", &HellrxOptions::resolution_hz, true},
    {"--black", &HellrxOptions::black_db, false},
    {"--range", &HellrxOptions::range_db, true},
    {"--slant", &HellrxOptions::slant_ppm, false},
};

// Returns false with no value read when the name is not in the table, so that the caller can go on
// to its other options.
bool take_view_number(OptionScanner& scan, HellrxOptions& o) {
  for (const ViewNumberOption& option : kViewNumbers) {
    if (!scan.is(option.name)) continue;
    o.*option.field = option.above_zero ? positive(scan) : number(scan);
    return true;
  }
  return false;
}

// --deslant, --deslant=rows or --deslant=mean.
void read_deslant(OptionScanner& scan, HellrxOptions& o) {
  // Only a value attached with "=" is looked at; in "--deslant rows" the second word is not taken
  // as HOW.
  const std::optional<std::string> how = scan.inline_value();
  if (how && *how != "mean" && *how != "rows") {
    throw UsageError("--deslant=" + *how + ": say --deslant, --deslant=rows or --deslant=mean");
  }
  if (!how) scan.no_value();
  o.deslant = true;
  // An empty optional compares unequal to any text, so a plain --deslant gives false here, the
  // same as "mean".
  o.deslant_rows = how == "rows";
}

// The options that cannot go together, and the band.
void check_combination(const HellrxOptions& o) {
  if (o.png_file && !o.wav_file) throw UsageError("--png needs a recording: give --wav FILE");
  if (o.wav_file && o.audio_device) throw UsageError("--wav and --audio cannot be used together");
  // Refused because writing the picture would destroy its own source.
  if (o.wav_file && o.png_file && *o.wav_file == *o.png_file) {
    throw UsageError("--png " + *o.png_file + " would replace the recording; name another file");
  }
  check_band(o);
}

bool take_hellrx_option(OptionScanner& scan, HellrxOptions& o) {
  if (scan.take_flag(kHellrxFlags, o) || scan.take_text(kHellrxTexts, o) ||
      take_view_number(scan, o)) {
    return true;
  }
  if (scan.is("--audio")) {
    // The name is optional, so it is accepted only after "="; a separate word could not be told
    // from the next argument.
    o.audio_device = scan.inline_value().value_or("");
    if (!scan.inline_value()) scan.no_value();
  } else if (scan.is("--preset")) {
    read_preset(scan.value(), o);
  } else if (scan.is("--label")) {
    o.label = scan.value();
  } else if (scan.is("--autosave-minutes")) {
    o.autosave_minutes = positive(scan);
  } else if (scan.is("--strip-seconds")) {
    o.strip_seconds = positive(scan);
  } else if (scan.is("--deslant")) {
    read_deslant(scan, o);
  } else if (scan.is("--no-deslant")) {
    scan.no_value();
    // False is not the same as not given: it switches off the deslanting that a preset brings,
    // while an empty value leaves the preset's choice.
    o.deslant = false;
  } else {
    // Tells parse_options that no option here has this name.
    return false;
  }
  return true;
}

}  // namespace

HellrxOptions parse_hellrx_options(const std::vector<std::string>& args) {
  HellrxOptions o = parse_options<HellrxOptions>(args, take_hellrx_option);
  // Done only after the whole line is read, so that --png may stand before the --wav it needs.
  check_combination(o);
  return o;
}

namespace {

// The defaults named here are plain text and must be changed together with the code: 10 minutes
// and 30 seconds repeat the initial values in HellrxOptions, and centre 1500 with span 2000 is the
// 500 to 2500 Hz band of the default view.
constexpr char kHellrxUsage[] = R"(Usage: hellrx [OPTION]...
Shows Sequential Multi-tone Hellschreiber as a waterfall in the terminal, from
the sound card or a WAV file, written like a page: new columns from the left,
so the text reads left to right, and at the right edge on from the left over
the oldest; frequency upwards. With --png it renders a recording as pictures
instead: pages of strips, like lines of text.

Input (one of):
  (default)          the default sound device
  --audio[=NAME]     the recording device whose name is or contains NAME
                     (ignoring case); see --list-audio
  --wav FILE         a recording (WAV, any rate, mono or its left channel),
                     played at its real pace
  --png FILE         with --wav: render the whole recording as a waterfall
                     picture into FILE (PNG; long ones as FILE-001.png and
                     on), as fast as possible, and exit

What the waterfall shows:
  --preset FILE[:N]  centre, span, speed and resolution for option N (1-6,
                     default 1) of a settings file: ORRY1_2.CFG (hellspk) or
                     ORRY1_5.CFG (hellser)
  --centre HZ        centre frequency (default 1500, or the preset's)
  --span HZ          band shown (default 2000: 500-2500 Hz)
  --speed COLS       columns per second (default 20; with a preset one per
                     pixel of the signal, four per pixel in a --png picture)
  --resolution HZ    FFT bin width; the window lasts 1/HZ seconds (default 5,
                     or a third of the preset's row spacing)
  --black DB         black level in dB of full scale (default: automatic,
                     just above the noise floor)
  --range DB         dB from black to white (default 35)
  --slant PPM        correct a sound card clock that is off by PPM
  --invert           the lowest frequency at the top
  --reverse          time runs left to right
  --deslant[=HOW]    stand the letters upright: each row moved back by its
                     delay within the column (default with a preset); HOW
                     "mean" (default) by every row's mean delay, "rows"
                     follows each row where blank pixels sound (hellspk:
                     exact on a strong signal, worse in noise)
  --no-deslant       show the letters leaning as they are sent
  --no-search        with a preset, do not look for the signal up to 250 Hz
                     off its tones (a --png picture centres on it by itself;
                     the live view on the f key)
  --strip-seconds S  a --png picture is a page of strips of S seconds each,
                     one below the other (default 30); past 16000 pixels
                     in height, numbered pages NAME-001.png and on
  --label TEXT       a line in the header of pictures (call sign, dial
                     frequency)
  --autosave DIR     save the view as a numbered, time-stamped PNG in DIR
                     every --autosave-minutes (default 10)

Other options:
  --list-audio       list the sound devices and exit
  --help             show this text
  --version          show the revision

Keys: Left/Right centre, Up/Down span, +/- speed (- shows more letters),
[/] resolution, b/B black, c/C range, a automatic black, p/P slant,
d upright letters, f find the signal, i invert, r reverse, PgUp/PgDn scroll
back, Space pause, s save a PNG, q quit. NO_COLOR set: shades, no colours.
Exit status: 0 after q or a finished --png, 1 after an error, 2 for a wrong
command line.
)";

}  // namespace

std::string hellrx_usage() { return kHellrxUsage; }

}  // namespace hell
