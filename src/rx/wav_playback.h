// A recording played as if it came from a sound card: the samples due by the
// steady clock since start(), so the waterfall runs at the recording's pace.
#ifndef HELL_RX_WAV_PLAYBACK_H_
#define HELL_RX_WAV_PLAYBACK_H_

#include <chrono>
#include <string>
#include <vector>

#include "platform/audio/audio_input.h"
#include "rx/wav_reader.h"

namespace hell::rx {

class WavPlayback : public AudioInput {
 public:
  // Throws FatalError as WavReader does.
  explicit WavPlayback(const std::string& path);

  int sample_rate() const override { return reader_.sample_rate(); }
  void start() override;
  void read(std::vector<float>& out) override;
  bool ended() const override { return ended_; }
  uint64_t overruns() const override { return 0; }
  std::string description() const override { return "wav " + name_; }

 private:
  WavReader reader_;
  std::string name_;
  std::chrono::steady_clock::time_point start_{};
  long long delivered_ = 0;
  bool started_ = false;
  bool ended_ = false;
  std::vector<float> block_;
};

}  // namespace hell::rx

#endif  // HELL_RX_WAV_PLAYBACK_H_
