/*
 * Checks and capitalises a call sign, spells it in Morse and puts it into the texts of the
 * settings. The steps build on each other: morse_pattern knows only capitals, digits and "/",
 * which is what normal_call_sign returns, and apply_call_sign expects a call in that form. An
 * empty call means that none was given.
 */
#include "core/call_sign.h"

#include <array>
#include <cctype>
#include <utility>

#include "core/program_end.h"

namespace hell {
namespace {

constexpr std::size_t kLongestCall = 16;

// International Morse code of the characters a call sign holds.
constexpr std::array<std::pair<char, const char*>, 37> kMorse{{
    {'A', ".-"},    {'B', "-..."},  {'C', "-.-."},  {'D', "-.."},   {'E', "."},     {'F', "..-."},
    {'G', "--."},   {'H', "...."},  {'I', ".."},    {'J', ".---"},  {'K', "-.-"},   {'L', ".-.."},
    {'M', "--"},    {'N', "-."},    {'O', "---"},   {'P', ".--."},  {'Q', "--.-"},  {'R', ".-."},
    {'S', "..."},   {'T', "-"},     {'U', "..-"},   {'V', "...-"},  {'W', ".--"},   {'X', "-..-"},
    {'Y', "-.--"},  {'Z', "--.."},  {'0', "-----"}, {'1', ".----"}, {'2', "..---"}, {'3', "...--"},
    {'4', "....-"}, {'5', "....."}, {'6', "-...."}, {'7', "--..."}, {'8', "---.."}, {'9', "----."},
    {'/', "-..-."},
}};

// Null for a character outside the table, lower-case letters included.
const char* morse_of(char c) {
  for (const auto& [character, code] : kMorse) {
    if (character == c) return code;
  }
  return nullptr;
}

// The search resumes behind the inserted text, so a replacement that holds `what` is not replaced
// again. In "CQ CQ DE %CALL% %CALL% K" with TEST, the first match is at 9, the search goes on from
// 13 and finds the next at 14. `what` must not be empty: it would match without end.
bool replace_all(std::string& text, std::string_view what, std::string_view with) {
  bool replaced = false;
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
    replaced = true;
  }
  return replaced;
}

}  // namespace

std::optional<std::string> normal_call_sign(std::string_view call) {
  if (call.empty() || call.size() > kLongestCall) return std::nullopt;
  std::string normal;
  bool letter_or_digit = false;
  for (const char c : call) {
    // toupper is undefined for negative values, which a plain char may hold, hence the cast.
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!(upper >= 'A' && upper <= 'Z') && !(upper >= '0' && upper <= '9') && upper != '/') {
      return std::nullopt;
    }
    // "/" is allowed but does not count, so "/" alone is refused while "DL1ABC/P" passes.
    letter_or_digit = letter_or_digit || upper != '/';
    normal += upper;
  }
  if (!letter_or_digit) return std::nullopt;
  return normal;
}

std::string morse_pattern(std::string_view call) {
  std::string pattern;
  for (const char c : call) {
    const char* code = morse_of(c);
    // A character without a code is skipped before the separator is added, so it leaves no double
    // blank.
    if (code == nullptr) continue;
    if (!pattern.empty()) pattern += ' ';
    pattern += code;
  }
  return pattern;
}

void apply_call_sign(Settings& s, const std::string& call, const std::string& file) {
  std::string* const macros[] = {&s.qbf_text, &s.cq_text, &s.qra_text, &s.f6_text};
  // Without a call the texts are only searched, never changed. One placeholder in any of the five
  // is enough to refuse the file.
  if (call.empty()) {
    bool holds = s.cw_id_text.find(kCallPlaceholder) != std::string::npos;
    for (const std::string* text : macros) {
      holds = holds || text->find(kCallPlaceholder) != std::string::npos;
    }
    if (holds) {
      throw FatalError(file + ": its texts hold " + std::string(kCallPlaceholder) +
                       ", but no call sign is set: give it with --call CALL, once for all "
                       "runs in the station file (see --help)");
    }
    return;
  }
  for (std::string* text : macros) replace_all(*text, kCallPlaceholder, call);
  const std::string pattern = morse_pattern(call);
  // An empty text has no placeholder to find, so it is set directly. Otherwise only the
  // placeholder is replaced: "-.-. --.-  %CALL%" keeps its own part, and a text without one stays
  // the same.
  if (s.cw_id_text.empty()) {
    s.cw_id_text = pattern;
  } else {
    replace_all(s.cw_id_text, kCallPlaceholder, pattern);
  }
}

}  // namespace hell
