// The PTT options both programs take, parsed the same way: --ptt WIRING (and
// --ptt help), --ptt-test, --ptt-lead MS, --ptt-tail MS, --tx-watchdog MINUTES.
#ifndef HELL_CORE_PTT_OPTIONS_H_
#define HELL_CORE_PTT_OPTIONS_H_

#include <optional>
#include <string>

#include "core/command_line.h"
#include "core/ptt_wiring.h"

namespace hell {

inline constexpr float kDefaultTxWatchdogMinutes = 6.0f;
inline constexpr float kLongestPttWaitMs = 10000.0f;  // --ptt-lead and --ptt-tail

struct PttOptions {
  std::optional<PttWiring> wiring;  // --ptt WIRING
  bool help = false;            // --ptt help: list the forms and exit
  bool test = false;            // --ptt-test: key for two seconds, report, exit
  float lead_ms = 0;            // --ptt-lead: from keying to the first byte or note
  float tail_ms = 0;            // --ptt-tail: from the last byte or note to the drop
  float watchdog_minutes = kDefaultTxWatchdogMinutes;  // --tx-watchdog, 0 = off

  // Seconds, rounded half to even to whole milliseconds.
  double lead_seconds() const;
  double tail_seconds() const;
  // Seconds keyed without an operator's key before the watchdog acts; 0 = off.
  double watchdog_seconds() const;
};

// When the scanner stands on one of these options, takes it with its value
// into `o` and returns true; false for any other option. Throws UsageError
// for a wrong value.
bool take_ptt_option(OptionScanner& a, PttOptions& o);

// The lines of --help for these options.
std::string ptt_options_usage();

}  // namespace hell

#endif  // HELL_CORE_PTT_OPTIONS_H_
