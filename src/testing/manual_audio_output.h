// A sound output for tests that renders only when asked: every check()
// renders one block (as a sound card would during a short wait), and
// render_more() renders on demand. Everything rendered is kept.
#ifndef HELL_TESTING_MANUAL_AUDIO_OUTPUT_H_
#define HELL_TESTING_MANUAL_AUDIO_OUTPUT_H_

#include <cstddef>
#include <string>
#include <vector>

#include "core/program_end.h"
#include "platform/audio/audio_output.h"

namespace hell {

class ManualAudioOutput : public AudioOutput {
 public:
  explicit ManualAudioOutput(int rate = 48000, std::size_t block = 480)
      : rate_(rate), block_(block) {}

  int sample_rate() const override { return rate_; }
  void start(SampleSource& source) override { source_ = &source; }
  void stop() override { source_ = nullptr; }
  double latency_seconds() const override { return 0.02; }
  void check() override {
    if (--checks_before_failure_ == 0) throw FatalError("sound device lost");
    render_more(block_);
  }
  std::string description() const override { return "Test sound output"; }

  void render_more(std::size_t n) {
    if (source_ == nullptr) return;
    const std::size_t start = samples.size();
    samples.resize(start + n);
    source_->render(samples.data() + start, n);
  }
  // The check() after `n` more is the one that fails.
  void fail_after_checks(int n) { checks_before_failure_ = n + 1; }
  bool started() const { return source_ != nullptr; }

  std::vector<float> samples;

 private:
  int rate_;
  std::size_t block_;
  SampleSource* source_ = nullptr;
  long checks_before_failure_ = -1;
};

}  // namespace hell

#endif  // HELL_TESTING_MANUAL_AUDIO_OUTPUT_H_
