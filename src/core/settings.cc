#include "core/settings.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/program_end.h"
#include "core/settings_reader.h"

namespace hell {
namespace {

// Where a field stands in the file, for messages.
struct Place {
  int line = 0;
  int field = 0;  // from 1
  std::string name;
};

// Shown in a message: at most this many bytes of what the field holds.
constexpr std::size_t kShownBytes = 20;

std::string shown(std::string_view written) {
  std::string out = "\"";
  for (std::size_t i = 0; i < written.size() && i < kShownBytes; ++i) {
    const unsigned char c = static_cast<unsigned char>(written[i]);
    out += (c >= 32 && c < 127) ? static_cast<char>(c) : '?';
  }
  if (written.size() > kShownBytes) out += "...";
  return out + "\"";
}

std::string hertz(float f) {
  char text[32];
  if (std::fabs(f) < 1e9f) {
    std::snprintf(text, sizeof text, "%.0f", static_cast<double>(f) + 0.0);
  } else {
    std::snprintf(text, sizeof text, "%g", static_cast<double>(f));
  }
  return text;
}

class FieldParser {
 public:
  FieldParser(std::string_view bytes, const std::string& file, int total)
      : reader_(bytes), file_(file), total_(total) {}

  std::string text() {
    TextField f = reader_.read_text();
    if (f.status == FieldStatus::kPastEnd) past_end();
    ++count_;
    return std::move(f.text);
  }

  float number(std::string name, Place* place = nullptr) {
    const NumberField f = reader_.read_number();
    if (f.status == FieldStatus::kPastEnd) past_end();
    ++count_;
    const Place here{f.line, count_, std::move(name)};
    if (f.status == FieldStatus::kNoNumber) {
      refuse(here, f.written.empty() ? "holds no number" : "holds no number: " + shown(f.written));
    }
    if (f.status == FieldStatus::kOutOfRange) {
      refuse(here, "number out of range: " + shown(f.written));
    }
    if (place != nullptr) *place = here;
    return f.value;
  }

  [[noreturn]] void refuse(const Place& at, const std::string& reason) const {
    throw FatalError(file_ + " line " + std::to_string(at.line) + ", field " +
                     std::to_string(at.field) + " (" + at.name + "): " + reason);
  }

 private:
  [[noreturn]] void past_end() const {
    throw FatalError(file_ + ": Input past end of file (" + std::to_string(count_) + " of " +
                     std::to_string(total_) + " fields)");
  }

  FieldReader reader_;
  const std::string& file_;
  int total_;
  int count_ = 0;  // fields read
};

struct OptionPlaces {
  std::array<Place, 6> speed;
  std::array<Place, 6> shift;
};

// The texts both editions begin with.
void read_texts(FieldParser& in, Settings& s) {
  s.qbf_text = in.text();
  s.cq_text = in.text();
  s.qra_text = in.text();
  s.cw_id_text = in.text();
}

OptionPlaces read_options(FieldParser& in, Settings& s) {
  OptionPlaces places;
  for (int i = 0; i < 6; ++i) {
    const std::string n = std::to_string(i + 1);
    s.options[i].speed = in.number("speed " + n, &places.speed[i]);
    s.options[i].shift = in.number("shift setting " + n, &places.shift[i]);
  }
  return places;
}

// A pixel lasts 200 x non-print fraction / speed ticks (at most 200.00002 /
// speed) or 18.2 / speed clock ticks; both must stay finite.
constexpr float kLongestPixelNumerator = 256;

void check_speed(const FieldParser& in, const Place& at, float speed) {
  if (!(speed > 0)) in.refuse(at, "must be a positive number");
  if (!std::isfinite(kLongestPixelNumerator / speed)) {
    in.refuse(at, "is too small: a pixel would last forever");
  }
}

void check_serial_shift(const FieldParser& in, const Place& at, float shift) {
  const float selector = std::nearbyint(shift);
  if (selector < 0 || selector > 255) {
    in.refuse(at,
              "must round to a whole number from 0 to 255 (1, 2 and 3 choose 10, 22 and 47 Hz)");
  }
}

// The tone of `row` as the speaker edition computes it, in float.
float row_frequency(int row, float shift, float centre) {
  return static_cast<float>(row - 4) * shift + centre;
}

void check_speaker_tones(const FieldParser& in, const Place& at, float shift, float centre,
                         float fsk) {
  for (const bool with_offset : {false, true}) {
    for (int row = 1; row <= 7; ++row) {
      float f = row_frequency(row, shift, centre);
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

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

[[noreturn]] void cannot_read(const std::string& path, int error) {
  throw FatalError(path + ": cannot read: " + std::generic_category().message(error));
}

std::string read_file(const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    const int error = errno;
    if (error == ENOENT) throw FatalError(path + ": File not found");
    cannot_read(path, error);
  }
  std::string bytes;
  char buffer[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.append(buffer, got);
  if (std::ferror(file.get())) cannot_read(path, errno);
  return bytes;
}

}  // namespace

Settings parse_serial_settings(std::string_view bytes, const std::string& name) {
  FieldParser in(bytes, name, 17);
  Settings s;
  read_texts(in, s);
  const OptionPlaces places = read_options(in, s);
  s.port_number = in.number("port number");
  for (int i = 0; i < 6; ++i) {
    check_speed(in, places.speed[i], s.options[i].speed);
    check_serial_shift(in, places.shift[i], s.options[i].shift);
  }
  return s;
}

Settings parse_speaker_settings(std::string_view bytes, const std::string& name) {
  FieldParser in(bytes, name, 19);
  Settings s;
  read_texts(in, s);
  s.f6_text = in.text();
  const OptionPlaces places = read_options(in, s);
  s.centre_frequency = in.number("centre frequency");
  s.fsk_offset = in.number("FSK offset");
  for (int i = 0; i < 6; ++i) {
    check_speed(in, places.speed[i], s.options[i].speed);
    check_speaker_tones(in, places.shift[i], s.options[i].shift, s.centre_frequency, s.fsk_offset);
  }
  return s;
}

Settings load_serial_settings(const std::string& path) {
  return parse_serial_settings(read_file(path), path);
}

Settings load_speaker_settings(const std::string& path) {
  return parse_speaker_settings(read_file(path), path);
}

}  // namespace hell
