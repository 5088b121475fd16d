/*
 * Turns a waterfall picture back into text by comparing it with synthetic glyphs. The text chunks
 * of the picture give its geometry, from which the grey at the seven row tones is sampled into one
 * array ordered by time, put back in place, cleaned of clicks and scaled to 0..1. Each glyph is
 * laid out as timed segments with the same pixel timing, and a greedy search picks the glyph and
 * start with the least squared difference, the end of one character setting where the next is
 * sought. A separate score compares the text read with the text sent by edit distance.
 */
#include "testing/waterfall_reader.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <sstream>
#include <stdexcept>

#include "testing/signal_reference.h"

namespace hell::testing {
namespace {

// One printed pixel of a character; row counts from 1, as in PixelTiming, while the sampled arrays
// count rows from 0.
struct Segment {
  int row;
  double start, end;  // seconds from the start of the character
};

struct Glyph {
  std::vector<Segment> segments;
  double seconds = 0;
};

// How hellrx stood the letters upright, from the picture's Deslant chunk:
// not at all, each row moved to the start of its column, or row r moved back
// by shift[r - 1] seconds.
struct Upright {
  // kRows is allowed for in the glyph segments, kMean by shifting the sampled rows back; kNone
  // needs neither.
  enum { kNone, kRows, kMean } how = kNone;
  std::array<double, 7> shift{};
};

// What the sequencer sends for glyph index g: columns 1, 4 and 5 only when
// not empty, 2 and 3 always, then the gap column; each pixel where the
// picture shows it.
Glyph glyph_pixels(const GlyphData& glyphs, int g, const PixelTiming& timing,
                   const Upright& upright) {
  Glyph out;
  double t = 0;
  for (int column = 1; column <= kGlyphColumns; ++column) {
    const int v = glyphs[static_cast<std::size_t>(g * kGlyphColumns + column - 1)];
    // A skipped column takes no time at all, so the following columns start earlier. A space still
    // lasts for columns 2 and 3 and the gap.
    if (v == 0 && (column == 1 || column > 3)) continue;
    const double column_start = t;
    for (int row = 1; row <= kPixelRows; ++row) {
      if ((v & kRowBit[static_cast<std::size_t>(row - 1)]) != 0) {
        const double d = timing.printed(row);
        // With kRows the pixels of a column share one start, yet t still runs on through the rows,
        // so the length of the character is unchanged.
        const double shown = upright.how == Upright::kRows ? column_start : t;
        out.segments.push_back({row, shown, shown + d});
        t += d;
      } else {
        t += timing.blank(row);
      }
    }
  }
  for (int row = 1; row <= kPixelRows; ++row) t += timing.gap(row);
  out.seconds = t;
  return out;
}

// The column values that go out, under the same skipping rule as glyph_pixels. Position is lost on
// purpose: the columns x, y, z, 0, 0 and 0, x, y, z, 0 both give x, y, z, since they sound the
// same.
std::vector<int> sent_columns(const GlyphData& glyphs, int g) {
  std::vector<int> sent;
  for (int column = 1; column <= kGlyphColumns; ++column) {
    const int v = glyphs[static_cast<std::size_t>(g * kGlyphColumns + column - 1)];
    if (v == 0 && (column == 1 || column > 3)) continue;
    sent.push_back(v);
  }
  return sent;
}

// Reads the first `count` numbers of a text chunk. A missing chunk or too few numbers throws;
// anything after them is ignored.
std::vector<double> numbers(const PngPicture& picture, const std::string& key, std::size_t count) {
  auto found = picture.text.find(key);
  if (found == picture.text.end()) throw std::runtime_error("the picture has no " + key + " chunk");
  std::istringstream in(found->second);
  std::vector<double> values(count);
  for (double& v : values) {
    if (!(in >> v)) throw std::runtime_error("the " + key + " chunk is malformed");
  }
  return values;
}

// The fraction of a Hann window of `w` seconds centred at `c` that overlaps
// [a, b], weighted by the window (1 when it lies wholly inside).
double overlap(double a, double b, double c, double w) {
  const double half = w / 2;
  const double lo = std::max(a - c, -half);
  const double hi = std::min(b - c, half);
  if (hi <= lo) return 0;
  // The integral of the Hann window 0.5 * (1 + cos(2 pi x / w)) from -half to x. Over the whole
  // window it comes to `half`, hence the division below. A segment that covers just the first half
  // of the window gives 0.5.
  auto integral = [&](double x) {
    return 0.5 * (x + half) + w / (4 * std::numbers::pi) * std::sin(2 * std::numbers::pi * x / w);
  };
  return (integral(hi) - integral(lo)) / half;
}

}  // namespace

PngPicture read_png(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw std::runtime_error("cannot open " + path);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  PngPicture picture;
  // libpng reports errors by jumping back here, so one place frees its structures and closes the
  // file before throwing.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    throw std::runtime_error(path + " is not a PNG this reader reads");
  }
  png_init_io(png, file);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_GRAY || png_get_bit_depth(png, info) != 8) {
    // This exit throws directly and does not pass through the setjmp branch, so it has to clean up
    // for itself.
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    throw std::runtime_error(path + " is not an 8-bit grey PNG");
  }
  picture.image = rx::GreyImage(static_cast<int>(width), static_cast<int>(height), 0);
  for (png_uint_32 y = 0; y < height; ++y) {
    // One byte per pixel, so row y starts at y * width; the format check above is what makes this
    // stride right.
    png_read_row(png, picture.image.pixels.data() + std::size_t(y) * width, nullptr);
  }
  // Reading to the end before asking for the text also picks up chunks that follow the image data.
  // If a key occurs twice, the later one wins.
  png_read_end(png, info);
  png_textp chunks = nullptr;
  const int count = png_get_text(png, info, &chunks, nullptr);
  for (int i = 0; i < count; ++i) picture.text[chunks[i].key] = chunks[i].text;
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return picture;
}

