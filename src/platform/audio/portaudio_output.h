// The sound card through PortAudio: the default output device, or one named
// by a part of its name.
//
// The stream stays open and running from start() to stop(), pulling the
// source from PortAudio's callback thread; the source plays silence between
// notes, so the end of a transmission is never cut off. The device gets mono
// float samples, or the same samples on two channels where it cannot take
// one, at its default sample rate (48000 Hz where that will not do).
#ifndef HELL_PLATFORM_AUDIO_PORTAUDIO_OUTPUT_H_
#define HELL_PLATFORM_AUDIO_PORTAUDIO_OUTPUT_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/audio/audio_devices.h"
#include "platform/audio/audio_output.h"

namespace hell {

// Mono samples of a source laid out on the device's channels. Callback
// thread only; no allocation.
class ChannelFeed {
 public:
  static constexpr std::size_t kChunk = 512;  // frames per render() call at most
  // Each sample is multiplied by `gain` (the --level).
  explicit ChannelFeed(int channels, float gain = 1) : channels_(channels), gain_(gain) {}
  // Fills `frames` interleaved frames; silence while `source` is null.
  void fill(SampleSource* source, float* out, std::size_t frames);

 private:
  int channels_;
  float gain_;
  float mono_[kChunk] = {};
};

// Tells when a running stream has stopped calling back: a device that is
// gone no longer asks for samples, and may not say so otherwise.
class StreamWatchdog {
 public:
  static constexpr std::int64_t kLimitNs = 1'000'000'000;
  void started(std::int64_t now_ns);
  void stopped() { running_.store(false); }
  void called_back(std::int64_t now_ns) { last_ns_.store(now_ns, std::memory_order_relaxed); }
  // Running, and no callback for more than kLimitNs (counted from the start
  // before the first one).
  bool stalled(std::int64_t now_ns) const;

 private:
  std::atomic<bool> running_{false};
  std::atomic<std::int64_t> last_ns_{0};
};

struct PortAudioOptions {
  std::string device;             // a part of its name; empty: the default device
  double latency_seconds = 0.05;  // asked of the device: room against late wake-ups
  double buffer_seconds = 0.005;  // one callback's worth, so queues are pulled smoothly
  float gain = 1;                 // every sample multiplied by it: the --level
};

class PortAudioOutput : public AudioOutput {
 public:
  // Opens the stream (not yet running). Throws FatalError when there is no
  // such device, or it cannot be opened, saying what to do.
  explicit PortAudioOutput(const PortAudioOptions& options = {});
  ~PortAudioOutput() override;
  PortAudioOutput(const PortAudioOutput&) = delete;
  PortAudioOutput& operator=(const PortAudioOutput&) = delete;

  int sample_rate() const override { return sample_rate_; }
  // Throws FatalError when the stream does not start.
  void start(SampleSource& source) override;
  // Lets the device play what it holds, then stops. Never throws.
  void stop() override;
  // From the stream's information: render() to the sound leaving the device.
  double latency_seconds() const override { return latency_; }
  // Throws FatalError when the device has stopped playing (it was unplugged,
  // or its driver failed).
  void check() override;
  std::string description() const override;

  int channels() const { return channels_; }
  // Buffers the device reported as played too late.
  std::uint64_t device_underflows() const { return underflows_.load(); }

 private:
  friend struct PortAudioCallbacks;
  void play(float* out, std::size_t frames, bool underflow);

  PortAudioSession session_;
  AudioDevice device_;
  int sample_rate_ = 48000;
  int channels_ = 1;
  double latency_ = 0;
  void* stream_ = nullptr;  // PaStream
  ChannelFeed feed_{1};
  StreamWatchdog watchdog_;
  std::atomic<SampleSource*> source_{nullptr};
  std::atomic<bool> running_{false};
  std::atomic<bool> finished_{false};
  std::atomic<std::uint64_t> underflows_{0};
};

}  // namespace hell

#endif  // HELL_PLATFORM_AUDIO_PORTAUDIO_OUTPUT_H_
