// Pulls a source in real time, as a sound card would play it, for a sink
// that has no clock of its own (a WAV file): the pacer's thread is the
// output's thread.
//
// It pulls the source in blocks (10 ms by default; as long as the source's
// max_pull_seconds() allows, while the source has that much ready), paced
// by the steady clock: a block is pulled when its first sample is due,
// sleeping in between, so whatever queue feeds the source drains at the real
// rate. The blocks rendered go to the sink together, in writes of up to
// kBatchSeconds, and whatever is gathered is written before any silence,
// before a wait for a starved source, when the run ends by itself, at
// request_stop() and at a failure. Woken late (the machine busy), it lets
// its timeline slip instead of pulling the missed blocks back to back, which
// would drain such a queue faster than real time. Unpaced, it renders as fast
// as it can up to max_frames (for tests). A write the sink takes short of
// what it was given ends the run.
//
// Paced, it asks the source what comes (SampleSource::flow):
//  - silence: it sleeps, and writes the silence due by then in one large
//    block at most once a second, at once when the source's descriptor says
//    that sound resumes, and at the end, so the sink's timeline stays real
//    time;
//  - starved (keyed, the next bytes not yet there because the machine was
//    busy): it waits for them instead of writing an idle line into the sink,
//    so a recording never has a gap the machine caused. The time waited past
//    a block's due moment slips the timeline and is counted (slip_seconds()),
//    as is every late wake-up. Starved before any sound since the last
//    silence (keyed, the first samples not yet there) is silence in the sink,
//    as a sound card plays it, and no slip. Lateness that a stop by Ctrl+Z
//    explains is counted apart (stopped_seconds()).
#ifndef HELL_PLATFORM_AUDIO_REALTIME_PACER_H_
#define HELL_PLATFORM_AUDIO_REALTIME_PACER_H_

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/termination.h"
#include "platform/audio/audio_output.h"
#include "platform/os/realtime.h"
#include "platform/os/wake_fd.h"

namespace hell {

// The time a pacer keeps: the steady clock, or a test's.
class PacerClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~PacerClock() = default;
  virtual TimePoint now() = 0;
  // Sleeps until `until` or until one of `fds` (entries < 0 left out) is
  // readable; true when one is.
  virtual bool sleep_until(TimePoint until, std::span<const int> fds) = 0;
};

// Where a pacer's samples go. Called on the pacer's thread only.
class PacedSink {
 public:
  virtual ~PacedSink() = default;
  // Takes `n` samples; returns how many it took, fewer when it failed.
  virtual std::size_t write(const float* samples, std::size_t n) = 0;
  // After a short write, once frames_written() counts what it took: the run
  // ends.
  virtual void write_failed() = 0;
};

struct PacerOptions {
  int sample_rate = 48000;
  bool paced = true;
  // The least block pulled; larger as the source's max_pull_seconds() allows.
  std::size_t block_frames = 480;
  // Ends the run after this many frames; 0 is no limit, which an unpaced
  // run must not have.
  std::size_t max_frames = 0;
  // Paced by this instead of the steady clock (a test's); must outlive the pacer.
  PacerClock* clock = nullptr;
  // A paced run asks this for real-time priority for its thread.
  Realtime* realtime = nullptr;
  // The time the process has spent stopped by Ctrl+Z (a test's, in place of
  // core/termination.h's), ns.
  int64_t (*stopped_ns)() = hell::stopped_ns;
  // Every sample is multiplied by it before it is written: the --level.
  float gain = 1;
  // Paced: a stretch of silence between transmissions is kept up to this
  // many seconds and the rest left out (the timeline skips it), so that a
  // program idling for hours does not fill the disk; 0 keeps every pause whole.
  double longest_silence_seconds = 0;
};

class RealtimePacer {
 public:
  // The longest write of rendered sound (s), and so how far the sink may be
  // behind the sound rendered.
  static constexpr double kBatchSeconds = 0.1;

  // `sink` must outlive the pacer.
  RealtimePacer(PacerOptions options, PacedSink& sink);

