// Signal accuracy: the tones and durations that come out of the programs'
// sound paths, measured on rendered samples (testing/signal_measure.h) and
// set against the values the rules of the mode give, taken from the reference model
// (testing/signal_reference.h).
//
// hellser: the pixels of every row of the three tone sets and of the six
// options of the example settings file, sent by the serial edition's own
// emitters onto a simulated line, and the line's bytes rendered as sound by
// the line audio renderer at 48 kHz. hellspk: the notes of the speaker
// edition's emitters for the example file's tone table, rendered by the tone
// synth at hellspk's default shaping. Then an hour of sending through each renderer, and the
// position of the last pixels against the running sum of the byte counts or note lengths.
//
//   bench_signal
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench/report.h"
#include "core/keyboard.h"
#include "core/program.h"
#include "core/program_flow.h"
#include "platform/serial/com_driver.h"
#include "serial/line_signal.h"
#include "serial/serial_edition.h"
#include "speaker/note_queue.h"
#include "speaker/note_shaper.h"
#include "speaker/speaker.h"
#include "speaker/speaker_edition.h"
#include "speaker/tone_synth.h"
#include "testing/serial_test_rig.h"
#include "testing/signal_measure.h"
#include "testing/signal_reference.h"
#include "testing/virtual_serial_line.h"

namespace hell::bench {
namespace {

constexpr int kRate = 48000;
constexpr double kSlotRate = ref::kLineBytesPerSecond;
constexpr double kTicks = ref::kTicksPerSecond;

// The tone of a row as the lengths of its tone string give it: four cycles.
double expected_hellser_hz(int set, int row) {
  return 4 * kSlotRate / static_cast<double>(ref::tone_string(set, row).size());
}

struct Option {
  float speed;
  float shift;
};
// The six options of examples/ORRY1_5.CFG and examples/ORRY1_2.CFG.
constexpr Option kSerialOptions[6] = {{10, 1}, {15, 1}, {20, 2}, {25, 2}, {30, 3}, {40, 3}};
// Their notes all last whole numbers of samples at 48 kHz; speeds 7 and 13 do not.
constexpr Option kSpeakerOptions[8] = {{10, 20}, {15, 20}, {20, 30}, {25, 30},
                                       {30, 40}, {40, 40}, {7, 20},  {13, 30}};
constexpr float kCentre = 900;
constexpr float kFsk = 1000;
constexpr float kNonPrint = kNonPrintAtStart;

// No keys ever: the emitters' event checks find nothing.
class NoKeys : public KeyInput {
 public:
  void pump(const Deliver&) override {}
  void wait(const WaitFor&) override {}
};

// Bytes handed over one after the other, then idle mark.
class StringBytes : public ByteSource {
 public:
  explicit StringBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  bool next_byte(std::uint8_t& b) override {
    if (pos_ == bytes_.size()) return false;
    b = static_cast<std::uint8_t>(bytes_[pos_++]);
    return true;
  }

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
};

std::vector<float> render_line(const std::string& bytes, double seconds_after = 0.05) {
  StringBytes source(bytes);
  LineAudioSource audio(source, kRate);
  const auto n = static_cast<std::size_t>(
      (static_cast<double>(bytes.size()) / kSlotRate + seconds_after) * kRate);
  std::vector<float> out(n);
  audio.render(out.data(), n);
  return out;
}

double line_delay_samples() {
  StringBytes none("");
  return LineAudioSource(none, kRate).delay_seconds() * kRate;
}

// Where the presence of the tone at `hz` crosses half its presence at
// `reference` (a sample inside a steady stretch of it): its onsets and ends.
std::vector<double> half_presence(const std::vector<float>& s, double hz, std::size_t reference) {
  const auto window = static_cast<std::size_t>(10.0 * kRate / hz);
  return level_crossings(tone_presence(s, kRate, hz, window, reference), 0.5);
}

// The first rising and the last falling crossing: the edges of a lone tone.
std::pair<double, double> edges(const std::vector<float>& s, double hz, std::size_t reference) {
  const std::vector<double> x = half_presence(s, hz, reference);
  if (x.size() < 2) return {0, 0};
  return {x.front(), x.back()};
}

double nearest(const std::vector<double>& crossings, double target) {
  double best = 1e300;
  for (const double x : crossings) {
    if (std::abs(x - target) < std::abs(best - target)) best = x;
  }
  return best;
}

struct Worst {
  double value = 0;
  std::string where;
  int count = 0;
  void note(double v, const std::string& at) {
    ++count;
    if (std::abs(v) > std::abs(value) || count == 1) {
      value = v;
      where = at;
    }
  }
};

// hellser --------------------------------------------------------------------

// The example file's six options, port COM1, no CW identifier.
const std::string kSerialSettings =
    serial_settings_text("10,1\r\n15,1\r\n20,2\r\n25,2\r\n30,3\r\n40,3\r\n", "1", "-");

// The serial edition on a simulated line; each pixel's bytes as it sends them.
class SerialPixels {
 public:
  SerialPixels() : rig_(kSerialSettings) { start_up(rig_.p()); }

