/*
 * Turns the bytes of the settings file into Settings and refuses values whose tones could not be
 * sounded. Parsing reads the fields strictly in file order and keeps their places, then runs the
 * checks, so that a refusal can point at the field to blame. The format for the settings form
 * lists the same fields in the same order and parses through the same function.
 */
#include "speaker/speaker_settings.h"

#include <cmath>
#include <cstdio>

#include "core/glyph_table.h"
#include "speaker/tone_table.h"

namespace hell {
namespace {

// Four macro texts, the F6 text, six options of two numbers each, the centre frequency and the FSK
// offset: 4 + 1 + 12 + 2.
constexpr int kFields = 19;
// hellser's file: four texts, then thirteen numbers (the port number last).
constexpr SettingsShape kSerialShape{"hellser", "ORRY1_5.CFG", 4, 13};

std::string hertz(float f) {
  char text[32];
  // Larger values, infinities among them, go to %g: -3e38 reads "-3e+38" instead of 39 digits that
  // would not fit the buffer.
  if (std::fabs(f) < 1e9f) {
    // Adding 0.0 turns a negative zero into plain zero, so the message never says "-0".
    std::snprintf(text, sizeof text, "%.0f", static_cast<double>(f) + 0.0);
  } else {
    std::snprintf(text, sizeof text, "%g", static_cast<double>(f));
  }
  return text;
}

bool sounds(float hz) {
  // Halves round to the even number in the default rounding mode: 36.5 becomes 36 and is refused,
  // 20000.5 becomes 20000 and passes.
  const float sounded = std::nearbyint(hz);
  return sounded >= kLowestTone && sounded <= kHighestTone;
}

std::string tone_range() {
  return "every tone must lie between " + std::to_string(kLowestTone) + " and " +
         std::to_string(kHighestTone) + " Hz";
}

// The centre frequency is row 4's tone in every option, and with the FSK
// offset its blank tone: a value that cannot sound is blamed on its own field.
void check_centre_and_offset(const SettingsFields& in, const FieldPlace& centre_at,
                             const FieldPlace& fsk_at, float centre, float fsk) {
  if (!sounds(centre)) {
    in.refuse(centre_at,
              "row 4 would sound at " + hertz(std::nearbyint(centre)) + " Hz; " + tone_range());
  }
  // The centre has passed by now, so the offset is at fault: 900 with -900 gives 0 Hz.
  if (!sounds(centre + fsk)) {
    in.refuse(fsk_at, "row 4 with the FSK offset would sound at " +
                          hertz(std::nearbyint(centre + fsk)) + " Hz; " + tone_range());
  }
}

void check_speaker_tones(const SettingsFields& in, const FieldPlace& at, float shift, float centre,
                         float fsk) {
  const ToneTable tones = build_tone_table(centre, shift);
  // All rows are tried without the offset first. With centre 900, shift 20 and offset 19090 the
  // plain rows pass, then row 5 gives 920 + 19090 = 20010 Hz and is refused.
  for (const bool with_offset : {false, true}) {
    for (int row = 1; row <= kPixelRows; ++row) {
      float f = tones[static_cast<std::size_t>(row - 1)];
      if (with_offset) f = f + fsk;
      const float sounded = std::nearbyint(f);
      if (sounded >= kLowestTone && sounded <= kHighestTone) continue;
      in.refuse(at, "row " + std::to_string(row) + (with_offset ? " with the FSK offset" : "") +
                        " would sound at " + hertz(sounded) + " Hz; every tone must lie between " +
                        std::to_string(kLowestTone) + " and " + std::to_string(kHighestTone) +
                        " Hz");
    }
  }
}

}  // namespace

Settings parse_speaker_settings(std::string_view bytes, const std::string& name) {
  SettingsFields in(bytes, name, kFields, &kSerialShape);
  Settings s;
  read_macro_texts(in, s);
  s.f6_text = in.text();
  const OptionPlaces places = read_options(in, s);
  // Filled in by the reads below, for checks that run only after both values are known.
  FieldPlace centre_at, fsk_at;
  s.centre_frequency = in.number("centre frequency", &centre_at);
  s.fsk_offset = in.number("FSK offset", &fsk_at);
  check_centre_and_offset(in, centre_at, fsk_at, s.centre_frequency, s.fsk_offset);
  // Each option is checked in full before the next, so a bad shift in option 1 is reported ahead
  // of a bad speed in option 2.
  for (std::size_t i = 0; i < s.options.size(); ++i) {
    check_speed(in, places.speed[i], s.options[i].speed);
    check_speed_range(in, places.speed[i], s.options[i].speed, kSpeakerSpeeds);
    check_speaker_tones(in, places.shift[i], s.options[i].shift, s.centre_frequency, s.fsk_offset);
  }
  return s;
}

SettingsFormat speaker_settings_format() {
  SettingsFormat format;
  format.fields = macro_text_fields();
  format.fields.push_back({"F6 text", true});
  for (const FormField& f : option_fields()) format.fields.push_back(f);
  format.fields.push_back({"centre frequency", false});
  format.fields.push_back({"FSK offset", false});
  format.parse = parse_speaker_settings;
  // The values must follow the order of format.fields, which is also the order in which the parser
  // reads them.
  format.values = [](const Settings& s) {
    std::vector<std::string> values = macro_text_values(s);
    values.push_back(s.f6_text);
    for (const std::string& v : option_values(s)) values.push_back(v);
    values.push_back(shortest_number(s.centre_frequency));
    values.push_back(shortest_number(s.fsk_offset));
    return values;
  };
  return format;
}

Settings load_speaker_settings(const std::string& path) {
  return parse_speaker_settings(read_settings_file(path), path);
}

}  // namespace hell
