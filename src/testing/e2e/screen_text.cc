/*
 * Converts between UTF-8 and code points, and keeps a captured screen as a grid of cells. The
 * constructor decodes the capture once, so that one index is one cell whatever its length in
 * bytes. Lookups go through at, which cuts cells from the grid and encodes them back to UTF-8 for
 * comparing or printing.
 */
#include "testing/e2e/screen_text.h"

#include <cstdio>

namespace hell::e2e {

std::u32string decode_utf8(std::string_view text) {
  std::u32string result;
  std::size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    // The leading bits give the length: 110 starts two bytes, 1110 three, 11110 four. A
    // continuation byte (10) cannot start a character and gives 0.
    int length = byte < 0x80         ? 1
                 : (byte >> 5) == 6  ? 2
                 : (byte >> 4) == 14 ? 3
                 : (byte >> 3) == 30 ? 4
                                     : 0;
    if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) {
      result.push_back(U'\uFFFD');
      ++i;
      continue;
    }
    // The mask drops the length bits. For E2 94 8C it is 0x0F and leaves 2; adding 0x14 and 0x0C,
    // six bits each, gives U+250C.
    char32_t code = length == 1 ? byte : byte & (0x7F >> length);
    bool valid = true;
    for (int k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next >> 6) != 2) valid = false;
      code = (code << 6) | (next & 0x3F);
    }
    if (!valid) {
      result.push_back(U'\uFFFD');
      // Only one byte is skipped, so a good character that starts inside the broken sequence is
      // still found.
      ++i;
      continue;
    }
    result.push_back(code);
    i += static_cast<std::size_t>(length);
  }
  return result;
}

std::string encode_utf8(std::u32string_view text) {
  std::string result;
  for (char32_t c : text) {
    if (c < 0x80) {
      result.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      result.push_back(static_cast<char>(0xC0 | (c >> 6)));
      result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      result.push_back(static_cast<char>(0xE0 | (c >> 12)));
      result.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      result.push_back(static_cast<char>(0xF0 | (c >> 18)));
      result.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      result.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return result;
}

ScreenText::ScreenText() : rows_(kRows, std::u32string(kColumns, U' ')) {}

ScreenText::ScreenText(std::string_view capture) : ScreenText() {
  std::size_t row = 0;
  std::size_t start = 0;
  while (row < rows_.size() && start <= capture.size()) {
    std::size_t end = capture.find('\n', start);
    if (end == std::string_view::npos) end = capture.size();
    std::u32string line = decode_utf8(capture.substr(start, end - start));
    // Pads or cuts the line to exactly 80 cells, whatever blanks the capture left out.
    line.resize(kColumns, U' ');
    rows_[row++] = line;
    start = end + 1;
  }
}

std::string ScreenText::at(int row, int column, int length) const {
  if (row < 1 || row > kRows || column < 1 || length <= 0) return "";
  const std::u32string& line = rows_[static_cast<std::size_t>(row - 1)];
  std::size_t from = static_cast<std::size_t>(column - 1);
  if (from >= line.size()) return "";
  // substr stops at the end of the row: at(1, 79, 5) returns two cells.
  return encode_utf8(std::u32string_view(line).substr(from, static_cast<std::size_t>(length)));
}

bool ScreenText::has(int row, int column, std::string_view text) const {
  // The length is counted in cells, not bytes: two box characters are six bytes but two cells.
  auto cells = static_cast<int>(decode_utf8(text).size());
  return at(row, column, cells) == text;
}

bool ScreenText::contains(std::string_view text) const {
  for (int r = 1; r <= kRows; ++r) {
    if (row(r).find(text) != std::string::npos) return true;
  }
  return false;
}

std::string ScreenText::dump() const {
  std::string result;
  for (int r = 1; r <= kRows; ++r) {
    char number[8];
    std::snprintf(number, sizeof number, "%2d|", r);
    result += number + row(r) + "|\n";
  }
  return result;
}

}  // namespace hell::e2e
