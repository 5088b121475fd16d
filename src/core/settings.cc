/*
 * Finds, reads and checks a settings file, and turns what goes wrong into a FatalError that says
 * where and what to do. find_settings_file() picks the path and read_settings_file() returns the
 * bytes; SettingsFields then hands out the fields strictly in file order, counting them for its
 * messages. The readers of texts and options store values and remember where each number stood, so
 * that the range checks can run later and still name the line and field.
 */
#include "core/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/examples_folder.h"
#include "core/glyph_table.h"
#include "core/program_end.h"

namespace hell {
namespace {

// Shown in a message: at most this many bytes of what the field holds.
constexpr std::size_t kShownBytes = 20;

// Quotes at most kShownBytes bytes for a message, with "?" for each byte outside printable ASCII,
// so that a binary file can't send control codes to the terminal. A field of 25 bytes shows its
// first 20 and then "...".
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
// A character's pixels with the gap column; each lasts at most 1 / speed s
// (a blank pixel at the non-print fraction's 100 %).
constexpr int kLongestCharacterPixels = (kGlyphColumns + 1) * kPixelRows;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Takes the error as an argument, since later calls may overwrite errno.
[[noreturn]] void cannot_read(const std::string& path, int error) {
  throw FatalError(path + ": cannot read: " + std::generic_category().message(error));
}

}  // namespace

// True when the bytes begin with that many texts and then that many numbers; anything after them
// is not looked at. It uses a reader of its own, so the position of a SettingsFields isn't
// disturbed.
bool has_shape(std::string_view bytes, const SettingsShape& shape) {
  FieldReader reader(bytes);
  for (int i = 0; i < shape.texts; ++i) {
    if (reader.read_text().status != FieldStatus::kOk) return false;
  }
  for (int i = 0; i < shape.numbers; ++i) {
    if (reader.read_number().status != FieldStatus::kOk) return false;
  }
  return true;
}

SettingsFields::SettingsFields(std::string_view bytes, std::string file, int total,
                               const SettingsShape* other)
    : bytes_(bytes), other_(other), reader_(bytes), file_(std::move(file)), total_(total) {}

// Called only once a field has failed, before the ordinary message is built. A file made for the
// other program would otherwise be reported as one odd field, which hides the real mistake.
// Returns when there is no other shape to compare or it doesn't fit.
void SettingsFields::check_other_program() const {
  if (other_ == nullptr || !has_shape(bytes_, *other_)) return;
  throw FatalError(file_ + ": this is a settings file of " + other_->program + " (like " +
                   other_->file + ": " + std::to_string(other_->texts) + " texts, then " +
                   std::to_string(other_->numbers) + " numbers), not of this program; name " +
                   "this program's file with --config FILE");
}

std::string SettingsFields::text() {
  TextField f = reader_.read_text();
  if (f.status == FieldStatus::kPastEnd) past_end();
  // Only the first unclosed quote is kept; past_end() names its line as the cause of the missing
  // fields.
  if (f.unclosed_quote && unclosed_quote_line_ == 0) unclosed_quote_line_ = f.line;
  ++count_;
  return std::move(f.text);
}

float SettingsFields::number(std::string name, FieldPlace* place) {
  const NumberField f = reader_.read_number();
  if (f.status == FieldStatus::kPastEnd) past_end();
  // Counted before `here` is built, so field numbers in messages start at 1. past_end() above
  // still sees the number of fields that were really read.
  ++count_;
  const FieldPlace here{f.line, count_, std::move(name)};
  if (f.status == FieldStatus::kNoNumber) {
    refuse(here, f.written.empty() ? "holds no number" : "holds no number: " + shown(f.written));
  }
  if (f.status == FieldStatus::kOutOfRange) {
    refuse(here, "number out of range: " + shown(f.written));
  }
  // Reached only for a valid number; on a refusal the caller's place stays as it was.
  if (place != nullptr) *place = here;
  return f.value;
}

void SettingsFields::refuse(const FieldPlace& at, const std::string& reason) const {
  check_other_program();
  throw FatalError(file_ + " line " + std::to_string(at.line) + ", field " +
                   std::to_string(at.field) + " (" + at.name + "): " + reason);
}

void SettingsFields::past_end() const {
  check_other_program();
  std::string message = file_ + ": Input past end of file (" + std::to_string(count_) + " of " +
                        std::to_string(total_) + " fields)";
  if (unclosed_quote_line_ != 0) {
    message += ": the double quote that opens a text on line " +
               std::to_string(unclosed_quote_line_) +
               " is never closed, so the text ran to the end of the file; close it with a "
               "second double quote";
  }
  throw FatalError(message);
}

// The order of these calls is the order of the texts in the file; swapping two would swap their
// contents without any error.
void read_macro_texts(SettingsFields& in, Settings& s) {
  s.qbf_text = in.text();
  s.cq_text = in.text();
  s.qra_text = in.text();
  s.cw_id_text = in.text();
}

OptionPlaces read_options(SettingsFields& in, Settings& s) {
  OptionPlaces places;
  // Speed and shift alternate in the file, one pair per option. The names count from 1, so
  // options[0] is reported as "speed 1".
  for (std::size_t i = 0; i < s.options.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    s.options[i].speed = in.number("speed " + n, &places.speed[i]);
    s.options[i].shift = in.number("shift setting " + n, &places.shift[i]);
  }
  return places;
}

void check_speed(const SettingsFields& in, const FieldPlace& at, float speed) {
  // Written as a negation so that NaN is refused too, since every comparison with NaN is false.
  if (!(speed > 0)) in.refuse(at, "must be a positive number");
  // A positive speed can still be too small: 256 / 1e-37 exceeds the largest float, about 3.4e38,
  // and becomes infinite.
  if (!std::isfinite(kLongestPixelNumerator / speed)) {
    in.refuse(at, "is too small: a pixel would last forever");
  }
}

void check_speed_range(const SettingsFields& in, const FieldPlace& at, float speed,
                       const SpeedRange& range) {
  // Both ends of the range are allowed.
  if (speed >= range.slowest && speed <= range.fastest) return;
  char text[96];
  std::snprintf(text, sizeof text, "must be from %g to %g pixels per second, not %g: ",
                static_cast<double>(range.slowest), static_cast<double>(range.fastest),
                static_cast<double>(speed));
  const std::string why =
      speed > range.fastest
          ? std::string(range.too_fast)
          : "slower, a character lasts over " +
                std::to_string(static_cast<int>(kLongestCharacterPixels / range.slowest)) +
                " s, and ESC waits for the character on the air";
  in.refuse(at, text + why);
}

namespace {

// The open(2) of the settings file `path` failed with `error`.
[[noreturn]] void refuse_settings_open(const std::string& path, int error) {
  // Only a missing file gets the advice on folders; for other errors, such as no permission, the
  // system's own message says more.
  if (error != ENOENT) cannot_read(path, error);
  std::error_code ignored;
  // Made absolute so that the message names a real folder even when the path is a bare file name.
  const std::filesystem::path where =
      std::filesystem::absolute(std::filesystem::path(path), ignored).parent_path();
  std::string message = path + ": File not found in " + where.string() +
                        "; start the program in the folder of its settings file, or name "
                        "the file with --config FILE";
  if (const std::string examples = examples_folder(); !examples.empty()) {
    message += " (example files are in " + examples + ")";
  }
  throw FatalError(message);
}

// The rest of `file`, refused as `too_large` past kMaxSettingsBytes.
std::string read_to_end(std::FILE* file, const std::string& path, const std::string& too_large) {
  std::string bytes;
  char buffer[1 << 16];
  std::size_t got = 0;
  // fread() returns 0 both at the end and on an error, so ferror() decides after the loop. The
  // size is checked after each piece of up to 64 KiB, which bounds what a growing file can take.
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    bytes.append(buffer, got);
    // The file may grow while it is read.
    if (bytes.size() > kMaxSettingsBytes) throw FatalError(too_large);
  }
  if (std::ferror(file)) cannot_read(path, errno);
  return bytes;
}

}  // namespace

