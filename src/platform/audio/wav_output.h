// The sound written to a WAV file instead of a sound card (`--wav FILE`, and
// hellspk.wav where there is no sound device).
//
// A thread of its own pulls the source in blocks (10 ms by default) and
// writes them, paced by the steady clock as a sound card would play them:
// block k is pulled at start + k blocks, sleeping in between, so whatever
// queue feeds the source drains at the real rate. Woken late (the machine
// busy), it lets its timeline slip instead of pulling the missed blocks back
// to back, which would drain such a queue faster than real time. Unpaced, it renders as
// fast as it can up to a given length (for tests). On a failed write it
// stops pulling, closes the file so that its header is valid and holds every
// sample written before the failure, and check() reports it.
#ifndef HELL_PLATFORM_AUDIO_WAV_OUTPUT_H_
#define HELL_PLATFORM_AUDIO_WAV_OUTPUT_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audio_output.h"

namespace hell {

enum class WavEncoding { kPcm16, kFloat };

// Where the samples of a WAV output go.
class SampleFileWriter {
 public:
  virtual ~SampleFileWriter() = default;
  // Appends samples; returns how many were written, fewer on a failure.
  virtual std::size_t write(const float* samples, std::size_t n) = 0;
  // Why the last write fell short, e.g. "No space left on device".
  virtual std::string error() const = 0;
  // Completes the header and closes; false (with error()) if that failed.
  // Idempotent.
  virtual bool close() = 0;
};

// A mono WAV file through libsndfile. Its header is brought up to date after
// every write, so that even a killed program leaves a playable file.
class SndfileWriter : public SampleFileWriter {
 public:
  // Creates or truncates `path`; throws FatalError when it cannot.
  SndfileWriter(const std::string& path, int sample_rate, WavEncoding encoding);
  ~SndfileWriter() override;
  std::size_t write(const float* samples, std::size_t n) override;
  std::string error() const override { return error_; }
  bool close() override;

 private:
  struct Handle;
  std::unique_ptr<Handle> file_;
  std::string error_;
};

struct WavOptions {
  int sample_rate = 48000;
  WavEncoding encoding = WavEncoding::kPcm16;
  bool paced = true;
  std::size_t block_frames = 480;
  // Ends the output by itself after this many frames; 0 is no limit, which an
  // unpaced output must not have.
  std::size_t max_frames = 0;
  // The file is created by start() instead of the constructor, so that a
  // start-up that fails before leaves no file (nor truncates one).
  bool create_at_start = false;
};

class WavOutput : public AudioOutput {
 public:
  // Creates the file (or, with create_at_start, start() does); throws
  // FatalError when it cannot, std::invalid_argument for an unpaced output
  // without max_frames.
  explicit WavOutput(std::string path, WavOptions options = {});
  // Writes through `writer` (a fake, or a wrapper) instead of a file.
  WavOutput(std::string path, std::unique_ptr<SampleFileWriter> writer, WavOptions options);
  ~WavOutput() override;  // stop()

  int sample_rate() const override { return options_.sample_rate; }
  void start(SampleSource& source) override;
  // Ends the thread within one block and closes the file. A failure to close
  // is reported by check(). Idempotent; never throws.
  void stop() override;
  // One block: a sample is pulled up to one block before its time.
  double latency_seconds() const override;
  // Throws FatalError("writing FILE failed: REASON; the sound up to here is
  // kept") after a failed write or close.
  void check() override;
  std::string description() const override;

  // Blocks until the thread has ended by itself (max_frames reached, or a
  // failure); returns at once if it was never started.
  void wait_until_done();
  std::size_t frames_written() const { return written_.load(); }
  OutputStats stats() const override { return {frames_written()}; }

 private:
  void run(SampleSource* source);
  void fail(const std::string& reason);

  std::string path_;
  WavOptions options_;
  std::unique_ptr<SampleFileWriter> writer_;
  std::vector<float> block_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_requested_ = false;
  bool running_ = false;
  bool closed_ = false;
  std::string failure_;
  std::atomic<std::size_t> written_{0};
};

}  // namespace hell

#endif  // HELL_PLATFORM_AUDIO_WAV_OUTPUT_H_
