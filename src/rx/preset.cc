/*
 * Turns a settings-file argument into the tones and pixel pace that a waterfall needs. load_preset
 * splits off the option number, picks a reader by the file's name or, failing that, by trial, and
 * fills a Preset from the one chosen option. The two readers ask for their fields in file order,
 * so their calls cannot be rearranged. Serial presets derive tones and pixel length from a table
 * of tone-string lengths, speaker presets from the centre frequency and shift.
 */
#include "rx/preset.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <string>

#include "core/program_end.h"
#include "core/settings.h"
#include "platform/serial/uart8250.h"

namespace hell::rx {
namespace {

// A tone string holds four cycles of its waveform pattern.
constexpr double kCyclesPerToneString = 4;

// The lengths in bytes of the seven tone strings of tone sets 1, 2 and 3.
constexpr std::array<std::array<int, 7>, 3> kToneStringBytes = {{
    {84, 83, 82, 81, 80, 79, 78},
    {84, 82, 80, 78, 76, 74, 72},
    {88, 84, 80, 76, 72, 68, 64},
}};

// Half-way values go to the even neighbour in the default rounding mode: 2.5 becomes 2 and gives
// index 1, while 0.5 becomes 0 and falls through to index 2.
int tone_set_index(float shift) {
  const float selector = std::nearbyint(shift);
  if (selector == 1) return 0;
  if (selector == 2) return 1;
  return 2;
}

// The fields of each format that a preset needs, read with the programs' own
// toolkit: hellser's 17 fields end with the port number, hellspk's 19 have
// the F6 text after the macros and end with the centre frequency and the
// FSK offset.
Settings read_serial(const std::string& path) {
  const std::string bytes = read_settings_file(path);
  SettingsFields in(bytes, path, 17);
  Settings s;
  read_macro_texts(in, s);
  const OptionPlaces places = read_options(in, s);
  s.port_number = in.number("port number");
  for (std::size_t i = 0; i < s.options.size(); ++i)
    check_speed(in, places.speed[i], s.options[i].speed);
  return s;
}

Settings read_speaker(const std::string& path) {
  const std::string bytes = read_settings_file(path);
  SettingsFields in(bytes, path, 19);
  Settings s;
  read_macro_texts(in, s);
  s.f6_text = in.text();
  const OptionPlaces places = read_options(in, s);
  s.centre_frequency = in.number("centre frequency");
  s.fsk_offset = in.number("FSK offset");
  for (std::size_t i = 0; i < s.options.size(); ++i)
    check_speed(in, places.speed[i], s.options[i].speed);
  return s;
}

std::string upper(std::string text) {
  // The lambda takes unsigned char because std::toupper is undefined for negative values other
  // than EOF, which a signed char can hold.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

}  // namespace

std::array<double, 7> serial_row_tones(float shift) {
  std::array<double, 7> tones{};
  const auto& bytes = kToneStringBytes[static_cast<std::size_t>(tone_set_index(shift))];
  for (std::size_t i = 0; i < tones.size(); ++i) {
    // A longer string repeats its four cycles more slowly, so the falling lengths of a set give
    // rising tones from row 1 to row 7.
    tones[i] = kCyclesPerToneString * kLineByteRate / bytes[i];
  }
  return tones;
}

// The limit is cut to whole writes. Above speed 200 it becomes 0 and so does the result;
// load_preset then gets an infinite pixel rate, which view_for_preset ignores. `row` must be 1 to
// 7, as it indexes the table unchecked.
double serial_printed_seconds(float speed, float shift, int row) {
  const float limit = 200.0f / speed;
  const auto& bytes = kToneStringBytes[static_cast<std::size_t>(tone_set_index(shift))];
  return std::floor(limit) * bytes[static_cast<std::size_t>(row - 1)] / kLineByteRate;
}

Preset load_preset(const std::string& wiring) {
  std::string file = wiring;
  int option = 1;
  // The last colon divides file from option, so a path with a colon of its own needs an explicit
  // option: "a:b:2" is option 2 of "a:b".
  const std::size_t colon = wiring.rfind(':');
  if (colon != std::string::npos) {
    const std::string tail = wiring.substr(colon + 1);
    // std::all_of is true for an empty range, so "FILE:" needs the separate test for an empty
    // tail.
    const bool digits = !tail.empty() && std::all_of(tail.begin(), tail.end(), [](unsigned char c) {
      return std::isdigit(c) != 0;
    });
    if (!digits) {
      throw FatalError("--preset " + wiring + ": the option after \":\" must be 1 to 6");
    }
    file = wiring.substr(0, colon);
    // Three or more digits become 0 and are refused below, which keeps std::stoi from overflowing
    // on a long run; "06" still means 6.
    option = tail.size() > 2 ? 0 : std::stoi(tail);
    if (option < 1 || option > 6) {
      throw FatalError("--preset " + wiring + ": there is no option " + tail +
                       "; a settings file has options 1 to 6");
    }
  }
  if (!std::filesystem::exists(file)) {
    throw FatalError("--preset " + file + ": File not found; name an ORRY1_5.CFG (hellser) or " +
                     "ORRY1_2.CFG (hellspk) settings file");
  }
  const std::string name = upper(std::filesystem::path(file).filename().string());
  Settings settings;
  Transmitter transmitter = Transmitter::kSpeaker;
  if (name.find("1_5") != std::string::npos) {
    transmitter = Transmitter::kSerial;
    settings = read_serial(file);
  } else if (name.find("1_2") != std::string::npos) {
    settings = read_speaker(file);
  } else {
    // The speaker reader goes first, and a FatalError from it leads to the serial one. If that
    // fails too, its error is the one the caller sees.
    try {
      settings = read_speaker(file);
    } catch (const FatalError&) {
      transmitter = Transmitter::kSerial;
      settings = read_serial(file);
    }
  }

  Preset preset;
  preset.transmitter = transmitter;
  preset.option = option;
  const SpeedShift& chosen = settings.options[static_cast<std::size_t>(option - 1)];
  preset.speed = chosen.speed;
  preset.shift = chosen.shift;
  if (transmitter == Transmitter::kSerial) {
    preset.row_hz = serial_row_tones(chosen.shift);
    // Row 4 stands for the middle of the set's pixel lengths.
    preset.pixel_rate = 1.0 / serial_printed_seconds(chosen.speed, chosen.shift, 4);
  } else {
    // Row 4 sits on the centre: with centre 900 and shift 40, row 1 is 900 - 120 = 780 and row 7
    // is 1020.
    for (int row = 1; row <= 7; ++row) {
      preset.row_hz[static_cast<std::size_t>(row - 1)] =
          static_cast<float>(row - 4) * chosen.shift + settings.centre_frequency;
    }
    preset.fsk_offset_hz = settings.fsk_offset;
    preset.pixel_rate = chosen.speed;
  }
  return preset;
}

}  // namespace hell::rx
