// The program's one state and the context every operation is given.
#ifndef HELL_CORE_PROGRAM_H_
#define HELL_CORE_PROGRAM_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "core/edition_look.h"
#include "core/edition_settings.h"
#include "core/edition_transmitter.h"
#include "core/glyph_table.h"
#include "core/keyboard.h"
#include "core/screen.h"
#include "core/settings.h"
#include "core/text_queue.h"
#include "core/tx_watchdog.h"

namespace hell {

class Edition;

// What the on-air line (core/on_air_line.h) shows now.
struct OnAirShown {
  int column = 0;  // 0: not shown
  bool on_air = false;
  std::size_t queued = 0;
  bool tuning = false;
  std::string text;
  int pumps = 0;  // since the details were last looked at
};

// The non-print fraction every start begins with.
inline constexpr float kNonPrintAtStart = 0.3f;

struct ProgramState {
  Settings settings;
  // Single precision on purpose: the ten values the non-print keys step
  // through are those of float arithmetic.
  float non_print = kNonPrintAtStart;
  float speed = 0;  // pixels per second, set by the menu
  float shift = 0;  // shift setting of the chosen option
  int exit_flag = 0;
  TextQueue queue;
  std::string last_key;
  // A burst of refused keys or macros is going on; its bell has rung.
  bool refusing = false;
  OnAirShown on_air;
  GlyphTable glyphs;
  TxWatchdog watchdog;  // --tx-watchdog
  float level_db = 0;   // --level, shown on the on-air line when below 0 dB
  bool tuning = false;  // the tune carrier sounds (core/tune_carrier.h)
  // Said once, on the next title screen: how to allow real-time priority.
  std::string realtime_notice;
  long keys_noticed = 0;  // Keyboard::keys_taken() when the watchdog last saw it
};

// Seconds on the steady clock.
inline double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Everything an operation may touch: the state, the screen, the keyboard and
// the edition's look, settings and transmitter (core/edition.h). Passed by
// reference; there is no other program-wide state.
struct Program {
  // A whole edition (program.cc, where Edition is complete).
  Program(Edition& e, Screen& s, Keyboard& k);
  // An edition in parts, such as a test's fakes.
  Program(EditionLook& l, EditionSettings& es, EditionTransmitter& t, Screen& s, Keyboard& k)
      : look(l), edition_settings(es), transmitter(t), screen(s), keyboard(k) {}
  EditionLook& look;
  EditionSettings& edition_settings;
  EditionTransmitter& transmitter;
  Screen& screen;
  Keyboard& keyboard;
  ProgramState state;
  // Runs once start-up (the settings file above all) has succeeded, before
  // the first title screen: an output that must not be created by a run
  // that fails to start (hellspk's fallback WAV file). May throw FatalError.
  std::function<void()> after_start_up;
  // Name of the settings file as given, for messages.
  std::string settings_path;
  // --call in capitals (core/call_sign.h), put into the settings' texts as
  // they are read; empty when none was given.
  std::string call_sign;
  // The clock of the transmit watchdog, in seconds; a virtual one in tests.
  std::function<double()> now = steady_seconds;
};

}  // namespace hell

#endif  // HELL_CORE_PROGRAM_H_
