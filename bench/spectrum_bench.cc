// The signal on the air as a receiver hears it: how wide the two editions'
// sound is, how much of it falls next to the tone band and below 300 Hz, the
// energy outside the tones around every start and end of a transmission
// (testing/edge_energy.h), the steps there, and where hellser's line first
// sounds against its first byte.
//
// Both editions send a minute of each of three texts (the example file's F1
// macro, every printable character, a line of figures and capitals), word
// by word: every word is one transmission (key, the word's characters
// through the edition's own sequencer and emitters, unkey), followed by half
// a second of idle. Every figure of an option is the worst of the three
// texts. hellspk's notes are rendered by the tone synth at every example
// option and each shaping; hellser's bytes by the line's sound at every
// example option, the interface's own line and --filter. The spectrum of the
// minute is a Welch power spectrum (testing/signal_measure.h); hellspk's
// widths are also given against those of the narrowest cross-fade the
// quarter-note cap allows at the same option (the default), as ratios. Then,
// per tone set, each row's tone string on its own through the filter, for its
// harmonics.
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
#include <numbers>
#include <span>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "bench/report.h"
#include "core/glyph_table.h"
#include "core/keyboard.h"
#include "core/program.h"
#include "core/program_flow.h"
#include "core/sequencer.h"
#include "platform/serial/com_driver.h"
#include "serial/line_signal.h"
#include "serial/serial_edition.h"
#include "serial/waveforms.h"
#include "speaker/note_queue.h"
#include "speaker/note_shaper.h"
#include "speaker/speaker.h"
#include "speaker/speaker_edition.h"
#include "speaker/tone_synth.h"
#include "testing/edge_energy.h"
#include "testing/serial_test_rig.h"
#include "testing/signal_measure.h"
#include "testing/signal_reference.h"
#include "testing/virtual_serial_line.h"

