// Turns the bytes a terminal sends for typed keys into keys (core/key.h).
//
// Pure: no I/O and no clock of its own; the caller says when bytes arrived
// and when it is now. Understands the sequences of xterm, the Linux console,
// rxvt and tmux/screen; modifier parameters (Ctrl+F1 as ESC [ 1 ; 5 P) give
// the unmodified key. A typed UTF-8 character becomes its plain ASCII form
// (platform/terminal/ascii_form.h: é is e, ß is s and s), never an unrelated
// code: one without such a form is the unsendable key (core/key.h), which the
// program refuses with the bell. Unknown or malformed sequences are dropped
// whole, never passed on as stray characters. Not thread-safe.
//
// Alt+1..Alt+0 stand for F1..F10, for desktops that take the F keys; xterm's
// 8-bit meta form of Alt+digit (U+00B0..U+00B9, "±" for Alt+1) counts as
// Alt+digit too. Inside tmux or screen, which pass F keys through and join a
// quick Esc with the next key, that alias is off: Esc and a digit stay two keys.
//
// Text pasted between the bracketed-paste marks (ESC [ 200 ~ .. ESC [ 201 ~)
// keeps its characters; each line end in it (CR LF, CR or LF) and each Tab
// becomes one blank, so that pasted lines do not run together, and other
// control codes in it are dropped: a paste never acts as a command key. The
// marks themselves are delivered as the keys of scan::kPasteStart and
// scan::kPasteEnd.
//
// The terminal's answers to a status request (ESC [ 5 n), ESC [ 0 n and
// ESC [ 3 n, are no keys: they are counted (status_reports()) and dropped,
// wherever they come (between keys, split over reads, inside a paste). An
// Esc typed just before one stays an Esc.
//
// A lone Esc cannot be told from the start of a sequence until the terminal
// has been silent for kEscTimeout: the bytes so far then stand as they are
// (Esc alone is 27; Esc and a letter within the timeout is Alt+letter).
#ifndef HELL_PLATFORM_TERMINAL_KEY_DECODER_H_
#define HELL_PLATFORM_TERMINAL_KEY_DECODER_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/key_input.h"

namespace hell {

class KeyDecoder {
 public:
  using Time = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::milliseconds kEscTimeout{25};
  // An escape sequence longer than this many bytes is dropped to its end.
  static constexpr std::size_t kMaxSequence = 32;

  // `kbs` is the terminal's terminfo Backspace string (key_backspace, "" when
  // it has none). Backspace gives 8 and the other erase code 127: with kbs
  // "\b" bytes 8 and 127 stand as they are; otherwise 127 gives 8 and 8 gives
  // 127, and a kbs of any other bytes gives 8 as well.
  //
  // `alt_digits_are_function_keys`: false inside tmux and screen (above).
  explicit KeyDecoder(std::string_view kbs, bool alt_digits_are_function_keys = true);

  // Takes `bytes` read at `now` and delivers every key they complete.
  void feed(std::string_view bytes, Time now, const KeyInput::Deliver& deliver);
  // Once `now` has reached deadline(), delivers what waited on the silence.
  void poll(Time now, const KeyInput::Deliver& deliver);
  // When poll() has something to do; nullopt while nothing waits.
  std::optional<Time> deadline() const;
  // The terminal's answers to a status request decoded so far.
  uint64_t status_reports() const { return status_reports_; }

 private:
  // Delivers the keys at the front of pending_; `silent`: no more bytes
  // will come for them, so whatever is there stands as it is.
  void drain(bool silent, const KeyInput::Deliver& deliver);

  std::string backspace_sequence_;  // kbs other than "\b" and DEL
  bool backspace_is_ctrl_h_ = false;
  std::string pending_;    // bytes that may begin a longer key
  bool skipping_ = false;  // inside an overlong sequence
  bool alt_digits_are_function_keys_ = true;
  bool pasting_ = false;  // between the bracketed-paste marks
  Time last_arrival_{};
  uint64_t status_reports_ = 0;
};

}  // namespace hell

#endif  // HELL_PLATFORM_TERMINAL_KEY_DECODER_H_
