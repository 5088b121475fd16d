// The signal on the air: how wide the two editions' sound is, how much of it
// falls next to the tone band and below 300 Hz, and the steps at the start
// and end of every transmission.
//
// Both editions send a minute of the same text, word by word: every word is
// one transmission (key, the word's characters through the edition's own
// sequencer and emitters, unkey), followed by half a second of idle. hellspk's
// notes are rendered by the tone synth at every example option and each
// shaping; hellser's bytes by the line's sound at every example option, the
// interface's own line and --filter. The spectrum of the minute is a Welch
// power spectrum (testing/signal_measure.h). Then, per tone set, each row's
// tone string on its own through the filter, for its harmonics.
//
//   bench_spectrum [TABLE.md]   RESULT lines on stdout; the table of every
//                               measurement written to TABLE.md
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "bench/report.h"
#include "core/glyph_table.h"
#include "core/keyboard.h"
#include "core/program.h"
#include "core/program_flow.h"
#include "core/sequencer.h"
#include "platform/serial/serial_driver.h"
#include "serial/line_signal.h"
#include "serial/serial_edition.h"
#include "serial/waveforms.h"
#include "speaker/note_queue.h"
#include "speaker/speaker.h"
#include "speaker/speaker_edition.h"
#include "speaker/tone_synth.h"
#include "testing/serial_test_rig.h"
#include "testing/signal_measure.h"
#include "testing/virtual_serial_line.h"

namespace hell::bench {
namespace {

constexpr int kRate = 48000;
constexpr double kSlotRate = 115200.0 / 7;  // bytes per second on the line
constexpr double kTicks = 18.2f;            // clock ticks per second, single precision
constexpr double kMinute = 60;              // seconds of sound per measurement
constexpr double kPause = 0.5;              // seconds of idle after every word
constexpr float kNonPrint = 0.3f;
constexpr float kCentre = 900;  // examples/ORRY1_2.CFG
constexpr float kFsk = 1000;
const char kText[] = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG";  // its F1 macro

struct Option {
  float speed;
  float shift;
};
// The six options of examples/ORRY1_5.CFG and examples/ORRY1_2.CFG.
constexpr Option kSerialOptions[6] = {{10, 1}, {15, 1}, {20, 2}, {25, 2}, {30, 3}, {40, 3}};
constexpr Option kSpeakerOptions[6] = {{10, 20}, {15, 20}, {20, 30}, {25, 30}, {30, 40}, {40, 40}};

std::vector<std::string> words() {
  std::vector<std::string> w;
  std::istringstream in(kText);
  for (std::string word; in >> word;) w.push_back(word + " ");
  return w;
}

class NoKeys : public KeyInput {
 public:
  void pump(const Deliver&) override {}
  void wait(const WaitFor&) override {}
};

// The measurements of one minute of sound.
struct Spectrum {
  double occupied = 0;      // Hz holding 99 % of the power
  double width[3] = {};     // Hz within 26, 40 and 60 dB of the strongest bin
  double adjacent_db = 0;   // 150-450 Hz outside the band, against the band
  double below_300_db = 0;  // below 300 Hz, against the band
  double edge_step = 0;     // largest step across a transmission's edge, of full amplitude
};

// A transmission's sound: first sample and one past its last.
struct Edges {
  std::size_t begin = 0, end = 0;
};

Spectrum measure(const std::vector<float>& x, const std::vector<Edges>& edges, double band_lo,
                 double band_hi, double full) {
  Spectrum m;
  const PowerSpectrum p = power_spectrum(x, kRate);
  const auto [lo, hi] = p.occupied(0.99);
  m.occupied = hi - lo;
  const double dbs[3] = {26, 40, 60};
  for (int i = 0; i < 3; ++i) {
    const auto [a, b] = p.width_at(dbs[i]);
    m.width[i] = b - a;
  }
  const double band = p.between(band_lo, band_hi + p.bin_hz);
  const double adjacent =
      p.between(band_lo - 450, band_lo - 150) + p.between(band_hi + 150, band_hi + 450);
  m.adjacent_db = 10 * std::log10(std::max(adjacent, 1e-30) / band);
  m.below_300_db = 10 * std::log10(std::max(p.between(0, 300), 1e-30) / band);
  for (const Edges& e : edges) {
    if (e.begin == 0 || e.end >= x.size()) continue;
    m.edge_step = std::max({m.edge_step, std::abs(static_cast<double>(x[e.begin]) - x[e.begin - 1]),
                            std::abs(static_cast<double>(x[e.end]) - x[e.end - 1])});
  }
  m.edge_step /= full;
  return m;
}

std::string row(const std::string& edition, const Option& o, const std::string& setting,
                const Spectrum& m) {
  return "| " + edition + " | " + fixed(o.speed, 0) + ", " + fixed(o.shift, 0) + " | " + setting +
         " | " + fixed(m.occupied, 0) + " | " + fixed(m.width[0], 0) + " | " +
         fixed(m.width[1], 0) + " | " + fixed(m.width[2], 0) + " | " + fixed(m.adjacent_db, 1) +
         " | " + fixed(m.below_300_db, 1) + " | " + fixed(100 * m.edge_step, 3) + " |\n";
}

// hellspk ----------------------------------------------------------------------

class NoteRecorder : public Speaker {
 public:
  void set_background_mode() override {}
  void play_tone(int frequency, float ticks) override { notes.push_back({frequency, ticks}); }
  void set_transmitting(bool) override {}
  void finish() override {}
  void emergency_stop() noexcept override {}
  std::vector<Note> notes;
};

class SpeakerText {
 public:
  SpeakerText()
      : edition_(recorder_, "bench"), keyboard_(keys_), program_(edition_, screen_, keyboard_) {
    program_.state.settings.centre_frequency = kCentre;
    program_.state.settings.fsk_offset = kFsk;
    program_.state.glyphs.load(kSpeakerGlyphData);
  }
  void choose(const Option& o) {
    program_.state.speed = o.speed;
    program_.state.shift = o.shift;
    program_.state.non_print = kNonPrint;
    edition_.prepare_tones(program_);
  }
  std::vector<Note> send(const std::string& text) {
    recorder_.notes.clear();
    for (const char c : text) send_character(program_, static_cast<unsigned char>(c));
    return recorder_.notes;
  }

