// A small terminal emulator for the benchmarks: enough of a VT100/xterm to
// follow what curses draws on an 80 x 25 screen (cursor moves, erases,
// inserts and deletes, scrolling regions, UTF-8 text), so that a benchmark
// can see when a cell shows what it waits for. Colours and modes are ignored.
#ifndef HELL_BENCH_VT_SCREEN_H_
#define HELL_BENCH_VT_SCREEN_H_

#include <string>
#include <string_view>
#include <vector>

namespace hell::bench {

class VtScreen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  VtScreen();

  // Takes in what the program wrote to its terminal, in any pieces.
  void feed(std::string_view bytes);

  // The UTF-8 text of `length` cells from row, column (both from 1).
  std::string at(int row, int column, int length) const;
  std::string row(int row) const { return at(row, 1, kColumns); }
  bool contains(std::string_view text) const;

 private:
  enum class State { kText, kEscape, kCsi, kString, kStringEscape, kCharset };

  void control(unsigned char c);
  void escape(unsigned char c);
  void csi(unsigned char final);
  void put(const std::string& glyph);
  void line_feed();
  void scroll_up(int top, int bottom, int n);
  void scroll_down(int top, int bottom, int n);
  void clear_cells(int row, int from, int to);
  int param(std::size_t i, int fallback) const;
  void move_to(int row, int column);

  std::vector<std::vector<std::string>> cells_;  // [row][column], 0-based
  int row_ = 0, column_ = 0;
  bool pending_wrap_ = false;
  int top_ = 0, bottom_ = kRows - 1;  // scrolling region
  int saved_row_ = 0, saved_column_ = 0;
  std::string last_glyph_ = " ";

  State state_ = State::kText;
  std::string params_;
  std::string utf8_;
  int utf8_left_ = 0;
};

}  // namespace hell::bench

#endif  // HELL_BENCH_VT_SCREEN_H_
