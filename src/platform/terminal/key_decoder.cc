#include "platform/terminal/key_decoder.h"

#include <span>
#include <vector>

#include "core/key.h"
#include "platform/terminal/ascii_form.h"

namespace hell {
namespace {

constexpr char kEsc = '\x1b';
constexpr char kDel = '\x7f';

bool is_parameter(unsigned char c) { return c >= 0x20 && c <= 0x3f; }
bool is_final(unsigned char c) { return c >= 0x40 && c <= 0x7e; }

constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

struct Context {
  std::string_view backspace;  // a kbs other than "\b" and DEL
  bool ctrl_h = false;         // kbs is "\b"
  bool alt_digits_are_function_keys = true;
  bool pasting = false;
};

// Alt with a digit: F1..F10 where that alias holds, else the DOS Alt+digit key.
std::string alt_digit_key(char c, const Context& context) {
  const int index = c == '0' ? 9 : c - '1';
  return extended_key(context.alt_digits_are_function_keys ? scan::kF1 + index
                                                           : scan::kAlt1 + index);
}

// The DOS extended key of Alt with the letter `c`.
std::string alt_key(char c) {
  static constexpr std::string_view kRows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  static constexpr int kFirstScan[] = {16, 30, 44};
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (int r = 0; r < 3; ++r) {
    std::size_t at = kRows[r].find(c);
    if (at != std::string_view::npos) return extended_key(kFirstScan[r] + static_cast<int>(at));
  }
  return {};
}

// The first numeric parameter of a sequence, or -1 when it has none.
int first_parameter(std::string_view parameters) {
  int value = -1;
  for (char c : parameters) {
    if (c < '0' || c > '9') break;
    value = (value < 0 ? 0 : value) * 10 + (c - '0');
    if (value > 9999) return 10000;  // beyond every key number
  }
  return value;
}

// A key's final byte or number and its scan code.
struct KeyCode {
  int from;
  int scan;
};

std::string key_of(std::span<const KeyCode> table, int from) {
  for (const KeyCode& k : table) {
    if (k.from == from) return extended_key(k.scan);
  }
  return {};
}

// a to d: rxvt's cursor keys with Shift (CSI) or Ctrl (SS3).
std::string cursor_key(char final) {
  static constexpr KeyCode kCursorKeys[] = {
      {'A', scan::kUp},    {'B', scan::kDown}, {'C', scan::kRight}, {'D', scan::kLeft},
      {'H', scan::kHome},  {'F', scan::kEnd},  {'P', scan::kF1},    {'Q', scan::kF2},
      {'R', scan::kF3},    {'S', scan::kF4},   {'a', scan::kUp},    {'b', scan::kDown},
      {'c', scan::kRight}, {'d', scan::kLeft}};
  return key_of(kCursorKeys, final);
}

// ESC [ n ~ and rxvt's modified forms ESC [ n ^, $, @.
std::string numbered_key(int n) {
  static constexpr KeyCode kNumberedKeys[] = {
      {1, scan::kHome}, {7, scan::kHome}, {2, scan::kInsert}, {3, scan::kDelete},
      {4, scan::kEnd},  {8, scan::kEnd},  {5, scan::kPageUp}, {6, scan::kPageDown},
      {23, scan::kF11}, {24, scan::kF12},
  };
  if (n >= 11 && n <= 15) return extended_key(scan::kF1 + n - 11);
  if (n >= 17 && n <= 21) return extended_key(scan::kF6 + n - 17);
  return key_of(kNumberedKeys, n);
}

std::string csi_key(std::string_view parameters, char final) {
  for (char c : parameters) {
    if (!(c >= '0' && c <= '9') && c != ';') return {};  // private or intermediate: not a key
  }
  int n = first_parameter(parameters);
  if (final == '~' || final == '^' || final == '$' || final == '@') return numbered_key(n);
  if (n > 1) return {};  // e.g. a cursor position report, ESC [ 12 ; 40 R
  return cursor_key(final);
}

// ESC O: cursor and F1..F4 keys, and the keypad in application mode.
std::string ss3_key(char final) {
  static constexpr std::string_view kKeypad = "*+,-./0123456789";  // ESC O j .. ESC O y
  if (final == 'M') return ordinary_key(13);
  if (final == 'X') return ordinary_key('=');
  if (final >= 'j' && final <= 'y') return ordinary_key(kKeypad[final - 'j']);
  return cursor_key(final);
}

// The keys that some bytes give: none (the bytes are dropped), one, or the
// letters of a character's ASCII form.
struct Keys {
  Keys() = default;
  Keys(std::string key) {  // NOLINT: one key, or none when empty
    if (!key.empty()) list.push_back(std::move(key));
  }
  Keys(std::vector<std::string> keys) : list(std::move(keys)) {}  // NOLINT
  std::vector<std::string> list;
};

struct Step {
  std::size_t used = 0;  // 0: the bytes may begin a longer key
  Keys keys;
  bool overlong = false;       // drop what follows up to the sequence's end
  bool status_report = false;  // the bytes were the terminal's answer to ESC [ 5 n
};

// ESC [ 0 n (all is well) or ESC [ 3 n (a malfunction): either way the
// terminal read the request and answered.
bool is_status_report(std::string_view parameters, char final) {
  return final == 'n' && (parameters == "0" || parameters == "3");
}

// The parameters and final byte of a sequence from `bytes[start]` on; `make`
// turns them into a key. An unfinished sequence waits, unless the terminal
// has gone silent; a byte that cannot belong to it ends it, unsent.
template <typename Make>
Step sequence(std::string_view bytes, std::size_t start, bool silent, Make make) {
  for (std::size_t j = start; j < bytes.size(); ++j) {
    auto c = static_cast<unsigned char>(bytes[j]);
    if (j - start >= KeyDecoder::kMaxSequence) return {j, {}, true};
    if (is_final(c) || c == '$') return {j + 1, make(bytes.substr(start, j - start), c), false};
    if (!is_parameter(c)) return {j, {}, false};
  }
  return {silent ? bytes.size() : 0, {}, false};
}

// The keys of a typed character `c`: its ASCII form, one key per letter.
std::vector<std::string> keys_of_character(char32_t c, const Context& context) {
  if (c >= 0xB0 && c <= 0xB9) return {alt_digit_key(static_cast<char>('0' + (c - 0xB0)), context)};
  std::string_view ascii = ascii_form(c);
  if (ascii.empty()) return {extended_key(scan::kUnsendable)};
  std::vector<std::string> keys;
  for (char a : ascii) keys.push_back(ordinary_key(static_cast<unsigned char>(a)));
  return keys;
}

Step utf8_character(std::string_view bytes, bool silent, const Context& context) {
  auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
  char32_t c = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    c = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    c = lead & 0x0f;
    if (lead == 0xe0) low = 0xa0;   // no overlong forms
    if (lead == 0xed) high = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    c = lead & 0x07;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;            // nothing above U+10FFFF
  } else if (lead >= 0xb0 && lead <= 0xb9) {  // 8-bit meta Alt+digit of a non-UTF-8 xterm
    return {1, {alt_digit_key(static_cast<char>('0' + (lead - 0xb0)), context)}, false};
  } else {
    return {1, {}, false};
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (k == bytes.size()) return {silent ? k : 0, {}, false};
    auto b = static_cast<unsigned char>(bytes[k]);
    if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xbf)) return {k, {}, false};
    c = (c << 6) | (b & 0x3f);
  }
  return {length, keys_of_character(c, context), false};
}

