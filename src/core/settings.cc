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

namespace hell {
namespace {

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

// A pixel lasts 200 x non-print fraction / speed ticks (at most 200.00002 /
// speed) or 18.2 / speed clock ticks; both must stay finite.
constexpr float kLongestPixelNumerator = 256;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

[[noreturn]] void cannot_read(const std::string& path, int error) {
  throw FatalError(path + ": cannot read: " + std::generic_category().message(error));
}

}  // namespace

SettingsFields::SettingsFields(std::string_view bytes, std::string file, int total)
    : reader_(bytes), file_(std::move(file)), total_(total) {}

std::string SettingsFields::text() {
  TextField f = reader_.read_text();
  if (f.status == FieldStatus::kPastEnd) past_end();
  ++count_;
  return std::move(f.text);
}

float SettingsFields::number(std::string name, FieldPlace* place) {
  const NumberField f = reader_.read_number();
  if (f.status == FieldStatus::kPastEnd) past_end();
  ++count_;
  const FieldPlace here{f.line, count_, std::move(name)};
  if (f.status == FieldStatus::kNoNumber) {
    refuse(here, f.written.empty() ? "holds no number" : "holds no number: " + shown(f.written));
  }
  if (f.status == FieldStatus::kOutOfRange) {
    refuse(here, "number out of range: " + shown(f.written));
  }
  if (place != nullptr) *place = here;
  return f.value;
}

void SettingsFields::refuse(const FieldPlace& at, const std::string& reason) const {
  throw FatalError(file_ + " line " + std::to_string(at.line) + ", field " +
                   std::to_string(at.field) + " (" + at.name + "): " + reason);
}

void SettingsFields::past_end() const {
  throw FatalError(file_ + ": Input past end of file (" + std::to_string(count_) + " of " +
                   std::to_string(total_) + " fields)");
}

void read_macro_texts(SettingsFields& in, Settings& s) {
  s.qbf_text = in.text();
  s.cq_text = in.text();
  s.qra_text = in.text();
  s.cw_id_text = in.text();
}

OptionPlaces read_options(SettingsFields& in, Settings& s) {
  OptionPlaces places;
  for (std::size_t i = 0; i < s.options.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    s.options[i].speed = in.number("speed " + n, &places.speed[i]);
    s.options[i].shift = in.number("shift setting " + n, &places.shift[i]);
  }
  return places;
}

void check_speed(const SettingsFields& in, const FieldPlace& at, float speed) {
  if (!(speed > 0)) in.refuse(at, "must be a positive number");
  if (!std::isfinite(kLongestPixelNumerator / speed)) {
    in.refuse(at, "is too small: a pixel would last forever");
  }
}

std::string read_settings_file(const std::string& path) {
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

}  // namespace hell
