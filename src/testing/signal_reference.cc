/*
 * Turns text into the bytes or notes expected of a transmission. Both paths begin in pixels_of,
 * which flattens glyph columns into an ordered pixel list; serial_bytes then repeats a tone string
 * or silence for each pixel's tick count, while speaker_notes maps the sounding pixels to
 * frequencies and durations. The Morse functions and tune_up bypass the pixels and use fixed rows
 * and lengths. Nothing but constant tables is kept between calls, so they may come in any order.
 */
#include "testing/signal_reference.h"

#include <cmath>
#include <map>
#include <stdexcept>

namespace hell::ref {
namespace {

// Bit of the column value tested for pixel rows 1..7: the descender rows 1
// and 2 are bits 6 and 5, the body rows 3..7 bits 0..4.
constexpr std::array<int, 7> kRowBits = {64, 32, 1, 2, 4, 8, 16};

constexpr int kSilenceLength = 80;
// Repeat counts of a whole string, independent of speed: in tone set 3 a dash is 30 times 80
// bytes, a dot 10 times 76.
constexpr long kDashTicks = 30;
constexpr long kDotTicks = 10;
constexpr long kSpaceTicks = 10;
constexpr int kDashRow = 3;
constexpr int kDotRow = 4;

constexpr float kSpeakerDashTicks = 2;
constexpr float kSpeakerDotTicks = 1;
constexpr float kSpeakerSpaceTicks = 1;
constexpr int kSpeakerDashRow = 5;
constexpr int kSpeakerDotRow = 6;
constexpr float kTuneUpTicks = 9;

// Only the even lengths are spelled out. Each starts with its high half and ends with its low
// half, which is what lets spliced cut them in the middle.
const std::string kW16 = "SX\\__\\XSMHDAADHM";
const std::string kW18 = "SX[^_^[XSMIEBABEIM";
const std::string kW20 = "RVZ]__]ZVRNIECAACEIN";
const std::string kW22 = "RUY]^_^]YURNJFCBABCFJN";

// The spliced patterns: the high half of one, the low half of the next longer.
std::string spliced(const std::string& shorter, std::size_t high, const std::string& longer,
                    std::size_t low) {
  // For 17 bytes, the first 8 of kW16 are followed by the last 9 of kW18, MIEBABEIM.
  return shorter.substr(0, high) + longer.substr(longer.size() - low);
}

// Pattern lengths of each tone string, rows 1..7, per tone set.
using ToneSet = std::array<std::array<int, 4>, 7>;
// A longer string is a lower tone, so the sums fall from row 1 to row 7: by 1 byte a row in set 1,
// 2 in set 2, 4 in set 3. Mixing lengths gives the finer steps: 21 + 21 + 21 + 20 is 83 bytes for
// four cycles.
constexpr std::array<ToneSet, 3> kToneSets = {{
    {{{21, 21, 21, 21},
      {21, 21, 21, 20},
      {21, 20, 21, 20},
      {21, 20, 20, 20},
      {20, 20, 20, 20},
      {20, 20, 20, 19},
      {20, 19, 20, 19}}},
    {{{21, 21, 21, 21},
      {21, 20, 21, 20},
      {20, 20, 20, 20},
      {19, 20, 19, 20},
      {19, 19, 19, 19},
      {19, 18, 19, 18},
      {18, 18, 18, 18}}},
    {{{22, 22, 22, 22},
      {21, 21, 21, 21},
      {20, 20, 20, 20},
      {19, 19, 19, 19},
      {18, 18, 18, 18},
      {17, 17, 17, 17},
      {16, 16, 16, 16}}},
}};

// A loop "for tick = 1, 2, ... while tick <= limit" over a single-precision limit.
long passes(float limit) { return limit < 1 ? 0 : static_cast<long>(std::floor(limit)); }

// Zero times gives an empty string; a negative count must not come in, as the cast would make it a
// huge reserve.
std::string repeated(const std::string& s, long times) {
  std::string result;
  result.reserve(s.size() * static_cast<std::size_t>(times));
  for (long i = 0; i < times; ++i) result += s;
  return result;
}

int rounded(float hz) { return static_cast<int>(std::nearbyint(hz)); }

}  // namespace

std::array<int, 5> glyph_columns(char c) {
  // Each value is a sum of kRowBits: 69 in 'g' is 64 + 1 + 4, rows 1, 3 and 5.
  static const std::map<char, std::array<int, 5>> glyphs = {
      {' ', {0, 0, 0, 0, 0}},      {'-', {4, 4, 4, 4, 4}},      {'.', {0, 3, 3, 0, 0}},
      {'0', {14, 19, 21, 25, 14}}, {'1', {0, 16, 31, 0, 0}},    {'3', {21, 21, 21, 10, 0}},
      {'7', {16, 16, 23, 24, 0}},  {'A', {15, 20, 20, 20, 15}}, {'B', {31, 21, 21, 21, 10}},
      {'C', {14, 17, 17, 17, 0}},  {'D', {31, 17, 17, 17, 14}}, {'E', {31, 21, 21, 21, 17}},
      {'F', {31, 20, 20, 20, 16}}, {'G', {14, 17, 17, 19, 10}}, {'H', {31, 4, 4, 4, 31}},
      {'I', {0, 17, 31, 17, 0}},   {'J', {2, 17, 31, 16, 0}},   {'K', {31, 4, 10, 17, 0}},
      {'L', {31, 1, 1, 1, 0}},     {'M', {31, 8, 4, 8, 31}},    {'N', {31, 8, 4, 2, 31}},
      {'O', {31, 17, 17, 17, 31}}, {'P', {31, 20, 20, 20, 8}},  {'Q', {30, 17, 19, 49, 15}},
      {'R', {31, 20, 22, 21, 9}},  {'S', {9, 21, 21, 21, 2}},   {'T', {16, 16, 31, 16, 16}},
      {'U', {31, 1, 1, 1, 31}},    {'V', {16, 8, 4, 2, 31}},    {'W', {30, 1, 6, 1, 30}},
      {'X', {17, 10, 4, 10, 17}},  {'Y', {16, 8, 7, 8, 16}},    {'Z', {17, 19, 21, 25, 17}},
      {'g', {2, 69, 69, 103, 0}},  {'i', {0, 23, 0, 0, 0}},     {'j', {0, 32, 64, 55, 0}},
      {'l', {0, 0, 31, 1, 0}},     {'p', {103, 5, 5, 2, 0}},    {'q', {2, 5, 5, 103, 64}},
      {'y', {0, 4, 66, 103, 0}},   {'|', {0, 127, 0, 0, 0}},    {'\x7f', {127, 127, 127, 127, 127}},
  };
  return glyphs.at(c);
}

std::vector<Pixel> pixels_of(char c) {
  std::vector<Pixel> result;
  const std::array<int, 5> columns = glyph_columns(c);
  for (int column = 1; column <= 5; ++column) {
    const int value = columns[static_cast<std::size_t>(column - 1)];
    // Columns 2 and 3 go out even when 0. So 'i', with only column 2 set, sends columns 2 and 3
    // and the gap, and no character is shorter than that.
    const bool skipped = value == 0 && (column == 1 || column > 3);
    if (skipped) continue;
    for (int row = 1; row <= 7; ++row) {
      const bool printed = (value & kRowBits[static_cast<std::size_t>(row - 1)]) != 0;
      result.push_back({printed ? PixelKind::kPrinted : PixelKind::kBlank, row});
    }
  }
  for (int row = 1; row <= 7; ++row) result.push_back({PixelKind::kGap, row});
  return result;
}

std::vector<Pixel> pixels_of(std::string_view text) {
  std::vector<Pixel> result;
  // Moving the result in lets joined append to the same buffer instead of copying all earlier
  // pixels for each character.
  for (char c : text) result = joined(std::move(result), pixels_of(c));
  return result;
}

int columns_of(std::string_view text) { return static_cast<int>(pixels_of(text).size() / 7); }

std::string waveform_pattern(int length) {
  static const std::map<int, std::string> patterns = {
      {16, kW16}, {17, spliced(kW16, 8, kW18, 9)},   {18, kW18}, {19, spliced(kW18, 9, kW20, 10)},
      {20, kW20}, {21, spliced(kW20, 10, kW22, 11)}, {22, kW22},
  };
  return patterns.at(length);
}

std::array<int, 4> tone_pattern_lengths(int tone_set, int row) {
  // Both arguments count from 1; a 0 wraps to a huge index, so at throws rather than reading
  // outside the table.
  return kToneSets.at(static_cast<std::size_t>(tone_set - 1)).at(static_cast<std::size_t>(row - 1));
}

std::string tone_string(int tone_set, int row) {
  std::string result;
  for (int length : tone_pattern_lengths(tone_set, row)) result += waveform_pattern(length);
  return result;
}

int tone_set_of(float shift) {
  // Rounding comes first, so 1.5 and 2.5 both choose set 2, while 0.5 becomes 0 and falls to set
  // 3.
  const float n = std::nearbyint(shift);
  return n == 1 ? 1 : n == 2 ? 2 : 3;
}

std::string silence_string() { return std::string(kSilenceLength, '7'); }

// The division is done in double and narrowed once before the floor: speed 3 gives 66.67 and so
// 66, speed 250 gives 0.8 and so none. The speed must be above 0.
long printed_ticks(float speed) { return passes(static_cast<float>(200.0 / speed)); }

long blank_ticks(float speed, float non_print) {
  return passes(static_cast<float>(200.0 * non_print / speed));
}

long pixel_ticks(const Pixel& pixel, float speed, float non_print) {
  // A gap takes the blank's count, so here it shrinks with non_print; in pixel_note it keeps the
  // full pixel time.
  return pixel.kind == PixelKind::kPrinted ? printed_ticks(speed) : blank_ticks(speed, non_print);
}

std::string pixel_unit(const Pixel& pixel, int tone_set) {
  return pixel.kind == PixelKind::kPrinted ? tone_string(tone_set, pixel.row) : silence_string();
}

std::string serial_bytes(std::string_view text, float speed, float non_print, int tone_set) {
  std::string result;
  for (const Pixel& p : pixels_of(text)) {
    result += repeated(pixel_unit(p, tone_set), pixel_ticks(p, speed, non_print));
  }
  return result;
}

std::string serial_cw_id(std::string_view pattern_text, int tone_set) {
  const std::string space = repeated(silence_string(), kSpaceTicks);
  const std::string dash = repeated(tone_string(tone_set, kDashRow), kDashTicks);
  const std::string dot = repeated(tone_string(tone_set, kDotRow), kDotTicks);
  std::string result = space;
  for (char c : pattern_text) {
    if (c == '-') {
      result += dash + space;
    } else if (c == '.') {
      result += dot + space;
    } else {
      // This comes on top of the space after the previous mark, so a blank between two marks makes
      // 30 ticks of silence.
      result += space + space;
    }
  }
  return result;
}

std::ostream& operator<<(std::ostream& out, const Note& note) {
  return out << "{" << note.frequency << " Hz, " << note.ticks << " ticks}";
}

float row_frequency(const Tones& tones, int row) {
  return static_cast<float>(row - 4) * tones.shift + tones.centre;
}

bool pixel_sounds(const Pixel& pixel) {
  switch (pixel.kind) {
    case PixelKind::kPrinted:
      return true;
    case PixelKind::kBlank:
      return pixel.row >= 3;
    case PixelKind::kGap:
      return pixel.row >= 5;
  }
  return false;
}

std::optional<Note> pixel_note(const Pixel& pixel, float speed, float non_print,
                               const Tones& tones) {
  if (!pixel_sounds(pixel)) return std::nullopt;
  const float f = row_frequency(tones, pixel.row);
  switch (pixel.kind) {
    case PixelKind::kPrinted:
      return Note{rounded(f), kTicksPerSecond / speed};
    case PixelKind::kBlank:
      // Multiply before dividing: Note compares floats exactly, and another order could round
      // differently. The offset is added before rounding to whole hertz.
      return Note{rounded(f + tones.fsk), (kTicksPerSecond * non_print) / speed};
    case PixelKind::kGap:
      return Note{rounded(f + tones.fsk), kTicksPerSecond / speed};
  }
  return std::nullopt;
}

std::vector<Note> speaker_notes(std::string_view text, float speed, float non_print,
                                const Tones& tones) {
  std::vector<Note> result;
  for (const Pixel& p : pixels_of(text)) {
    // A silent pixel leaves no rest in the list, so later notes move up: L has 35 pixels but 23
    // notes.
    if (const std::optional<Note> note = pixel_note(p, speed, non_print, tones)) {
      result.push_back(*note);
    }
  }
  return result;
}

std::vector<Note> speaker_cw_id(std::string_view pattern_text, const Tones& tones) {
  // The pause is a sound too: the dash row plus fsk, 850 + 1000 = 1850 Hz for tones 800, 50, 1000.
  const Note space{rounded(row_frequency(tones, kSpeakerDashRow) + tones.fsk), kSpeakerSpaceTicks};
  const Note dash{rounded(row_frequency(tones, kSpeakerDashRow)), kSpeakerDashTicks};
  const Note dot{rounded(row_frequency(tones, kSpeakerDotRow)), kSpeakerDotTicks};
  std::vector<Note> result = {space};
  for (char c : pattern_text) {
    if (c == '-') {
      result.insert(result.end(), {dash, space});
    } else if (c == '.') {
      result.insert(result.end(), {dot, space});
    } else {
      result.insert(result.end(), {space, space});
    }
  }
  return result;
}

std::vector<Note> tune_up(const Tones& tones) {
  std::vector<Note> result;
  for (int row = 1; row <= 7; ++row) {
    result.push_back({rounded(row_frequency(tones, row)), kTuneUpTicks});
  }
  return result;
}

}  // namespace hell::ref
