// The transmitter's font: five columns of seven pixels for codes 32 to 127.
//
// A column value is a 7-bit mask; the bit tested for pixel row r (1 lowest
// tone .. 7 highest) is kRowBit[r - 1].
#ifndef HELL_CORE_GLYPH_TABLE_H_
#define HELL_CORE_GLYPH_TABLE_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace hell {

inline constexpr int kGlyphCount = 96;  // codes 32..127
inline constexpr int kGlyphColumns = 5;
inline constexpr int kPixelRows = 7;
using GlyphData = std::array<uint8_t, kGlyphCount * kGlyphColumns>;

inline constexpr std::array<int, kPixelRows> kRowBit = {64, 32, 1, 2, 4, 8, 16};

// The built-in data of each edition; they differ only in code 96 (backtick).
extern const GlyphData kSerialGlyphData;
extern const GlyphData kSpeakerGlyphData;

class GlyphTable {
 public:
  // Fills the table from `data`, from its first number on every call.
  void load(const GlyphData& data);
  bool loaded() const { return loaded_; }
  // Column 1..5 of glyph index 0..95 (code - 32).
  int column(int glyph_index, int column) const { return columns_[glyph_index][column - 1]; }

 private:
  std::array<std::array<uint8_t, kGlyphColumns>, kGlyphCount> columns_{};
  bool loaded_ = false;
};

}  // namespace hell

#endif  // HELL_CORE_GLYPH_TABLE_H_
