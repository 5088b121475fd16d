// Where a receiver's signal comes from: the sound card through PortAudio, or
// a recording played at its real pace. Mono samples in [-1, 1].
#ifndef HELL_PLATFORM_AUDIO_AUDIO_INPUT_H_
#define HELL_PLATFORM_AUDIO_AUDIO_INPUT_H_

#include <cstdint>
#include <string>
#include <vector>

namespace hell {

class AudioInput {
 public:
  virtual ~AudioInput() = default;
  // Samples per second; fixed from the construction on.
  virtual int sample_rate() const = 0;
  // Starts taking samples. Throws FatalError when the device does not start.
  virtual void start() = 0;
  // Appends to `out` the samples that have arrived since the last call.
  // Never blocks; called by one thread.
  virtual void read(std::vector<float>& out) = 0;
  // A recording has been played to its end (a sound card never ends).
  virtual bool ended() const = 0;
  // Samples lost because they were not read in time (the ring was full).
  virtual uint64_t overruns() const = 0;
  // What the status line says of the input, e.g. "wav out.wav".
  virtual std::string description() const = 0;
};

}  // namespace hell

#endif  // HELL_PLATFORM_AUDIO_AUDIO_INPUT_H_