 private:
  NoteRecorder recorder_;
  SpeakerEdition edition_;
  Screen screen_;
  NoKeys keys_;
  Keyboard keyboard_;
  Program program_;
};

// A minute of words through the tone synth, the queue kept topped up as the
// program keeps it.
Spectrum hellspk_minute(SpeakerText& text, const Option& o, Waveform waveform, float glide_ms,
                        Transition transition) {
  text.choose(o);
  NoteQueue queue;
  queue.set_background_mode();
  ToneSynth synth(queue, kRate, waveform,
                  NoteShaping{NoteShaping::kDefaultRampMs, glide_ms, transition});
  std::vector<float> x;
  std::vector<Edges> edges;
  std::vector<float> block(480);
  double lo = 1e9, hi = 0;
  const auto render_block = [&] {
    synth.render(block.data(), block.size());
    x.insert(x.end(), block.begin(), block.end());
  };
  for (std::size_t w = 0; static_cast<double>(x.size()) < kMinute * kRate; ++w) {
    const std::vector<Note> notes = text.send(words()[w % words().size()]);
    double ticks = 0;
    for (const Note& n : notes) {
      ticks += n.ticks;
      lo = std::min(lo, static_cast<double>(n.frequency));
      hi = std::max(hi, static_cast<double>(n.frequency));
    }
    Edges e;
    e.begin = x.size();
    e.end = e.begin + static_cast<std::size_t>(std::llround(ticks * kRate / kTicks));
    edges.push_back(e);
    queue.set_transmitting(true);
    std::size_t next = 0;
    while (next < notes.size()) {
      while (next < notes.size() && queue.size() < NoteQueue::kCapacity) {
        queue.play_tone(notes[next].frequency, notes[next].ticks);
        ++next;
      }
      render_block();
    }
    queue.set_transmitting(false);
    while (queue.size() > 0) render_block();
    while (static_cast<double>(x.size()) < static_cast<double>(e.end) + kPause * kRate) {
      render_block();
    }
  }
  const double full =
      waveform == Waveform::kSine ? ToneSynth::kSineAmplitude : ToneSynth::kSquareAmplitude;
  return measure(x, edges, lo, hi, full);
}

// hellser ----------------------------------------------------------------------

// The example file's six options, port COM1, no CW identifier.
const std::string kSerialSettings =
    serial_settings_text("10,1\r\n15,1\r\n20,2\r\n25,2\r\n30,3\r\n40,3\r\n", "1", "-");

// The serial edition on a simulated line, sending whole characters.
class SerialText {
 public:
  SerialText() : rig_(kSerialSettings) {
    start_up(rig_.p());
    rig_.p().state.glyphs.load(kSerialGlyphData);
  }

  void choose(const Option& o) {
    rig_.p().state.non_print = kNonPrint;
    rig_.choose(o.speed, o.shift);
  }
  std::string send(const std::string& text) {
    const std::size_t before = rig_.bytes().size();
    for (const char c : text) send_character(rig_.p(), static_cast<unsigned char>(c));
    return rig_.bytes().substr(before);
  }

