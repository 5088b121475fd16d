// The closed loop of the station: a text sent by one of our transmitters into
// a WAV file, in a terminal (tmux) as an operator sends it, the recording
// rendered by hellrx --png and the picture read back to text; and white
// noise added to a recording at a stated SNR.
#ifndef HELL_TESTING_CLOSED_LOOP_H_
#define HELL_TESTING_CLOSED_LOOP_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "rx/preset.h"

namespace hell::testing {

// Which program sends, and with which option of its example settings file.
struct Station {
  rx::Transmitter transmitter;
  int option;                         // 1..6
  std::string program() const;        // "hellser" or "hellspk"
  std::string settings_file() const;  // "ORRY1_5.CFG" or "ORRY1_2.CFG"
  std::string preset() const;         // "ORRY1_5.CFG:3"
  std::string name() const;           // "hellser_option_3"
};

// Every option of both example files.
std::vector<Station> all_stations();

struct Recording {
  std::filesystem::path wav;
  // The sound ran dry while the text was sent (a busy machine): the
  // recording holds gaps the transmitter never meant. hellspk says so on
  // stderr; for hellser the keyed stretch of the WAV outlasts the bytes of
  // the capture.
  bool ran_dry = false;
};

// Sends `text` with `station` into dir/out.wav: copies the example settings
// file into `dir`, runs the program there (hellser with --wav and --capture,
// never a port), chooses the option, types the text, waits until the last of
// it has been heard and quits. Throws std::runtime_error, with the screen,
// when the program does not do so.
Recording record_text(const std::filesystem::path& dir, const Station& station,
                      const std::string& text);

// The same in dir/attempt1, sent again in dir/attempt2 and so on (at most
// `attempts` times in all) while it ran dry.
Recording record_text_whole(const std::filesystem::path& dir, const Station& station,
                            const std::string& text, int attempts = 3);

// A mono recording; the first channel of a file that has more. The reader
// and writer throw std::runtime_error when the file cannot be opened.
struct Samples {
  int rate = 0;  // Hz
  std::vector<float> data;
};
Samples read_wav(const std::filesystem::path& path);
void write_wav(const std::filesystem::path& path, const Samples& samples);  // float samples

// Where the transmission starts and ends in a recording, to the sample: the
// first and last sample whose magnitude passes an eighth of the strongest
// sample's (0.03 to 0.04 for hellser, 0.06 for hellspk). Before the first
// byte or note the recording is silent (both programs write exact zeros
// there, hellser's idle line once its filters have settled); the same bytes
// or notes sent again pass the level at the same sample of their sound
// (hellser's first bytes rise to it in 7 ms, hellspk's first note within its
// first cycle), wherever the typing put them in the file. Throws
// std::runtime_error when nothing passes it.
struct SoundSpan {
  int rate = 0;            // Hz
  std::int64_t first = 0;  // samples from the start of the file
  std::int64_t last = 0;   // the last sample that passes, inclusive
};
SoundSpan find_sound(const std::filesystem::path& wav);

// Writes `out` (float WAV, the same rate) as `in` from `lead_seconds` before
// its first sound to `tail_seconds` after its last (find_sound), with zeros
// where the recording holds less than that. Noise added to two such files
// from the same seed then falls on the same samples of the same signal, and
// hellrx's columns start at the same point of it: the reading no longer
// depends on how long the typing took.
void cut_to_sound(const std::filesystem::path& in, const std::filesystem::path& out,
                  double lead_seconds, double tail_seconds);

// Power of the recording while keyed down: the mean square of its 10 ms
// blocks above a tenth of the strongest block's.
double key_down_power(const std::filesystem::path& wav);

// Writes `out` (float WAV, the same rate) as `in` plus white Gaussian noise
// whose power in 2.5 kHz is key_down_power(in) / 10^(snr_db / 10).
void add_noise(const std::filesystem::path& in, const std::filesystem::path& out, double snr_db,
               uint32_t seed);

struct Reading {
  int status = -1;     // hellrx's exit status
  std::string output;  // what it printed
  std::string text;    // what the reader found on the picture
};

// hellrx --wav WAV --png PNG --preset (the station's file in dir) and
// `options`, then the picture read with the station's glyphs, pixel timing
// and tones (moved by `shift_hz`, where the recording was moved so).
Reading render_and_read(const std::filesystem::path& dir, const Station& station,
                        const std::filesystem::path& wav, const std::filesystem::path& png,
                        const std::vector<std::string>& options = {}, double shift_hz = 0);

// Writes `out` (float WAV, the same rate) as `in` with every frequency moved
// up by `hz` (down when negative): the single sideband of a receiver tuned
// that far off.
void shift_frequency(const std::filesystem::path& in, const std::filesystem::path& out, double hz);

// recovered_fraction with the station's glyph table.
double recovered(const Station& station, const std::string& sent, const std::string& read);

}  // namespace hell::testing

#endif  // HELL_TESTING_CLOSED_LOOP_H_
