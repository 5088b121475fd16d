// The speaker's note queue: the program thread queues notes, the audio
// thread plays them.
//
// Sized in time as well as in notes: the queue is full once it holds
// kCapacity notes and kFullSeconds of sound (or kSlots notes), so that at
// every speed it holds more than one block of the output (at 5000 px/s 32
// notes last 6 ms, less than a WAV file's block of 40 ms: a queue of notes
// only left the writer and the producer waiting on each other). The note
// being played stays in the queue until it has ended, so a full queue gets
// room when a playing note ends.
// One producer (the program thread: play_tone, drain, set_transmitting) and
// one consumer (the audio thread: front, pop_front). The consumer side never
// blocks, locks or allocates; a producer that finds the queue full sleeps
// until the consumer has played it down to the low-water mark, kLowWater
// notes or low_water_seconds() of sound (one eventfd write, only while the
// producer waits), and then fills it again without a sleep: one wake-up per
// batch of notes, not one per note; a
// thread waiting for the end of the sound sleeps until the last note ends.
#ifndef HELL_SPEAKER_NOTE_QUEUE_H_
#define HELL_SPEAKER_NOTE_QUEUE_H_

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/os/wake_fd.h"

namespace hell {

struct Note {
  int frequency = 0;  // Hz
  float ticks = 0;    // clock ticks of 1/18.2 s
  bool operator==(const Note&) const = default;
};

class NoteQueue {
 public:
  static constexpr std::size_t kCapacity = 32;
  // Full also needs this much sound queued: more than two blocks of any output.
  static constexpr double kFullSeconds = 0.1;
  static constexpr std::size_t kSlots = 4096;  // 0.1 s of notes at 40000 px/s
  // A producer waiting for room sleeps until no more than this many notes
  // are left (at 40 px/s, a note a pixel, they last 0.4 s, ample time to
  // wake before the queue runs dry), or no more than low_water_seconds().
  static constexpr std::size_t kLowWater = kCapacity / 2;
  // The mark in time by default: half of a full queue's sound.
  static constexpr double kLowWaterSeconds = kFullSeconds / 2;
  // Longest sleep of a waiting producer before it looks at the output again,
  // for an output that fails without saying so (a sound card that stops
  // calling back). A termination signal and wake() end the sleep at once.
  static constexpr std::chrono::milliseconds kWatchdog{1000};

  // `while_waiting` runs on the producer's thread whenever play_tone or drain
  // has to wait, before each sleep; it may throw to end the wait (a signal,
  // a failed output) or make room itself (a test that renders in place).
  explicit NoteQueue(std::function<void()> while_waiting = {})
      : while_waiting_(std::move(while_waiting)) {}

  // Producer side.
  void set_background_mode() { background_ = true; }
  // Seconds of sound the queue must still hold when a waiting producer
  // wakes; kLowWaterSeconds unless given (at most kFullSeconds).
  void set_low_water_seconds(std::function<double()> seconds) {
    low_water_seconds_ = std::move(seconds);
  }
  // The terminal's input (-1: none). Input there ends a sleep for the
  // low-water mark, and the producer then waits only for room for its note,
  // so that a key typed is read after the next note, not after kCapacity -
  // kLowWater of them (1.6 s at 10 px/s).
  void watch_input(int fd) { input_fd_ = fd; }
  // Appends a note, waiting while the queue is full (then until kLowWater
  // notes are left); in foreground mode also waits until it has been played.
  void play_tone(int frequency, float ticks);
  // Waits until every queued note has been played.
  void drain();
  void set_transmitting(bool on);
  // Cuts every note queued behind the one playing: the consumer skips them
  // once that note ends, and sees none behind it meanwhile (the synth then
  // ends the sound with its fall).
  void cut();
  // Any thread: ends a wait of the producer now (an output that stopped),
  // and makes wake_fd() readable.
  void wake() noexcept { room_.notify(); }
  // Readable after wake(); cleared by the producer's next wait or clear_wake().
  int wake_fd() const { return room_.fd(); }
  void clear_wake() noexcept { room_.clear(); }

  // Either side.
  std::size_t size() const {
    return static_cast<std::size_t>(written_.load(std::memory_order_acquire) -
                                    read_.load(std::memory_order_acquire));
  }
  // The transmission state: the number of switches of the indicator, odd
  // while it is on, so that two transmissions are told apart.
  uint32_t transmission() const { return transmission_.load(std::memory_order_acquire); }
  static bool is_on(uint32_t transmission) { return (transmission & 1u) != 0; }

  // Consumer side: the oldest note (k = 0) or the k-th after it, or nullptr
  // when the queue holds no such note; the note stays valid until popped.
  const Note* front(std::size_t k = 0) const;
  void pop_front();
  // Consumer side: the ticks of the queued notes behind the oldest one.
  double ticks_behind_front() const;
  // Either side: the ticks of every queued note.
  double ticks_queued() const;
  // Consumer side: from now until more_fd() is readable (or disarm()), a
  // queued note or a switch of the indicator makes it readable.
  void arm_for_more() { consumer_waiting_.store(true, std::memory_order_seq_cst); }
  void disarm() { consumer_waiting_.store(false, std::memory_order_relaxed); }
  // Consumer side, after arm_for_more() when the queue holds too little for
  // its next block (short notes: 16 of them may last less than a block): a
  // producer waiting for the low-water mark is woken to fill the queue now,
  // and one about to wait does not wait for the mark.
  void call_for_more() noexcept;
  int more_fd() const { return more_.fd(); }

  // A third thread that waits for the sound to end (the PTT's): from now
  // until empty_fd() is readable, the consumer's pop of the last queued note
  // makes it readable. Arm, then look at size(): a pop in between is seen.
  void arm_for_empty() { empty_waiting_.store(true, std::memory_order_seq_cst); }
  int empty_fd() const { return emptied_.fd(); }
  void clear_empty() noexcept { emptied_.clear(); }

 private:
  // What ends a wait of the producer, looked at by the consumer's pop too.
  enum class Until : int { kEmpty, kNotFull, kLow };
  bool holds(Until until) const;
  void wait_for(Until until);
  static uint64_t micro_ticks(float ticks);

  std::function<void()> while_waiting_;
  bool background_ = false;
  int input_fd_ = -1;
  std::function<double()> low_water_seconds_;
  std::array<Note, kSlots> slots_{};
  std::atomic<uint64_t> written_{0};
  std::atomic<uint64_t> read_{0};
  std::atomic<uint64_t> cut_to_{0};  // the consumer skips to here once the playing note ends
  // The ticks written and played, in millionths: what the queue holds in time.
  std::atomic<uint64_t> written_ticks_{0};
  std::atomic<uint64_t> read_ticks_{0};
  std::atomic<uint64_t> low_water_ticks_{0};  // the producer's mark, in millionths
  std::atomic<uint32_t> transmission_{0};
  std::atomic<bool> producer_waiting_{false};
  std::atomic<int> producer_until_{0};  // an Until: what ends its wait
  std::atomic<bool> consumer_waiting_{false};
  std::atomic<bool> empty_waiting_{false};
  WakeFd room_;
  WakeFd more_;
  WakeFd emptied_;

  void wake_consumer();
};

}  // namespace hell

#endif  // HELL_SPEAKER_NOTE_QUEUE_H_
