// What the programs must send, worked out afresh from the rules of the mode:
// the glyph columns of the characters the tests send, the order of the
// pixels, hellser's waveform patterns, tone strings, tick counts and bytes,
// and hellspk's tones and notes. Written apart from the programs' own code
// (no product header is included), so that a fault there shows as a
// difference here. The soak tests, the end-to-end tests and the benchmarks
// all check against this one model.
#ifndef HELL_TESTING_SIGNAL_REFERENCE_H_
#define HELL_TESTING_SIGNAL_REFERENCE_H_

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace hell::ref {

// The ten values the non-print keys step through, single precision.
inline constexpr float kNonPrint10 = 0.10000002f;
inline constexpr float kNonPrint20 = 0.20000002f;
inline constexpr float kNonPrint30 = 0.30000001f;
inline constexpr float kNonPrint40 = 0.4f;
inline constexpr float kNonPrint50 = 0.5f;
inline constexpr float kNonPrint100 = 1.0000001f;

// Column values 1..5 of the glyph of `c`, for space, "-.0137|", the capital
// letters, "gijlpqy" and DEL; throws std::out_of_range for any other character.
std::array<int, 5> glyph_columns(char c);

enum class PixelKind { kPrinted, kBlank, kGap };
struct Pixel {
  PixelKind kind;
  int row;  // 1 (lowest tone) .. 7
};

// Every pixel of `c` in the order sent: its sent columns (column 1, 4 or 5
// skipped when 0), rows 1 to 7, then the gap column.
std::vector<Pixel> pixels_of(char c);
std::vector<Pixel> pixels_of(std::string_view text);
// Columns sent for `text`, gap columns included.
int columns_of(std::string_view text);

// hellser ---------------------------------------------------------------

// Bytes per second on the line: 5N1 frames of 7 bits at 115200 bit/s.
inline constexpr double kLineBytesPerSecond = 115200.0 / 7;

// The waveform pattern of `length` bytes, 16..22: one cycle of a tone.
std::string waveform_pattern(int length);
// Pattern lengths of the tone string of pixel row 1..7 in tone set 1..3.
std::array<int, 4> tone_pattern_lengths(int tone_set, int row);
// Tone string of pixel row 1..7 in tone set 1..3: four waveform patterns.
std::string tone_string(int tone_set, int row);
// The tone set a shift setting chooses: 1 and 2 for those values (rounded
// half to even), 3 for any other.
int tone_set_of(float shift);
// 80 bytes of '7'.
std::string silence_string();
// Ticks (writes) of a printed pixel at `speed`, and of a blank or gap pixel:
// the floor of the single-precision limit, none below 1.
long printed_ticks(float speed);
long blank_ticks(float speed, float non_print);
long pixel_ticks(const Pixel& pixel, float speed, float non_print);
// What one tick of `pixel` writes: its row's tone string or the silence.
std::string pixel_unit(const Pixel& pixel, int tone_set);
// The bytes that `text` puts on the line.
std::string serial_bytes(std::string_view text, float speed, float non_print, int tone_set);
// The bytes of the Morse identification of `pattern`.
std::string serial_cw_id(std::string_view pattern, int tone_set);

// hellspk ---------------------------------------------------------------

// Clock ticks per second, single precision.
inline constexpr float kTicksPerSecond = 18.2f;

struct Tones {
  float centre;  // Hz of pixel row 4
  float shift;   // Hz between rows
  float fsk;     // Hz added for the sounds that print nothing
};

struct Note {
  int frequency;  // Hz
  float ticks;    // clock ticks of 1/18.2 s
  bool operator==(const Note&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Note& note);

float row_frequency(const Tones& tones, int row);
// Whether `pixel` sounds: every printed pixel, blank pixels of rows 3 to 7,
// gap pixels of rows 5 to 7.
bool pixel_sounds(const Pixel& pixel);
// The note of `pixel`, or nothing for a pixel that does not sound (blank
// pixels of rows 1 and 2, gap pixels of rows 1 to 4).
std::optional<Note> pixel_note(const Pixel& pixel, float speed, float non_print,
                               const Tones& tones);
std::vector<Note> speaker_notes(std::string_view text, float speed, float non_print,
                                const Tones& tones);
std::vector<Note> speaker_cw_id(std::string_view pattern, const Tones& tones);
std::vector<Note> tune_up(const Tones& tones);

template <typename T>
std::vector<T> joined(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace hell::ref

#endif  // HELL_TESTING_SIGNAL_REFERENCE_H_
