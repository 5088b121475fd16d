#include "platform/audio/portaudio_output.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/program_end.h"
#include "core/termination.h"
#include "platform/audio/portaudio_api.h"

namespace hell {
namespace {

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

PaStreamParameters parameters(const AudioDevice& device, int channels, double latency) {
  PaStreamParameters p{};
  p.device = device.index;
  p.channelCount = channels;
  p.sampleFormat = paFloat32;
  p.suggestedLatency = latency;
  p.hostApiSpecificStreamInfo = nullptr;
  return p;
}

}  // namespace

// PortAudio takes plain functions and a user pointer; these turn the pointer back into the object.
// Being a friend, the struct reaches the private play() and finished_.
struct PortAudioCallbacks {
  static int play(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                  PaStreamCallbackFlags flags, void* self) {
    static_cast<PortAudioOutput*>(self)->play(static_cast<float*>(output), frames,
                                              (flags & paOutputUnderflow) != 0);
    return paContinue;
  }
  static void finished(void* self) { static_cast<PortAudioOutput*>(self)->finished_.store(true); }
};

void ChannelFeed::fill(SampleSource* source, float* out, std::size_t frames) {
  while (frames > 0) {
    const std::size_t n = std::min(frames, kChunk);
    if (source) {
      source->render(mono_, n);
    } else {
      std::fill(mono_, mono_ + n, 0.0f);
    }
    if (gain_ != 1) {
      for (std::size_t i = 0; i < n; ++i) mono_[i] *= gain_;
    }
    for (std::size_t i = 0; i < n; ++i)
      for (int c = 0; c < channels_; ++c) *out++ = mono_[i];
    frames -= n;
  }
}

void StreamWatchdog::started(std::int64_t now_ns) {
  // The time is set before the flag, so a stalled() that sees the stream running cannot measure
  // from an earlier run's last callback.
  last_ns_.store(now_ns);
  running_.store(true);
}

bool StreamWatchdog::stalled(std::int64_t now_ns) const {
  return running_.load() && now_ns - last_ns_.load(std::memory_order_relaxed) > kLimitNs;
}

PortAudioOutput::PortAudioOutput(const PortAudioOptions& options) {
  const PortAudioApi& pa = session_.api();
  device_ = choose_output_device(output_devices(session_), options.device);
  const double latency = std::max(options.latency_seconds, 0.0);

  // Mono where the device takes it, else the same samples on two channels;
  // its own rate where it takes that, else 48000 Hz.
  const double rates[] = {device_.default_sample_rate, 48000, 44100};
  bool found = false;
  for (int channels : {1, 2}) {
    if (channels > device_.max_output_channels) break;
    for (double rate : rates) {
      if (rate < 8000) continue;
      const PaStreamParameters p = parameters(device_, channels, latency);
      if (pa.IsFormatSupported(nullptr, &p, rate) == paFormatIsSupported) {
        channels_ = channels;
        sample_rate_ = static_cast<int>(std::lround(rate));
        found = true;
        break;
      }
    }
    if (found) break;
  }
  if (!found) {
    throw FatalError("the sound device " + device_.name +
                     " takes no mono or stereo float samples at its own rate or 48000 Hz; "
                     "choose another with --audio (--list-audio shows them)");
  }
  feed_ = ChannelFeed(channels_, options.gain);

  const PaStreamParameters p = parameters(device_, channels_, latency);
  const auto frames =
      static_cast<unsigned long>(std::max(64.0, std::round(options.buffer_seconds * sample_rate_)));
  PaStream* stream = nullptr;
  const CaughtSignalsBlocked blocked;  // for the threads the stream starts
  const PaError error = pa.OpenStream(&stream, nullptr, &p, sample_rate_, frames, paClipOff,
                                      &PortAudioCallbacks::play, this);
  if (error != paNoError) {
    throw FatalError("cannot open the sound device " + device_.name + ": " +
                     pa.GetErrorText(error) +
                     "; is another program using it? (--list-audio shows the devices)");
  }
  stream_ = stream;
  pa.SetStreamFinishedCallback(stream, &PortAudioCallbacks::finished);
  const PaStreamInfo* info = pa.GetStreamInfo(stream);
  latency_ = info ? info->outputLatency : latency;
}

PortAudioOutput::~PortAudioOutput() {
  const PortAudioApi& pa = session_.api();
  // Ends the callbacks before the stream is closed; does nothing if the stream is not running.
  stop();
  if (stream_) pa.CloseStream(static_cast<PaStream*>(stream_));
}

void PortAudioOutput::play(float* out, std::size_t frames, bool underflow) {
  watchdog_.called_back(now_ns());
  if (underflow) underflows_.fetch_add(1, std::memory_order_relaxed);
  feed_.fill(source_.load(std::memory_order_acquire), out, frames);
}

void PortAudioOutput::start(SampleSource& source) {
  const PortAudioApi& pa = session_.api();
  if (running_.load()) return;
  source_.store(&source, std::memory_order_release);
  finished_.store(false);
  watchdog_.started(now_ns());
  const CaughtSignalsBlocked blocked;  // the callback's thread starts here
  const PaError error = pa.StartStream(static_cast<PaStream*>(stream_));
  if (error != paNoError) {
    watchdog_.stopped();
    source_.store(nullptr);
    throw FatalError("the sound device " + device_.name + " does not start: " +
                     pa.GetErrorText(error) + "; check it, or use --wav FILE");
  }
  running_.store(true);
}

void PortAudioOutput::stop() {
  const PortAudioApi& pa = session_.api();
  // The exchange lets only one call go on, so the destructor may call stop() again after an
  // explicit one.
  if (!running_.exchange(false)) return;
  watchdog_.stopped();
  auto* stream = static_cast<PaStream*>(stream_);
  // StopStream waits for queued buffers to play, which suits only a stream that is still active;
  // otherwise AbortStream drops them without waiting.
  if (finished_.load() || pa.IsStreamActive(stream) != 1) {
    pa.AbortStream(stream);
  } else {
    pa.StopStream(stream);
  }
  // Cleared only after the stream has been told to stop, so the buffers still being played out
  // come from the source and not from silence.
  source_.store(nullptr);
}

void PortAudioOutput::check() {
  const PortAudioApi& pa = session_.api();
  if (!running_.load()) return;
  // The first two signs depend on PortAudio noticing the loss; the watchdog covers a stream that
  // still counts as active but no longer calls back.
  const bool lost = finished_.load() || pa.IsStreamActive(static_cast<PaStream*>(stream_)) != 1 ||
                    watchdog_.stalled(now_ns());
  if (lost) {
    throw FatalError("the sound device " + device_.name +
                     " stopped playing (was it unplugged?); check it and start again, or use "
                     "--wav FILE");
  }
}

std::string PortAudioOutput::description() const {
  return "sound device " + device_.name + " (" + std::to_string(sample_rate_) + " Hz)";
}

}  // namespace hell
