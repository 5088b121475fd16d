#include "core/settings_form.h"

#include <charconv>
#include <cstdlib>

#include "core/program_end.h"

namespace hell {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string trimmed(const std::string& s) {
  std::size_t begin = 0;
  std::size_t end = s.size();
  while (begin < end && is_blank(s[begin])) ++begin;
  while (end > begin && is_blank(s[end - 1])) --end;
  return s.substr(begin, end - begin);
}

// The field a refusal "FILE line L, field F (name): ..." names; 0 for none.
int field_of(const std::string& message) {
  const std::size_t at = message.find(", field ");
  if (at == std::string::npos) return 0;
  return std::atoi(message.c_str() + at + 8);
}

}  // namespace

std::string shortest_number(float value) {
  char number[32];
  const std::to_chars_result end = std::to_chars(number, number + sizeof number, value + 0.0f);
  return std::string(number, end.ptr);
}

std::vector<FormField> macro_text_fields() {
  return {{"QBF text", true}, {"CQ text", true}, {"QRA text", true}, {"CW ID text", true}};
}

std::vector<FormField> option_fields() {
  std::vector<FormField> fields;
  for (int i = 1; i <= 6; ++i) {
    fields.push_back({"speed " + std::to_string(i), false, true});
    fields.push_back({"shift setting " + std::to_string(i), false});
  }
  return fields;
}

std::vector<std::string> macro_text_values(const Settings& s) {
  return {s.qbf_text, s.cq_text, s.qra_text, s.cw_id_text};
}

std::vector<std::string> option_values(const Settings& s) {
  std::vector<std::string> values;
  for (const SpeedShift& option : s.options) {
    values.push_back(shortest_number(option.speed));
    values.push_back(shortest_number(option.shift));
  }
  return values;
}

std::string line_end_of(std::string_view bytes) {
  const std::size_t at = bytes.find_first_of("\r\n");
  if (at == std::string_view::npos) return "\r\n";
  if (bytes[at] == '\n') return "\n";
  return at + 1 < bytes.size() && bytes[at + 1] == '\n' ? "\r\n" : "\r";
}

std::optional<std::string> written_text(const std::string& text) {
  const bool needs_quotes =
      text.find_first_of(",\r\n") != std::string::npos ||
      (!text.empty() && (is_blank(text.front()) || is_blank(text.back()) || text.front() == '"'));
  if (!needs_quotes) return text;
  if (text.find('"') != std::string::npos) return std::nullopt;
  return "\"" + text + "\"";
}

FormCheck check_form(const SettingsFormat& format, const std::vector<std::string>& values,
                     const std::string& line_end, const std::string& file) {
  FormCheck check;
  for (std::size_t i = 0; i < format.fields.size(); ++i) {
    const FormField& field = format.fields[i];
    const std::string value = i < values.size() ? values[i] : std::string();
    if (field.text) {
      const std::optional<std::string> written = written_text(value);
      if (!written) {
        check.bad_field = static_cast<int>(i + 1);
        check.message = field.name +
                        ": a text with a comma, or blanks at its ends, cannot hold a double "
                        "quote as well";
        return check;
      }
      check.bytes += *written;
    } else {
      const std::string number = trimmed(value);
      if (number.empty() || number.find_first_of(" \t,\"") != std::string::npos) {
        check.bad_field = static_cast<int>(i + 1);
        check.message = field.name + ": holds no number";
        return check;
      }
      check.bytes += number;
    }
    check.bytes += field.pairs_with_next ? "," : line_end;
  }
  try {
    format.parse(check.bytes, file);
  } catch (const FatalError& e) {
    check.bad_field = field_of(e.what());
    check.message = e.what();
    if (check.bad_field == 0) check.bad_field = 1;
  }
  return check;
}

}  // namespace hell
