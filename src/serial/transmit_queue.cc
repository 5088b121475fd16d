#include "serial/transmit_queue.h"

#include <algorithm>
#include <chrono>

#include "core/termination.h"

namespace hell {

std::size_t TransmitQueue::size() const {
  return static_cast<std::size_t>(head_.load(std::memory_order_relaxed) -
                                  tail_.load(std::memory_order_acquire));
}

std::size_t TransmitQueue::push(std::string_view bytes) {
  const std::uint64_t head = head_.load(std::memory_order_relaxed);
  const std::size_t n = std::min(bytes.size(), room());
  for (std::size_t i = 0; i < n; ++i) {
    ring_[(head + i) % kCapacity] = static_cast<std::uint8_t>(bytes[i]);
  }
  head_.store(head + n, std::memory_order_seq_cst);
  if (n > 0) wake_reader();
  return n;
}

void TransmitQueue::set_sending(bool sending) {
  if (sending && !sending_.load(std::memory_order_relaxed)) {
    keyed_at_.store(head_.load(std::memory_order_relaxed), std::memory_order_seq_cst);
  }
  if (sending_.exchange(sending, std::memory_order_seq_cst) != sending) wake_reader();
}

void TransmitQueue::set_draining(bool draining) {
  if (draining_.exchange(draining, std::memory_order_seq_cst) != draining) wake_reader();
}

bool TransmitQueue::starved() const {
  return sending_.load(std::memory_order_seq_cst) && !draining_.load(std::memory_order_seq_cst) &&
         head_.load(std::memory_order_acquire) > keyed_at_.load(std::memory_order_relaxed);
}

// Sequentially consistent with the reader's flag and its look at the queue:
// either it sees the change, or this sees it waiting.
void TransmitQueue::wake_reader() {
  if (reader_waiting_.load(std::memory_order_seq_cst) &&
      reader_waiting_.exchange(false, std::memory_order_seq_cst)) {
    more_wake_.notify();
  }
}

std::size_t TransmitQueue::arm_for_more() {
  reader_waiting_.store(true, std::memory_order_seq_cst);
  // A reader short of bytes ends the writer's wait for more room than it
  // has: the writer puts what fits (the reader may want more than the
  // low-water mark leaves, e.g. a whole block of sound).
  if (room_wanted_.load(std::memory_order_seq_cst) != 0 &&
      room_wanted_.exchange(0, std::memory_order_seq_cst) != 0) {
    room_wake_.notify();
  }
  return static_cast<std::size_t>(head_.load(std::memory_order_seq_cst) -
                                  tail_.load(std::memory_order_relaxed));
}

RoomWait TransmitQueue::wait_for_room(std::size_t n, std::optional<WakeClock::time_point> until,
                                      int input_fd) {
  room_wanted_.store(n, std::memory_order_seq_cst);
  room_made_at_.store(0, std::memory_order_relaxed);
  woke_late_.reset();
  bool input = false;
  // Sequentially consistent with arm_for_more(): either the reader sees this
  // writer waiting and wakes it, or this sees the reader waiting and puts
  // what fits instead of sleeping.
  if (room() < n && !reader_waiting_.load(std::memory_order_seq_cst) && termination_signal() == 0) {
    const int fds[] = {room_wake_.fd(), termination_fd(), input_fd};
    const int woken = wait_for_readable(fds, until);
    if (woken == 0) {
      room_wake_.clear();
      const WakeClock::rep made = room_made_at_.load(std::memory_order_acquire);
      if (made != 0) {
        woke_late_ = std::chrono::duration<double>(WakeClock::now().time_since_epoch() -
                                                   WakeClock::duration(made))
                         .count();
      }
    }
    input = woken == 2;
  }
  room_wanted_.store(0, std::memory_order_relaxed);
  if (room() >= n) return RoomWait::kRoom;
  return input ? RoomWait::kInput : RoomWait::kEnded;
}

bool TransmitQueue::next_byte(std::uint8_t& byte) {
  const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
  const std::uint64_t head = head_.load(std::memory_order_acquire);
  if (tail == head) return false;
  byte = ring_[tail % kCapacity];
  tail_.store(tail + 1, std::memory_order_seq_cst);
  // The writer is woken once, when the room it waits for is there.
  const std::size_t wanted = room_wanted_.load(std::memory_order_seq_cst);
  if (wanted != 0 && kCapacity - (head_.load(std::memory_order_relaxed) - (tail + 1)) >= wanted &&
      room_wanted_.exchange(0, std::memory_order_seq_cst) != 0) {
    room_made_at_.store(WakeClock::now().time_since_epoch().count(), std::memory_order_release);
    room_wake_.notify();
  }
  return true;
}

}  // namespace hell