 private:
  SerialRig rig_;
};

// Transmissions of bytes, each followed by idle line.
class Transmissions : public ByteSource {
 public:
  void add(std::string bytes, std::size_t idle) { parts_.push_back({std::move(bytes), idle}); }
  bool next_byte(std::uint8_t& b) override {
    while (part_ < parts_.size()) {
      const Part& p = parts_[part_];
      if (pos_ < p.bytes.size()) {
        b = static_cast<std::uint8_t>(p.bytes[pos_++]);
        return true;
      }
      if (pos_ < p.bytes.size() + p.idle) {
        ++pos_;
        return false;
      }
      ++part_;
      pos_ = 0;
    }
    return false;
  }

 private:
  struct Part {
    std::string bytes;
    std::size_t idle;
  };
  std::vector<Part> parts_;
  std::size_t part_ = 0, pos_ = 0;
};

// The lowest and highest tone of the set a shift selects, Hz.
std::pair<double, double> tone_band(float shift) {
  const ToneSet set = build_tone_set(build_waveform_patterns(), shift);
  std::size_t longest = 0, shortest = SIZE_MAX;
  for (const std::string& t : set.tones) {
    longest = std::max(longest, t.size());
    shortest = std::min(shortest, t.size());
  }
  return {4 * kSlotRate / static_cast<double>(longest),
          4 * kSlotRate / static_cast<double>(shortest)};
}

Spectrum hellser_minute(SerialText& text, const Option& o, bool filter) {
  text.choose(o);
  Transmissions source;
  std::vector<Edges> edges;
  LineAudioSource probe(source, kRate, LineSignalOptions{.filter = filter});
  const double delay = probe.delay_seconds() * kRate;
  const auto idle = static_cast<std::size_t>(kPause * kSlotRate);
  double slots = 0;
  for (std::size_t w = 0; slots < kMinute * kSlotRate; ++w) {
    const std::string bytes = text.send(words()[w % words().size()]);
    Edges e;
    e.begin = static_cast<std::size_t>(std::llround(slots / kSlotRate * kRate + delay));
    slots += static_cast<double>(bytes.size());
    e.end = static_cast<std::size_t>(std::llround(slots / kSlotRate * kRate + delay));
    edges.push_back(e);
    slots += static_cast<double>(idle);
    source.add(bytes, idle);
  }
  LineAudioSource line(source, kRate, LineSignalOptions{.filter = filter});
  std::vector<float> x(static_cast<std::size_t>(slots / kSlotRate * kRate));
  line.render(x.data(), x.size());
  const auto [lo, hi] = tone_band(o.shift);
  return measure(x, edges, lo, hi, peak_level(x));
}

// The worst second or third harmonic of a set's rows through the filter, dB
// against the tone.
double worst_harmonic_db(float shift) {
  const ToneSet set = build_tone_set(build_waveform_patterns(), shift);
  double worst = -300;
  for (const std::string& tone : set.tones) {
    class Repeated : public ByteSource {
     public:
      explicit Repeated(const std::string& s) : s_(s) {}
      bool next_byte(std::uint8_t& b) override {
        b = static_cast<std::uint8_t>(s_[i_++ % s_.size()]);
        return true;
      }

     private:
      const std::string& s_;
      std::size_t i_ = 0;
    } bytes(tone);
    LineAudioSource line(bytes, kRate, LineSignalOptions{.filter = true});
    std::vector<float> x(kRate);
    line.render(x.data(), x.size());
    const auto steady = std::span<const float>(x).subspan(kRate / 5);
    const double f = 4 * kSlotRate / static_cast<double>(tone.size());
    const double a = tone_amplitude(steady, kRate, f);
    for (const double k : {2.0, 3.0}) {
      worst = std::max(worst, 20 * std::log10(tone_amplitude(steady, kRate, k * f) / a));
    }
  }
  return worst;
}

}  // namespace
}  // namespace hell::bench