PixelTiming speaker_timing(float speed) {
  const auto seconds = [=](ref::PixelKind kind, int row) {
    const std::optional<ref::Note> note =
        ref::pixel_note({kind, row}, speed, ref::kNonPrint30, ref::Tones{});
    // A pixel without a note takes no time and counts as 0 seconds.
    return note ? static_cast<double>(note->ticks) / ref::kTicksPerSecond : 0.0;
  };
  return {[=](int row) { return seconds(ref::PixelKind::kPrinted, row); },
          [=](int row) { return seconds(ref::PixelKind::kBlank, row); },
          [=](int row) { return seconds(ref::PixelKind::kGap, row); }};
}

PixelTiming serial_timing(float speed, float shift) {
  const int set = ref::tone_set_of(shift);
  const auto seconds = [=](ref::PixelKind kind, int row) {
    const ref::Pixel pixel{kind, row};
    // Ticks times the bytes sent per tick, divided by the line's byte rate: the length follows
    // from how long the bytes occupy the line.
    return static_cast<double>(ref::pixel_ticks(pixel, speed, ref::kNonPrint30)) *
           static_cast<double>(ref::pixel_unit(pixel, set).size()) / ref::kLineBytesPerSecond;
  };
  return {[=](int row) { return seconds(ref::PixelKind::kPrinted, row); },
          [=](int row) { return seconds(ref::PixelKind::kBlank, row); },
          [=](int row) { return seconds(ref::PixelKind::kGap, row); }};
}

