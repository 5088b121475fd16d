// Reads the fields of a settings file one after the other, as text or as a
// number, from the file's bytes.
//
// A field ends at a comma or a line end. A line end is CR LF (one line end),
// a CR alone or a LF alone. Blanks are spaces and tabs. Lines count from 1;
// every field reports the line it starts on.
//
// Text field: blanks before it are skipped. A double quote then starts a
// quoted text that runs to the next double quote (commas, blanks and line
// ends kept; never closed, it runs to the end of the file); whatever follows
// the closing quote up to the comma or line end is dropped. Otherwise the
// text runs to the next comma or line end, less its trailing blanks. Texts
// are bytes, kept byte for byte.
//
// Number field: blanks before it are skipped; the number runs to a blank, a
// comma or a line end; blanks after it are skipped and then one comma or one
// line end belongs to the field. A number is an optional sign, digits with an
// optional decimal point, and an optional exponent (1E3, 1e-2); it is
// converted to the nearest float, independent of the locale.
//
// A field that would start at the end of the bytes is past the end of the
// file. Linear in the size of the bytes; not thread-safe per reader.
#ifndef HELL_CORE_SETTINGS_READER_H_
#define HELL_CORE_SETTINGS_READER_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace hell {

enum class FieldStatus {
  kOk,
  kPastEnd,     // the bytes ended before the field started
  kNoNumber,    // number field: its text is not a number
  kOutOfRange,  // number field: beyond the range of float
};

struct TextField {
  FieldStatus status = FieldStatus::kOk;
  int line = 0;
  std::string text;
  bool unclosed_quote = false;  // a quoted text that ran to the end of the file
};

struct NumberField {
  FieldStatus status = FieldStatus::kOk;
  int line = 0;
  float value = 0;
  std::string_view written;  // the number as written, a view into the bytes
};

// Whether `written` is a number in the form above; on success `value` is the
// nearest float (a value too small for float becomes a signed zero).
FieldStatus parse_number(std::string_view written, float& value);

class FieldReader {
 public:
  // `bytes` must outlive the reader.
  explicit FieldReader(std::string_view bytes) : bytes_(bytes) {}

  TextField read_text();
  NumberField read_number();

  // The line of the next byte to be read.
  int line() const { return line_; }

 private:
  void skip_blanks();
  // Skips the blanks before a field and notes its line in `field`; false,
  // the field past the end, when nothing is left.
  template <typename Field>
  bool start_field(Field& field);
  bool at_line_end() const;
  // Consumes one comma or one line end, if there is one.
  void consume_terminator();
  // Moves to `to`, counting the line ends passed.
  void advance_to(std::size_t to);

  std::string_view bytes_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace hell

#endif  // HELL_CORE_SETTINGS_READER_H_
