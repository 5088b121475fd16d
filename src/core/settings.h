// The operator's settings file: macro texts, the Morse identification, the
// six speed-and-shift options and each edition's own values. Each edition
// reads its own format (serial/serial_settings.h, speaker/speaker_settings.h)
// with the toolkit below: the fields in order, with the messages for a file
// that ends too soon or holds a value the program cannot run with.
#ifndef HELL_CORE_SETTINGS_H_
#define HELL_CORE_SETTINGS_H_

#include <array>
#include <string>
#include <string_view>

#include "core/settings_reader.h"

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

// Where a field stands in the file, for messages.
struct FieldPlace {
  int line = 0;
  int field = 0;  // from 1
  std::string name;
};

// What another program's settings file looks like: its texts, then its
// numbers, so that a file given to the wrong program is told apart.
struct SettingsShape {
  const char* program;  // "hellspk"
  const char* file;     // "ORRY1_2.CFG"
  int texts;
  int numbers;
};

// Whether `bytes` begin with the fields of `shape`: its texts, then as many
// fields that are numbers.
bool has_shape(std::string_view bytes, const SettingsShape& shape);

// A format's fields read in order from the file's bytes. Every error throws
// FatalError naming the file: "<file>: Input past end of file (n of total
// fields)", or "<file> line L, field F (name): reason". A file that runs
// out because a double quote was never closed says on which line it opens;
// a refused file that has the shape of the other program's says so.
class SettingsFields {
 public:
  // `file` is the file named in messages; `total` the fields of the format.
  SettingsFields(std::string_view bytes, std::string file, int total,
                 const SettingsShape* other = nullptr);

  std::string text();
  // A number field called `name` in messages; its place goes to `place`
  // when given, for a check made after the whole file is read.
  float number(std::string name, FieldPlace* place = nullptr);
  [[noreturn]] void refuse(const FieldPlace& at, const std::string& reason) const;

 private:
  [[noreturn]] void past_end() const;

  // Throws the other program's message when the file has its shape.
  void check_other_program() const;

  std::string_view bytes_;
  const SettingsShape* other_;
  int unclosed_quote_line_ = 0;
  FieldReader reader_;
  std::string file_;
  int total_;
  int count_ = 0;  // fields read
};

// The places of the six options' fields.
struct OptionPlaces {
  std::array<FieldPlace, 6> speed;
  std::array<FieldPlace, 6> shift;
};

// The four texts every format begins with: QBF, CQ, QRA and the CW ID.
void read_macro_texts(SettingsFields& in, Settings& s);
// The six speed-and-shift options, "speed n" and "shift setting n".
OptionPlaces read_options(SettingsFields& in, Settings& s);
// Refuses a speed that is not positive, or so small that a pixel would last forever.
void check_speed(const SettingsFields& in, const FieldPlace& at, float speed);

// The speeds, in pixels per second, that a transmitter can honour.
struct SpeedRange {
  float slowest;
  float fastest;
  const char* too_fast;  // what would go wrong above `fastest`, e.g. "faster, ..."
};
// The slowest speed of both transmitters: a character (5 columns and the gap
// column, 7 pixels each) lasts at most 42 s at 1 px/s, and ESC, which waits
// for the character on the air, waits with it.
inline constexpr float kSlowestSpeed = 1;
// Refuses a speed outside `range`, naming the range and why.
void check_speed_range(const SettingsFields& in, const FieldPlace& at, float speed,
                       const SpeedRange& range);

// A settings file holds a few hundred bytes; anything larger is something else.
inline constexpr std::size_t kMaxSettingsBytes = 1 << 20;

// The bytes of the file at `path`. Throws FatalError: "<path>: File not
// found in <folder>; ..." naming --config FILE and the example files' folder
// (core/examples_folder.h) where there is one, "<path>: not a settings file (...)" for
// what is not a regular file or holds more than kMaxSettingsBytes, or
// "<path>: cannot read: <reason>".
std::string read_settings_file(const std::string& path);

// The settings file `name` ("ORRY1_5.CFG") when no --config names one: in
// the current folder, else in `config_folder` (the station's folder,
// $XDG_CONFIG_HOME/orrery; empty when there is none). Returns the path to
// read. Throws FatalError when neither holds it: "<name>: File not found in
// <current folder> nor in <config_folder>", with the commands that copy the
// installed example there and --config FILE.
std::string find_settings_file(const std::string& name, const std::string& config_folder);

}  // namespace hell

#endif  // HELL_CORE_SETTINGS_H_
