// The 80 x 25 text screen of code page 437 cells and its cursor.
//
// This is the model that the program writes into; a renderer (the real
// terminal, or nothing in tests) shows it. Rows and columns count from 1.
// A write changes only the cells it writes. Not thread-safe: one thread owns it.
#ifndef HELL_CORE_SCREEN_H_
#define HELL_CORE_SCREEN_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace hell {

class Screen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  Screen();

  // Fills every cell with a blank and puts the cursor at row 1, column 1.
  void clear();
  // Places the cursor; values outside the screen are clamped to it.
  void locate(int row, int column);
  // Writes `cp437` from the cursor and leaves the cursor behind it. A write
  // that passes column 80 continues at column 1 of the next row; text that
  // would pass row 25 is dropped (the screen never scrolls).
  void write(std::string_view cp437);
  // Writes `cp437` at row, column, clipped at column 80, leaving the cursor
  // where it is: for a status line written between the program's own writes.
  void put_text(int row, int column, std::string_view cp437);
  // write(), then the cursor moves to column 1 of the next row.
  void write_line(std::string_view cp437);
  // Writes blanks up to the next print zone start (columns 1, 15, 29, 43,
  // 57, 71) to the right of the cursor; past column 71 it goes to the next row.
  void next_zone();

  int row() const { return row_; }
  int column() const { return column_; }
  uint8_t cell(int row, int column) const;
  // Marks `length` cells from row, column (clipped at column 80) as the
  // signs that the station transmits (ON AIR, TRANSMIT), which a renderer
  // shows in reverse video, or takes the mark off. The mark belongs to the
  // cell, not to what is written into it; clear() takes every mark off.
  void mark_on_air(int row, int column, int length, bool on);
  bool on_air_mark(int row, int column) const { return marks_[row - 1][column - 1]; }
  // The cells of `row` from `column`, `length` of them, as bytes.
  std::string text(int row, int column = 1, int length = kColumns) const;
  // Grows on every change of a cell's content, and only then, so that a
  // renderer can tell whether any cell needs sending: rewriting cells with
  // what they hold leaves it as it is. (The cursor is row() and column().)
  uint64_t generation() const { return generation_; }

  // The terminal's bell: rings once per call, at the renderer's next flush
  // (the generation grows, so that the renderer looks).
  void ring_bell() {
    ++bells_;
    ++generation_;
  }
  uint64_t bells() const { return bells_; }

 private:
  // Puts one code at the cursor; true when it changed the cell.
  bool put(uint8_t code);

  std::array<std::array<uint8_t, kColumns>, kRows> cells_{};
  std::array<std::array<bool, kColumns>, kRows> marks_{};
  int row_ = 1;
  int column_ = 1;
  bool beyond_bottom_ = false;
  uint64_t generation_ = 0;
  uint64_t bells_ = 0;
};

}  // namespace hell

#endif  // HELL_CORE_SCREEN_H_