  void choose(float speed, float shift) {
    rig_.p().state.non_print = kNonPrint;
    rig_.choose(speed, shift);
  }
  std::string printed(int row) {
    return capture([&] { rig_.edition.send_printed_pixel(rig_.p(), row); });
  }
  std::string blank(int row) {
    return capture([&] { rig_.edition.send_blank_pixel(rig_.p(), row); });
  }

 private:
  std::string capture(const std::function<void()>& send) {
    const std::size_t before = rig_.bytes().size();
    send();
    return rig_.bytes().substr(before);
  }

  SerialRig rig_;
};

const std::string kSilence = ref::silence_string();

std::string silence_of(double seconds) {
  std::string s;
  while (static_cast<double>(s.size()) < seconds * kSlotRate) s += kSilence;
  return s;
}

void hellser_tones(SerialPixels& pixels) {
  Worst worst;
  for (int set = 1; set <= 3; ++set) {
    pixels.choose(2, static_cast<float>(set));  // 100 ticks a pixel
    for (int row = 1; row <= 7; ++row) {
      const std::vector<float> s = render_line(pixels.printed(row));
      const std::size_t from = s.size() / 10, to = s.size() * 9 / 10;
      const double hz = measure_frequency(std::span(s).subspan(from, to - from), kRate, 500, 1500);
      worst.note(hz - expected_hellser_hz(set, row),
                 "set " + std::to_string(set) + " row " + std::to_string(row));
    }
  }
  report("tone_hellser", "Tones, hellser (21 rows of 3 tone sets, line audio at 48 kHz)",
         fixed(std::abs(worst.value), 4) + " Hz worst", "<= 0.1 Hz", std::abs(worst.value) <= 0.1,
         "worst at " + worst.where + "; against 4 x 16457.14 / length");
}

void hellser_durations(SerialPixels& pixels) {
  Worst printed, blank;
  const std::string lead_in = silence_of(0.05);
  for (const Option& o : kSerialOptions) {
    pixels.choose(o.speed, o.shift);
    const int set = ref::tone_set_of(o.shift);
    const long printed_ticks = ref::printed_ticks(o.speed);
    const long blank_ticks = ref::blank_ticks(o.speed, kNonPrint);
    for (int row = 1; row <= 7; ++row) {
      const std::string at = "speed " + fixed(o.speed, 0) + " row " + std::to_string(row);
      const double hz = expected_hellser_hz(set, row);
      const double length =
          static_cast<double>(printed_ticks *
                              static_cast<long>(ref::tone_string(set, row).size())) /
          kSlotRate * kRate;
      const double onset = static_cast<double>(lead_in.size()) / kSlotRate * kRate;
      // A printed pixel alone, between silences.
      {
        const std::vector<float> s = render_line(lead_in + pixels.printed(row) + lead_in);
        const auto [rise, fall] =
            edges(s, hz, static_cast<std::size_t>(onset + line_delay_samples() + length / 2));
        printed.note(fall - rise - length, at);
      }
      // A blank pixel between two printed ones: the span less the two tones.
      const std::string p = pixels.printed(row);
      const std::string b = pixels.blank(row);
      const std::vector<float> s = render_line(lead_in + p + b + p + lead_in);
      const double gap =
          static_cast<double>(blank_ticks * static_cast<long>(kSilence.size())) / kSlotRate * kRate;
      const double d = line_delay_samples();
      const double rise = edges(s, hz, static_cast<std::size_t>(onset + d + length / 2)).first;
      const double fall =
          edges(s, hz, static_cast<std::size_t>(onset + d + length + gap + length / 2)).second;
      blank.note(fall - rise - 2 * length - gap, at);
    }
  }
  const double worst = std::max(std::abs(printed.value), std::abs(blank.value));
  report("duration_hellser", "Pixel durations, hellser (6 example options x 7 rows)",
         fixed(std::abs(printed.value), 3) + " samples printed, " +
             fixed(std::abs(blank.value), 3) + " blank",
         "<= 1 sample", worst <= 1.0,
         "worst printed at " + printed.where + ", blank at " + blank.where +
             "; against ticks x length / 16457.14 s at 48 kHz");
}

// An hour of pixels through the renderer: 20 ticks of row 3 (tone set 3) and
// 6 of silence, in turn; the edges of the last tones against their byte offsets.
void hellser_hour(SerialPixels& pixels) {
  pixels.choose(10, 3);
  const std::string tone = pixels.printed(3);
  const std::string pair = tone + pixels.blank(3);
  const double hz = expected_hellser_hz(3, 3);

  class Endless : public ByteSource {
   public:
    explicit Endless(const std::string& unit) : unit_(unit) {}
    bool next_byte(std::uint8_t& b) override {
      b = static_cast<std::uint8_t>(unit_[pos_]);
      pos_ = (pos_ + 1) % unit_.size();
      return true;
    }

   private:
    const std::string& unit_;
    std::size_t pos_ = 0;
  } source(pair);
  LineAudioSource audio(source, kRate);
  const double pair_samples = static_cast<double>(pair.size()) / kSlotRate * kRate;
  const double tone_samples = static_cast<double>(tone.size()) / kSlotRate * kRate;
  const double delay = audio.delay_seconds() * kRate;

  // The edge errors of the tones that fall in `s`, which starts at sample
  // `first`; every tone holds whole cycles and so has the same phase.
  auto errors = [&](const std::vector<float>& s, int64_t first) {
    std::vector<double> e;
    std::vector<double> crossings;
    const auto k0 =
        static_cast<int64_t>(std::ceil((static_cast<double>(first) - delay) / pair_samples));
    for (int64_t k = k0;; ++k) {
      const double onset =
          static_cast<double>(k) * pair_samples + delay - static_cast<double>(first);
      if (onset < 2000) continue;
      if (onset + tone_samples + 2000 > static_cast<double>(s.size())) break;
      if (crossings.empty()) {
        crossings = half_presence(s, hz, static_cast<std::size_t>(onset + tone_samples / 2));
      }
      e.push_back(nearest(crossings, onset) - onset);
      e.push_back(nearest(crossings, onset + tone_samples) - (onset + tone_samples));
    }
    return e;
  };

  const std::size_t stretch = 2 * kRate;
  std::vector<float> s(stretch);
  audio.render(s.data(), stretch);
  const std::vector<double> start = errors(s, 0);
  const auto total = static_cast<int64_t>(3600) * kRate;
  std::vector<float> block(4800);
  int64_t done = static_cast<int64_t>(stretch);
  while (done + static_cast<int64_t>(stretch) < total) {
    audio.render(block.data(), block.size());
    done += static_cast<int64_t>(block.size());
  }
  audio.render(s.data(), stretch);
  const std::vector<double> end = errors(s, done);
  // The edges of the first two seconds set the renderer's delay as measured;
  // after an hour every edge must still sit there.
  double offset = 0;
  for (const double e : start) offset += e / static_cast<double>(start.size());
  double drift = 0;
  for (const double e : end) drift = std::max(drift, std::abs(e - offset));
  double spread = 0;
  for (const double e : start) spread = std::max(spread, std::abs(e - offset));
  const double exact_slots =
      static_cast<double>(done + static_cast<int64_t>(stretch)) / kRate * kSlotRate;
  const double slot_error = static_cast<double>(audio.slots()) - exact_slots;
  report("drift_hellser_hour", "Drift over an hour of sending, hellser line audio",
         fixed(drift, 3) + " samples at 1 h", "<= 1 sample", drift <= 1.0 && start.size() > 4,
         std::to_string(end.size()) + " edges in the last 2 s against those of the first 2 s (" +
             fixed(spread, 3) + " apart among themselves); slots started " + fixed(slot_error, 2) +
             " from the exact count; underruns " + std::to_string(audio.underruns()) +
             "; the edges lie " + fixed(offset, 2) + " samples after delay_seconds() says");
}

// hellspk --------------------------------------------------------------------

// The speaker edition's notes, as its emitters hand them to the speaker.
class NoteRecorder : public Speaker {
 public:
  void set_background_mode() override {}
  void play_tone(int frequency, float ticks) override { notes.push_back({frequency, ticks}); }
  void set_transmitting(bool) override {}
  void finish() override {}
  void emergency_stop() noexcept override {}
  std::vector<Note> notes;
};

class SpeakerNotes {
 public:
  SpeakerNotes()
      : edition_(recorder_, "bench"), keyboard_(keys_), program_(edition_, screen_, keyboard_) {
    program_.state.settings.centre_frequency = kCentre;
    program_.state.settings.fsk_offset = kFsk;
  }
  void choose(float speed, float shift) {
    program_.state.speed = speed;
    program_.state.shift = shift;
    program_.state.non_print = kNonPrint;
    edition_.prepare_tones(program_);
  }
  Note printed(int row) {
    return one([&] { edition_.send_printed_pixel(program_, row); });
  }
  Note blank(int row) {
    return one([&] { edition_.send_blank_pixel(program_, row); });
  }
  Note gap(int row) {
    return one([&] { edition_.send_gap_pixel(program_, row); });
  }

