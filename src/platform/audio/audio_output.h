// Sound outputs that pull mono samples from a source: the sound card through
// PortAudio, or a WAV file written in real time as a sound card would play it.
#ifndef HELL_PLATFORM_AUDIO_AUDIO_OUTPUT_H_
#define HELL_PLATFORM_AUDIO_AUDIO_OUTPUT_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hell {

// Produces the sound. render() is called on the output's own thread (the
// device callback or the WAV writer); it must not block or allocate.
class SampleSource {
 public:
  // What the next samples are, for an output that can wait (a WAV file).
  enum class Flow {
    kSound,    // render them now
    kSilence,  // nothing sounds or is sent: they are 0 until more_fd() says otherwise
    kStarved,  // a transmission is under way and its next samples have not come yet
  };

  virtual ~SampleSource() = default;
  // Fills out[0..n) with samples in [-1, 1] at the output's sample rate.
  virtual void render(float* out, std::size_t n) = 0;
  // Output's thread, like render(). After kSilence or kStarved, more_fd() is
  // readable as soon as the producer adds to the source or the transmission
  // starts or ends. A source without a descriptor always says kSound.
  virtual Flow flow(std::size_t n) {
    (void)n;
    return Flow::kSound;
  }
  virtual int more_fd() const { return -1; }
  // The longest stretch (s) an output that paces itself (a WAV file) may
  // pull in one render(), that is how far ahead of their time samples may be
  // asked for: a source whose producer keeps well ahead (a queue of notes)
  // lets the output wake less often; one fed just in time keeps the default.
  static constexpr double kDefaultPullSeconds = 0.010;
  virtual double max_pull_seconds() const { return kDefaultPullSeconds; }
  // Called once by an output that will pull no more (it failed), so that a
  // producer waiting for room wakes and sees the failure. Any thread.
  virtual void output_stopped() noexcept {}
};

struct OutputStats {
  std::optional<std::size_t> frames_written;  // frames in the file so far, where it writes one
  std::optional<double> slip_seconds;         // s the file's timeline fell behind real time
  std::optional<double> stopped_seconds;      // s of it while the program was stopped (Ctrl+Z)
};

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // Samples per second; fixed from the open on.
  virtual int sample_rate() const = 0;
  // Starts pulling from `source`, which must outlive the output or stop().
  // Throws FatalError when the device does not start.
  virtual void start(SampleSource& source) = 0;
  // Stops pulling; what was already rendered is kept (a WAV file is closed
  // with a valid header). Idempotent.
  virtual void stop() = 0;
  // Seconds from render() to the sound leaving the device.
  virtual double latency_seconds() const = 0;
  // Throws FatalError if the output has failed (device lost, disk full).
  // A failed output pulls no more samples, so code that waits for its source
  // to drain (a full note queue or transmit queue) must call this while it
  // waits, or it would wait for ever.
  virtual void check() = 0;
  // What the title screen's notice line says of this output.
  virtual std::string description() const = 0;
  // What the output counts of its own work, for the benchmarks; any thread.
  virtual OutputStats stats() const { return {}; }
};

}  // namespace hell

#endif  // HELL_PLATFORM_AUDIO_AUDIO_OUTPUT_H_
