// The simulated serial interface heard through a sound output (--audio on
// the sound card, --wav to a file): the 512-byte transmit queue is drained
// by the output's clock, one byte per character slot of the 115200 bit/s
// 5N1 line (16457.14 bytes/s), and the line's sound is what the output plays.
//
// The program's thread writes; the output's thread renders. RTS is kept
// only for the count of dead air (a PTT line of its own may follow it, --ptt).
#ifndef HELL_SERIAL_SOUND_SERIAL_LINE_H_
#define HELL_SERIAL_SOUND_SERIAL_LINE_H_

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/audio/audio_output.h"
#include "platform/serial/com_driver.h"
#include "serial/line_signal.h"
#include "serial/transmit_queue.h"

namespace hell {

class SoundSerialLine : public SerialLine {
 public:
  using Sleep = std::function<void(double seconds)>;

  // Starts `output` pulling the line's sound. A write that finds the queue
  // full sleeps until the output has taken enough bytes for it (the output's
  // thread wakes it), or, when a test gives `sleep`, calls that instead.
  // `description` is the title screen's notice; empty: the output's own.
  // `line`: the line's sound as the interface makes it, or filtered.
  // `hooks` serve the operator around a wait for the low-water mark.
  explicit SoundSerialLine(std::unique_ptr<AudioOutput> output, Sleep sleep = nullptr,
                           std::string description = "", LineSignalOptions line = {},
                           RoomWaitHooks hooks = {});
  ~SoundSerialLine() override;  // stops the output
  SoundSerialLine(const SoundSerialLine&) = delete;
  SoundSerialLine& operator=(const SoundSerialLine&) = delete;

  // The line is simulated at 115200 bit/s 5N1; bytes sent in any other
  // format are refused (the open's 9600 bit/s comes and goes unused).
  void apply_format(const FrameFormat& format) override { format_ = format; }
  void apply_modem_lines(ModemLines lines) override;
  // Keyed again after a stop: the slots the line idled while stopped were no dead air.
  void reassert_modem_lines() override;
  // Puts what fits; waits, asleep, for room_to_wait_for() the rest (the
  // low-water mark), then puts that; checks the output (FatalError when it
  // failed) and termination signals while waiting.
  void transmit(std::string_view bytes) override;
  void drop_rts() noexcept override {
    rts_ = false;
    queue_.set_sending(false);
  }
  std::string description() const override;
  // Waits until the queued bytes have been rendered, their sound to its end
  // (keyed or not: nothing more comes), and the output has had time to play
  // them; gives up after 2 s of an output that does not pull.
  void drain() override;

  const LineAudioSource& source() const { return source_; }
  // What the output pulls: the line's sound, with what a WAV file needs to
  // know to write silence lazily and to wait for late bytes while keyed.
  SampleSource& feed() { return feed_; }
  AudioOutput& output() { return *output_; }
  std::size_t queued() const { return queue_.size(); }
  // Any thread.
  std::optional<SerialLineStats> stats() const override;

 private:
  class LineRoom;
  RoomWait wait_for_room(std::size_t bytes, int input_fd = -1);
  void pause(double seconds);  // the test's sleep, or a real one

  class Feed : public SampleSource {
   public:
    Feed(TransmitQueue& queue, LineAudioSource& source);
    void render(float* out, std::size_t n) override;
    Flow flow(std::size_t n) override;
    int more_fd() const override { return queue_.more_fd(); }
    void output_stopped() noexcept override { queue_.wake(); }
    // A WAV file pulls as much as the full queue holds at once (30.9 ms, less
    // the slot a block may straddle at each end), so that its writer and the
    // program each wake once per queue instead of every 10 ms.
    double max_pull_seconds() const override { return kPullSeconds; }
    // Any thread: the line has idled, unkeyed or draining, for as long as a
    // bit's sound lasts, so the output has rendered all of it.
    bool sounded_out() const {
      return quiet_samples_.load(std::memory_order_acquire) >= tail_samples_;
    }
    static constexpr double kPullSeconds =
        static_cast<double>(TransmitQueue::kCapacity - 4) / LineAudioSource::kSlotRate;

   private:
    // Bytes that `n` samples take at most.
    std::size_t bytes_for(std::size_t n) const;
    Flow look(std::size_t n, std::size_t queued) const;

    TransmitQueue& queue_;
    LineAudioSource& source_;
    std::size_t tail_samples_;  // the filters' memory: after this long idle, the sound is 0
    // Samples rendered since the line was last idle with nothing more
    // coming; written by the output's thread alone.
    std::atomic<std::size_t> quiet_samples_;
  };

  std::unique_ptr<AudioOutput> output_;
  Sleep sleep_;
  RoomWaitHooks hooks_;
  TransmitQueue queue_;
  LineAudioSource source_;
  Feed feed_;
  FrameFormat format_;
  bool rts_ = false;
  std::string description_;
};

}  // namespace hell

#endif  // HELL_SERIAL_SOUND_SERIAL_LINE_H_