 private:
  Note one(const std::function<void()>& send) {
    recorder_.notes.clear();
    send();
    return recorder_.notes.empty() ? Note{} : recorder_.notes.back();
  }
  NoteRecorder recorder_;
  SpeakerEdition edition_;
  Screen screen_;
  NoKeys keys_;
  Keyboard keyboard_;
  Program program_;
};

float speaker_row_hz(float shift, int row) {
  return static_cast<float>(row + (-4)) * shift + kCentre;
}

// hellspk's default shaping for the sine: cross-fades as long as the cap allows.
const NoteShaping kProgramShaping{NoteShaping::kDefaultRampMs, NoteShaping::kAsTheCapAllows,
                                  Transition::kCrossFade};

// Renders notes back to back; the synth's queue is kept topped up.
std::vector<float> render_notes(const std::vector<Note>& notes, double seconds_after = 0.05) {
  NoteQueue queue;
  queue.set_background_mode();
  ToneSynth synth(queue, kRate, Waveform::kSine, kProgramShaping);
  double ticks = 0;
  for (const Note& n : notes) ticks += n.ticks;
  const auto total = static_cast<std::size_t>((ticks / kTicks + seconds_after) * kRate);
  std::vector<float> out(total);
  std::size_t next = 0, done = 0;
  while (done < total) {
    while (next < notes.size() && queue.size() < NoteQueue::kCapacity) {
      queue.play_tone(notes[next].frequency, notes[next].ticks);
      ++next;
    }
    const std::size_t n = std::min<std::size_t>(64, total - done);
    synth.render(out.data() + done, n);
    done += n;
  }
  return out;
}

void hellspk_tones(SpeakerNotes& speaker) {
  Worst worst;
  int wrong_requests = 0;
  for (const float shift : {20.0f, 30.0f, 40.0f}) {
    speaker.choose(1, shift);  // printed notes of 1 s, blank ones of 0.3 s
    for (int row = 1; row <= 7; ++row) {
      // Blank pixels sound only in rows 3 to 7, at the row's tone plus the FSK offset.
      for (const bool fsk : {false, true}) {
        if (fsk && row < 3) continue;
        const Note n = fsk ? speaker.blank(row) : speaker.printed(row);
        const int wanted =
            static_cast<int>(std::lrint(speaker_row_hz(shift, row) + (fsk ? kFsk : 0.0f)));
        if (n.frequency != wanted) ++wrong_requests;
        const std::vector<float> s = render_notes({n});
        const std::size_t from = s.size() / 10, to = s.size() * 8 / 10;
        const double hz =
            measure_frequency(std::span(s).subspan(from, to - from), kRate, 100, 5000);
        worst.note(hz - wanted, "shift " + fixed(shift, 0) + " row " + std::to_string(row) +
                                    (fsk ? " + FSK" : ""));
      }
    }
  }
  report("tone_hellspk", "Tones, hellspk (tone table of the example file, with and without FSK)",
         fixed(std::abs(worst.value), 4) + " Hz worst", "<= 0.1 Hz",
         std::abs(worst.value) <= 0.1 && wrong_requests == 0,
         "worst at " + worst.where + "; centre 900, FSK 1000, shifts 20, 30, 40, 33 tones; " +
             std::to_string(wrong_requests) + " notes asked at another frequency than the rule's");
}

// How far from a boundary the synth's glide reaches, and a margin: the
// span in which locate_frequency_change looks for it, samples.
double glide_search(double before, double after) {
  const double glide = glide_length(kProgramShaping.glide_ms / 1000 * kRate, before, after);
  return std::max(8.0, glide / 2 + 3);
}

// Positions of the changes between neighbouring notes against the running
// sum of their lengths; neighbours always differ by the FSK offset.
Worst note_boundaries(const std::vector<Note>& notes, double* worst_length_error) {
  const std::vector<float> s = render_notes(notes);
  Worst w;
  double sum = 0;
  double previous = 0;
  *worst_length_error = 0;
  for (std::size_t i = 0; i + 1 < notes.size(); ++i) {
    sum += notes[i].ticks;
    const double exact = sum / kTicks * kRate;
    const double before = static_cast<double>(notes[i].ticks) / kTicks * kRate;
    const double after = static_cast<double>(notes[i + 1].ticks) / kTicks * kRate;
    // The fits keep clear of the transitions, hellspk's default.
    const double search = glide_search(before, after);
    const auto fit =
        static_cast<std::size_t>(std::max(8.0, std::min(before, after) - 2 * search - 8));
    const double found = locate_frequency_change(s, kRate, notes[i].frequency,
                                                 notes[i + 1].frequency, exact, search, fit);
    w.note(found - exact, "note " + std::to_string(i + 1));
    if (i > 0) {
      const double length_error = (found - previous) - before;
      if (std::abs(length_error) > std::abs(*worst_length_error))
        *worst_length_error = length_error;
    }
    previous = found;
  }
  return w;
}

void hellspk_durations(SpeakerNotes& speaker) {
  Worst worst;
  double worst_length = 0;
  int wrong_requests = 0;
  for (const Option& o : kSpeakerOptions) {
    speaker.choose(o.speed, o.shift);
    // Printed, blank (+FSK), printed, gap (+FSK) ... over rows 3..7.
    std::vector<Note> notes;
    for (int row = 3; row <= 7; ++row) {
      notes.push_back(speaker.printed(row));
      notes.push_back(speaker.blank(row));
      if (row >= 5) {
        notes.push_back(speaker.printed(row));
        notes.push_back(speaker.gap(row));
      }
    }
    for (std::size_t i = 0; i < notes.size(); ++i) {
      const bool printed = i % 2 == 0;
      const bool gap = !printed && i >= 7 && (i - 7) % 4 == 0;
      const float expected = printed || gap ? ref::kTicksPerSecond / o.speed
                                            : ref::kTicksPerSecond * kNonPrint / o.speed;
      if (notes[i].ticks != expected) ++wrong_requests;
    }
    double length_error = 0;
    const Worst w = note_boundaries(notes, &length_error);
    worst.note(w.value, "speed " + fixed(o.speed, 0) + " " + w.where);
    if (std::abs(length_error) > std::abs(worst_length)) worst_length = length_error;
  }
  report("duration_hellspk",
         "Note durations, hellspk (6 example options and speeds 7, 13: printed, blank, gap)",
         fixed(std::abs(worst.value), 3) + " samples from the running sum", "<= 1 sample",
         std::abs(worst.value) <= 1.0 && wrong_requests == 0,
         "worst at " + worst.where + "; note lengths within " + fixed(std::abs(worst_length), 3) +
             " samples; " + std::to_string(wrong_requests) +
             " notes asked for another length than the rule's");
}

// An hour of notes (speed 10: printed row 3, blank row 3 with FSK, in turn):
// the last changes against the running sum.
void hellspk_hour(SpeakerNotes& speaker) {
  speaker.choose(10, 20);
  const Note a = speaker.printed(3);
  const Note b = speaker.blank(3);
  NoteQueue queue;
  queue.set_background_mode();
  ToneSynth synth(queue, kRate, Waveform::kSine, kProgramShaping);
  queue.set_transmitting(true);
  long double sum = 0;  // ticks queued
  std::vector<long double> starts;
  uint64_t queued = 0;
  auto top_up = [&] {
    while (queue.size() < NoteQueue::kCapacity) {
      const Note& n = queued % 2 == 0 ? a : b;
      starts.push_back(sum);
      if (starts.size() > 4096) starts.erase(starts.begin(), starts.begin() + 2048);
      queue.play_tone(n.frequency, n.ticks);
      sum += n.ticks;
      ++queued;
    }
  };
  const auto total = static_cast<int64_t>(3600) * kRate;
  std::vector<float> block(64);
  int64_t done = 0;
  const std::size_t stretch = kRate;
  while (done + static_cast<int64_t>(stretch) < total) {
    top_up();
    synth.render(block.data(), block.size());
    done += static_cast<int64_t>(block.size());
  }
  std::vector<float> s(stretch);
  for (std::size_t k = 0; k < stretch; k += block.size()) {
    top_up();
    synth.render(s.data() + k, block.size());
  }
  // The changes that fall inside the last stretch, clear of its ends.
  Worst w;
  const uint64_t first_note = queued - starts.size();
  for (std::size_t i = 1; i < starts.size(); ++i) {
    const double exact =
        static_cast<double>(starts[i] / kTicks * kRate) - static_cast<double>(done);
    if (exact < 400 || exact > static_cast<double>(stretch) - 400) continue;
    const uint64_t n = first_note + i;
    const Note& before = (n - 1) % 2 == 0 ? a : b;
    const Note& after = n % 2 == 0 ? a : b;
    const double shortest = std::min(a.ticks, b.ticks) / kTicks * kRate;
    const double search = glide_search(shortest, shortest);
    const auto fit = static_cast<std::size_t>(shortest - 2 * search - 8);
    w.note(
        locate_frequency_change(s, kRate, before.frequency, after.frequency, exact, search, fit) -
            exact,
        "");
  }
  report("drift_hellspk_hour", "Drift over an hour of sending, hellspk tone synth",
         fixed(std::abs(w.value), 3) + " samples at 1 h", "<= 1 sample", std::abs(w.value) <= 1.0,
         std::to_string(w.count) + " note changes in the last second against the running sum of " +
             std::to_string(queued) + " notes; underruns " + std::to_string(synth.underruns()));
}

}  // namespace
}  // namespace hell::bench

int main() {
  using namespace hell::bench;
  try {
    SerialPixels pixels;
    hellser_tones(pixels);
    hellser_durations(pixels);
    SpeakerNotes speaker;
    hellspk_tones(speaker);
    hellspk_durations(speaker);
    hellspk_hour(speaker);
    hellser_hour(pixels);
  } catch (const std::exception& e) {
    std::cerr << "bench_signal: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
