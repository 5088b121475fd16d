// What a receiver hears around the starts and ends of hellser's
// transmissions, at every example option: words of text as the reference
// model sends them, each a transmission between stretches of idle line.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "serial/line_signal.h"
#include "serial/waveforms.h"
#include "testing/edge_energy.h"
#include "testing/signal_measure.h"
#include "testing/signal_reference.h"

namespace hell {
namespace {

constexpr int kRate = 48000;
constexpr double kIdleSeconds = 0.3;

// Transmissions of bytes, each followed by idle line.
class Transmissions : public ByteSource {
 public:
  void add(const std::string& bytes, std::size_t idle) {
    script_ += bytes;
    script_.append(idle, '\0');
    idle_.resize(script_.size(), false);
    std::fill(idle_.end() - static_cast<std::ptrdiff_t>(idle), idle_.end(), true);
  }
  std::size_t size() const { return script_.size(); }
  bool next_byte(std::uint8_t& b) override {
    if (next_ >= script_.size() || idle_[next_]) {
      ++next_;
      return false;
    }
    b = static_cast<std::uint8_t>(script_[next_++]);
    return true;
  }

 private:
  std::string script_;
  std::vector<bool> idle_;
  std::size_t next_ = 0;
};

struct EdgeOption {
  float speed;
  float shift;
};

// The words' sound and where a receiver should hear them, output samples.
struct Rendered {
  std::vector<float> x;
  std::vector<SoundSpan> transmissions, tones;  // each byte's place: its slot plus the delay
  double delay_seconds = 0;
};

class LineEdgesTest : public ::testing::TestWithParam<EdgeOption> {
 protected:
  // The words as transmissions through the line's sound.
  static Rendered render(bool filter) {
    const EdgeOption o = GetParam();
    const ToneSet set = build_tone_set(build_waveform_patterns(), o.shift);
    Transmissions source;
    LineAudioSource line(source, kRate, LineSignalOptions{.filter = filter});
    const double delay = line.delay_seconds() * kRate;
    const auto at = [&](double slot) { return slot / LineAudioSource::kSlotRate * kRate + delay; };
    Rendered r;
    r.delay_seconds = line.delay_seconds();
    const auto idle = static_cast<std::size_t>(kIdleSeconds * LineAudioSource::kSlotRate);
    source.add("", idle);
    for (const char* word : {"CQ ", "DE ", "HELL ", "73 "}) {
      const std::string bytes = ref::serial_bytes(word, o.speed, 0.3f, tone_set_number(o.shift));
      const auto first = static_cast<double>(source.size());
      for (const SoundSpan& t : tone_bytes(bytes, set.silence[0]))
        r.tones.push_back({at(first + t.begin), at(first + t.end)});
      r.transmissions.push_back({at(first), at(first + static_cast<double>(bytes.size()))});
      source.add(bytes, idle);
    }
    r.x.resize(static_cast<std::size_t>(at(static_cast<double>(source.size()))));
    line.render(r.x.data(), r.x.size());
    return r;
  }

  // The words' sound measured around its edges.
  static EdgeEnergy measure(bool filter) {
    const EdgeOption o = GetParam();
    const ToneSet set = build_tone_set(build_waveform_patterns(), o.shift);
    const Rendered r = render(filter);
    std::size_t longest = 0, shortest = SIZE_MAX;
    for (const std::string& t : set.tones) {
      longest = std::max(longest, t.size());
      shortest = std::min(shortest, t.size());
    }
    const double lo = 4 * LineAudioSource::kSlotRate / static_cast<double>(longest);
    const double hi = 4 * LineAudioSource::kSlotRate / static_cast<double>(shortest);
    return edge_energy(r.x, kRate, lo, hi, steady_amplitude(set.tone(4), filter), r.transmissions,
                       r.tones, EdgeEnergyOptions{.guard_seconds = r.delay_seconds});
  }

  static double steady_amplitude(const std::string& tone, bool filter) {
    Transmissions bytes;
    std::string second;
    while (static_cast<double>(second.size()) < LineAudioSource::kSlotRate) second += tone;
    bytes.add(second, 0);
    LineAudioSource line(bytes, kRate, LineSignalOptions{.filter = filter});
    std::vector<float> x(kRate);
    line.render(x.data(), x.size());
    return tone_amplitude(std::span<const float>(x).subspan(kRate / 4, kRate / 2), kRate,
                          4 * LineAudioSource::kSlotRate / static_cast<double>(tone.size()));
  }
};

// The filter's band-pass hears no step of the line's mean level where
// sending starts and ends: no tick at key-down or key-up.
TEST_P(LineEdgesTest, WithTheFilterNothingSoundsBesideTheTonesNearAStartOrEnd) {
  const EdgeEnergy e = measure(true);
  EXPECT_GT(e.windows, 40u);  // every edge has idle beside it
  EXPECT_LE(e.worst_db, -60);
}

// The interface's own line keeps its thump: the measure hears the edges.
TEST_P(LineEdgesTest, TheInterfacesLineThumpsAtEveryStartAndEnd) {
  const EdgeEnergy e = measure(false);
  EXPECT_GT(e.windows, 40u);
  EXPECT_GT(e.worst_db, -30);
}

// Nothing of a transmission is heard before its first byte's place (its
// slot plus delay_seconds()) with the filter: neither a thump nor the
// band-pass's ringing ahead of the tones. The interface's own line starts
// early by at most its microphone band's half-length (the linear-phase
// low-pass, 504 taps at 115200 Hz); its thump, through the causal coupling
// capacitor, adds nothing before it. The 16-bit WAV hears a whole step; 0.2 s
// of idle before it, the last transmission's sound is over.
TEST_P(LineEdgesTest, NothingSoundsBeforeTheFirstBytesPlace) {
  constexpr double kLsb = 1.0 / 32768;
  struct Case {
    bool filter;
    double lead_seconds;  // allowed
  };
  for (const Case c : {Case{true, 0}, Case{false, (504.0 - 1) / 2 / 115200}}) {
    SCOPED_TRACE(c.filter ? "with the filter" : "the interface's line");
    const Rendered r = render(c.filter);
    for (const SoundSpan& t : r.transmissions) {
      const auto from = static_cast<std::size_t>(t.begin) - kRate / 5;
      const std::size_t first =
          from + first_sound(std::span<const float>(r.x).subspan(from, kRate / 5 + 1), kLsb);
      EXPECT_GE(static_cast<double>(first) + 0.5, t.begin - c.lead_seconds * kRate)
          << "at sample " << t.begin;
    }
  }
}

// The six options of examples/ORRY1_5.CFG.
INSTANTIATE_TEST_SUITE_P(ExampleOptions, LineEdgesTest,
                         ::testing::Values(EdgeOption{10, 1}, EdgeOption{15, 1}, EdgeOption{20, 2},
                                           EdgeOption{25, 2}, EdgeOption{30, 3}, EdgeOption{40, 3}),
                         [](const ::testing::TestParamInfo<EdgeOption>& info) {
                           return "Speed" + std::to_string(static_cast<int>(info.param.speed)) +
                                  "Shift" + std::to_string(static_cast<int>(info.param.shift));
                         });

}  // namespace
}  // namespace hell
