/*
 * Builds an rx::Preset, the timing and tones to expect on reception, from a transmitter's settings
 * file. load_preset finds out which of the two programs the file belongs to and loads it;
 * preset_of picks the option's speed and shift and lets serial_rows or speaker_rows fill in the
 * seven rows.
 */
#include "apps/hellrx/preset_file.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "core/program.h"
#include "core/program_end.h"
#include "platform/serial/uart8250.h"
#include "serial/serial_edition.h"
#include "serial/serial_settings.h"
#include "serial/waveforms.h"
#include "speaker/speaker.h"
#include "speaker/speaker_settings.h"
#include "speaker/tone_table.h"

namespace hell {
namespace {

// The non-print fraction both programs start with.
float starting_non_print() {
  static const ProgramState fresh;
  return fresh.non_print;
}

// hellspk sends no note for a blank pixel of rows 1 and 2.
constexpr int kFirstSoundingBlankRow = 3;

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

void serial_rows(rx::Preset& p) {
  const ToneSet set = build_tone_set(build_waveform_patterns(), p.shift);
  // Used below as a count of strings, and made a double so that the divisions keep their
  // fractions.
  const auto printed = static_cast<double>(ticks_of(printed_pixel_limit(p.speed)));
  const auto blank =
      static_cast<double>(ticks_of(blank_pixel_limit(p.speed, starting_non_print())));
  for (int row = 1; row <= 7; ++row) {
    const auto i = static_cast<std::size_t>(row - 1);
    const auto bytes = static_cast<double>(set.tone(row).size());
    // A string of B bytes lasts B / rate seconds, so its four cycles give 4 x rate / B Hz: 40
    // bytes at, say, 1000 bytes a second would be 100 Hz. Longer strings thus mean lower tones
    // and, below, longer printed pixels.
    p.row_hz[i] = 4 * kLineByteRate / bytes;  // four cycles of the pattern a string
    p.printed_seconds[i] = printed * bytes / kLineByteRate;
    p.blank_seconds[i] = blank * static_cast<double>(set.silence.size()) / kLineByteRate;
  }
}

void speaker_rows(rx::Preset& p, const Settings& settings) {
  const ToneTable tones = build_tone_table(settings.centre_frequency, p.shift);
  p.fsk_offset_hz = settings.fsk_offset;
  // The first division gives a pixel's length in ticks, the second turns it into seconds.
  const double printed = kTicksPerSecondFloat / p.speed / kTicksPerSecond;
  const double blank = kTicksPerSecondFloat * starting_non_print() / p.speed / kTicksPerSecond;
  for (int row = 1; row <= 7; ++row) {
    // Rows count from 1, the arrays from 0.
    const auto i = static_cast<std::size_t>(row - 1);
    p.row_hz[i] = tones[i];
    p.printed_seconds[i] = printed;
    p.blank_seconds[i] = row >= kFirstSoundingBlankRow ? blank : 0;
  }
}

}  // namespace

rx::Preset preset_of(rx::Transmitter transmitter, const Settings& settings, int option) {
  rx::Preset p;
  p.transmitter = transmitter;
  p.option = option;
  // Option 1 is entry 0; at() throws std::out_of_range for a number without an entry.
  const SpeedShift& chosen = settings.options.at(static_cast<std::size_t>(option - 1));
  p.speed = chosen.speed;
  p.shift = chosen.shift;
  if (transmitter == rx::Transmitter::kSerial) {
    serial_rows(p);
  } else {
    speaker_rows(p, settings);
  }
  return p;
}

rx::Preset load_preset(const std::string& path, int option) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    throw FatalError("--preset " + path + ": File not found; name an ORRY1_5.CFG (hellser) or " +
                     "ORRY1_2.CFG (hellspk) settings file");
  }
  const std::string name = upper(std::filesystem::path(path).filename().string());
  if (name.find("1_5") != std::string::npos) {
    return preset_of(rx::Transmitter::kSerial, load_serial_settings(path), option);
  }
  if (name.find("1_2") != std::string::npos) {
    return preset_of(rx::Transmitter::kSpeaker, load_speaker_settings(path), option);
  }
  // The name tells nothing, so the speaker format is tried first and the serial one after a
  // FatalError; if that fails too, its error goes to the caller.
  try {
    return preset_of(rx::Transmitter::kSpeaker, load_speaker_settings(path), option);
  } catch (const FatalError&) {
    return preset_of(rx::Transmitter::kSerial, load_serial_settings(path), option);
  }
}

}  // namespace hell