std::string read_settings_file(const std::string& path) {
  // Not blocking: a FIFO must not hang the start before the message.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) refuse_settings_open(path, errno);
  // From here the FILE owns the descriptor and closes it on every way out, including the throws
  // below. If fdopen() fails, the descriptor is still open and has to be closed by hand.
  std::unique_ptr<std::FILE, FileCloser> file(::fdopen(fd, "rb"));
  if (!file) {
    // Saved first, because close() may change errno.
    const int error = errno;
    ::close(fd);
    cannot_read(path, error);
  }
  struct stat info {};
  // Opening a directory for reading succeeds, so it has to be caught here; tested before the next
  // check, which would call it a device or a pipe.
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) cannot_read(path, EISDIR);
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    throw FatalError(path +
                     ": not a settings file (a device or a pipe, not a file); name the "
                     "settings file with --config FILE");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const std::string too_large = path +
                                ": not a settings file (larger than 1 MiB); name the "
                                "settings file with --config FILE";
  // Refuses a large file before reading any of it. A file of exactly kMaxSettingsBytes passes.
  if (static_cast<std::size_t>(info.st_size) > kMaxSettingsBytes) throw FatalError(too_large);
  return read_to_end(file.get(), path, too_large);
}

// Looks in the current folder first and then in the station folder, so a local file wins over the
// station's. It only tests that the name exists; what kind of file it is shows when it is read.
std::string find_settings_file(const std::string& name, const std::string& config_folder) {
  std::error_code ignored;
  // The error code overload doesn't throw: a path that can't be examined counts as not found.
  if (std::filesystem::exists(name, ignored)) return name;
  const std::filesystem::path in_folder = std::filesystem::path(config_folder) / name;
  // With an empty folder the joined path would be the bare name again, which was tried above.
  if (!config_folder.empty() && std::filesystem::exists(in_folder, ignored)) {
    return in_folder.string();
  }
  const std::string examples = examples_folder();
  std::string message =
      name + ": File not found in " + std::filesystem::current_path(ignored).string();
  // The advice depends on what is known: without a station folder there is nowhere to copy to, and
  // without an examples folder nothing to copy, so the command is shown only when both exist.
  if (config_folder.empty()) {
    message += " (and no station folder: neither XDG_CONFIG_HOME nor HOME is set)";
    message += "; start the program in the folder of its settings file";
  } else {
    message += " nor in " + config_folder;
    if (!examples.empty()) {
      message += "; copy the example file there with \"mkdir -p " + config_folder + " && cp " +
                 examples + "/" + name + " " + config_folder + "/\"";
    }
  }
  message += ", or name the file with --config FILE";
  if (!examples.empty()) message += " (example files are in " + examples + ")";
  throw FatalError(message);
}

}  // namespace hell
