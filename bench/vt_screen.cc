/*
 * Keeps an in-memory picture of a terminal screen by interpreting the bytes a program writes to
 * it. Bytes enter through feed, whose state machine passes plain text to put, single control bytes
 * to control, and escape sequences to escape and then csi. These change a shared grid of cells,
 * the cursor and the scrolling region. The parser state lives in the object, so a sequence or a
 * UTF-8 character may be split between two calls of feed. Positions are 0-based inside and 1-based
 * in at, contains and the cursor sequences.
 */
#include "bench/vt_screen.h"

#include <algorithm>
#include <cstdlib>

namespace hell::bench {
namespace {

const std::string kBlank = " ";

}  // namespace

// The grid keeps this size for good: code that takes out a row or a cell puts a blank one back, so
// the clamped cursor is a valid index.
VtScreen::VtScreen() : cells_(kRows, std::vector<std::string>(kColumns, " ")) {}

// Positions off the screen are skipped, so the result can hold fewer cells than asked for. It can
// also be longer in bytes than length, since a cell may hold a multi-byte character.
std::string VtScreen::at(int row, int column, int length) const {
  std::string out;
  for (int c = column; c < column + length && c <= kColumns; ++c) {
    if (row >= 1 && row <= kRows && c >= 1) out += cells_[row - 1][c - 1];
  }
  return out;
}

// Each row is searched on its own, so text that wraps onto the next row is not found.
bool VtScreen::contains(std::string_view text) const {
  for (int r = 1; r <= kRows; ++r) {
    if (row(r).find(text) != std::string::npos) return true;
  }
  return false;
}

void VtScreen::feed(std::string_view bytes) {
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    switch (state_) {
      case State::kEscape:
        escape(c);
        continue;
      case State::kCsi:
        // Bytes 0x40 to 0x7e end the sequence; what came before is kept as parameters. For ESC [ 5
        // ; 1 2 H, params_ is "5;12" when csi gets 'H'.
        if (c >= 0x40 && c <= 0x7e) {
          state_ = State::kText;
          csi(c);
        } else {
          params_.push_back(static_cast<char>(c));
        }
        continue;
      case State::kString:  // OSC, DCS: up to BEL or ESC backslash
        if (c == 0x07) state_ = State::kText;
        if (c == 0x1b) state_ = State::kStringEscape;
        continue;
      case State::kStringEscape:
        // An ESC not followed by a backslash does not end the string, and the parser goes on
        // swallowing it.
        state_ = c == '\\' ? State::kText : State::kString;
        continue;
      case State::kCharset:
        // The byte that names the character set is swallowed; otherwise ESC ( B would print a B.
        state_ = State::kText;
        continue;
      case State::kText:
        break;
    }
    if (utf8_left_ > 0 && (c & 0xc0) == 0x80) {
      utf8_.push_back(static_cast<char>(c));
      if (--utf8_left_ == 0) put(utf8_);
      continue;
    }
    // A byte that does not continue the character drops the unfinished one, so half a character
    // never reaches a cell.
    utf8_left_ = 0;
    if (c < 0x20 || c == 0x7f) {
      control(c);
    } else if (c < 0x80) {
      put(std::string(1, static_cast<char>(c)));
    } else if ((c & 0xe0) == 0xc0 || (c & 0xf0) == 0xe0 || (c & 0xf8) == 0xf0) {
      utf8_ = std::string(1, static_cast<char>(c));
      // The lead byte tells how many bytes follow: 0xe2, which starts a box-drawing character,
      // gives 2, and put runs when the second arrives.
      utf8_left_ = (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : 3;
    }
  }
}

void VtScreen::control(unsigned char c) {
  switch (c) {
    case '\r':
      column_ = 0;
      pending_wrap_ = false;
      break;
    case '\n':
    case 0x0b:
    case 0x0c:
      line_feed();
      break;
    case '\b':
      if (column_ > 0) --column_;
      pending_wrap_ = false;
      break;
    case '\t':
      column_ = std::min(kColumns - 1, (column_ / 8 + 1) * 8);
      break;
    case 0x1b:
      state_ = State::kEscape;
      break;
    default:  // BEL, SO, SI and the rest change no cell
      break;
  }
}

void VtScreen::escape(unsigned char c) {
  state_ = State::kText;
  switch (c) {
    case '[':
      params_.clear();
      state_ = State::kCsi;
      break;
    case ']':
    case 'P':
    case '_':
    case '^':
      state_ = State::kString;
      break;
    case '(':
    case ')':
    case '*':
    case '+':
    case '#':
      state_ = State::kCharset;
      break;
    case '7':
      saved_row_ = row_;
      saved_column_ = column_;
      break;
    case '8':
      move_to(saved_row_, saved_column_);
      break;
    case 'D':
      line_feed();
      break;
    case 'E':
      column_ = 0;
      line_feed();
      break;
    case 'M':
      // Reverse line feed: at the top of the region the text moves down and the cursor stays.
      if (row_ == top_) {
        scroll_down(top_, bottom_, 1);
      } else if (row_ > 0) {
        --row_;
      }
      pending_wrap_ = false;
      break;
    // A full reset also drops the scrolling region, the saved cursor and the last glyph.
    case 'c':
      *this = VtScreen();
      break;
    default:  // keypad modes and the like
      break;
  }
}

// Field i counts from 0. With params_ "5;12", param(1, 1) skips past the semicolon and gives 12. A
// missing, empty or zero field gives the fallback.
int VtScreen::param(std::size_t i, int fallback) const {
  std::string p = params_;
  if (!p.empty() && (p[0] == '?' || p[0] == '>' || p[0] == '=')) p.erase(0, 1);
  std::size_t start = 0;
  for (std::size_t k = 0; k < i; ++k) {
    start = p.find(';', start);
    if (start == std::string::npos) return fallback;
    ++start;
  }
  const std::string field = p.substr(start, p.find(';', start) - start);
  if (field.empty()) return fallback;
  const int v = std::atoi(field.c_str());
  return v == 0 ? fallback : v;
}

void VtScreen::move_to(int row, int column) {
  row_ = std::clamp(row, 0, kRows - 1);
  column_ = std::clamp(column, 0, kColumns - 1);
  pending_wrap_ = false;
}

void VtScreen::clear_cells(int row, int from, int to) {
  for (int c = std::max(0, from); c <= std::min(kColumns - 1, to); ++c) cells_[row][c] = kBlank;
}

void VtScreen::scroll_up(int top, int bottom, int n) {
  for (int k = 0; k < n; ++k) {
    // The erase moves the rows below up by one, so inserting at bottom puts the blank row just
    // above those outside the region, which end where they began.
    cells_.erase(cells_.begin() + top);
    cells_.insert(cells_.begin() + bottom, std::vector<std::string>(kColumns, " "));
  }
}

void VtScreen::scroll_down(int top, int bottom, int n) {
  for (int k = 0; k < n; ++k) {
    cells_.erase(cells_.begin() + bottom);
    cells_.insert(cells_.begin() + top, std::vector<std::string>(kColumns, " "));
  }
}

void VtScreen::line_feed() {
  pending_wrap_ = false;
  // A cursor below the region stops at the last screen row without scrolling.
  if (row_ == bottom_) {
    scroll_up(top_, bottom_, 1);
  } else if (row_ < kRows - 1) {
    ++row_;
  }
}

void VtScreen::put(const std::string& glyph) {
  // A glyph in column 80 leaves the cursor there, and the wrap waits for the next glyph. Without
  // this delay, filling the bottom right cell would scroll the screen at once.
  if (pending_wrap_) {
    column_ = 0;
    line_feed();
  }
  cells_[row_][column_] = glyph;
  last_glyph_ = glyph;
  if (column_ == kColumns - 1) {
    pending_wrap_ = true;
  } else {
    ++column_;
  }
}

void VtScreen::csi(unsigned char final) {
  const bool private_mode = !params_.empty() && params_[0] == '?';
  const int n = param(0, 1);
  std::vector<std::string>& line = cells_[row_];
  switch (final) {
    case '@':  // insert blanks
      for (int k = 0; k < n; ++k) {
        line.insert(line.begin() + column_, " ");
        // Dropping the last cell keeps the row at 80; what is pushed past the edge is lost.
        line.pop_back();
      }
      break;
    case 'P':  // delete characters
      for (int k = 0; k < n; ++k) {
        line.erase(line.begin() + column_);
        line.push_back(" ");
      }
      break;
    case 'X':
      clear_cells(row_, column_, column_ + n - 1);
      break;
    case 'A':
      move_to(std::max(row_ - n, 0), column_);
      break;
    case 'B':
    case 'e':
      move_to(row_ + n, column_);
      break;
    case 'C':
    case 'a':
      move_to(row_, column_ + n);
      break;
    case 'D':
      move_to(row_, column_ - n);
      break;
    case 'E':
      move_to(row_ + n, 0);
      break;
    case 'F':
      move_to(row_ - n, 0);
      break;
    case 'G':
    case '`':
      move_to(row_, n - 1);
      break;
    case 'd':
      move_to(n - 1, column_);
      break;
    case 'H':
    case 'f':
      move_to(param(0, 1) - 1, param(1, 1) - 1);
      break;
    case 'J': {
      const int mode = params_.empty() ? 0 : std::atoi(params_.c_str());
      if (mode == 0) {
        clear_cells(row_, column_, kColumns - 1);
        for (int r = row_ + 1; r < kRows; ++r) clear_cells(r, 0, kColumns - 1);
      } else if (mode == 1) {
        clear_cells(row_, 0, column_);
        for (int r = 0; r < row_; ++r) clear_cells(r, 0, kColumns - 1);
      } else {
        for (int r = 0; r < kRows; ++r) clear_cells(r, 0, kColumns - 1);
      }
      break;
    }
    case 'K': {
      const int mode = params_.empty() ? 0 : std::atoi(params_.c_str());
      if (mode == 0) clear_cells(row_, column_, kColumns - 1);
      if (mode == 1) clear_cells(row_, 0, column_);
      if (mode == 2) clear_cells(row_, 0, kColumns - 1);
      break;
    }
    case 'L':
      // Lines are inserted by scrolling just the part from the cursor row to the bottom of the
      // region, so rows above the cursor stay.
      if (row_ >= top_ && row_ <= bottom_) scroll_down(row_, bottom_, n);
      break;
    case 'M':
      if (row_ >= top_ && row_ <= bottom_) scroll_up(row_, bottom_, n);
      break;
    case 'S':
      scroll_up(top_, bottom_, n);
      break;
    case 'T':
      if (!private_mode) scroll_down(top_, bottom_, n);
      break;
    case 'b':  // repeat the last character
      for (int k = 0; k < n; ++k) put(last_glyph_);
      break;
    case 'r':
      // With a '?' this final byte means something else in xterm (restoring private modes), so the
      // region must not change.
      if (!private_mode) {
        top_ = std::clamp(param(0, 1) - 1, 0, kRows - 1);
        // The lower limit top_ keeps the region at least one row high. "5;20" gives rows 4 to 19,
        // and no parameters give the whole screen.
        bottom_ = std::clamp(param(1, kRows) - 1, top_, kRows - 1);
        move_to(0, 0);
      }
      break;
    default:  // colours, modes, reports
      break;
  }
}

}  // namespace hell::bench
