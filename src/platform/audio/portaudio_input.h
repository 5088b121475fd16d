// The sound card's recording side through PortAudio: its first channel at
// the device's default rate, through a ring of 8 s that the callback fills
// and read() drains; a full ring counts the samples it drops as overruns.
#ifndef HELL_PLATFORM_AUDIO_PORTAUDIO_INPUT_H_
#define HELL_PLATFORM_AUDIO_PORTAUDIO_INPUT_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/audio_devices.h"
#include "platform/audio/audio_input.h"

namespace hell {

// Every device that can record, in PortAudio's order, the default input
// marked as is_default (max_output_channels holds its input channels).
std::vector<AudioDevice> input_devices(const PortAudioSession& session);
// The lines `hellrx --list-audio` prints.
std::vector<std::string> list_input_devices();

class PortAudioInput : public AudioInput {
 public:
  // Opens the device whose name is or contains `name` (the default input
  // when empty). Throws FatalError saying what to do when there is none or
  // it cannot be opened.
  explicit PortAudioInput(const std::string& name);
  ~PortAudioInput() override;

  int sample_rate() const override { return sample_rate_; }
  void start() override;
  void read(std::vector<float>& out) override;
  bool ended() const override { return false; }
  uint64_t overruns() const override { return overruns_.load(std::memory_order_relaxed); }
  std::string description() const override { return "audio " + device_name_; }

  // The callback's side: takes `n` frames of `channels` interleaved samples.
  void take(const float* frames, unsigned long n);

 private:
  PortAudioSession session_;
  std::string device_name_;
  int sample_rate_ = 0;
  int channels_ = 1;
  void* stream_ = nullptr;
  std::vector<float> ring_;
  std::atomic<uint64_t> written_{0};  // samples put into the ring, ever
  uint64_t read_ = 0;                 // samples taken out, ever (reader only)
  std::atomic<uint64_t> read_shared_{0};
  std::atomic<uint64_t> overruns_{0};
};

}  // namespace hell

#endif  // HELL_PLATFORM_AUDIO_PORTAUDIO_INPUT_H_
