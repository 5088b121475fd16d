/*
 * Reads the PTT options from the command line into a PttOptions and turns its milliseconds and
 * minutes into seconds. take_ptt_option returns false for an option it does not know, leaving the
 * scanner's option to the caller, and a wrong value throws before its field is set. Values are
 * stored as typed; rounding waits until the seconds are asked for.
 */
#include "core/ptt_options.h"

#include <cmath>
#include <cstdlib>

namespace hell {
namespace {

float number(OptionScanner& a, float highest, const char* unit) {
  const std::string text = a.value();
  char* end = nullptr;
  const float value = std::strtof(text.c_str(), &end);
  // The whole text has to be a number: "5ms" stops at the m, and an empty text leaves end at its
  // start. The negated comparison also catches NaN, which compares false with everything; infinity
  // fails as too high.
  if (end == text.c_str() || *end != '\0' || !(value >= 0.0f) || value > highest) {
    throw UsageError(a.name() + " takes " + unit + " from 0 to " +
                     std::to_string(static_cast<int>(highest)) + ", not \"" + text + "\"");
  }
  return value;
}

// In the default rounding mode a tie goes to the even number: 120.5 ms gives 0.120 s, 121.5 ms
// gives 0.122 s.
double whole_ms(float ms) { return static_cast<double>(std::nearbyint(ms)) / 1000.0; }

}  // namespace

double PttOptions::lead_seconds() const { return whole_ms(lead_ms); }
double PttOptions::tail_seconds() const { return whole_ms(tail_ms); }
double PttOptions::watchdog_seconds() const {
  return static_cast<double>(std::nearbyint(watchdog_minutes * 60.0f));
}

bool take_ptt_option(OptionScanner& a, PttOptions& o) {
  if (a.is("--ptt")) {
    const std::string wiring = a.value();
    if (wiring == "help") {
      // The wiring stays unset, so help alone selects no line.
      o.help = true;
    } else {
      o.wiring = parse_ptt_wiring(wiring);
    }
  } else if (a.is("--ptt-test")) {
    a.no_value();
    o.test = true;
  } else if (a.is("--ptt-lead")) {
    o.lead_ms = number(a, kLongestPttWaitMs, "milliseconds");
  } else if (a.is("--ptt-tail")) {
    o.tail_ms = number(a, kLongestPttWaitMs, "milliseconds");
  } else if (a.is("--tx-watchdog")) {
    o.watchdog_minutes = number(a, 1440.0f, "minutes");
  } else {
    return false;
  }
  return true;
}

std::string ptt_options_usage() {
  // Plain text: the default of 6 is not built from kDefaultTxWatchdogMinutes and has to be changed
  // along with it.
  return R"(PTT (how the transmitter is keyed):
  --ptt WIRING         the line that keys the transmitter: a serial port's RTS
                     or DTR (either sense), a CM108 interface's GPIO, a GPIO
                     line, the radio's CAT through hamlib, rigctld or flrig;
                     --ptt help lists the forms
  --ptt-test         key the PTT for two seconds, read it back where the line
                     allows, say what happened and exit
  --ptt-lead MS      wait MS milliseconds after keying before sending (a
                     relay or T/R switch settles); default 0
  --ptt-tail MS      hold the PTT MS milliseconds after the last sound;
                     default 0
  --tx-watchdog MIN  after MIN minutes keyed with no key pressed, drop the PTT
                     and go to the menu, the text kept; default 6, 0 = off
)";
}

}  // namespace hell
