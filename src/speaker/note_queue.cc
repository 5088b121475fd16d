#include "speaker/note_queue.h"

#include <algorithm>

#include "core/termination.h"

namespace hell {

void NoteQueue::play_tone(int frequency, float ticks) {
  wait_until_at_most(kCapacity - 1);
  const uint64_t w = written_.load(std::memory_order_relaxed);
  slots_[w % kCapacity] = Note{frequency, ticks};
  written_.store(w + 1, std::memory_order_seq_cst);
  wake_consumer();
  if (!background_) drain();
}

void NoteQueue::drain() { wait_until_at_most(0); }

void NoteQueue::set_transmitting(bool on) {
  const uint32_t t = transmission_.load(std::memory_order_relaxed);
  if (on == is_on(t)) return;
  transmission_.store(t + 1, std::memory_order_seq_cst);
  wake_consumer();
}

void NoteQueue::wake_consumer() {
  if (consumer_waiting_.load(std::memory_order_seq_cst) &&
      consumer_waiting_.exchange(false, std::memory_order_seq_cst)) {
    more_.notify();
  }
}

double NoteQueue::ticks_behind_front() const {
  const uint64_t r = read_.load(std::memory_order_relaxed);
  const uint64_t w = written_.load(std::memory_order_seq_cst);
  double ticks = 0;
  for (uint64_t i = r + 1; i < w; ++i) ticks += slots_[i % kCapacity].ticks;
  return ticks;
}

const Note* NoteQueue::front(std::size_t k) const {
  const uint64_t r = read_.load(std::memory_order_relaxed);
  if (written_.load(std::memory_order_acquire) - r <= k) return nullptr;
  return &slots_[(r + k) % kCapacity];
}

void NoteQueue::pop_front() {
  // Sequentially consistent with the producer's flag and look at the size:
  // either it sees this note gone, or this sees it waiting.
  const uint64_t read = read_.fetch_add(1, std::memory_order_seq_cst) + 1;
  if (producer_waiting_.load(std::memory_order_seq_cst) &&
      written_.load(std::memory_order_acquire) - read <=
          producer_wake_at_.load(std::memory_order_relaxed) &&
      producer_waiting_.exchange(false, std::memory_order_seq_cst)) {
    room_.notify();
  }
  if (read == written_.load(std::memory_order_seq_cst) &&
      empty_waiting_.load(std::memory_order_seq_cst) &&
      empty_waiting_.exchange(false, std::memory_order_seq_cst)) {
    emptied_.notify();
  }
}

void NoteQueue::call_for_more() noexcept {
  // Sequentially consistent with the producer's flag and its look at the
  // consumer's: either it sees this consumer waiting, or this sees it waiting.
  if (producer_waiting_.load(std::memory_order_seq_cst) &&
      producer_waiting_.exchange(false, std::memory_order_seq_cst)) {
    room_.notify();
  }
}

void NoteQueue::wait_until_at_most(std::size_t notes) {
  bool typed = false;
  while (size() > notes) {
    if (while_waiting_) {
      const std::size_t before = size();
      while_waiting_();
      if (size() < before) continue;
    }
    // Room for one note is room for many once the consumer has come down to
    // the low-water mark: the producer wakes then, not at every note played.
    // A key typed meanwhile is read once this note is queued.
    const std::size_t wake_at = typed ? notes : std::min(notes, kLowWater);
    producer_wake_at_.store(wake_at, std::memory_order_relaxed);
    producer_waiting_.store(true, std::memory_order_seq_cst);
    // A consumer waiting for more wants it now, not at the mark.
    const std::size_t until = consumer_waiting_.load(std::memory_order_seq_cst) ? notes : wake_at;
    if (read_.load(std::memory_order_seq_cst) + until < written_.load(std::memory_order_relaxed)) {
      if (until < notes && input_fd_ >= 0) {
        const int fds[] = {room_.fd(), termination_fd(), input_fd_};
        const int woken = wait_for_readable(fds, WakeClock::now() + kWatchdog);
        if (woken == 0) room_.clear();
        typed = woken == 2;
      } else {
        room_.wait_until(WakeClock::now() + kWatchdog);
      }
    }
    producer_waiting_.store(false, std::memory_order_relaxed);
    throw_if_terminated();
  }
}

}  // namespace hell
