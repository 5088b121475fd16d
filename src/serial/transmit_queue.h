// The port driver's transmit queue of 512 bytes between the program's thread
// (the writer) and an output's thread that takes one byte per character slot
// (the reader, through ByteSource). Lock-free, one writer and one reader.
// Each side may sleep on an eventfd that the other makes readable only
// while it sleeps: the writer for room, the reader for more bytes.
#ifndef HELL_SERIAL_TRANSMIT_QUEUE_H_
#define HELL_SERIAL_TRANSMIT_QUEUE_H_

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/os/wake_fd.h"
#include "platform/serial/com_driver.h"
#include "serial/line_signal.h"

namespace hell {

// How a writer's wait for room ended.
enum class RoomWait {
  kRoom,   // the room is there
  kInput,  // the input named became readable first
  kEnded,  // anything else: the deadline, a termination signal, wake(), the reader
};

class TransmitQueue : public ByteSource {
 public:
  static constexpr std::size_t kCapacity = kTransmitQueueBytes;

  // Writer: puts as many of `bytes` as fit; returns how many.
  std::size_t push(std::string_view bytes);
  // Writer: bytes waiting, and room left.
  std::size_t size() const;
  std::size_t room() const { return kCapacity - size(); }
  // Writer: a transmission is under way (RTS keyed), so an empty slot after
  // its first byte is an underrun. The slots between the keying and the
  // first byte are not: the program is about to write it.
  void set_sending(bool sending);
  // Writer: it has put its last byte and waits for the line to send it (a
  // drain), keyed or not: no more is coming, so the reader takes what is
  // left without waiting for more, and the idle slots after it are the end
  // of the transmission, not an underrun.
  void set_draining(bool draining);
  // Writer: sleeps until `n` bytes fit, a termination signal comes, wake()
  // is called, the reader arms for more, `input_fd` (>= 0) is readable or
  // `until` passes. Returns at once while the reader waits for more.
  RoomWait wait_for_room(std::size_t n, std::optional<WakeClock::time_point> until,
                         int input_fd = -1);
  // Any thread: ends a wait_for_room() now.
  void wake() noexcept { room_wake_.notify(); }
  // Writer: how late (s) the last wait_for_room() woke after the reader made
  // the room it waited for; nullopt when something else ended it.
  std::optional<double> woke_late() const { return woke_late_; }

  // Reader: from now until more_fd() is readable, a push() or set_sending()
  // makes it readable (until disarm()). Ends a wait_for_room(). Returns the
  // bytes queued, looked at after arming.
  std::size_t arm_for_more();
  void disarm() { reader_waiting_.store(false, std::memory_order_relaxed); }
  int more_fd() const { return more_wake_.fd(); }
  void clear_more() noexcept { more_wake_.clear(); }

  // Reader (ByteSource).
  bool next_byte(std::uint8_t& byte) override;
  bool more_coming() const override {
    return sending_.load(std::memory_order_relaxed) && !draining_.load(std::memory_order_relaxed);
  }
  bool starved() const override;

  std::uint64_t bytes_taken() const { return tail_.load(std::memory_order_acquire); }

 private:
  std::array<std::uint8_t, kCapacity> ring_{};
  std::atomic<std::uint64_t> head_{0};  // bytes ever pushed
  std::atomic<std::uint64_t> tail_{0};  // bytes ever taken
  std::atomic<bool> sending_{false};
  std::atomic<bool> draining_{false};
  std::atomic<std::uint64_t> keyed_at_{0};   // head_ when RTS was keyed
  std::atomic<std::size_t> room_wanted_{0};  // bytes the sleeping writer waits for; 0: none
  std::atomic<bool> reader_waiting_{false};
  std::atomic<WakeClock::rep> room_made_at_{0};  // WakeClock ticks when the reader woke the writer
  std::optional<double> woke_late_;
  WakeFd room_wake_;
  WakeFd more_wake_;

  void wake_reader();
};

}  // namespace hell

#endif  // HELL_SERIAL_TRANSMIT_QUEUE_H_
