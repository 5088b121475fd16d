// The on-air line: row 24, below the queue box on the operating screen and
// right of the revision text on the title screen. It follows the real
// transmitter, not the text queue: "ON AIR" from the moment the PTT is keyed
// until it drops (hellspk: until the last note has sounded, seconds after
// the TRANSMIT indicator went out), then the characters queued, the
// transmit watchdog's last minute, the --level below 0 dB, and the output in
// use, after the times it ran dry if it did (EditionTransmitter::on_air,
// EditionTransmitter::air_details), cut after its last whole word that fits. "ON AIR"
// is marked (Screen::mark_on_air) while it shows.
//
// The line is refreshed at every key pump (Keyboard::set_pump_hook), so it
// changes within a pump of the transmitter; while it shows ON AIR an idle
// program wakes to look (OnAirWake). Program's thread only.
#ifndef HELL_CORE_ON_AIR_LINE_H_
#define HELL_CORE_ON_AIR_LINE_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/wake_source.h"

namespace hell {

struct Program;
struct ProgramState;

inline constexpr int kOnAirRow = 24;
inline constexpr int kOnAirOperatingColumn = 1;
inline constexpr int kOnAirTitleColumn = 40;
// Pumps between two looks at the details (a countdown may change them).
inline constexpr int kOnAirDetailPumps = 32;

// What the line shows now, from `column` to column 80, the PTT keyed or not
// as `on_air` says (EditionTransmitter::on_air()).
std::string on_air_text(Program& p, int column, bool on_air);
// Dead air, as the on-air line and the report at the end say it: "ran dry
// 1 time", "ran dry 3 times".
std::string ran_dry_text(uint64_t times);
// Shows the line from `column` (0: no line, while a screen is being drawn).
void show_on_air_line(Program& p, int column);
// Rewrites the line when what it shows has changed; cheap when nothing has.
void refresh_on_air_line(Program& p);

// Wakes an idle program every kLook while the line shows ON AIR, so that the
// line follows the transmitter's drop (the end of the sound) with no key.
class OnAirWake : public WakeSource {
 public:
  static constexpr std::chrono::milliseconds kLook{20};
  explicit OnAirWake(const ProgramState& state) : state_(state) {}
  std::optional<Clock::time_point> next_change() const override;

 private:
  const ProgramState& state_;
};

}  // namespace hell

#endif  // HELL_CORE_ON_AIR_LINE_H_
