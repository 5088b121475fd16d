#include "speaker/note_queue.h"

#include <algorithm>
#include <cmath>

#include "core/termination.h"
#include "speaker/speaker.h"

namespace hell {

uint64_t NoteQueue::micro_ticks(float ticks) {
  return ticks > 0 ? static_cast<uint64_t>(std::nearbyint(static_cast<double>(ticks) * 1e6)) : 0;
}

void NoteQueue::play_tone(int frequency, float ticks) {
  wait_for(Until::kNotFull);
  const uint64_t w = written_.load(std::memory_order_relaxed);
  slots_[w % kSlots] = Note{frequency, ticks};
  written_ticks_.fetch_add(micro_ticks(ticks), std::memory_order_seq_cst);
  written_.store(w + 1, std::memory_order_seq_cst);
  wake_consumer();
  if (!background_) drain();
}

void NoteQueue::cut() {
  cut_to_.store(written_.load(std::memory_order_relaxed), std::memory_order_seq_cst);
  wake_consumer();
}

void NoteQueue::drain() { wait_for(Until::kEmpty); }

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

double NoteQueue::ticks_queued() const {
  const uint64_t written = written_ticks_.load(std::memory_order_seq_cst);
  const uint64_t read = read_ticks_.load(std::memory_order_seq_cst);
  return written > read ? static_cast<double>(written - read) / 1e6 : 0;
}

double NoteQueue::ticks_behind_front() const {
  const Note* playing = front();
  if (playing == nullptr) return 0;
  return std::max(0.0, ticks_queued() - static_cast<double>(micro_ticks(playing->ticks)) / 1e6);
}

const Note* NoteQueue::front(std::size_t k) const {
  const uint64_t r = read_.load(std::memory_order_relaxed);
  if (written_.load(std::memory_order_acquire) - r <= k) return nullptr;
  if (k > 0 && r + k < cut_to_.load(std::memory_order_acquire)) return nullptr;
  return &slots_[(r + k) % kSlots];
}

void NoteQueue::pop_front() {
  // Sequentially consistent with the producer's flag and look at the size:
  // either it sees this note gone, or this sees it waiting.
  const uint64_t r = read_.load(std::memory_order_relaxed);
  uint64_t ticks = micro_ticks(slots_[r % kSlots].ticks);
  uint64_t next = r + 1;
  // A cut: the notes behind the one that ended are skipped, all at once.
  const uint64_t cut = cut_to_.load(std::memory_order_acquire);
  for (; next < cut; ++next) ticks += micro_ticks(slots_[next % kSlots].ticks);
  read_ticks_.fetch_add(ticks, std::memory_order_seq_cst);
  read_.store(next, std::memory_order_seq_cst);
  const uint64_t read = next;
  if (producer_waiting_.load(std::memory_order_seq_cst) &&
      holds(static_cast<Until>(producer_until_.load(std::memory_order_relaxed))) &&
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

bool NoteQueue::holds(Until until) const {
  const std::size_t notes = size();
  const double ticks = ticks_queued();
  switch (until) {
    case Until::kEmpty:
      return notes == 0;
    case Until::kNotFull:
      return notes < kSlots && (notes < kCapacity || ticks < kFullSeconds * kTicksPerSecond);
    case Until::kLow:
      // The mark in time counts only while the slots are far from full: a
      // queue full of notes too short for it then still wakes its producer.
      return notes <= kLowWater ||
             (notes <= kSlots / 2 &&
              ticks * 1e6 <= static_cast<double>(low_water_ticks_.load(std::memory_order_relaxed)));
  }
  return true;
}

void NoteQueue::wait_for(Until wanted) {
  bool typed = false;
  while (!holds(wanted)) {
    if (while_waiting_) {
      const std::size_t before = size();
      while_waiting_();
      if (size() < before) continue;
    }
    // Room for one note is room for many once the consumer has come down to
    // the low-water mark: the producer wakes then, not at every note played.
    // A key typed meanwhile is read once this note is queued.
    Until until = wanted == Until::kNotFull && !typed ? Until::kLow : wanted;
    if (until == Until::kLow) {
      const double seconds = std::clamp(
          low_water_seconds_ ? low_water_seconds_() : kLowWaterSeconds, 0.0, kFullSeconds);
      low_water_ticks_.store(static_cast<uint64_t>(std::nearbyint(seconds * kTicksPerSecond * 1e6)),
                             std::memory_order_relaxed);
    }
    producer_until_.store(static_cast<int>(until), std::memory_order_relaxed);
    producer_waiting_.store(true, std::memory_order_seq_cst);
    // A consumer waiting for more wants it now, not at the mark.
    if (consumer_waiting_.load(std::memory_order_seq_cst)) until = wanted;
    if (!holds(until)) {
      if (until != wanted && input_fd_ >= 0) {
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
