// The sound written to a WAV file instead of a sound card (`--wav FILE`, and
// hellspk.wav where there is no sound device).
//
// A thread of its own runs a RealtimePacer (realtime_pacer.h) that pulls the
// source as a sound card would play it and hands the samples to the file;
// the pacer's comment says how blocks, batches of writes, silence and a
// starved source are paced. The file is at most RealtimePacer::kBatchSeconds
// behind the sound (libsndfile's header update and our look at the file's
// size once a write instead of once a block). Unpaced, it renders as fast as
// it can up to a given length (for tests). On a failed write it stops
// pulling, closes the file so that its header is valid and holds every
// sample written before the failure, and check() reports it.
#ifndef HELL_PLATFORM_AUDIO_WAV_OUTPUT_H_
#define HELL_PLATFORM_AUDIO_WAV_OUTPUT_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/termination.h"
#include "platform/audio/audio_output.h"
#include "platform/audio/realtime_pacer.h"
#include "platform/audio/sndfile_writer.h"
#include "platform/os/realtime.h"

namespace hell {

// The time a paced WAV output keeps: the steady clock, or a test's.
using WavClock = PacerClock;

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

class WavOutput : public AudioOutput, private PacedSink {
 public:
  // The longest write of rendered sound (s), and so how far the file may be
  // behind the sound rendered.
  static constexpr double kBatchSeconds = RealtimePacer::kBatchSeconds;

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
  // One block: a sample is pulled up to one block before its time. The
  // block of the options, or, once started, the larger one the source
  // allows (max_pull_seconds()): it has said it can be pulled that early.
  double latency_seconds() const override;
  // Throws FatalError("writing FILE failed: REASON; the sound up to here is
  // kept") after a failed write or close.
  void check() override;
  std::string description() const override;

  // Blocks until the thread has ended by itself (max_frames reached, or a
  // failure); returns at once if it was never started.
  void wait_until_done();
  // Frames in the file so far (the batch being gathered not yet among them).
  std::size_t frames_written() const { return pacer_.frames_written(); }
  OutputStats stats() const override {
    return {frames_written(), slip_seconds(), stopped_seconds()};
  }
  const std::string& path() const { return path_; }
  // Seconds the timeline has fallen behind real time while the machine kept
  // the program waiting: waits for a starved source and late wake-ups. Any
  // thread.
  double slip_seconds() const { return pacer_.slip_seconds(); }
  // Seconds the timeline left out while the process was stopped by Ctrl+Z
  // (core/termination.h: stopped_ns()) in the middle of sound; not among
  // slip_seconds().
  double stopped_seconds() const { return pacer_.stopped_seconds(); }
  // Calls of the writer so far (a batch of blocks, or a stretch of silence each).
  std::size_t writes() const { return pacer_.writes(); }

 private:
  void run(SampleSource* source);
  // The pacer's samples into the file; a short write fails the output.
  std::size_t write(const float* samples, std::size_t n) override;
  void write_failed() override;
  void fail(const std::string& reason);

  std::string path_;
  WavOptions options_;
  std::unique_ptr<SampleFileWriter> writer_;
  RealtimePacer pacer_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool running_ = false;
  bool closed_ = false;
  std::string failure_;
  std::atomic<SampleSource*> source_{nullptr};
  std::atomic<std::size_t> block_frames_{0};  // frames a block, from start() on
};

}  // namespace hell

#endif  // HELL_PLATFORM_AUDIO_WAV_OUTPUT_H_