  // Pulls `source` into the sink until request_stop(), max_frames or a
  // short write; on the calling thread, once per pacer.
  void run(SampleSource& source);
  // Ends run() within one block. Any thread; before run() too.
  void request_stop();
  // Frames of the block run() pulls first from `source`: the options' block,
  // or the larger one the source's max_pull_seconds() allows. Any thread.
  std::size_t block_frames_for(const SampleSource& source) const;

  // Frames the sink has taken so far (the batch being gathered not yet among them).
  std::size_t frames_written() const { return written_.load(); }
  // Calls of the sink so far (a batch of blocks, or a stretch of silence each).
  std::size_t writes() const { return writes_.load(); }
  // Seconds the timeline has fallen behind real time while the machine kept
  // the program waiting: waits for a starved source and late wake-ups. Any
  // thread.
  double slip_seconds() const { return static_cast<double>(slip_ns_.load()) * 1e-9; }
  // Seconds the timeline left out while the process was stopped by Ctrl+Z
  // (core/termination.h: stopped_ns()) in the middle of sound; not among
  // slip_seconds().
  double stopped_seconds() const { return static_cast<double>(stopped_ns_.load()) * 1e-9; }

 private:
  using TimePoint = PacerClock::TimePoint;
  enum class Step { kGoOn, kEnd };

  void begin(SampleSource& source);
  Step step(SampleSource& source);
  Step wait_in_silence(const int (&fds)[2], std::size_t pulled);
  Step wait_while_starved(const int (&fds)[2], std::size_t pulled);
  Step sound(SampleSource& source, std::size_t pulled, std::size_t n);
  // Ends the run: the sound gathered, and the silence up to the end.
  void end();

  // When frame `frames` is due, from whole frames: no drift.
  TimePoint due_of(std::size_t frames) const;
  // The frames due by `t`.
  std::size_t frames_at(TimePoint t) const;
  void slip(std::chrono::nanoseconds by);
  // The timeline was found on time: the stops by Ctrl+Z so far explain no
  // later lateness.
  void on_time() { stops_seen_ = options_.stopped_ns(); }
  // Writes `n` samples of `data`; false (and the run failed) when short.
  bool put(const float* data, std::size_t n);
  // Writes the blocks gathered in batch_; false on a failure.
  bool put_batch();
  // Writes what is gathered, then zeros up to `frames` in all; false on a failure.
  bool put_silence_up_to(std::size_t frames);
  // Writes the silence due by `now`; past the longest kept, the timeline
  // skips the rest (no slip: nothing was late).
  bool silence_until(TimePoint now);

  PacerOptions options_;
  PacedSink& sink_;
  PacerClock* clock_ = nullptr;
  std::size_t least_block_ = 0;  // asked for when the source has not the larger one ready
  std::size_t block_ = 0;        // asked for first
  std::size_t longest_silence_ = 0;
  std::vector<float> batch_;  // blocks rendered, not yet written: batched_ frames
  std::size_t batched_ = 0;
  std::vector<float> silence_;  // a second of zeros, made at the first silence
  TimePoint start_{};           // when frame 0 was due, slips included
  bool silent_ = false;         // the last look found silence, maybe not yet written
  TimePoint last_silence_write_{};
  std::size_t silence_from_ = 0;  // the frame the silence began at
  // Sound rendered since the last silence: a source starved before it is a
  // transmission whose first samples have not come yet (the PTT keyed
  // first), which a sound card plays as silence too; that is no slip.
  bool sounded_ = false;
  // The stops by Ctrl+Z up to the last moment the timeline was found on
  // time: lateness that a later one explains is the suspension's, not the
  // machine's.
  int64_t stops_seen_ = 0;
  bool failed_ = false;
  WakeFd stop_wake_;
  std::atomic<bool> stop_requested_{false};
  std::atomic<std::size_t> written_{0};
  std::atomic<std::size_t> writes_{0};
  std::atomic<long long> slip_ns_{0};
  std::atomic<long long> stopped_ns_{0};
};

}  // namespace hell

#endif  // HELL_PLATFORM_AUDIO_REALTIME_PACER_H_