// ESC [ ...: a CSI sequence, or the Linux console's F1..F5 (ESC [ [ A..E).
Step csi_step(std::string_view bytes, bool silent) {
  if (bytes.size() > 2 && bytes[2] == '[') {
    if (bytes.size() == 3) return {silent ? 3u : 0u, {}};
    char c = bytes[3];
    if (c >= 'A' && c <= 'E') return {4, extended_key(scan::kF1 + (c - 'A'))};
    return {is_final(static_cast<unsigned char>(c)) ? 4u : 3u, {}};
  }
  Step step = sequence(bytes, 2, silent, csi_key);
  if (step.used > 2 && !step.overlong) {
    step.status_report = is_status_report(bytes.substr(2, step.used - 3), bytes[step.used - 1]);
  }
  return step;
}

Step parse_escape(std::string_view bytes, bool silent, const Context& context);

// ESC ESC ...: Alt with a key that sends a sequence (rxvt) is the key itself.
Step escape_before_escape(std::string_view bytes, bool silent, const Context& context) {
  if (bytes.size() == 2) return {silent ? 1u : 0u, silent ? ordinary_key(27) : std::string{}};
  if (bytes[2] != '[' && bytes[2] != 'O') return {1, ordinary_key(27)};
  Step inner = parse_escape(bytes.substr(1), silent, context);
  if (inner.used == 0) return inner;
  // An Esc typed just before the terminal's answer stays a key.
  if (inner.status_report) return {1, ordinary_key(27)};
  return {inner.used + 1, inner.keys, inner.overlong};
}

