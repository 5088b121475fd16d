// The bytes an xterm-like terminal (and tmux, as TERM=screen) sends for the
// keys the operator presses.
#ifndef HELL_TESTING_E2E_TERMINAL_KEYS_H_
#define HELL_TESTING_E2E_TERMINAL_KEYS_H_

#include <string>
#include <string_view>

namespace hell::e2e::keys {

inline constexpr std::string_view kF1 = "\x1bOP";
inline constexpr std::string_view kF2 = "\x1bOQ";
inline constexpr std::string_view kF3 = "\x1bOR";
inline constexpr std::string_view kF4 = "\x1bOS";
inline constexpr std::string_view kF5 = "\x1b[15~";
inline constexpr std::string_view kF6 = "\x1b[17~";
inline constexpr std::string_view kF9 = "\x1b[20~";
inline constexpr std::string_view kF10 = "\x1b[21~";
inline constexpr std::string_view kDown = "\x1b[B";
inline constexpr std::string_view kBackspace = "\x7f";
inline constexpr std::string_view kEnter = "\r";
// Sent alone, then a pause longer than the program's Esc timeout (TmuxSession::press_escape).
inline constexpr std::string_view kEsc = "\x1b";

// Ctrl+letter: codes 1..26.
inline std::string ctrl(char letter) {
  return std::string(1, static_cast<char>((letter | 0x20) - 'a' + 1));
}
// Alt+key: Esc directly followed by the key.
inline std::string alt(char key) { return std::string{'\x1b', key}; }

}  // namespace hell::e2e::keys

#endif  // HELL_TESTING_E2E_TERMINAL_KEYS_H_
