// The speaker of hellspk on a real sound output: the note queue, the synth
// that plays it on the output's thread, and the optional PTT line keyed by
// the keyer (platform/ptt/keyer). The note queue runs ahead of the sound,
// and the TRANSMIT indicator goes off while queued notes are still to be
// heard, so the PTT cannot follow the indicator: it is keyed at the first
// note queued, released when the indicator goes off, and dropped once the
// notes have ended and the keyer's tail (the output's latency, one buffer
// and any --ptt-tail) is over.
//
// Threads: the Speaker calls come from the program thread; the output pulls
// samples on its own; with a PTT line a small thread looks at the notes for
// the keyer and runs its looks (Keyer::tick), also while the program waits
// in the menu. That thread sleeps until the last note ends
// (NoteQueue::empty_fd), the program keys the line or switches the
// indicator, or the keyer's next moment comes (Keyer::time_to_next_tick):
// it wakes on what can happen, never on a tick. A termination signal and an output that stops
// pulling are seen at once by a waiting program, an output that fails silently within
// NoteQueue::kWatchdog, and anything else at the next call.
#ifndef HELL_SPEAKER_SPEAKER_OUTPUT_H_
#define HELL_SPEAKER_SPEAKER_OUTPUT_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/guardian_link.h"
#include "core/ptt_line.h"
#include "core/termination.h"
#include "core/wake_source.h"
#include "platform/audio/audio_output.h"
#include "platform/os/wake_fd.h"
#include "platform/ptt/keyer.h"
#include "speaker/note_queue.h"
#include "speaker/speaker.h"
#include "speaker/tone_synth.h"

namespace hell {

class SpeakerOutput : public Speaker, public WakeSource {
 public:
  // Beyond the output's latency, the PTT stays keyed this long after the
  // last rendered note: up to one buffer of it may still be in the device.
  static constexpr double kPttMargin = 0.05;  // seconds
  // How far ahead an output that paces itself (a WAV file) may pull the
  // sound: the note queue runs up to NoteQueue::kFullSeconds ahead, so a
  // block of 40 ms lets the writer wake 25 times a second instead of 100.
  // Within the margin: the PTT, timed from the render of the last note,
  // still outlasts the block it ends in.
  static constexpr double kPullSeconds = 0.04;
  static_assert(kPullSeconds <= kPttMargin);
  // An output that has pulled no sample for this long while notes wait has
  // stopped: they no longer hold the PTT (a sound card pulls every few ms,
  // a WAV file every kPullSeconds).
  static constexpr std::chrono::milliseconds kStalledOutput{500};
  // A full note queue holds more than such a block at every speed.
  static_assert(kPullSeconds < NoteQueue::kFullSeconds);

  // `output` and `guardian` (may be null) outlive this object; `ptt` may be
  // null. `before_wait` runs each time the program is about to sleep on a
  // full queue (the terminal shows what was written before it), and may
  // throw to end the wait. `shaping`: the synth's envelope and glides
  // (note_shaper.h).
  SpeakerOutput(AudioOutput& output, Waveform waveform, std::shared_ptr<PttLine> ptt,
                std::function<void()> before_wait = {}, NoteShaping shaping = {},
                GuardianLink* guardian = nullptr);
  ~SpeakerOutput() override;
  SpeakerOutput(const SpeakerOutput&) = delete;
  SpeakerOutput& operator=(const SpeakerOutput&) = delete;

  // --ptt-lead and --ptt-tail: after keying, a rest of `lead` before the
  // first note; the PTT held `tail` longer after the last note is heard.
  void set_ptt_timing(double lead_seconds, double tail_seconds);

  // Starts the output: it plays silence until the first note.
  void start();
  // Stops the output (what was rendered is kept). Idempotent.
  void stop();

  // The terminal's input: a key typed ends the program's sleep on a full
  // queue (NoteQueue::watch_input).
  void watch_input(int fd) { queue_.watch_input(fd); }
  // The note queue's low-water mark, in seconds of sound still queued when a
  // waiting program wakes (NoteQueue::set_low_water_seconds).
  void set_low_water_seconds(std::function<double()> seconds) {
    queue_.set_low_water_seconds(std::move(seconds));
  }

  void set_background_mode() override { queue_.set_background_mode(); }
  void play_tone(int frequency, float ticks) override;
  void set_transmitting(bool on) override;
  void cut() override { queue_.cut(); }
  bool on_air() override;
  // Waits until the queued notes have left the device, then drops the PTT.
  void finish() override;
  void emergency_stop() noexcept override;

  // After a stop and continue of the process: keys the PTT line again if it
  // was keyed; play_tone() does it by itself before the next note. Throws
  // FatalError.
  void key_again_after_stop();

  uint64_t underruns() const { return synth_.underruns(); }

  // WakeSource, for the idle program: the output is looked at once per
  // NoteQueue::kWatchdog, and at once when it stops pulling.
  int wake_fd() const override { return queue_.wake_fd(); }
  std::optional<Clock::time_point> next_change() const override {
    return Clock::now() + NoteQueue::kWatchdog;
  }
  // Throws what check() throws, so that a PTT line failing while the program
  // idles ends the run at once.
  void seen() override {
    queue_.clear_wake();
    check();
  }
  // Throws what has gone wrong: a termination signal, a failed output or PTT line.
  void check();

 private:
  void ptt_loop();
  void notify_ptt() noexcept { ptt_notice_.notify(); }
  // Seconds from the last rendered note to its end at the device.
  double tail_seconds() const { return output_.latency_seconds() + kPttMargin + extra_tail_; }

  // What the output pulls: the synth, with what a WAV file needs to know to
  // write silence lazily and to wait for late notes while transmitting.
  class Feed : public SampleSource {
   public:
    Feed(NoteQueue& queue, ToneSynth& synth, int sample_rate)
        : queue_(queue), synth_(synth), samples_per_tick_(sample_rate / kTicksPerSecond) {}
    void render(float* out, std::size_t n) override {
      synth_.render(out, n);
      rendered_.fetch_add(n, std::memory_order_relaxed);
    }
    // Samples the output has pulled: the progress the keyer sees.
    uint64_t rendered() const { return rendered_.load(std::memory_order_relaxed); }
    Flow flow(std::size_t n) override;
    int more_fd() const override { return queue_.more_fd(); }
    double max_pull_seconds() const override { return kPullSeconds; }
    void output_stopped() noexcept override { queue_.wake(); }

   private:
    Flow look(std::size_t n) const;
    NoteQueue& queue_;
    ToneSynth& synth_;
    double samples_per_tick_;
    std::atomic<uint64_t> rendered_{0};
  };

  AudioOutput& output_;
  std::function<void()> before_wait_;
  NoteQueue queue_;
  ToneSynth synth_;
  Feed feed_;
  bool started_ = false;
  uint32_t continued_seen_ = continued_count();
  float lead_ticks_ = 0;
  double extra_tail_ = 0;  // s

  bool indicator_ = false;
  std::unique_ptr<Keyer> keyer_;
  std::mutex ptt_mutex_;
  WakeFd ptt_notice_;      // the program thread has changed what the PTT thread watches
  bool ptt_stop_ = false;  // guarded by ptt_mutex_
  std::thread ptt_thread_;
};

}  // namespace hell

#endif  // HELL_SPEAKER_SPEAKER_OUTPUT_H_
