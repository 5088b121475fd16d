/*
 * Keeps the cell contents, the on-air marks and the cursor of the text screen, with a counter that
 * tells a renderer when to look again. Text at the cursor goes through put(), which stores one
 * code, moves the cursor and reports whether the cell changed; its callers raise the counter once
 * per call, not once per cell. Once the last cell is filled, cursor writes are dropped until
 * locate() or clear() places the cursor anew.
 */
#include "core/screen.h"

#include <algorithm>

namespace hell {

Screen::Screen() { clear(); }

void Screen::clear() {
  for (auto& r : cells_) r.fill(' ');
  for (auto& r : marks_) r.fill(false);
  row_ = 1;
  column_ = 1;
  beyond_bottom_ = false;
  // Raised without comparing, even when the screen was blank already.
  ++generation_;
}

void Screen::locate(int row, int column) {
  row_ = std::clamp(row, 1, kRows);
  column_ = std::clamp(column, 1, kColumns);
  beyond_bottom_ = false;
}

bool Screen::put(uint8_t code) {
  if (beyond_bottom_) return false;
  uint8_t& cell = cells_[row_ - 1][column_ - 1];
  const bool changed = cell != code;
  cell = code;
  if (++column_ > kColumns) {
    column_ = 1;
    // The cursor stays on the last cell instead of leaving the screen. "xyz" from row 25, column
    // 79 stores x and y, and z is dropped by the check at the top.
    if (row_ == kRows) {
      beyond_bottom_ = true;
      column_ = kColumns;
    } else {
      ++row_;
    }
  }
  return changed;
}

void Screen::write(std::string_view cp437) {
  bool changed = false;
  for (char c : cp437) changed |= put(static_cast<uint8_t>(c));
  if (changed) ++generation_;
}

void Screen::put_text(int row, int column, std::string_view cp437) {
  // A row off the screen or a column below 1 drops the whole text; only the right end is clipped.
  if (row < 1 || row > kRows || column < 1) return;
  bool changed = false;
  for (char c : cp437) {
    if (column > kColumns) break;
    uint8_t& cell = cells_[row - 1][column - 1];
    changed |= cell != static_cast<uint8_t>(c);
    cell = static_cast<uint8_t>(c);
    ++column;
  }
  if (changed) ++generation_;
}

void Screen::write_line(std::string_view cp437) {
  write(cp437);
  // After the last cell is filled there is no next row to go to, and the cursor stays where put()
  // left it.
  if (beyond_bottom_) return;
  column_ = 1;
  if (row_ < kRows) ++row_;
}

void Screen::next_zone() {
  static constexpr int kZoneWidth = 14;
  static constexpr int kLastZone = 71;
  if (beyond_bottom_) return;
  bool changed = false;
  if (column_ >= kLastZone) {
    while (column_ != 1 && !beyond_bottom_) changed |= put(' ');
  } else {
    // Integer division finds the zone: column 13 gives (12 / 14 + 1) * 14 + 1 = 15, and column 15,
    // itself a zone start, gives 29.
    int target = ((column_ - 1) / kZoneWidth + 1) * kZoneWidth + 1;
    while (column_ < target) changed |= put(' ');
  }
  if (changed) ++generation_;
}

// No range check: row must be 1 to 25 and column 1 to 80.
uint8_t Screen::cell(int row, int column) const { return cells_[row - 1][column - 1]; }

void Screen::mark_on_air(int row, int column, int length, bool on) {
  if (row < 1 || row > kRows) return;
  // A start left of column 1 loses the cells before it; the end stays at column + length, so the
  // mark doesn't shift to the right.
  for (int c = std::max(column, 1); c < column + length && c <= kColumns; ++c) {
    bool& mark = marks_[row - 1][c - 1];
    if (mark == on) continue;
    mark = on;
    ++generation_;
  }
}

std::string Screen::text(int row, int column, int length) const {
  std::string out;
  for (int c = column; c < column + length && c <= kColumns; ++c) {
    out.push_back(static_cast<char>(cell(row, c)));
  }
  return out;
}

}  // namespace hell
