// The key model of the keyboard reads.
//
// A key is a string: empty when no key is waiting, one character for an
// ordinary key (code page 437 code), or two characters, code 0 and then the
// scan code, for an extended key.
#ifndef HELL_CORE_KEY_H_
#define HELL_CORE_KEY_H_

#include <string>

namespace hell {

namespace scan {
inline constexpr int kF1 = 59;  // F1..F10 are 59..68
inline constexpr int kF2 = 60;
inline constexpr int kF3 = 61;
inline constexpr int kF4 = 62;
inline constexpr int kF5 = 63;
inline constexpr int kF6 = 64;
inline constexpr int kF7 = 65;
inline constexpr int kF8 = 66;
inline constexpr int kF9 = 67;
inline constexpr int kF10 = 68;
inline constexpr int kF11 = 133;
inline constexpr int kF12 = 134;
inline constexpr int kHome = 71;
inline constexpr int kUp = 72;
inline constexpr int kPageUp = 73;
inline constexpr int kLeft = 75;
inline constexpr int kRight = 77;
inline constexpr int kEnd = 79;
inline constexpr int kDown = 80;
inline constexpr int kPageDown = 81;
inline constexpr int kInsert = 82;
inline constexpr int kDelete = 83;
inline constexpr int kAlt1 = 120;  // Alt+1..Alt+9 are 120..128, Alt+0 is 129
inline constexpr int kAlt0 = 129;
// A typed character that has no plain ASCII form: refused with the bell,
// never queued. No DOS key has this scan code.
inline constexpr int kUnsendable = 255;
// Where a paste begins and ends (the terminal's bracketed-paste marks): the
// keyboard takes them in and never hands them to a read, so that F1 can
// drop the rest of a paste still arriving. No DOS key has these scan codes.
inline constexpr int kPasteStart = 253;
inline constexpr int kPasteEnd = 254;
}  // namespace scan

inline std::string ordinary_key(unsigned char code) {
  return std::string(1, static_cast<char>(code));
}
inline std::string extended_key(int scan_code) {
  return std::string{'\0', static_cast<char>(scan_code)};
}
inline bool is_extended(const std::string& key) { return key.size() == 2 && key[0] == '\0'; }
inline int scan_code_of(const std::string& key) { return static_cast<unsigned char>(key[1]); }
inline bool is_unsendable(const std::string& key) {
  return is_extended(key) && scan_code_of(key) == scan::kUnsendable;
}

}  // namespace hell

#endif  // HELL_CORE_KEY_H_
