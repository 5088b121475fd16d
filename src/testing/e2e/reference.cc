#include "testing/e2e/reference.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <stdexcept>

namespace hell::e2e::ref {
namespace {

// Bit of the column value tested for pixel rows 1..7.
constexpr std::array<int, 7> kRowBits = {64, 32, 1, 2, 4, 8, 16};

constexpr int kSilenceLength = 80;
constexpr int kDashTicks = 30;
constexpr int kDotTicks = 10;
constexpr int kSpaceTicks = 10;
constexpr int kDashRow = 3;
constexpr int kDotRow = 4;

constexpr float kTicksPerSecond = 18.2f;
constexpr float kSpeakerDashTicks = 2;
constexpr float kSpeakerDotTicks = 1;
constexpr float kSpeakerSpaceTicks = 1;
constexpr int kSpeakerDashRow = 5;
constexpr int kSpeakerDotRow = 6;
constexpr float kTuneUpTicks = 9;

const std::string kW16 = "SX\\__\\XSMHDAADHM";
const std::string kW18 = "SX[^_^[XSMIEBABEIM";
const std::string kW20 = "RVZ]__]ZVRNIECAACEIN";
const std::string kW22 = "RUY]^_^]YURNJFCBABCFJN";

// The spliced patterns: the high half of one, the low half of the next longer.
std::string spliced(const std::string& shorter, std::size_t high, const std::string& longer,
                    std::size_t low) {
  return shorter.substr(0, high) + longer.substr(longer.size() - low);
}

const std::string& pattern(int length) {
  static const std::map<int, std::string> patterns = {
      {16, kW16}, {17, spliced(kW16, 8, kW18, 9)},   {18, kW18}, {19, spliced(kW18, 9, kW20, 10)},
      {20, kW20}, {21, spliced(kW20, 10, kW22, 11)}, {22, kW22},
  };
  return patterns.at(length);
}

// Pattern lengths of each tone string, rows 1..7, per tone set.
using ToneSet = std::array<std::array<int, 4>, 7>;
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
int passes(float limit) { return limit < 1 ? 0 : static_cast<int>(std::floor(limit)); }

std::string repeated(const std::string& s, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += s;
  return result;
}

int rounded(float hz) { return static_cast<int>(std::nearbyint(hz)); }

}  // namespace

std::array<int, 5> glyph_columns(char c) {
  static const std::map<char, std::array<int, 5>> glyphs = {
      {' ', {0, 0, 0, 0, 0}},    {'E', {31, 21, 21, 21, 17}}, {'H', {31, 4, 4, 4, 31}},
      {'I', {0, 17, 31, 17, 0}}, {'L', {31, 1, 1, 1, 0}},     {'T', {16, 16, 31, 16, 16}},
      {'i', {0, 23, 0, 0, 0}},   {'l', {0, 0, 31, 1, 0}},
  };
  return glyphs.at(c);
}

std::vector<Pixel> pixels_of(std::string_view text) {
  std::vector<Pixel> result;
  for (char c : text) {
    std::array<int, 5> columns = glyph_columns(c);
    for (int column = 1; column <= 5; ++column) {
      int value = columns[static_cast<std::size_t>(column - 1)];
      bool skipped = value == 0 && (column == 1 || column > 3);
      if (skipped) continue;
      for (int row = 1; row <= 7; ++row) {
        bool printed = (value & kRowBits[static_cast<std::size_t>(row - 1)]) != 0;
        result.push_back({printed ? PixelKind::kPrinted : PixelKind::kBlank, row});
      }
    }
    for (int row = 1; row <= 7; ++row) result.push_back({PixelKind::kGap, row});
  }
  return result;
}

int columns_of(std::string_view text) { return static_cast<int>(pixels_of(text).size() / 7); }

std::string tone_string(int tone_set, int row) {
  const ToneSet& set = kToneSets.at(static_cast<std::size_t>(tone_set - 1));
  std::string result;
  for (int length : set.at(static_cast<std::size_t>(row - 1))) result += pattern(length);
  return result;
}

std::string silence_string() { return std::string(kSilenceLength, '7'); }

int printed_ticks(float speed) { return passes(static_cast<float>(200.0 / speed)); }

int blank_ticks(float speed, float non_print) {
  return passes(static_cast<float>(200.0 * non_print / speed));
}

std::string serial_bytes(std::string_view text, float speed, float non_print, int tone_set) {
  std::string result;
  for (const Pixel& p : pixels_of(text)) {
    if (p.kind == PixelKind::kPrinted) {
      result += repeated(tone_string(tone_set, p.row), printed_ticks(speed));
    } else {
      result += repeated(silence_string(), blank_ticks(speed, non_print));
    }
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
      result += space + space;
    }
  }
  return result;
}

std::vector<PttChange> parse_ptt_log(std::string_view log) {
  std::vector<PttChange> result;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string_view::npos) end = log.size();
    std::string line(log.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    char* rest = nullptr;
    unsigned long long offset = std::strtoull(line.c_str(), &rest, 10);
    char* after = nullptr;
    long state = std::strtol(rest, &after, 10);
    bool whole = rest != line.c_str() && after != rest && *after == '\0';
    result.push_back(whole ? PttChange{offset, static_cast<int>(state)} : PttChange{0, -1});
  }
  return result;
}

std::ostream& operator<<(std::ostream& out, const PttChange& change) {
  return out << "\"" << change.offset << " " << change.state << "\"";
}

std::ostream& operator<<(std::ostream& out, const Note& note) {
  return out << "{" << note.frequency << " Hz, " << note.ticks << " ticks}";
}

float row_frequency(const Tones& tones, int row) {
  return static_cast<float>(row - 4) * tones.shift + tones.centre;
}

std::vector<Note> speaker_notes(std::string_view text, float speed, float non_print,
                                const Tones& tones) {
  std::vector<Note> result;
  const float printed = kTicksPerSecond / speed;
  const float blank = (kTicksPerSecond * non_print) / speed;
  for (const Pixel& p : pixels_of(text)) {
    float f = row_frequency(tones, p.row);
    switch (p.kind) {
      case PixelKind::kPrinted:
        result.push_back({rounded(f), printed});
        break;
      case PixelKind::kBlank:
        if (p.row >= 3) result.push_back({rounded(f + tones.fsk), blank});
        break;
      case PixelKind::kGap:
        if (p.row >= 5) result.push_back({rounded(f + tones.fsk), printed});
        break;
    }
  }
  return result;
}

std::vector<Note> speaker_cw_id(std::string_view pattern_text, const Tones& tones) {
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

std::vector<Note> parse_notes(std::string_view file) {
  std::vector<Note> result;
  std::size_t start = 0;
  while (start < file.size()) {
    std::size_t end = file.find('\n', start);
    if (end == std::string_view::npos) end = file.size();
    std::string line(file.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    char* rest = nullptr;
    long frequency = std::strtol(line.c_str(), &rest, 10);
    char* after = nullptr;
    float ticks = std::strtof(rest, &after);
    bool whole = rest != line.c_str() && after != rest && *after == '\0';
    result.push_back(whole ? Note{static_cast<int>(frequency), ticks} : Note{-1, 0});
  }
  return result;
}

}  // namespace hell::e2e::ref