ReadResult read_waterfall(const PngPicture& picture, const GlyphData& glyphs,
                          const std::array<double, 7>& row_hz, const PixelTiming& timing) {
  const std::vector<double> plot = numbers(picture, "Plot", 4);
  const std::vector<double> frequency = numbers(picture, "Frequency", 2);
  const std::vector<double> time = numbers(picture, "Time", 2);
  // The analysis window is taken as the reciprocal of the resolution, so 20 Hz means 50 ms.
  const double window = 1.0 / numbers(picture, "Resolution", 1)[0];
  const double range_db = numbers(picture, "Range", 1)[0];
  const int x0 = static_cast<int>(plot[0]), y0 = static_cast<int>(plot[1]);
  const int strip_width = static_cast<int>(plot[2]), height = static_cast<int>(plot[3]);
  int strips = 1, pitch = 0, width = strip_width;
  if (picture.text.count("Strips") != 0) {
    const std::vector<double> s = numbers(picture, "Strips", 4);
    strips = static_cast<int>(s[0]);
    pitch = static_cast<int>(s[1]);
    // The last strip may be partly filled; the fourth number caps the columns read.
    width = std::min(strip_width * strips, static_cast<int>(s[3]));
  }
  Upright upright;
  if (auto found = picture.text.find("Deslant"); found != picture.text.end()) {
    std::istringstream in(found->second);
    std::string how;
    in >> how;
    if (how == "rows") upright.how = Upright::kRows;
    if (how == "mean") {
      upright.how = Upright::kMean;
      for (double& d : upright.shift) {
        if (!(in >> d)) throw std::runtime_error("the Deslant chunk is malformed");
      }
    }
  }

  // The grey at each row tone, columns in the order of time.
  const double hz_per_pixel = (frequency[1] - frequency[0]) / std::max(height - 1, 1);
  const double spacing = std::fabs(row_hz[6] - row_hz[0]) / 6;
  // Looks a quarter of the row spacing to each side, at least one pixel, so neighbouring tones
  // stay apart. With 100 Hz spacing and 5 Hz per pixel that is 5 pixels.
  const int reach =
      std::max(1, static_cast<int>(std::floor(0.25 * spacing / std::fabs(hz_per_pixel))));
  // When time runs right to left the columns are mirrored within each strip, so index 0 of `seen`
  // is the earliest column and t0 its time.
  const bool backwards = time[1] < time[0];
  const double dt = std::fabs(time[1] - time[0]) / std::max(strip_width - 1, 1);
  const double t0 = std::min(time[0], time[1]);
  std::vector<std::array<double, 7>> seen(static_cast<std::size_t>(width));
  for (int i = 0; i < width; ++i) {
    const int strip = i / strip_width, in_strip = i % strip_width;
    const int x = x0 + (backwards ? strip_width - 1 - in_strip : in_strip);
    const int top = y0 + strip * pitch;
    for (int r = 0; r < kPixelRows; ++r) {
      const int y = static_cast<int>(
          std::lround((row_hz[static_cast<std::size_t>(r)] - frequency[0]) / hz_per_pixel));
      int peak = 0;
      for (int d = -reach; d <= reach; ++d) {
        // Bounded by the plot height, so a tone near the edge does not pick up pixels of the next
        // strip.
        if (y + d >= 0 && y + d < height)
          peak = std::max<int>(peak, picture.image.at(x, top + y + d));
      }
      seen[static_cast<std::size_t>(i)][static_cast<std::size_t>(r)] = peak / 255.0;
    }
  }
  // Rows moved back by a fixed delay are put back where they were sent.
  if (upright.how == Upright::kMean) {
    // A copy is needed, as writing in place would overwrite columns that are read later. A shift
    // of 20 ms at 5 ms per column makes column 10 take its grey from column 6; columns with no
    // source become dark.
    const std::vector<std::array<double, 7>> shifted = seen;
    for (int r = 0; r < kPixelRows; ++r) {
      const auto by =
          static_cast<std::ptrdiff_t>(std::lround(upright.shift[static_cast<std::size_t>(r)] / dt));
      for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(seen.size()); ++i) {
        const std::ptrdiff_t from = i - by;
        seen[static_cast<std::size_t>(i)][static_cast<std::size_t>(r)] =
            from >= 0 ? shifted[static_cast<std::size_t>(from)][static_cast<std::size_t>(r)] : 0;
      }
    }
  }
  // A click spreads over every row at once, a tone stays in its own: what all
  // seven rows of a column share is taken away. Then the levels are scaled so
  // that the background (the median) is 0 and the strongest (the top 0.5 %)
  // is 1, whatever the noise and the black level of the picture.
  std::vector<double> all;
  for (auto& column : seen) {
    const double shared = *std::min_element(column.begin(), column.end());
    for (double& v : column) {
      v -= shared;
      all.push_back(v);
    }
  }
  std::sort(all.begin(), all.end());
  const double background = all[all.size() / 2];
  const double strongest =
      all[std::min(all.size() - 1, static_cast<std::size_t>(0.995 * all.size()))];
  // A picture without contrast keeps scale 1, which avoids dividing by zero.
  const double scale = strongest > background ? 1 / (strongest - background) : 1;
  for (auto& column : seen) {
    for (double& v : column) v = std::clamp((v - background) * scale, 0.0, 1.0);
  }

  double shortest_printed = std::numeric_limits<double>::infinity();
  double longest_blank = 0;
  for (int row = 1; row <= kPixelRows; ++row) {
    shortest_printed = std::min(shortest_printed, timing.printed(row));
    longest_blank = std::max(longest_blank, timing.blank(row));
  }
  // Bright: a row lit through half a printed pixel, not a speck of noise.
  const auto lit_run =
      std::max<std::size_t>(1, static_cast<std::size_t>(shortest_printed / 2 / dt));
  // True when some row averages above 0.5 over lit_run columns from i. Printed pixels of 40 ms at
  // 5 ms per column need 4 columns. A run that would pass the end of the picture does not count.
  auto bright = [&](std::size_t i) {
    if (i + lit_run > seen.size()) return false;
    for (int r = 0; r < kPixelRows; ++r) {
      double sum = 0;
      for (std::size_t j = i; j < i + lit_run; ++j) sum += seen[j][static_cast<std::size_t>(r)];
      if (sum / static_cast<double>(lit_run) > 0.5) return true;
    }
    return false;
  };
  std::ptrdiff_t last_bright = -1;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    if (bright(i)) last_bright = static_cast<std::ptrdiff_t>(i + lit_run - 1);
  }
  ReadResult result;
  // Nothing lit gives empty text. Past this point a bright column exists, which is what ends the
  // search loop below.
  if (last_bright < 0) return result;
  std::size_t first_bright = 0;
  while (!bright(first_bright)) ++first_bright;

  std::vector<Glyph> table;
  for (int g = 0; g < kGlyphCount; ++g) {
    table.push_back(glyph_pixels(glyphs, g, timing, upright));
  }

  // The grey a glyph should show at a row, `tau` seconds into the character. The window overlap is
  // turned into decibels and placed on the picture's range: with 40 dB, an overlap of 0.1 is -20
  // dB and gives 0.5.
  auto expected = [&](const Glyph& glyph, int row, double tau) {
    double q = 0;
    for (const Segment& s : glyph.segments) {
      if (s.row != row) continue;
      // The column holds the peak of the frames within it.
      const double c = std::clamp((s.start + s.end) / 2, tau - dt / 2, tau + dt / 2);
      q = std::max(q, overlap(s.start, s.end, c, window));
    }
    if (q <= 0) return 0.0;
    return std::clamp(1 + 20 * std::log10(q) / range_db, 0.0, 1.0);
  };
  // The mean squared difference per column, not the sum, so that long glyphs are not penalised
  // against short ones. Columns past the end of the picture count as dark, those before its start
  // are skipped, and a glyph with no column to compare gets infinity and cannot win.
  auto misfit = [&](const Glyph& glyph, double start) {
    const auto first = static_cast<std::ptrdiff_t>(std::ceil((start - t0) / dt));
    const auto last = static_cast<std::ptrdiff_t>(std::ceil((start + glyph.seconds - t0) / dt));
    double sum = 0;
    int count = 0;
    for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(first, 0); i < last; ++i, ++count) {
      const double tau = t0 + static_cast<double>(i) * dt - start;
      for (int r = 0; r < kPixelRows; ++r) {
        const double o = i < static_cast<std::ptrdiff_t>(seen.size())
                             ? seen[static_cast<std::size_t>(i)][static_cast<std::size_t>(r)]
                             : 0.0;
        const double e = expected(glyph, r + 1, tau);
        sum += (o - e) * (o - e);
      }
    }
    return count > 0 ? sum / count : std::numeric_limits<double>::infinity();
  };

  const double bright_at = t0 + static_cast<double>(first_bright) * dt;
  // The first lit pixel may follow up to a column of blanks, and the window smears it earlier by
  // half its width, so the first search starts that much before the bright column.
  double from = bright_at - 7 * longest_blank - window / 2 - dt;
  double to = bright_at + dt;
  const double end = t0 + static_cast<double>(last_bright) * dt;
  // Allowed error in where the next character starts. Each search is centred on the end of the
  // glyph just found, so small timing errors do not add up along the text.
  const double drift = std::max(0.3 * shortest_printed, 1.5 * dt);
  bool first = true;
  for (;;) {
    double best = std::numeric_limits<double>::infinity();
    int best_glyph = 0;
    double best_start = from;
    for (double start = from; start <= to; start += dt / 2) {
      for (int g = 0; g < kGlyphCount; ++g) {
        const double m = misfit(table[static_cast<std::size_t>(g)], start);
        // Strictly less, so of glyphs that send the same pixels the lowest index wins;
        // recovered_fraction treats them as equal.
        if (m < best) {
          best = m;
          best_glyph = g;
          best_start = start;
        }
      }
    }
    if (first) result.first_seconds = best_start;
    first = false;
    // Index 0 of the table is the space, code 32.
    result.text += static_cast<char>(best_glyph + 32);
    const double next = best_start + table[static_cast<std::size_t>(best_glyph)].seconds;
    // Stops once the next character would begin after the last bright column.
    if (next > end) break;
    from = next - drift;
    to = next + drift;
  }
  while (!result.text.empty() && result.text.back() == ' ') result.text.pop_back();
  return result;
}

double recovered_fraction(const std::string& sent, const std::string& read,
                          const GlyphData& glyphs) {
  // Maps a character to the first one in the table that sends the same columns. Codes outside 32
  // to 127 stand for themselves.
  auto canonical = [&](char c) {
    const int code = static_cast<unsigned char>(c);
    if (code < 32 || code > 127) return code;
    const std::vector<int> mine = sent_columns(glyphs, code - 32);
    for (int g = 0; g < kGlyphCount; ++g) {
      if (sent_columns(glyphs, g) == mine) return g + 32;
    }
    return code;
  };
  const std::size_t n = sent.size(), m = read.size();
  // d[i][j] is the least number of insertions, deletions and replacements that turn the first i
  // characters sent into the first j read. For HELLO read as HELO it ends at 1, a score of 0.8.
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t same = canonical(sent[i - 1]) == canonical(read[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + same});
    }
  }
  if (n == 0) return 1;
  // The distance can exceed the length sent when much extra text is read: A read as BCD costs 3,
  // and the score stops at 0 instead of -2.
  return std::max(0.0, 1.0 - static_cast<double>(d[n][m]) / static_cast<double>(n));
}

}  // namespace hell::testing
