// The port driver's transmit queue of 512 bytes between the program's thread
// (the writer) and an output's thread that takes one byte per character slot
// (the reader, through ByteSource). Lock-free, one writer and one reader.
#ifndef HELL_SERIAL_TRANSMIT_QUEUE_H_
#define HELL_SERIAL_TRANSMIT_QUEUE_H_

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/serial/serial_driver.h"
#include "serial/line_signal.h"

namespace hell {

class TransmitQueue : public ByteSource {
 public:
  static constexpr std::size_t kCapacity = kTransmitQueueBytes;

  // Writer: puts as many of `bytes` as fit; returns how many.
  std::size_t push(std::string_view bytes);
  // Writer: bytes waiting, and room left.
  std::size_t size() const;
  std::size_t room() const { return kCapacity - size(); }
  // Writer: a transmission is under way (RTS keyed), so an empty slot is an underrun.
  void set_sending(bool sending) { sending_.store(sending, std::memory_order_relaxed); }

  // Reader (ByteSource).
  bool next_byte(std::uint8_t& byte) override;
  bool more_coming() const override { return sending_.load(std::memory_order_relaxed); }

  std::uint64_t bytes_taken() const { return tail_.load(std::memory_order_acquire); }

 private:
  std::array<std::uint8_t, kCapacity> ring_{};
  std::atomic<std::uint64_t> head_{0};  // bytes ever pushed
  std::atomic<std::uint64_t> tail_{0};  // bytes ever taken
  std::atomic<bool> sending_{false};
};

}  // namespace hell

#endif  // HELL_SERIAL_TRANSMIT_QUEUE_H_
