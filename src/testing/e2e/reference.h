// What the programs must send, computed afresh from the rules of the mode:
// the font of the few characters the tests type, the order of the pixels,
// the hellser byte strings and byte counts, and the hellspk notes. Written
// apart from the programs' own code, so that a fault there shows as a
// difference here.
#ifndef HELL_TESTING_E2E_REFERENCE_H_
#define HELL_TESTING_E2E_REFERENCE_H_

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace hell::e2e::ref {

// Column values 1..5 of the glyph of `c`, for space, E, H, I, L, T, i and l;
// throws std::out_of_range for any other character.
std::array<int, 5> glyph_columns(char c);

enum class PixelKind { kPrinted, kBlank, kGap };
struct Pixel {
  PixelKind kind;
  int row;  // 1 (lowest tone) .. 7
};

// Every pixel of `text` in the order sent: per character its sent columns
// (column 1, 4 or 5 skipped when 0), rows 1 to 7, then the gap column.
std::vector<Pixel> pixels_of(std::string_view text);
// Columns sent for `text`, gap columns included.
int columns_of(std::string_view text);

// hellser ---------------------------------------------------------------

// Tone string of pixel row 1..7 in tone set 1..3: four waveform patterns.
std::string tone_string(int tone_set, int row);
// 80 bytes of '7'.
std::string silence_string();
// Ticks (writes) of a printed pixel at `speed`, and of a blank or gap pixel.
int printed_ticks(float speed);
int blank_ticks(float speed, float non_print);
// The bytes that `text` puts on the line.
std::string serial_bytes(std::string_view text, float speed, float non_print, int tone_set);
// The bytes of the Morse identification of `pattern`.
std::string serial_cw_id(std::string_view pattern, int tone_set);

// One change of RTS in a --ptt-log file.
struct PttChange {
  uint64_t offset;  // bytes handed to the port before the change
  int state;        // 1 keyed, 0 not
  bool operator==(const PttChange&) const = default;
};
std::vector<PttChange> parse_ptt_log(std::string_view log);
std::ostream& operator<<(std::ostream& out, const PttChange& change);

// hellspk ---------------------------------------------------------------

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
std::vector<Note> speaker_notes(std::string_view text, float speed, float non_print,
                                const Tones& tones);
std::vector<Note> speaker_cw_id(std::string_view pattern, const Tones& tones);
std::vector<Note> tune_up(const Tones& tones);
// Lines "FREQUENCY DURATION" of a --notes file; a line that does not read
// as a note becomes the note {-1, 0}.
std::vector<Note> parse_notes(std::string_view file);

// The ten values the non-print keys step through, single precision.
inline constexpr float kNonPrint10 = 0.10000002f;
inline constexpr float kNonPrint20 = 0.20000002f;
inline constexpr float kNonPrint30 = 0.30000001f;
inline constexpr float kNonPrint40 = 0.4f;
inline constexpr float kNonPrint50 = 0.5f;
inline constexpr float kNonPrint100 = 1.0000001f;

template <typename T>
std::vector<T> joined(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace hell::e2e::ref

#endif  // HELL_TESTING_E2E_REFERENCE_H_
