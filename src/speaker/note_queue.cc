#include "speaker/note_queue.h"

namespace hell {

void NoteQueue::play_tone(int frequency, float ticks) {
  wait_until_at_most(kCapacity - 1);
  const uint64_t w = written_.load(std::memory_order_relaxed);
  slots_[w % kCapacity] = Note{frequency, ticks};
  written_.store(w + 1, std::memory_order_release);
  if (!background_) drain();
}

void NoteQueue::drain() { wait_until_at_most(0); }

void NoteQueue::set_transmitting(bool on) {
  const uint32_t t = transmission_.load(std::memory_order_relaxed);
  if (on == is_on(t)) return;
  transmission_.store(t + 1, std::memory_order_release);
}

const Note* NoteQueue::front(std::size_t k) const {
  const uint64_t r = read_.load(std::memory_order_relaxed);
  if (written_.load(std::memory_order_acquire) - r <= k) return nullptr;
  return &slots_[(r + k) % kCapacity];
}

void NoteQueue::pop_front() {
  read_.fetch_add(1, std::memory_order_release);
  // Without the lock: a wakeup lost between the producer's last look and its
  // sleep costs at most one kWaitSlice.
  if (producer_waiting_.load(std::memory_order_acquire)) room_.notify_one();
}

void NoteQueue::wait_until_at_most(std::size_t notes) {
  while (size() > notes) {
    if (while_waiting_) {
      const std::size_t before = size();
      while_waiting_();
      if (size() < before) continue;
    }
    std::unique_lock lock(mutex_);
    producer_waiting_.store(true, std::memory_order_release);
    if (size() > notes) room_.wait_for(lock, kWaitSlice);
    producer_waiting_.store(false, std::memory_order_relaxed);
  }
}

}  // namespace hell
