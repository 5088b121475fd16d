/*
 * Sends a text through a transmitter and reads it back: record_text drives the program in a
 * terminal until its sound has ended, and render_and_read has hellrx draw the recording and then
 * reads the picture. Between the two, cut_to_sound, add_noise and shift_frequency each turn one
 * WAV file into another. The steps share no state in memory and meet only in files.
 * render_and_read therefore needs the directory into which record_text copied the settings file,
 * which after record_text_whole is that of the attempt.
 */
#include "testing/closed_loop.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>
#include <thread>

#include "apps/hellrx/preset_file.h"
#include "core/glyph_table.h"
#include "testing/e2e/command.h"
#include "testing/e2e/e2e_support.h"
#include "testing/e2e/reference.h"
#include "testing/e2e/temp_dir.h"
#include "testing/e2e/tmux_session.h"
#include "testing/signal_reference.h"
#include "testing/waterfall_reader.h"

namespace hell::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The stated SNR counts the noise in this band only; add_noise scales it up to the whole spectrum.
constexpr double kNoiseBandHz = 2500;
// Longer than the slowest example option takes for a line of text.
constexpr e2e::Timeout kSendTimeout{180000};

}  // namespace

Samples read_wav(const fs::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) throw std::runtime_error("cannot read " + path.string());
  Samples s;
  s.rate = info.samplerate;
  // sf_readf_float counts frames, not floats, so the buffer needs room for every channel of each
  // frame.
  std::vector<float> frames(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(file, frames.data(), info.frames);
  sf_close(file);
  // Channels are interleaved: a stereo file L0 R0 L1 R1 yields L0 L1.
  for (std::size_t i = 0; i < frames.size(); i += static_cast<std::size_t>(info.channels)) {
    s.data.push_back(frames[i]);
  }
  return s;
}

void write_wav(const fs::path& path, const Samples& s) {
  SF_INFO info{};
  info.samplerate = s.rate;
  info.channels = 1;
  // Float samples keep values beyond full scale, which added noise can reach, instead of clipping
  // them.
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) throw std::runtime_error("cannot write " + path.string());
  sf_writef_float(file, s.data.data(), static_cast<sf_count_t>(s.data.size()));
  sf_close(file);
}

namespace {

std::string program_screen(const e2e::TmuxSession& session) { return session.screen().dump(); }

// Seconds from the first to the last 1 ms block of the recording above a
// twentieth of its strongest block's level.
double keyed_seconds(const fs::path& wav) {
  const Samples s = read_wav(wav);
  const std::size_t block = static_cast<std::size_t>(s.rate / 1000);
  std::vector<double> power;
  for (std::size_t i = 0; i + block <= s.data.size(); i += block) {
    double sum = 0;
    for (std::size_t j = i; j < i + block; ++j) sum += double(s.data[j]) * s.data[j];
    power.push_back(sum);
  }
  if (power.empty()) return 0;
  const double strongest = *std::max_element(power.begin(), power.end());
  // With no block above the threshold, first stays past the end and last stays 0, which the return
  // below takes as no sound.
  std::size_t first = power.size(), last = 0;
  for (std::size_t i = 0; i < power.size(); ++i) {
    // These are powers, so a twentieth of the level is 1/400 here. Quiet blocks between the ends
    // do not matter: a gap in the sound still lengthens the stretch, which is what record_text
    // looks for.
    if (power[i] > strongest / 400) {
      first = std::min(first, i);
      last = i;
    }
  }
  // Both end blocks count: blocks 10 to 19 of 48 samples at 48000 Hz make 10 x 48 / 48000 = 0.01
  // s.
  return first > last ? 0 : static_cast<double>(last - first + 1) * block / s.rate;
}

// Seconds the capture's bytes last on the line. The silence string is not
// silent in a WAV (its frames repeat at 16457 Hz), so the keyed stretch of
// the recording is every byte's.
double line_seconds(const std::string& capture) {
  return static_cast<double>(capture.size()) / ref::kLineBytesPerSecond;
}

// Later than this, a keyed stretch has a gap in it.
constexpr double kDryTolerance = 0.03;  // seconds; 14 to 18 ms measured without a gap

}  // namespace

std::string Station::program() const {
  return transmitter == rx::Transmitter::kSerial ? "hellser" : "hellspk";
}
std::string Station::settings_file() const {
  return transmitter == rx::Transmitter::kSerial ? "ORRY1_5.CFG" : "ORRY1_2.CFG";
}
// render_and_read appends this to a directory, which gives hellrx the file and the option in one
// argument.
std::string Station::preset() const { return settings_file() + ":" + std::to_string(option); }
std::string Station::name() const { return program() + "_option_" + std::to_string(option); }

