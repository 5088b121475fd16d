// What a receiver hears around the starts and ends of hellser's
// transmissions, at every example option: words of text as the reference
// model sends them, each a transmission between stretches of idle line.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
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
  std::vector<double> on_line;                  // each transmission's first bit on the line
  double delay_seconds = 0;
};

class LineEdgesTest : public ::testing::TestWithParam<EdgeOption> {
 protected:
  // The words as transmissions through the line's sound.
  static Rendered render(bool filter, int rate = kRate) {
    const EdgeOption o = GetParam();
    const ToneSet set = build_tone_set(build_waveform_patterns(), o.shift);
    Transmissions source;
    LineAudioSource line(source, rate, LineSignalOptions{.filter = filter});
    const double delay = line.delay_seconds() * rate;
    const auto on_line = [&](double slot) { return slot / LineAudioSource::kSlotRate * rate; };
    const auto at = [&](double slot) { return on_line(slot) + delay; };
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
      r.on_line.push_back(on_line(first));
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

// Nothing of a transmission is heard before its first bit is on the line,
// with the filter or without, at the usual output rates: every sample up to
// that moment is exactly 0 (0.2 s of idle before it, the last
// transmission's sound is over), as an interface's audio lags its line. The
// interface's own line rises through its linear-phase filters about the
// first byte's place (its slot plus delay_seconds()), within that delay;
// with the filter the envelope keeps even that rise until the place.
TEST_P(LineEdgesTest, NothingSoundsBeforeTheFirstBitIsOnTheLine) {
  for (const int rate : {48000, 44100, 8000}) {
    for (const bool filter : {false, true}) {
      SCOPED_TRACE(std::to_string(rate) + (filter ? " Hz, with the filter" : " Hz, the line"));
      const Rendered r = render(filter, rate);
      ASSERT_EQ(r.on_line.size(), r.transmissions.size());
      for (std::size_t i = 0; i < r.on_line.size(); ++i) {
        const double silent_until = filter ? r.transmissions[i].begin : r.on_line[i];
        const auto from = static_cast<std::size_t>(r.on_line[i]) - rate / 5;
        const std::span<const float> before(r.x.data() + from, r.x.data() + r.x.size());
        const double first = static_cast<double>(
            from + first_sound(before, std::numeric_limits<float>::denorm_min()));
        EXPECT_GT(first, silent_until - 1e-6) << "transmission " << i;
        EXPECT_LT(first, r.transmissions[i].begin + r.delay_seconds * rate) << "transmission " << i;
      }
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
