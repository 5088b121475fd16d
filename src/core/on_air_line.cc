/*
 * Builds the on-air status line and keeps it current on the screen. show_on_air_line draws it and
 * records in the program state what was shown; refresh_on_air_line compares against that record
 * and writes only when the text differs. OnAirWake limits how long an idle sleep can leave the
 * line unrefreshed.
 */
#include "core/on_air_line.h"

#include <algorithm>
#include <optional>

#include "core/edition.h"
#include "core/program.h"

namespace hell {

std::string on_air_text(Program& p, int column, bool on_air) {
  // Columns count from 1, so column 1 gives the full screen width.
  const std::size_t width = static_cast<std::size_t>(Screen::kColumns - column + 1);
  std::string count = std::to_string(p.state.queue.size());
  if (count.size() < 5) count.insert(0, 5 - count.size(), ' ');
  // The transmit watchdog's last minute.
  std::string watchdog;
  if (const std::optional<int> left = p.state.watchdog.seconds_left(p.now())) {
    watchdog = "Tx off in " + std::to_string(*left) + " s  ";
  }
  std::string text = std::string(on_air ? "ON AIR" : "      ") + "  " + count + " queued  " +
                     watchdog + p.edition.air_details();
  // Padding wipes a longer earlier text, and cutting keeps the line from running past the right
  // edge.
  text.resize(width, ' ');
  return text;
}

std::string ran_dry_text(uint64_t times) {
  return "ran dry " + std::to_string(times) + (times == 1 ? " time" : " times");
}

void show_on_air_line(Program& p, int column) {
  OnAirShown& shown = p.state.on_air;
  shown.column = column;
  // Column 0 means no line is shown; it is stored first so that refreshes stop as well.
  if (column == 0) return;
  shown.on_air = p.edition.on_air();
  shown.queued = p.state.queue.size();
  shown.text = on_air_text(p, column, shown.on_air);
  shown.pumps = 0;
  p.screen.put_text(kOnAirRow, column, shown.text);
}

void refresh_on_air_line(Program& p) {
  OnAirShown& shown = p.state.on_air;
  if (shown.column == 0) return;
  // Asked once a pump: hellspk's answer takes the PTT thread's lock.
  const bool on_air = p.edition.on_air();
  // The watchdog seconds and the edition's details can change while the on-air state and queue
  // size do not, so the text is rebuilt after every kOnAirDetailPumps pumps regardless.
  const bool look_at_details = ++shown.pumps >= kOnAirDetailPumps;
  if (!look_at_details && on_air == shown.on_air && p.state.queue.size() == shown.queued) return;
  shown.pumps = 0;
  shown.on_air = on_air;
  shown.queued = p.state.queue.size();
  std::string text = on_air_text(p, shown.column, on_air);
  if (text == shown.text) return;
  shown.text = std::move(text);
  p.screen.put_text(kOnAirRow, shown.column, shown.text);
}

std::optional<WakeSource::Clock::time_point> OnAirWake::next_change() const {
  // Off air this source sets no time limit; on air a sleep ends after kLook at the latest.
  if (!state_.on_air.on_air) return std::nullopt;
  return Clock::now() + kLook;
}

}  // namespace hell
