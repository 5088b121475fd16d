#include "serial/transmit_queue.h"

#include <algorithm>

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
  head_.store(head + n, std::memory_order_release);
  return n;
}

bool TransmitQueue::next_byte(std::uint8_t& byte) {
  const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
  if (tail == head_.load(std::memory_order_acquire)) return false;
  byte = ring_[tail % kCapacity];
  tail_.store(tail + 1, std::memory_order_release);
  return true;
}

}  // namespace hell
