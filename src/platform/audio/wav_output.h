// The sound written to a WAV file instead of a sound card (`--wav FILE`, and
// hellspk.wav where there is no sound device).
//
// A thread of its own pulls the source in blocks (10 ms by default; as long
// as the source's max_pull_seconds() allows, while the source has that much
// ready) and writes them, paced by the steady clock as a sound card would
// play them: a block is pulled when its first sample is due, sleeping in
// between, so whatever queue feeds the source drains at the real rate. The
// blocks rendered go to the file together, in writes of up to kBatchSeconds
// (the file at most that far behind the sound, libsndfile's header update
// and our look at the file's size once a write instead of once a block),
// and whatever is gathered is written before any silence, before a wait for
// a starved source, when the output ends by itself, at stop() and at a
// failure. Woken late (the machine
// busy), it lets its timeline slip instead of pulling the missed blocks back
// to back, which would drain such a queue faster than real time. Unpaced, it renders as
// fast as it can up to a given length (for tests). On a failed write it
// stops pulling, closes the file so that its header is valid and holds every
// sample written before the failure, and check() reports it.
//
// Paced, it asks the source what comes (SampleSource::flow):
//  - silence: it sleeps, and writes the silence due by then in one large
//    block at most once a second, at once when the source's descriptor says
//    that sound resumes, and at the end, so the file's timeline stays real time;
//  - starved (keyed, the next bytes not yet there because the machine was
//    busy): it waits for them instead of writing an idle line into the file,
//    so a recording never has a gap the machine caused. The time waited past
//    a block's due moment slips the timeline and is counted (slip_seconds()),
//    as is every late wake-up. Starved before any sound since the last
//    silence (keyed, the first samples not yet there) is silence in the file,
//    as a sound card plays it, and no slip.
#ifndef HELL_PLATFORM_AUDIO_WAV_OUTPUT_H_
#define HELL_PLATFORM_AUDIO_WAV_OUTPUT_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/termination.h"
#include "platform/audio/audio_output.h"
#include "platform/os/realtime.h"
#include "platform/os/wake_fd.h"

namespace hell {

enum class WavEncoding { kPcm16, kFloat };

// Bytes a mono frame takes in the file.
inline std::size_t wav_frame_bytes(WavEncoding encoding) {
  return encoding == WavEncoding::kFloat ? 4 : 2;
}

// A plain WAV file stays below this many bytes: its RIFF size, the file's
// length less 8, must fit 32 bits, and libsndfile downgrades RF64 only below it.
inline constexpr std::uint64_t kPlainWavLimit = 0xFFFFFFFF;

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
// every write, so that even a killed program leaves a playable file (short
// of the batch not yet written, at most WavOutput::kBatchSeconds). The
// write that would take the file to `plain_limit` bytes (4 GiB, where a plain
// WAV's sizes end) and every later one go on as RF64 (rf64_tail.h); a file
// that stays shorter is a plain WAV.
class SndfileWriter : public SampleFileWriter {
 public:
  // Creates or truncates `path`; throws FatalError when it cannot.
  SndfileWriter(const std::string& path, int sample_rate, WavEncoding encoding,
                std::uint64_t plain_limit = kPlainWavLimit);
  ~SndfileWriter() override;
  std::size_t write(const float* samples, std::size_t n) override;
  std::string error() const override { return error_; }
  bool close() override;

 private:
  // Closes libsndfile's plain WAV and writes its header over as RF64.
  bool go_on_as_rf64();

  struct Handle;
  std::unique_ptr<Handle> file_;
  std::string error_;
};

// The time a paced WAV output keeps: the steady clock, or a test's.
class WavClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~WavClock() = default;
  virtual TimePoint now() = 0;
  // Sleeps until `until` or until one of `fds` (entries < 0 left out) is
  // readable; true when one is.
  virtual bool sleep_until(TimePoint until, std::span<const int> fds) = 0;
};

