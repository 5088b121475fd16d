#include "core/settings_reader.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <system_error>

namespace hell {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Blanks are absent here but present in kNumberEnds: "10 20" is one text but two numbers.
constexpr std::string_view kTextEnds(",\r\n", 3);
constexpr std::string_view kNumberEnds(" \t,\r\n", 5);

// Caps exponents far beyond any float so that adding them cannot overflow.
constexpr std::int64_t kExponentCap = 1'000'000'000'000;

// Reads the digits of a number from written[i] on, with a decimal point
// among them, into `magnitude`: the value is 0.d1d2... x 10^magnitude, d1
// its first non-zero digit. False when there is no digit.
bool read_mantissa(std::string_view written, std::size_t& i, std::int64_t& magnitude) {
  const std::size_t n = written.size();
  bool nonzero = false;
  std::size_t digits = 0;
  for (; i < n && is_digit(written[i]); ++i, ++digits) {
    if (written[i] != '0') nonzero = true;
    if (nonzero) ++magnitude;
  }
  if (i < n && written[i] == '.') {
    for (++i; i < n && is_digit(written[i]); ++i, ++digits) {
      if (nonzero) continue;
      if (written[i] == '0') {
        --magnitude;
      } else {
        nonzero = true;
      }
    }
  }
  return digits != 0;
}

// Reads an exponent ("e-5") from written[i] on, when there is one, into
// `magnitude`. False when an "e" has no digits after it.
bool read_exponent(std::string_view written, std::size_t& i, std::int64_t& magnitude) {
  const std::size_t n = written.size();
  if (i >= n || (written[i] != 'e' && written[i] != 'E')) return true;
  ++i;
  const bool negative_exponent = i < n && written[i] == '-';
  if (i < n && (written[i] == '-' || written[i] == '+')) ++i;
  std::int64_t exponent = 0;
  const std::size_t exponent_start = i;
  for (; i < n && is_digit(written[i]); ++i) {
    if (exponent < kExponentCap) exponent = exponent * 10 + (written[i] - '0');
  }
  if (i == exponent_start) return false;
  magnitude += negative_exponent ? -exponent : exponent;
  return true;
}

}  // namespace

FieldStatus parse_number(std::string_view written, float& value) {
  const std::size_t n = written.size();
  std::size_t i = 0;
  const bool negative = i < n && written[i] == '-';
  const bool plus = i < n && written[i] == '+';
  if (negative || plus) ++i;
  // Only the magnitude's sign is needed, to tell overflow from underflow.
  std::int64_t magnitude = 0;
  if (!read_mantissa(written, i, magnitude)) return FieldStatus::kNoNumber;
  if (!read_exponent(written, i, magnitude) || i != n) return FieldStatus::kNoNumber;

  // from_chars rounds correctly and ignores the locale; it takes no '+'.
  const char* first = written.data() + (plus ? 1 : 0);
  const char* last = written.data() + n;
  float parsed = 0;
  const auto [end, error] = std::from_chars(first, last, parsed, std::chars_format::general);
  if (end != last) return FieldStatus::kNoNumber;
  if (error == std::errc::result_out_of_range) {
    if (magnitude > 0) return FieldStatus::kOutOfRange;
    value = negative ? -0.0f : 0.0f;
    return FieldStatus::kOk;
  }
  if (error != std::errc()) return FieldStatus::kNoNumber;
  value = parsed;
  return FieldStatus::kOk;
}

void FieldReader::skip_blanks() {
  while (pos_ < bytes_.size() && is_blank(bytes_[pos_])) ++pos_;
}

bool FieldReader::at_line_end() const {
  return pos_ < bytes_.size() && (bytes_[pos_] == '\r' || bytes_[pos_] == '\n');
}

void FieldReader::consume_terminator() {
  if (pos_ >= bytes_.size()) return;
  if (bytes_[pos_] == ',') {
    ++pos_;
  } else if (at_line_end()) {
    // Taking only the CR of a CR LF would leave the LF behind as an extra empty field.
    const bool crlf = bytes_[pos_] == '\r' && pos_ + 1 < bytes_.size() && bytes_[pos_ + 1] == '\n';
    advance_to(pos_ + (crlf ? 2 : 1));
  }
}

void FieldReader::advance_to(std::size_t to) {
  // Every CR is a line end, and every LF that does not complete a CR LF.
  for (; pos_ < to; ++pos_) {
    const char c = bytes_[pos_];
    // Looking back one byte keeps CR LF a single line end, even when one move stops between the
    // two and the next starts at the LF.
    if (c == '\r' || (c == '\n' && (pos_ == 0 || bytes_[pos_ - 1] != '\r'))) ++line_;
  }
}

template <typename Field>
bool FieldReader::start_field(Field& field) {
  skip_blanks();
  field.line = line_;
  if (pos_ < bytes_.size()) return true;
  field.status = FieldStatus::kPastEnd;
  return false;
}

TextField FieldReader::read_text() {
  TextField field;
  if (!start_field(field)) return field;
  if (bytes_[pos_] == '"') {
    const std::size_t start = pos_ + 1;
    const std::size_t close = bytes_.find('"', start);
    if (close == std::string_view::npos) {
      field.text.assign(bytes_.substr(start));
      field.unclosed_quote = true;
      advance_to(bytes_.size());
      return field;
    }
    field.text.assign(bytes_.substr(start, close - start));
    advance_to(close + 1);
    advance_to(std::min(bytes_.find_first_of(kTextEnds, pos_), bytes_.size()));
    consume_terminator();
    return field;
  }
  const std::size_t end = std::min(bytes_.find_first_of(kTextEnds, pos_), bytes_.size());
  std::size_t stop = end;
  while (stop > pos_ && is_blank(bytes_[stop - 1])) --stop;
  field.text.assign(bytes_.substr(pos_, stop - pos_));
  advance_to(end);
  consume_terminator();
  return field;
}

NumberField FieldReader::read_number() {
  NumberField field;
  if (!start_field(field)) return field;
  const std::size_t end = std::min(bytes_.find_first_of(kNumberEnds, pos_), bytes_.size());
  field.written = bytes_.substr(pos_, end - pos_);
  field.status = parse_number(field.written, field.value);
  advance_to(end);
  skip_blanks();
  consume_terminator();
  return field;
}

}  // namespace hell
