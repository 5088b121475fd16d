// What the settings form (--setup) works on: a settings file's fields as
// texts the operator edits, checked by the rules of the start-up and written
// back as a file that reads to the same settings.
//
// Pure: no I/O. Each edition describes its format (SettingsFormat); the form
// itself is apps/shell/setup_form.
#ifndef HELL_CORE_SETTINGS_FORM_H_
#define HELL_CORE_SETTINGS_FORM_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"

namespace hell {

struct FormField {
  std::string name;   // as the README's table names it: "QBF text", "speed 1"
  bool text = false;  // a text (else a number)
  // The file keeps this field and the next on one line, "10,1".
  bool pairs_with_next = false;
};

struct SettingsFormat {
  std::vector<FormField> fields;
  // The edition's reader, which refuses what the start-up refuses (throws
  // FatalError naming the file, line and field).
  std::function<Settings(std::string_view bytes, const std::string& file)> parse;
  // The fields of `settings` in file order, numbers as the shortest decimal
  // that reads back to the same float.
  std::function<std::vector<std::string>(const Settings&)> values;
};

// The shortest decimal that reads back to `value`.
std::string shortest_number(float value);

// The fields every format begins with (the four macro texts) and the six
// options after them, named as the readers name them.
std::vector<FormField> macro_text_fields();
std::vector<FormField> option_fields();
// Those fields' values of `s`, in file order.
std::vector<std::string> macro_text_values(const Settings& s);
std::vector<std::string> option_values(const Settings& s);

// The line end a file uses: its first CR LF, CR or LF; CR LF for one that
// has none (the files began on DOS).
std::string line_end_of(std::string_view bytes);

// `text` as a field of the file: as it stands, or between double quotes
// where it holds a comma or a line end, begins or ends with a blank, or
// begins with a double quote; nullopt when it needs the quotes but holds a
// double quote itself, which no field can.
std::optional<std::string> written_text(const std::string& text);

struct FormCheck {
  std::string bytes;  // the file to write, when the check passed
  int bad_field = 0;  // from 1; 0 when every field passed
  std::string message;
};

// The file of `values` (one per field of `format`, texts and numbers as
// typed, numbers trimmed) with `line_end`, checked with format.parse under
// the name `file`. A refusal names the field it is for.
FormCheck check_form(const SettingsFormat& format, const std::vector<std::string>& values,
                     const std::string& line_end, const std::string& file);

}  // namespace hell

#endif  // HELL_CORE_SETTINGS_FORM_H_
