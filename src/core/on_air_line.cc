#include "core/on_air_line.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "core/edition_transmitter.h"
#include "core/program.h"

namespace hell {
namespace {

constexpr int kOnAirSign = 6;  // the cells of "ON AIR" at the line's start

// `text` in at most `width` columns: cut after its last whole word that fits
// (and the blanks, commas or semicolons at the cut dropped), never inside a
// word, nor inside brackets, which go whole or not at all.
std::string whole_words(const std::string& text, std::size_t width) {
  if (text.size() <= width) return text;
  std::size_t end = text.rfind(' ', width);
  if (end == std::string::npos) return {};
  if (const std::size_t open = text.rfind('(', end); open != std::string::npos) {
    const std::size_t close = text.find(')', open);
    if (close == std::string::npos || close >= end) end = open;
  }
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == ',' || text[end - 1] == ';')) --end;
  return text.substr(0, end);
}

// ON AIR while keyed, and TUNE while the tune carrier sounds.
void mark_signs(Program& p, int column, bool on_air) {
  p.screen.mark_on_air(kOnAirRow, column, kOnAirSign, on_air);
  p.screen.mark_on_air(kOnAirRow, column + kOnAirSign + 2, 4, on_air && p.state.tuning);
}

std::string level_text(float db) {
  char number[16];
  const std::to_chars_result end = std::to_chars(number, number + sizeof number, db);
  return std::string(number, end.ptr) + " dB  ";
}

}  // namespace

std::string on_air_text(Program& p, int column, bool on_air) {
  const std::size_t width = static_cast<std::size_t>(Screen::kColumns - column + 1);
  std::string count = std::to_string(p.state.queue.size());
  if (count.size() < 5) count.insert(0, 5 - count.size(), ' ');
  // The transmit watchdog's last minute.
  std::string watchdog;
  if (const std::optional<int> left = p.state.watchdog.seconds_left(p.now())) {
    watchdog = "Tx off in " + std::to_string(*left) + " s  ";
  }
  std::string text = std::string(on_air ? "ON AIR" : "      ") +
                     (p.state.tuning ? "  TUNE: any key ends it" : "") + "  " + count +
                     " queued  " + watchdog +
                     (p.state.level_db < 0 ? level_text(p.state.level_db) : "");
  // The output's label gives way on a narrow line (the title screen's).
  if (text.size() < width) text += whole_words(p.transmitter.air_details(), width - text.size());
  text.resize(width, ' ');
  return text;
}

std::string ran_dry_text(uint64_t times) {
  return "ran dry " + std::to_string(times) + (times == 1 ? " time" : " times");
}

void show_on_air_line(Program& p, int column) {
  OnAirShown& shown = p.state.on_air;
  shown.column = column;
  if (column == 0) return;
  shown.on_air = p.transmitter.on_air();
  shown.queued = p.state.queue.size();
  shown.tuning = p.state.tuning;
  shown.text = on_air_text(p, column, shown.on_air);
  shown.pumps = 0;
  p.screen.put_text(kOnAirRow, column, shown.text);
  mark_signs(p, column, shown.on_air);
}

void refresh_on_air_line(Program& p) {
  OnAirShown& shown = p.state.on_air;
  if (shown.column == 0) return;
  // Asked once a pump: hellspk's answer takes the PTT thread's lock.
  const bool on_air = p.transmitter.on_air();
  const bool look_at_details = ++shown.pumps >= kOnAirDetailPumps;
  if (!look_at_details && on_air == shown.on_air && p.state.queue.size() == shown.queued &&
      p.state.tuning == shown.tuning) {
    return;
  }
  shown.tuning = p.state.tuning;
  shown.pumps = 0;
  shown.on_air = on_air;
  shown.queued = p.state.queue.size();
  std::string text = on_air_text(p, shown.column, on_air);
  if (text == shown.text) return;
  shown.text = std::move(text);
  p.screen.put_text(kOnAirRow, shown.column, shown.text);
  mark_signs(p, shown.column, on_air);
}

std::optional<WakeSource::Clock::time_point> OnAirWake::next_change() const {
  // Off air this source sets no time limit; on air a sleep ends after kLook at the latest.
  if (!state_.on_air.on_air) return std::nullopt;
  return Clock::now() + kLook;
}

}  // namespace hell
