// The operator's settings file: macro texts, the Morse identification, the
// six speed-and-shift options and each edition's own values.
#ifndef HELL_CORE_SETTINGS_H_
#define HELL_CORE_SETTINGS_H_

#include <array>
#include <string>
#include <string_view>

namespace hell {

struct SpeedShift {
  float speed = 0;  // pixels per second
  float shift = 0;  // hellser: tone set selector; hellspk: Hz between rows
  bool operator==(const SpeedShift&) const = default;
};

struct Settings {
  // Texts are 8-bit byte strings, kept byte for byte.
  std::string qbf_text;
  std::string cq_text;
  std::string qra_text;
  std::string cw_id_text;
  std::string f6_text;  // hellspk only
  std::array<SpeedShift, 6> options{};
  float port_number = 1;       // hellser only: 2 selects COM2
  float centre_frequency = 0;  // hellspk only, Hz of pixel row 4
  float fsk_offset = 0;        // hellspk only, Hz
  bool operator==(const Settings&) const = default;
};

// hellspk refuses an option any of whose tones, with or without the FSK
// offset, rounds to a whole number of Hz outside this range.
constexpr int kLowestTone = 37;      // Hz
constexpr int kHighestTone = 20000;  // Hz

// Reads `path` (ORRY1_5.CFG, 17 fields) for hellser. Throws FatalError:
// "<file>: File not found", "<file>: Input past end of file", or a refusal
// naming the file, line and field of a value the program cannot run with.
Settings load_serial_settings(const std::string& path);

// Reads `path` (ORRY1_2.CFG, 19 fields) for hellspk; errors as above.
Settings load_speaker_settings(const std::string& path);

// The same from the file's bytes; `name` is the file named in messages.
Settings parse_serial_settings(std::string_view bytes, const std::string& name);
Settings parse_speaker_settings(std::string_view bytes, const std::string& name);

}  // namespace hell

#endif  // HELL_CORE_SETTINGS_H_
