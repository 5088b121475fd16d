// libFuzzer target: the settings reader and both editions' formats refuse,
// and never crash on, any byte string; what they accept is something the
// programs can run with.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/program_end.h"
#include "core/settings.h"
#include "core/settings_reader.h"
#include "serial/serial_settings.h"
#include "speaker/speaker_settings.h"

namespace {

// Traps instead of using assert, so a broken rule stops the run even in builds where NDEBUG
// removes assertions.
void require(bool holds) {
  if (!holds) __builtin_trap();
}

void check_speeds(const hell::Settings& s) {
  for (const hell::SpeedShift& o : s.options) {
    // A NaN speed fails the first test, and zero never reaches the division. The quotient still
    // needs its own test: a positive speed of 1e-37 would give about 2e39, which overflows a float
    // to infinity.
    require(o.speed > 0 && std::isfinite(200.0f * 1.0000001f / o.speed));
  }
}

void check_speed_range(const hell::Settings& s, const hell::SpeedRange& range) {
  for (const hell::SpeedShift& o : s.options) {
    require(o.speed >= range.slowest && o.speed <= range.fastest);
  }
}

void check_serial(const hell::Settings& s) {
  check_speeds(s);
  check_speed_range(s, hell::kSerialSpeeds);
  for (const hell::SpeedShift& o : s.options) {
    // The check is on the rounded value, so a shift of 255.4 passes as 255, while 255.5 rounds to
    // 256 and traps.
    const float selector = std::nearbyint(o.shift);
    require(selector >= 0 && selector <= 255);
  }
}

void check_speaker(const hell::Settings& s) {
  check_speeds(s);
  check_speed_range(s, hell::kSpeakerSpeeds);
  for (const hell::SpeedShift& o : s.options) {
    for (int row = 1; row <= 7; ++row) {
      // Rows 1 to 7 give multipliers -3 to 3, with row 4 on the centre frequency: a shift of 50
      // around 900 spans 750 to 1050.
      const float f = static_cast<float>(row - 4) * o.shift + s.centre_frequency;
      for (const float tone : {f, f + s.fsk_offset}) {
        const float sounded = std::nearbyint(tone);
        require(sounded >= hell::kLowestTone && sounded <= hell::kHighestTone);
      }
    }
  }
}

// Reads fields of the kinds the first byte picks until the bytes run out:
// every read makes progress and lines only grow.
void read_all_fields(std::string_view bytes) {
  if (bytes.empty()) return;
  const unsigned kinds = static_cast<unsigned char>(bytes[0]);
  hell::FieldReader reader(bytes.substr(1));
  int line = 1;
  for (std::size_t i = 0;; ++i) {
    // The bit pattern repeats every eight fields. With a first byte of 5, fields 0 and 2 are read
    // as text and the other six as numbers.
    const bool text = (kinds >> (i % 8)) & 1;
    hell::FieldStatus status;
    int at;
    if (text) {
      const hell::TextField f = reader.read_text();
      status = f.status;
      at = f.line;
      // The reader was given one byte less than bytes holds, so even a field that takes all its
      // input is strictly shorter.
      require(f.text.size() < bytes.size());
    } else {
      const hell::NumberField f = reader.read_number();
      status = f.status;
      at = f.line;
      require(status != hell::FieldStatus::kOk || !std::isnan(f.value));
      require(status != hell::FieldStatus::kOk || std::isfinite(f.value));
    }
    require(at >= line && reader.line() >= at);
    require(static_cast<std::size_t>(reader.line()) <= bytes.size() + 1);
    line = at;
    if (status == hell::FieldStatus::kPastEnd) return;
    // Bounds the loop: a reader that kept returning fields without using up input would trap here
    // instead of hanging. It comes after the past-end return, so the final read is exempt.
    require(i < bytes.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    // FatalError is the one accepted way to refuse input. Any other exception escapes the handler
    // and ends the run as a failure, and a requirement that fails on accepted settings traps.
    check_serial(hell::parse_serial_settings(bytes, "ORRY1_5.CFG"));
  } catch (const hell::FatalError&) {
  }
  try {
    check_speaker(hell::parse_speaker_settings(bytes, "ORRY1_2.CFG"));
  } catch (const hell::FatalError&) {
  }
  read_all_fields(bytes);
  return 0;
}