std::vector<Station> all_stations() {
  std::vector<Station> all;
  // The order is fixed: indices 0 to 5 are the serial options 1 to 6, indices 6 to 11 the
  // speaker's.
  for (rx::Transmitter t : {rx::Transmitter::kSerial, rx::Transmitter::kSpeaker}) {
    for (int option = 1; option <= 6; ++option) all.push_back({t, option});
  }
  return all;
}

// When every attempt runs dry, the last one comes back with ran_dry still set, so callers have to
// look at it. Only a dry run is repeated; an exception from record_text ends the loop at once.
Recording record_text_whole(const fs::path& dir, const Station& station, const std::string& text,
                            int attempts) {
  Recording r;
  for (int i = 0; i < attempts; ++i) {
    // A directory of its own for each run: the terminal's files of the last
    // one stay behind.
    const fs::path attempt = dir / ("attempt" + std::to_string(i + 1));
    fs::create_directories(attempt);
    r = record_text(attempt, station, text);
    if (!r.ran_dry) break;
  }
  return r;
}

Recording record_text(const fs::path& dir, const Station& station, const std::string& text) {
  fs::copy_file(e2e::source_dir() / "examples" / station.settings_file(),
                dir / station.settings_file(), fs::copy_options::overwrite_existing);
  const bool serial = station.transmitter == rx::Transmitter::kSerial;
  std::vector<std::string> argv = {e2e::built_program(station.program()), "--wav", "out.wav"};
  if (serial) {
    argv.insert(argv.end(), {"--capture", "capture.bin", "--ptt-log", "ptt.log"});
  } else {
    argv.insert(argv.end(), {"--notes", "notes.txt"});
  }
  e2e::TmuxSession session(dir, argv);
  // Both programs have a menu, but at different columns; the same column serves again after Esc to
  // see that the menu is back.
  const int menu_column = serial ? 10 : 15;
  const std::string help_line = serial
                                    ? "ESC = Menu   F2 = QBF    F3 = CQ    F4 = QRA    F5 = CW ID"
                                    : "F1 = Clear  F2 = QBF  F3 = CQ  F4 = QRA  F5 = CW ID  F6 = ";
  // The option is typed as one character, 3 as '3', which holds for single digits only.
  if (!e2e::choose_option(session, menu_column, static_cast<char>('0' + station.option),
                          serial ? 9 : 5, help_line)) {
    throw std::runtime_error(station.name() + ": no operating screen:\n" + program_screen(session));
  }
  session.type(text);

  // A file that cannot be read counts as empty, so the polling below may begin before the program
  // has written anything.
  auto file = [&](const char* name) { return e2e::read_file(dir / name).value_or(""); };
  bool done = false;
  if (serial) {
    // RTS drops once the queue is empty; the line then holds at most the
    // driver's 512 bytes, 31 ms.
    done = e2e::wait_until(
        [&] {
          const auto log = e2e::ref::parse_ptt_log(file("ptt.log"));
          // A single entry, even one with state 0, is not taken for the end: the log must hold an
          // earlier entry too.
          return log.size() >= 2 && log.back().state == 0;
        },
        kSendTimeout);
    std::this_thread::sleep_for(500ms);
  } else {
    // The TRANSMIT indicator goes off with the text queue; up to the note
    // queue's 32 notes are then still to be heard.
    auto idle = [&] { return session.screen().has(17, 30, std::string(21, ' ')); };
    std::size_t notes = 0;
    done = e2e::wait_until(
        [&] {
          const std::size_t now = e2e::ref::parse_notes(file("notes.txt")).size();
          // Each condition covers for the others: at least one note has been written, the count is
          // the same as at the previous poll, and the indicator is off. With the indicator off,
          // counts of 0, 40 and 40 pass at the third poll.
          const bool quiet = now > 0 && now == notes && idle();
          notes = now;
          if (!quiet) std::this_thread::sleep_for(100ms);
          return quiet;
        },
        kSendTimeout);
    const auto all = e2e::ref::parse_notes(file("notes.txt"));
    double tail = 0.5;
    // Adds up the lengths of the last 32 notes, the most that can still be queued: of 40 notes it
    // starts at index 8, of 20 at index 0. The size is compared first because an unsigned 20 - 32
    // would wrap around.
    for (std::size_t i = all.size() > 32 ? all.size() - 32 : 0; i < all.size(); ++i) {
      tail += all[i].ticks / ref::kTicksPerSecond;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(tail));
  }
  if (!done) {
    throw std::runtime_error(station.name() + ": the text was not sent:\n" +
                             program_screen(session));
  }
  session.press_escape();
  if (!e2e::at_menu(session, menu_column)) {
    throw std::runtime_error(station.name() + ": no menu after Esc:\n" + program_screen(session));
  }
  session.type("q");
  // The recording is measured only after the exit, since until then the program may still be
  // writing it.
  if (session.wait_exit() != 0) {
    throw std::runtime_error(station.name() +
                             ": did not end with status 0: " + session.stderr_text());
  }
  Recording r;
  r.wav = dir / "out.wav";
  if (serial) {
    // For 10 s of captured bytes, a keyed stretch of 10.02 s passes as whole and one of 10.05 s
    // counts as dry.
    r.ran_dry = keyed_seconds(r.wav) > line_seconds(file("capture.bin")) + kDryTolerance;
  } else {
    r.ran_dry = session.stderr_text().find("ran dry") != std::string::npos;
  }
  return r;
}