int main(int argc, char** argv) {
  using namespace hell;
  using namespace hell::bench;
  try {
    std::string table =
        "| Edition | Option (speed, shift) | Setting | Occupied 99 % (Hz) | -26 dB (Hz) | -40 dB "
        "(Hz) | -60 dB (Hz) | 150-450 Hz outside the band (dB) | Below 300 Hz (dB) | Largest "
        "edge step (% of full) |\n|---|---|---|---|---|---|---|---|---|---|\n";
    double worst_speaker_step = 0, worst_filter_step = 0;
    SpeakerText speaker;
    Spectrum option6{};
    struct Setting {
      Waveform waveform;
      float glide_ms;
      Transition transition;
      bool every_option;  // or option 6 only
      const char* name;
    };
    constexpr float kDefault = NoteShaping::kDefaultGlideMs;
    const Setting settings[] = {
        {Waveform::kSine, 0, Transition::kCrossFade, true, "sine, --shaping 0"},
        {Waveform::kSine, 2, Transition::kCrossFade, true, "sine, --shaping 2"},
        {Waveform::kSine, kDefault, Transition::kCrossFade, true, "sine, --shaping 3.5 (default)"},
        {Waveform::kSine, 5, Transition::kCrossFade, true, "sine, --shaping 5"},
        {Waveform::kSine, kDefault, Transition::kGlide, false,
         "sine, a raised-cosine glide of 3.5 ms instead"},
        {Waveform::kSquare, 0, Transition::kGlide, false, "square (default: no glide)"},
        {Waveform::kSquare, kDefault, Transition::kGlide, false,
         "square, --shaping 3.5 (a glide)"}};
    for (const Option& o : kSpeakerOptions) {
      for (const Setting& s : settings) {
        if (!s.every_option && o.speed != 40) continue;
        const Spectrum m = hellspk_minute(speaker, o, s.waveform, s.glide_ms, s.transition);
        table += row("hellspk", o, s.name, m);
        worst_speaker_step = std::max(worst_speaker_step, m.edge_step);
        if (o.speed == 40 && s.waveform == Waveform::kSine && s.glide_ms == kDefault &&
            s.transition == Transition::kCrossFade) {
          option6 = m;
        }
        std::cerr << "bench_spectrum: hellspk " << o.speed << " " << s.name << "\n";
      }
    }
    SerialText serial;
    double worst_low_db[3] = {-300, -300, -300};
    for (const Option& o : kSerialOptions) {
      for (const bool filter : {false, true}) {
        const Spectrum m = hellser_minute(serial, o, filter);
        table += row("hellser", o, filter ? "--filter" : "the interface's line", m);
        if (filter) {
          worst_filter_step = std::max(worst_filter_step, m.edge_step);
          const int set = tone_set_number(o.shift);
          worst_low_db[set - 1] = std::max(worst_low_db[set - 1], m.below_300_db);
        }
        std::cerr << "bench_spectrum: hellser " << o.speed << (filter ? " --filter" : "") << "\n";
      }
    }
    const std::string conditions = "a minute of \"" + std::string(kText) +
                                   "\" word by word, 0.5 s idle after each word, at 48 kHz";
    report("click_hellspk", "Largest step at the start or end of a transmission, hellspk",
           fixed(100 * worst_speaker_step, 3) + " % of full amplitude", "<= 1 %",
           worst_speaker_step <= 0.01,
           "worst of the 6 example options, sine at shaping 0, 2, 3.5 and 5 ms, square at 0 and "
           "3.5; " +
               conditions);
    report("click_hellser_filter",
           "Largest step at the start or end of a transmission, hellser --filter",
           fixed(100 * worst_filter_step, 3) + " % of full amplitude", "<= 1 %",
           worst_filter_step <= 0.01, "worst of the 6 example options; " + conditions);
    report("width40_hellspk", "-40 dB width, hellspk option 6 at the default shaping",
           fixed(option6.width[1], 0) + " Hz", "<= 1900 Hz", option6.width[1] <= 1900,
           "speed 40, shift 40, sine, --shaping 3.5 (cross-fade); " + conditions);
    report("width60_hellspk", "-60 dB width, hellspk option 6 at the default shaping",
           fixed(option6.width[2], 0) + " Hz", "<= 2200 Hz", option6.width[2] <= 2200,
           "speed 40, shift 40, sine, --shaping 3.5 (cross-fade); " + conditions);
    for (int set = 1; set <= 3; ++set) {
      const double h = worst_harmonic_db(static_cast<float>(set));
      report("harmonics_filter_set" + std::to_string(set),
             "Second and third harmonics, hellser --filter, tone set " + std::to_string(set),
             fixed(-h, 1) + " dB below the tone", ">= 40 dB below", h <= -40,
             "worst of the 7 rows, each tone string repeated for 1 s, at 48 kHz");
      report("low_filter_set" + std::to_string(set),
             "Power below 300 Hz, hellser --filter, tone set " + std::to_string(set),
             fixed(-worst_low_db[set - 1], 1) + " dB below the band", ">= 30 dB below",
             worst_low_db[set - 1] <= -30,
             "worst of the example options of the set; " + conditions);
    }
    if (argc > 1) {
      std::ofstream(argv[1]) << table;
    } else {
      std::cout << table;
    }
  } catch (const std::exception& e) {
    std::cerr << "bench_spectrum: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