Step parse_escape(std::string_view bytes, bool silent, const Context& context) {
  if (bytes.size() == 1) return {silent ? 1u : 0u, silent ? ordinary_key(27) : std::string{}};
  char second = bytes[1];
  if (second == '[') return csi_step(bytes, silent);
  if (second == 'O') {
    if (bytes.size() == 2) return {silent ? 2u : 0u, silent ? alt_key('O') : std::string{}};
    return sequence(bytes, 2, silent, [](std::string_view, char final) { return ss3_key(final); });
  }
  if (second == kEsc) return escape_before_escape(bytes, silent, context);
  auto c = static_cast<unsigned char>(second);
  if (second >= '0' && second <= '9') {
    // Where Esc and a quick digit are not Alt+digit, the Esc stands alone.
    if (!context.alt_digits_are_function_keys) return {1, ordinary_key(27)};
    return {2, alt_digit_key(second, context)};
  }
  if (c >= 0x20 && c < 0x7f) return {2, alt_key(second)};
  if (c >= 0x80) {  // Alt with a non-ASCII character: no such key
    std::size_t used = utf8_character(bytes.substr(1), silent, context).used;
    return {used == 0 ? 0 : used + 1, {}};
  }
  return {2, {}};  // Alt with a control key: no such key
}

// Within a paste: a line end (CR LF as one) and a Tab are one blank; other
// control codes are dropped.
Step parse_pasted(std::string_view bytes, bool silent, const Context& context) {
  auto c = static_cast<unsigned char>(bytes[0]);
  if (c == '\r') {
    if (bytes.size() == 1 && !silent) return {};  // an LF may follow
    return {bytes.size() > 1 && bytes[1] == '\n' ? 2u : 1u, ordinary_key(' ')};
  }
  if (c == '\n' || c == '\t') return {1, ordinary_key(' ')};
  if (c < 0x20 || c == 0x7f) return {1, {}};
  if (c < 0x80) return {1, ordinary_key(c)};
  return utf8_character(bytes, silent, context);
}

Step parse(std::string_view bytes, bool silent, const Context& context) {
  auto c = static_cast<unsigned char>(bytes[0]);
  if (context.pasting && c != kEsc) return parse_pasted(bytes, silent, context);
  if (!context.backspace.empty()) {
    if (bytes.starts_with(context.backspace)) return {context.backspace.size(), ordinary_key(8)};
    if (!silent && context.backspace.starts_with(bytes)) return {};
  }
  if (c == kEsc) return parse_escape(bytes, silent, context);
  if (c == '\b') return {1, ordinary_key(context.ctrl_h ? 8 : 127)};
  if (c == 0x7f) return {1, ordinary_key(context.ctrl_h ? 127 : 8)};
  if (c == 0) return {1, {}};  // Ctrl+Space: no key of the model
  if (c < 0x80) return {1, ordinary_key(c)};
  return utf8_character(bytes, silent, context);
}

}  // namespace

KeyDecoder::KeyDecoder(std::string_view kbs, bool alt_digits_are_function_keys)
    : alt_digits_are_function_keys_(alt_digits_are_function_keys) {
  if (kbs == "\b") {
    backspace_is_ctrl_h_ = true;
  } else if (kbs != std::string_view(&kDel, 1)) {
    backspace_sequence_ = kbs;
  }
}

void KeyDecoder::drain(bool silent, const KeyInput::Deliver& deliver) {
  std::size_t at = 0;
  while (at < pending_.size()) {
    if (skipping_) {
      auto c = static_cast<unsigned char>(pending_[at]);
      if (is_parameter(c) || is_final(c)) {
        ++at;
        skipping_ = !is_final(c);
        continue;
      }
      skipping_ = false;
    }
    const std::string_view rest = std::string_view(pending_).substr(at);
    if (rest.starts_with(kPasteStart) || rest.starts_with(kPasteEnd)) {
      pasting_ = rest.starts_with(kPasteStart);
      at += kPasteStart.size();
      deliver(extended_key(pasting_ ? scan::kPasteStart : scan::kPasteEnd));
      continue;
    }
    Step step = parse(rest, silent,
                      Context{backspace_sequence_, backspace_is_ctrl_h_,
                              alt_digits_are_function_keys_, pasting_});
    if (step.used == 0) break;
    at += step.used;
    skipping_ = step.overlong;
    if (step.status_report) ++status_reports_;
    for (const std::string& key : step.keys.list) deliver(key);
  }
  pending_.erase(0, at);
  if (silent) skipping_ = false;
}

void KeyDecoder::feed(std::string_view bytes, Time now, const KeyInput::Deliver& deliver) {
  if (bytes.empty()) return;
  poll(now, deliver);
  pending_ += bytes;
  last_arrival_ = now;
  drain(false, deliver);
}

void KeyDecoder::poll(Time now, const KeyInput::Deliver& deliver) {
  std::optional<Time> due = deadline();
  if (due && now >= *due) drain(true, deliver);
}

std::optional<KeyDecoder::Time> KeyDecoder::deadline() const {
  if (pending_.empty() && !skipping_) return std::nullopt;
  return last_arrival_ + kEscTimeout;
}

}  // namespace hell