namespace hell::bench {
namespace {

constexpr int kRate = 48000;
constexpr double kSlotRate = ref::kLineBytesPerSecond;
constexpr double kTicks = ref::kTicksPerSecond;
constexpr double kMinute = 60;  // seconds of sound per measurement
constexpr double kPause = 0.5;  // seconds of idle after every word
constexpr float kNonPrint = kNonPrintAtStart;
constexpr float kCentre = 900;  // examples/ORRY1_2.CFG
constexpr float kFsk = 1000;
// Words of at most eight characters: the example file's F1 macro, every
// printable character, figures and capitals.
struct Text {
  const char* name;
  std::string words;
};
std::string printable_words() {
  std::string s;
  for (int c = 33; c < 127; ++c) {
    s += static_cast<char>(c);
    if ((c - 32) % 8 == 0) s += ' ';
  }
  return s;
}
const Text kTexts[3] = {{"F1 macro", "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG"},
                        {"printable", printable_words()},
                        {"figures", "0123456789 ABCDEFGH 1927 IJKLMNOP 3845 QRSTUVWX 6012 YZ"}};
constexpr double kLsb = 1.0 / 32768;  // one step of the 16-bit samples a WAV holds

struct Option {
  float speed;
  float shift;
};
// The six options of examples/ORRY1_5.CFG and examples/ORRY1_2.CFG.
constexpr Option kSerialOptions[6] = {{10, 1}, {15, 1}, {20, 2}, {25, 2}, {30, 3}, {40, 3}};
constexpr Option kSpeakerOptions[6] = {{10, 20}, {15, 20}, {20, 30}, {25, 30}, {30, 40}, {40, 40}};

std::vector<std::string> words(const Text& text) {
  std::vector<std::string> w;
  std::istringstream in(text.words);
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
  double occupied = 0;          // Hz holding 99 % of the power
  double width[3] = {};         // Hz within 26, 40 and 60 dB of the strongest bin
  double adjacent_db = 0;       // 150-450 Hz outside the band, against the band
  double below_300_db = 0;      // below 300 Hz, against the band
  double edge_step = 0;         // largest step across a transmission's edge, of full scale
  EdgeEnergy edge;              // outside the tones within 50 ms of the edges
  double first_sound_ms = 1e9;  // the earliest first sound against its first byte on the line
  double first_before_middle_ms = 1e9;  // and against the middle of that byte's sound

  bool empty = true;  // no measurement taken into it yet

  // The worse of each figure.
  void worst_of(const Spectrum& o) {
    if (empty) {
      *this = o;
      empty = false;
      return;
    }
    occupied = std::max(occupied, o.occupied);
    for (int i = 0; i < 3; ++i) width[i] = std::max(width[i], o.width[i]);
    adjacent_db = std::max(adjacent_db, o.adjacent_db);
    below_300_db = std::max(below_300_db, o.below_300_db);
    edge_step = std::max(edge_step, o.edge_step);
    edge.worst_db = std::max(edge.worst_db, o.edge.worst_db);
    edge.windows += o.edge.windows;
    first_sound_ms = std::min(first_sound_ms, o.first_sound_ms);
    first_before_middle_ms = std::min(first_before_middle_ms, o.first_before_middle_ms);
  }
};

// A transmission's sound: first sample and one past its last; and for
// hellser's line the moment its first byte goes on the line, a sample.
struct Edges {
  std::size_t begin = 0, end = 0;
  double on_line = 0;
};

// Where the sound is and what it is measured against.
struct Layout {
  std::vector<Edges> edges;
  std::vector<SoundSpan> tones;
  double band_lo = 0, band_hi = 0;
  double tone_amplitude = 0;
  double guard_seconds = 0;
};

// A sample as the 16-bit WAV holds it, back on the float scale.
double pcm16(float x) {
  const double scaled =
      x >= 0 ? std::nearbyint(x * 32767.0) / 32767.0 : std::nearbyint(x * 32768.0) / 32768.0;
  return std::clamp(scaled, -1.0, 1.0);
}

Spectrum measure(const std::vector<float>& x, const Layout& layout) {
  const std::vector<Edges>& edges = layout.edges;
  const double band_lo = layout.band_lo, band_hi = layout.band_hi;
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
  std::vector<SoundSpan> transmissions;
  for (const Edges& e : edges) {
    transmissions.push_back({static_cast<double>(e.begin), static_cast<double>(e.end)});
    if (e.begin == 0 || e.end >= x.size()) continue;
    m.edge_step = std::max({m.edge_step, std::abs(pcm16(x[e.begin]) - pcm16(x[e.begin - 1])),
                            std::abs(pcm16(x[e.end]) - pcm16(x[e.end - 1]))});
  }
  m.edge = edge_energy(x, kRate, band_lo, band_hi, layout.tone_amplitude, transmissions,
                       layout.tones, EdgeEnergyOptions{.guard_seconds = layout.guard_seconds});
  // From a fifth of a second before each transmission: the first sample of a
  // whole step of the WAV, against the moment the transmission's first byte
  // goes on the line, and against the middle of that byte's sound.
  const auto before = static_cast<std::size_t>(0.2 * kRate);
  for (const Edges& e : edges) {
    if (e.begin < before) continue;
    const std::size_t from = e.begin - before;
    const auto first = static_cast<double>(
        from + first_sound(std::span<const float>(x).subspan(from, e.end - from), kLsb));
    m.first_sound_ms = std::min(m.first_sound_ms, 1000 * (first - e.on_line) / kRate);
    m.first_before_middle_ms =
        std::min(m.first_before_middle_ms, 1000 * (first - static_cast<double>(e.begin)) / kRate);
  }
  return m;
}

std::string db_or_silent(double db) { return db < -150 ? "silent" : fixed(db, 1); }

// `capped`: the same option's narrowest capped cross-fade (hellspk), or null.
std::string row(const std::string& edition, const Option& o, const std::string& setting,
                const Spectrum& m, const Spectrum* capped) {
  const std::string ratios = capped ? fixed(m.width[1] / capped->width[1], 2) + " / " +
                                          fixed(m.width[2] / capped->width[2], 2)
                                    : "";
  const std::string first = m.first_sound_ms < 1e8 ? fixed(m.first_sound_ms, 2) : "";
  return "| " + edition + " | " + fixed(o.speed, 0) + ", " + fixed(o.shift, 0) + " | " + setting +
         " | " + fixed(m.occupied, 0) + " | " + fixed(m.width[0], 0) + " | " +
         fixed(m.width[1], 0) + " | " + fixed(m.width[2], 0) + " | " + ratios + " | " +
         fixed(m.adjacent_db, 1) + " | " + fixed(m.below_300_db, 1) + " | " +
         db_or_silent(m.edge.worst_db) + " | " + fixed(100 * m.edge_step, 4) + " | " + first +
         " |\n";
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
Spectrum hellspk_minute(SpeakerText& text, const Text& words_of, const Option& o, Waveform waveform,
                        float glide_ms, Transition transition) {
  const std::vector<std::string> word_list = words(words_of);
  text.choose(o);
  NoteQueue queue;
  queue.set_background_mode();
  ToneSynth synth(queue, kRate, waveform,
                  NoteShaping{NoteShaping::kDefaultRampMs, glide_ms, transition});
  std::vector<float> x;
  Layout layout;
  std::vector<Edges>& edges = layout.edges;
  std::vector<float> block(480);
  double lo = 1e9, hi = 0;
  const auto render_block = [&] {
    synth.render(block.data(), block.size());
    x.insert(x.end(), block.begin(), block.end());
  };
  for (std::size_t w = 0; static_cast<double>(x.size()) < kMinute * kRate; ++w) {
    const std::vector<Note> notes = text.send(word_list[w % word_list.size()]);
    // Each tone sounds from its note's start to its end, and on into its
    // neighbours by half the transition to them (the synth's glide_length).
    const double longest = static_cast<double>(glide_ms) / 1000 * kRate;
    const auto length = [&](std::size_t i) {
      return i < notes.size() ? static_cast<double>(notes[i].ticks) * kRate / kTicks : 0.0;
    };
    double ticks = 0;
    for (std::size_t i = 0; i < notes.size(); ++i) {
      const Note& n = notes[i];
      const double at = static_cast<double>(x.size()) + ticks * kRate / kTicks;
      ticks += n.ticks;
      if (n.frequency <= 0) continue;
      const double in = i > 0 ? glide_length(longest, length(i - 1), length(i)) / 2 : 0;
      const double out = glide_length(longest, length(i), length(i + 1)) / 2;
      layout.tones.push_back({at - in, at + length(i) + out});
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
  layout.band_lo = lo;
  layout.band_hi = hi;
  layout.tone_amplitude =
      waveform == Waveform::kSine ? ToneSynth::kSineAmplitude : ToneSynth::kSquareAmplitude;
  Spectrum m = measure(x, layout);
  m.first_sound_ms = 1e9;  // the notes' sound starts with them by construction
  m.first_before_middle_ms = 1e9;
  return m;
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

// The amplitude of row 4's tone, steady, as the line renders it.
double steady_tone_amplitude(float shift, bool filter) {
  const std::string tone = build_tone_set(build_waveform_patterns(), shift).tone(4);
  Transmissions bytes;
  std::string second;
  while (static_cast<double>(second.size()) < kSlotRate) second += tone;
  bytes.add(second, 0);
  LineAudioSource line(bytes, kRate, LineSignalOptions{.filter = filter});
  std::vector<float> x(kRate);
  line.render(x.data(), x.size());
  return tone_amplitude(std::span<const float>(x).subspan(kRate / 4, kRate / 2), kRate,
                        4 * kSlotRate / static_cast<double>(tone.size()));
}

Spectrum hellser_minute(SerialText& text, const Text& words_of, const Option& o, bool filter) {
  const std::vector<std::string> word_list = words(words_of);
  text.choose(o);
  Transmissions source;
  Layout layout;
  LineAudioSource probe(source, kRate, LineSignalOptions{.filter = filter});
  const double delay = probe.delay_seconds() * kRate;
  const auto idle = static_cast<std::size_t>(kPause * kSlotRate);
  const char silence_byte = build_tone_set(build_waveform_patterns(), o.shift).silence[0];
  const auto on_line = [&](double slot) { return slot / kSlotRate * kRate; };
  const auto at = [&](double slot) { return on_line(slot) + delay; };
  double slots = 0;
  for (std::size_t w = 0; slots < kMinute * kSlotRate; ++w) {
    const std::string bytes = text.send(word_list[w % word_list.size()]);
    Edges e;
    e.begin = static_cast<std::size_t>(std::llround(at(slots)));
    e.on_line = on_line(slots);
    for (const SoundSpan& t : tone_bytes(bytes, silence_byte))
      layout.tones.push_back({at(slots + t.begin), at(slots + t.end)});
    slots += static_cast<double>(bytes.size());
    e.end = static_cast<std::size_t>(std::llround(at(slots)));
    layout.edges.push_back(e);
    slots += static_cast<double>(idle);
    source.add(bytes, idle);
  }
  LineAudioSource line(source, kRate, LineSignalOptions{.filter = filter});
  std::vector<float> x(static_cast<std::size_t>(slots / kSlotRate * kRate));
  line.render(x.data(), x.size());
  std::tie(layout.band_lo, layout.band_hi) = tone_band(o.shift);
  layout.tone_amplitude = steady_tone_amplitude(o.shift, filter);
  // A tone's sound spreads by the linear-phase filters' half-lengths around its place.
  layout.guard_seconds = probe.delay_seconds();
  return measure(x, layout);
}

// The amplitude of the sinusoid at `hz` under a Blackman-Harris window: its
// sidelobes, 92 dB down, keep the tone's own leakage out of a harmonic 60 dB
// below it, which an unwindowed fit hears by as much as 3 dB differently as
// the stretch starts a few samples earlier or later.
double windowed_amplitude(std::span<const float> x, double hz) {
  const double step = 2 * std::numbers::pi / static_cast<double>(x.size() - 1);
  double re = 0, im = 0, weight = 0;
  for (std::size_t n = 0; n < x.size(); ++n) {
    const double u = step * static_cast<double>(n);
    const double w =
        0.35875 - 0.48829 * std::cos(u) + 0.14128 * std::cos(2 * u) - 0.01168 * std::cos(3 * u);
    const double phase = 2 * std::numbers::pi * hz / kRate * static_cast<double>(n);
    re += w * x[n] * std::cos(phase);
    im -= w * x[n] * std::sin(phase);
    weight += w;
  }
  return 2 * std::hypot(re, im) / weight;
}

// The worst second or third harmonic of a set's rows through the filter (or
// the interface's line), dB against the tone.
double worst_harmonic_db(float shift, bool filter) {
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
    LineAudioSource line(bytes, kRate, LineSignalOptions{.filter = filter});
    std::vector<float> x(kRate);
    line.render(x.data(), x.size());
    const auto steady = std::span<const float>(x).subspan(kRate / 5);
    const double f = 4 * kSlotRate / static_cast<double>(tone.size());
    const double a = windowed_amplitude(steady, f);
    for (const double k : {2.0, 3.0})
      worst = std::max(worst, 20 * std::log10(windowed_amplitude(steady, k * f) / a));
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
        "(Hz) | -60 dB (Hz) | -40 / -60 dB against the capped cross-fade | 150-450 Hz outside the "
        "band (dB) | Below 300 Hz (dB) | Outside the tones near the edges (dB) | Largest edge step "
        "(% of full scale, 16-bit) | First sound against the first byte on the line (ms) |\n"
        "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    struct Setting {
      Waveform waveform;
      float glide_ms;
      Transition transition;
      bool every_option;  // or option 6 only
      const char* name;
    };
    constexpr float kCapped = NoteShaping::kAsTheCapAllows;
    const Setting settings[] = {
        {Waveform::kSine, kCapped, Transition::kCrossFade, true,
         "sine, default (as long as the cap allows)"},
        {Waveform::kSine, 0, Transition::kCrossFade, true, "sine, --shaping 0"},
        {Waveform::kSine, 2, Transition::kCrossFade, true, "sine, --shaping 2"},
        {Waveform::kSine, 3.5f, Transition::kCrossFade, true, "sine, --shaping 3.5"},
        {Waveform::kSine, 5, Transition::kCrossFade, true, "sine, --shaping 5"},
        {Waveform::kSine, 3.5f, Transition::kGlide, false,
         "sine, a raised-cosine glide of 3.5 ms instead"},
        {Waveform::kSquare, 0, Transition::kGlide, false, "square (default: no glide)"},
        {Waveform::kSquare, 3.5f, Transition::kGlide, false, "square, --shaping 3.5 (a glide)"}};

    double worst_speaker_step = 0, worst_filter_step = 0;
    double worst_ratio[2] = {0, 0};  // the default's -40 and -60 dB widths against the capped
    double worst_speaker_edge = -300, worst_filter_edge = -300;
    std::size_t speaker_windows = 0, filter_windows = 0;
    Spectrum option6{};
    SpeakerText speaker;
    for (const Option& o : kSpeakerOptions) {
      const auto worst_over_texts = [&](const Setting& s) {
        Spectrum worst;
        for (const Text& t : kTexts) {
          worst.worst_of(hellspk_minute(speaker, t, o, s.waveform, s.glide_ms, s.transition));
        }
        return worst;
      };
      const Spectrum capped = worst_over_texts(settings[0]);
      for (const Setting& s : settings) {
        if (!s.every_option && o.speed != 40) continue;
        const Spectrum m = &s == &settings[0] ? capped : worst_over_texts(s);
        table += row("hellspk", o, s.name, m, &capped);
        worst_speaker_step = std::max(worst_speaker_step, m.edge_step);
        worst_speaker_edge = std::max(worst_speaker_edge, m.edge.worst_db);
        speaker_windows += m.edge.windows;
        if (&s == &settings[0]) {
          for (int i = 0; i < 2; ++i)
            worst_ratio[i] = std::max(worst_ratio[i], m.width[i + 1] / capped.width[i + 1]);
          if (o.speed == 40) option6 = m;
        }
        std::cerr << "bench_spectrum: hellspk " << o.speed << " " << s.name << "\n";
      }
    }
    SerialText serial;
    double worst_low_db[3] = {-300, -300, -300};
    double first_line_ms = 1e9, first_filter_ms = 1e9, line_before_middle_ms = 1e9;
    for (const Option& o : kSerialOptions) {
      for (const bool filter : {false, true}) {
        Spectrum m;
        for (const Text& t : kTexts) m.worst_of(hellser_minute(serial, t, o, filter));
        table += row("hellser", o, filter ? "--filter" : "the interface's line", m, nullptr);
        if (filter) {
          worst_filter_step = std::max(worst_filter_step, m.edge_step);
          worst_filter_edge = std::max(worst_filter_edge, m.edge.worst_db);
          filter_windows += m.edge.windows;
          first_filter_ms = std::min(first_filter_ms, m.first_sound_ms);
          const int set = tone_set_number(o.shift);
          worst_low_db[set - 1] = std::max(worst_low_db[set - 1], m.below_300_db);
        } else {
          first_line_ms = std::min(first_line_ms, m.first_sound_ms);
          line_before_middle_ms = std::min(line_before_middle_ms, m.first_before_middle_ms);
        }
        std::cerr << "bench_spectrum: hellser " << o.speed << (filter ? " --filter" : "") << "\n";
      }
    }
    const std::string conditions =
        "the worst of three texts (the F1 macro, every printable character, figures and "
        "capitals), a minute of each word by word, 0.5 s idle after each word, at 48 kHz";
    const std::string edge_how =
        "10 ms windows within 50 ms of every start and end, clear of the tones' sound, the band "
        "of the tones taken out (80 dB, 25 Hz beyond the outer tones), against a steady tone's "
        "power";
    report("click_hellspk", "Largest step at the start or end of a transmission, hellspk",
           fixed(100 * worst_speaker_step, 4) + " % of full scale", "<= 1 %",
           worst_speaker_step <= 0.01,
           "on the 16-bit samples a WAV holds (one step is 0.0031 %); worst of the 6 example "
           "options, sine at the default and shaping 0, 2, 3.5 and 5 ms, square at 0 and 3.5; " +
               conditions);
    report("click_hellser_filter",
           "Largest step at the start or end of a transmission, hellser --filter",
           fixed(100 * worst_filter_step, 4) + " % of full scale", "<= 1 %",
           worst_filter_step <= 0.01,
           "on the 16-bit samples a WAV holds; worst of the 6 example options; " + conditions);
    report("edge_energy_hellser_filter",
           "Energy outside the tones around every start and end, hellser --filter",
           db_or_silent(worst_filter_edge) + " dB", "<= -60 dB",
           worst_filter_edge <= -60 && filter_windows > 0,
           "worst of the 6 example options, " + std::to_string(filter_windows) + " windows; " +
               edge_how + "; " + conditions);
    report("edge_energy_hellspk", "Energy outside the tones around every start and end, hellspk",
           db_or_silent(worst_speaker_edge) + " dB", "<= -60 dB",
           worst_speaker_edge <= -60 && speaker_windows > 0,
           "worst of the 6 example options and every shaping above, " +
               std::to_string(speaker_windows) + " windows; " + edge_how + "; " + conditions);
    report("first_sound_hellser", "First sound of hellser's line against its first byte",
           fixed(first_line_ms, 2) + " ms (--filter " + fixed(first_filter_ms, 2) + " ms)",
           ">= 0 ms", first_line_ms >= 0 && first_filter_ms >= 0,
           "the first sample of a whole 16-bit step before each transmission, against the moment "
           "its first byte goes on the line (its slot); earliest of the 6 example options; the "
           "line's sound lags the line by its filters' delay (delay_seconds()), about whose "
           "middle the interface's line rises, its first sound " +
               fixed(line_before_middle_ms, 2) + " ms from that middle; " + conditions);
    report("width_ratio_hellspk",
           "hellspk's widths at the default against the narrowest capped cross-fade",
           fixed(worst_ratio[0], 3) + " at -40 dB, " + fixed(worst_ratio[1], 3) + " at -60 dB",
           "<= 1.05", worst_ratio[0] <= 1.05 && worst_ratio[1] <= 1.05,
           "worst of the 6 example options; the default is the capped cross-fade; " + conditions);
    report("width40_hellspk", "-40 dB width, hellspk option 6 at the default shaping",
           fixed(option6.width[1], 0) + " Hz", "<= 1900 Hz", option6.width[1] <= 1900,
           "speed 40, shift 40, sine, cross-fades as long as the cap allows; " + conditions);
    report("width60_hellspk", "-60 dB width, hellspk option 6 at the default shaping",
           fixed(option6.width[2], 0) + " Hz", "<= 2200 Hz", option6.width[2] <= 2200,
           "speed 40, shift 40, sine, cross-fades as long as the cap allows; " + conditions);
    for (int set = 1; set <= 3; ++set) {
      const double h = worst_harmonic_db(static_cast<float>(set), true);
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
    // The interface's line: its tone level follows the peak bound of its filters' phase, its
    // harmonics against the tone their magnitude alone.
    for (int set = 1; set <= 3; ++set) {
      const auto shift = static_cast<float>(set);
      const double level_db = 20 * std::log10(steady_tone_amplitude(shift, false));
      const double h = worst_harmonic_db(shift, false);
      report("line_level_set" + std::to_string(set),
             "Tone level and harmonics, hellser's interface line, tone set " + std::to_string(set),
             "row 4 at " + fixed(level_db, 2) + " dBFS; strongest harmonic " + fixed(-h, 2) +
                 " dB below its tone",
             "reported", true,
             "row 4's tone string repeated for 1 s, its amplitude; the strongest second or third "
             "harmonic of the 7 rows, each repeated for 1 s, against its tone; at 48 kHz");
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