struct WavOptions {
  int sample_rate = 48000;
  WavEncoding encoding = WavEncoding::kPcm16;
  bool paced = true;
  // The least block pulled; larger as the source's max_pull_seconds() allows.
  std::size_t block_frames = 480;
  // Ends the output by itself after this many frames; 0 is no limit, which an
  // unpaced output must not have.
  std::size_t max_frames = 0;
  // The file is created by start() instead of the constructor, so that a
  // start-up that fails before leaves no file (nor truncates one).
  bool create_at_start = false;
  // Paced by this instead of the steady clock (a test's); must outlive the output.
  WavClock* clock = nullptr;
  // The writer's thread of a paced output asks this for real-time priority.
  Realtime* realtime = nullptr;
  // The time the process has spent stopped by Ctrl+Z (a test's, in place of
  // core/termination.h's), ns.
  int64_t (*stopped_ns)() = hell::stopped_ns;
  // Every sample is multiplied by it before it is written: the --level.
  float gain = 1;
  // Paced: a stretch of silence between transmissions is kept up to this
  // many seconds and the rest left out of the file (its timeline skips it),
  // so that a program idling for hours does not fill the disk; 0 keeps
  // every pause whole.
  double longest_silence_seconds = 0;
};

class WavOutput : public AudioOutput {
 public:
  // The longest write of rendered sound (s), and so how far the file may be
  // behind the sound rendered.
  static constexpr double kBatchSeconds = 0.1;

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
  // One block of the options: a sample is pulled up to one block before its
  // time. A source that allows larger blocks (max_pull_seconds()) is pulled
  // up to that much before its time: it has said it can be.
  double latency_seconds() const override;
  // Throws FatalError("writing FILE failed: REASON; the sound up to here is
  // kept") after a failed write or close.
  void check() override;
  std::string description() const override;

  // Blocks until the thread has ended by itself (max_frames reached, or a
  // failure); returns at once if it was never started.
  void wait_until_done();
  // Frames in the file so far (the batch being gathered not yet among them).
  std::size_t frames_written() const { return written_.load(); }
  OutputStats stats() const override {
    return {frames_written(), slip_seconds(), stopped_seconds()};
  }
  const std::string& path() const { return path_; }
  // Seconds the timeline has fallen behind real time while the machine kept
  // the program waiting: waits for a starved source and late wake-ups. Any
  // thread.
  double slip_seconds() const { return static_cast<double>(slip_ns_.load()) * 1e-9; }
  // Seconds the timeline left out while the process was stopped by Ctrl+Z
  // (core/termination.h: stopped_ns()) in the middle of sound; not among
  // slip_seconds().
  double stopped_seconds() const { return static_cast<double>(stopped_ns_.load()) * 1e-9; }
  // Calls of the writer so far (a batch of blocks, or a stretch of silence each).
  std::size_t writes() const { return writes_.load(); }

 private:
  void run(SampleSource* source);
  void fail(const std::string& reason);
  std::string failure_text() const;
  // Writes `n` samples of `data`; false (and the output failed) when short.
  bool put(const float* data, std::size_t n);
  // Writes the blocks gathered in batch_; false on a failure.
  bool put_batch();
  // Writes what is gathered, then zeros up to `frames` in all; false on a failure.
  bool put_silence_up_to(std::size_t frames);

  std::string path_;
  WavOptions options_;
  std::unique_ptr<SampleFileWriter> writer_;
  std::vector<float> batch_;  // blocks rendered, not yet written: batched_ frames
  std::size_t batched_ = 0;
  std::vector<float> silence_;  // a second of zeros, made at the first silence
  WakeFd stop_wake_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_requested_ = false;
  bool running_ = false;
  bool closed_ = false;
  std::string failure_;
  std::atomic<std::size_t> written_{0};
  std::atomic<std::size_t> writes_{0};
  std::atomic<long long> slip_ns_{0};
  std::atomic<long long> stopped_ns_{0};
  std::atomic<SampleSource*> source_{nullptr};
};

}  // namespace hell

#endif  // HELL_PLATFORM_AUDIO_WAV_OUTPUT_H_
