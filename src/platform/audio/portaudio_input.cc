#include "platform/audio/portaudio_input.h"

#include <cstdio>

#include "core/program_end.h"
#include "core/termination.h"
#include "platform/audio/portaudio_api.h"

namespace hell {
namespace {

constexpr double kRingSeconds = 8;

int record_callback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                    PaStreamCallbackFlags, void* user) {
  // A null buffer is skipped: nothing enters the ring for its frames, and they are not counted as
  // overruns.
  if (input != nullptr)
    static_cast<PortAudioInput*>(user)->take(static_cast<const float*>(input), frames);
  return paContinue;
}

}  // namespace

std::vector<AudioDevice> input_devices(const PortAudioSession& session) {
  const PortAudioApi& pa = session.api();
  std::vector<AudioDevice> devices;
  const PaDeviceIndex count = pa.GetDeviceCount();
  const PaDeviceIndex default_input = pa.GetDefaultInputDevice();
  for (PaDeviceIndex i = 0; i < count; ++i) {
    const PaDeviceInfo* info = pa.GetDeviceInfo(i);
    if (!info || info->maxInputChannels <= 0) continue;
    AudioDevice d;
    // Devices without inputs are skipped, so a place in this vector can differ from PortAudio's
    // index, which is what opening the stream needs.
    d.index = i;
    d.name = info->name ? info->name : "";
    const PaHostApiInfo* api = pa.GetHostApiInfo(info->hostApi);
    d.host_api = api && api->name ? api->name : "";
    d.max_output_channels = info->maxInputChannels;
    d.default_sample_rate = info->defaultSampleRate;
    d.default_high_latency = info->defaultHighInputLatency;
    d.is_default = i == default_input;
    devices.push_back(d);
  }
  return devices;
}

std::vector<std::string> list_input_devices() {
  const PortAudioSession session;
  std::vector<std::string> lines;
  for (const AudioDevice& d : input_devices(session)) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.0f Hz", d.default_sample_rate);
    lines.push_back(d.name + " (" + d.host_api + ", " + rate + ")" +
                    (d.is_default ? " [default]" : ""));
  }
  if (lines.empty()) lines.push_back("no recording device found");
  return lines;
}

PortAudioInput::PortAudioInput(const std::string& name) {
  const PortAudioApi& pa = session_.api();
  const std::vector<AudioDevice> devices = input_devices(session_);
  if (devices.empty()) {
    throw FatalError("no recording device found; use --wav FILE to show a recording");
  }
  const AudioDevice& device = choose_output_device(devices, name);
  device_name_ = device.name;
  sample_rate_ = static_cast<int>(device.default_sample_rate);
  channels_ = 1;
  PaStreamParameters p{};
  p.device = device.index;
  p.channelCount = channels_;
  p.sampleFormat = paFloat32;
  p.suggestedLatency = device.default_high_latency;
  ring_.assign(static_cast<std::size_t>(kRingSeconds * sample_rate_), 0.0f);
  PaStream* stream = nullptr;
  const CaughtSignalsBlocked blocked;  // for the threads the stream starts
  const PaError error =
      pa.OpenStream(&stream, &p, nullptr, sample_rate_, paFramesPerBufferUnspecified, paClipOff,
                    record_callback, this);
  if (error != paNoError) {
    throw FatalError("cannot record from " + device_name_ + ": " + pa.GetErrorText(error) +
                     "; choose another with --audio (--list-audio shows them) or use --wav FILE");
  }
  stream_ = stream;
}

PortAudioInput::~PortAudioInput() {
  const PortAudioApi& pa = session_.api();
  // The stream is stopped and closed here, while the ring its callback writes to and the session
  // still exist; members are destroyed after this body.
  if (stream_ != nullptr) {
    pa.StopStream(static_cast<PaStream*>(stream_));
    pa.CloseStream(static_cast<PaStream*>(stream_));
  }
}

void PortAudioInput::start() {
  const PortAudioApi& pa = session_.api();
  const CaughtSignalsBlocked blocked;  // the callback's thread starts here
  const PaError error = pa.StartStream(static_cast<PaStream*>(stream_));
  if (error != paNoError) {
    throw FatalError("cannot start recording from " + device_name_ + ": " + pa.GetErrorText(error));
  }
}

void PortAudioInput::take(const float* frames, unsigned long n) {
  uint64_t w = written_.load(std::memory_order_relaxed);
  // Pairs with the release in read(): a slot counted as free has already been copied out.
  const uint64_t r = read_shared_.load(std::memory_order_acquire);
  for (unsigned long i = 0; i < n; ++i) {
    // The counters grow without wrapping to the ring's size, so their difference is the fill
    // level. With 10 slots free and n = 256, 10 samples are stored and the newest 246 are counted
    // as dropped; unread samples are not overwritten.
    if (w - r >= ring_.size()) {
      overruns_.fetch_add(n - i, std::memory_order_relaxed);
      break;
    }
    ring_[w % ring_.size()] = frames[i * static_cast<unsigned long>(channels_)];
    ++w;
  }
  // Published once, after the samples are in place, so that a reader that sees the new count also
  // sees the samples.
  written_.store(w, std::memory_order_release);
}

void PortAudioInput::read(std::vector<float>& out) {
  const uint64_t w = written_.load(std::memory_order_acquire);
  // Appends to whatever `out` already holds. The limit was loaded once, so the loop ends even
  // while the callback keeps adding.
  for (; read_ < w; ++read_) out.push_back(ring_[read_ % ring_.size()]);
  read_shared_.store(read_, std::memory_order_release);
}

}  // namespace hell
