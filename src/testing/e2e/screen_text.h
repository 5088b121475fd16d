// The 80 x 25 cells of a terminal as tmux shows them (capture-pane), one
// Unicode character per cell: the code page 437 box characters arrive as
// ┌ ┐ └ ┘ ─ │ and the block 219 as █.
#ifndef HELL_TESTING_E2E_SCREEN_TEXT_H_
#define HELL_TESTING_E2E_SCREEN_TEXT_H_

#include <string>
#include <string_view>
#include <vector>

namespace hell::e2e {

class ScreenText {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  ScreenText();  // all blank
  // From capture-pane output: UTF-8 lines, trailing blanks possibly cut.
  explicit ScreenText(std::string_view capture);

  // The UTF-8 text of `length` cells from row, column (both from 1); cells
  // beyond the screen read as nothing.
  std::string at(int row, int column, int length) const;
  // The whole row, 80 cells.
  std::string row(int row) const { return at(row, 1, kColumns); }
  // True when `text` stands at row, column.
  bool has(int row, int column, std::string_view text) const;
  // True when `text` stands anywhere on the screen (within one row).
  bool contains(std::string_view text) const;
  // The screen with row numbers, for failure messages.
  std::string dump() const;

 private:
  std::vector<std::u32string> rows_;
};

// UTF-8 to code points and back; malformed bytes become U+FFFD.
std::u32string decode_utf8(std::string_view text);
std::string encode_utf8(std::u32string_view text);

}  // namespace hell::e2e

#endif  // HELL_TESTING_E2E_SCREEN_TEXT_H_