double key_down_power(const fs::path& wav) {
  const Samples s = read_wav(wav);
  const std::size_t block = static_cast<std::size_t>(s.rate / 100);
  std::vector<double> power;
  for (std::size_t i = 0; i + block <= s.data.size(); i += block) {
    double sum = 0;
    for (std::size_t j = i; j < i + block; ++j) sum += double(s.data[j]) * s.data[j];
    // The mean per sample, not the sum, because add_noise sets it against the variance of its
    // noise samples.
    power.push_back(sum / static_cast<double>(block));
  }
  if (power.empty()) return 0;
  const double strongest = *std::max_element(power.begin(), power.end());
  double sum = 0;
  int count = 0;
  for (double p : power) {
    // Leaves out the pauses, which would pull the mean down: blocks of 0.1, 0.1 and 0.005 give
    // 0.1, not 0.068. In a silent recording no block passes and the result is 0.
    if (p > strongest / 10) {
      sum += p;
      ++count;
    }
  }
  return count > 0 ? sum / count : 0;
}

SoundSpan find_sound(const fs::path& wav) {
  const Samples s = read_wav(wav);
  // Of the strongest sample, not of a mean over blocks: blocks start where
  // the file does, and so would the level.
  float peak = 0;
  for (float x : s.data) peak = std::max(peak, std::fabs(x));
  auto loud = [&](float x) { return peak > 0 && std::fabs(x) > peak / 8; };
  const auto first = std::find_if(s.data.begin(), s.data.end(), loud);
  if (first == s.data.end()) throw std::runtime_error("no sound in " + wav.string());
  // Cannot come up empty, as the forward search has already found a loud sample.
  const auto last = std::find_if(s.data.rbegin(), s.data.rend(), loud);
  SoundSpan span;
  span.rate = s.rate;
  span.first = first - s.data.begin();
  // The distance from a reverse iterator to rend() is the index plus one: in 10 samples with the
  // last loud one at index 7, it is 8, less 1 is 7.
  span.last = s.data.rend() - last - 1;
  return span;
}

void cut_to_sound(const fs::path& in, const fs::path& out, double lead_seconds,
                  double tail_seconds) {
  const SoundSpan span = find_sound(in);
  const Samples s = read_wav(in);
  auto samples = [&](double seconds) {
    return static_cast<std::int64_t>(std::nearbyint(seconds * span.rate));
  };
  Samples cut;
  cut.rate = s.rate;
  // Both bounds are inclusive, so the cut is the lead, last - first + 1 samples, and the tail. The
  // index is signed because it can start below zero: a first sound at sample 24 with a lead of 800
  // starts at -776 and puts 776 zeros in front.
  for (std::int64_t i = span.first - samples(lead_seconds); i <= span.last + samples(tail_seconds);
       ++i) {
    const bool inside = i >= 0 && i < static_cast<std::int64_t>(s.data.size());
    cut.data.push_back(inside ? s.data[static_cast<std::size_t>(i)] : 0.0f);
  }
  write_wav(out, cut);
}

void add_noise(const fs::path& in, const fs::path& out, double snr_db, uint32_t seed) {
  const double signal = key_down_power(in);
  Samples s = read_wav(in);
  // White noise spreads its power evenly up to half the sample rate.
  const double in_band = signal / std::pow(10.0, snr_db / 10);
  // A signal of 0.02 at 10 dB allows 0.002 in 2500 Hz; at 48000 Hz the noise spans 24000 Hz, 9.6
  // times as much, so its total power is 0.0192.
  const double total = in_band * (s.rate / 2.0) / kNoiseBandHz;
  std::mt19937 random(seed);
  // The distribution takes a standard deviation, hence the root of the power. One value is drawn
  // for each sample in order, so the noise depends on the sample's index, and recordings have to
  // be aligned with cut_to_sound before they are compared.
  std::normal_distribution<double> gauss(0.0, std::sqrt(total));
  for (float& x : s.data) x = static_cast<float>(x + gauss(random));
  write_wav(out, s);
}

Reading render_and_read(const fs::path& dir, const Station& station, const fs::path& wav,
                        const fs::path& png, const std::vector<std::string>& options,
                        double shift_hz) {
  Reading r;
  std::vector<std::string> command = {
      e2e::built_program("hellrx"),     "--wav", wav.string(), "--png", png.string(), "--preset",
      (dir / station.preset()).string()};
  command.insert(command.end(), options.begin(), options.end());
  const e2e::CommandResult run = e2e::run_command(command);
  r.status = run.status;
  r.output = run.output;
  // After a failed run the status and output are returned with an empty text, and the picture is
  // not opened.
  if (run.status != 0) return r;
  rx::Preset preset = load_preset((dir / station.settings_file()).string(), station.option);
  // Only the reader's tones move; hellrx gets the preset as the file has it, so the shifted signal
  // lies off the preset's rows in the picture.
  for (double& hz : preset.row_hz) hz += shift_hz;
  const bool serial = station.transmitter == rx::Transmitter::kSerial;
  const PixelTiming timing =
      serial ? serial_timing(preset.speed, preset.shift) : speaker_timing(preset.speed);
  r.text = read_waterfall(read_png(png.string()), serial ? kSerialGlyphData : kSpeakerGlyphData,
                          preset.row_hz, timing)
               .text;
  return r;
}

void shift_frequency(const fs::path& in, const fs::path& out, double hz) {
  // The analytic signal from a Hilbert transformer (a windowed ideal one of
  // 511 taps: flat within 0.1 dB from 100 Hz to 0.9 of the band), turned by
  // e^(i 2 pi hz t); its real part is the shifted signal.
  Samples s = read_wav(in);
  constexpr int kHalf = 255;
  std::vector<double> taps(2 * kHalf + 1, 0.0);
  for (int n = -kHalf; n <= kHalf; ++n) {
    // The even taps of a Hilbert transformer are zero, and skipping them also avoids dividing by n
    // = 0.
    if (n % 2 == 0) continue;
    // Dividing by kHalf + 1 puts the window's zeros just outside the taps: it is 1 at n = 0 and
    // 0.42 - 0.5 + 0.08 = 0 at n = 256.
    const double blackman = 0.42 + 0.5 * std::cos(std::numbers::pi * n / (kHalf + 1)) +
                            0.08 * std::cos(2 * std::numbers::pi * n / (kHalf + 1));
    taps[static_cast<std::size_t>(n + kHalf)] = 2 / (std::numbers::pi * n) * blackman;
  }
  // A separate buffer, because the filter still needs the input samples on both sides of the one
  // being written.
  Samples shifted{s.rate, std::vector<float>(s.data.size(), 0.0f)};
  const auto size = static_cast<std::ptrdiff_t>(s.data.size());
  for (std::ptrdiff_t i = 0; i < size; ++i) {
    double quadrature = 0;
    // Starts on an odd tap and steps by two, so it visits just the nonzero ones. kHalf has to stay
    // odd: with an even value the loop would meet only zero taps.
    for (int n = -kHalf; n <= kHalf; n += 2) {
      const std::ptrdiff_t j = i - n;
      // Samples beyond either end count as zero.
      if (j >= 0 && j < size) {
        quadrature +=
            taps[static_cast<std::size_t>(n + kHalf)] * s.data[static_cast<std::size_t>(j)];
      }
    }
    const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / s.rate;
    // The minus sign makes a positive hz move up: for a cosine the quadrature is the sine, and cos
    // a cos b - sin a sin b = cos(a + b). The taps are centred on i, so the sound is not delayed.
    shifted.data[static_cast<std::size_t>(i)] = static_cast<float>(
        s.data[static_cast<std::size_t>(i)] * std::cos(phase) - quadrature * std::sin(phase));
  }
  write_wav(out, shifted);
}

// The table has to be the one render_and_read read the picture with, so both choose it by the
// transmitter.
double recovered(const Station& station, const std::string& sent, const std::string& read) {
  return recovered_fraction(
      sent, read,
      station.transmitter == rx::Transmitter::kSerial ? kSerialGlyphData : kSpeakerGlyphData);
}

}  // namespace hell::testing
