// The files of --capture (every byte the serial line accepted, unchanged:
// bytes of a write the line refused are taken back) and --ptt-log (one line
// "OFFSET STATE" per change of RTS: OFFSET bytes handed to the port before
// the change, STATE 1 keyed or 0; the PTT guardian appends a line beginning
// "# " at each drop it makes).
//
// Both are OutputFiles (platform/os): created at the open, emptied when the
// port has opened (begin()), never held by a reader that stops reading past
// a termination signal. The PTT log goes straight to the file at every
// change and keeps whole lines only. The capture is buffered: its bytes
// reach the file at most kFlushInterval after they were handed over (a
// write past that moment, or, while the program is idle, the flush it
// publishes as a WakeSource), when kBufferBytes have gathered, and at every
// end (flush() at the orderly end, the destructor otherwise, a termination
// signal included). A failed write (disk full) throws FatalError naming the
// file; the bytes written before it stay.
#ifndef HELL_PLATFORM_SERIAL_CAPTURE_LOG_H_
#define HELL_PLATFORM_SERIAL_CAPTURE_LOG_H_

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/wake_source.h"
#include "platform/os/output_file.h"
#include "platform/serial/com_driver.h"

namespace hell {

class CaptureFile : public PortTap, public WakeSource {
 public:
  using Now = std::function<Clock::time_point()>;
  static constexpr std::chrono::milliseconds kFlushInterval{100};
  static constexpr std::size_t kBufferBytes = 16384;

  // `now` is the steady clock unless a test gives its own.
  explicit CaptureFile(const std::string& path, WriteCall write = nullptr, Now now = nullptr);
  ~CaptureFile() override;  // writes what is left, failures unsaid
  void begin() override { file_.begin(); }
  void on_bytes(std::string_view bytes) override;
  void take_back(std::size_t bytes) noexcept override;
  void on_rts(bool, uint64_t) override {}
  void flush() override;

  // WakeSource: the moment the oldest unwritten byte is due in the file.
  std::optional<Clock::time_point> next_change() const override;
  void seen() override;

 private:
  OutputFile file_;
  Now now_;
  std::string buffer_;
  Clock::time_point oldest_{};  // when the first byte of buffer_ came
};

// A stop (SIGTSTP) writes the drop from its handler, once every line has
// dropped and before the process stops (SignalStage::kAfterStopDrop); the
// same change coming again after the continue is not written twice.
class PttLogFile : public PortTap {
 public:
  explicit PttLogFile(const std::string& path, WriteCall write = nullptr);
  ~PttLogFile() override;
  PttLogFile(const PttLogFile&) = delete;
  PttLogFile& operator=(const PttLogFile&) = delete;
  void begin() override;
  void on_bytes(std::string_view bytes) override { offset_.fetch_add(bytes.size()); }
  void take_back(std::size_t bytes) noexcept override { offset_.fetch_sub(bytes); }
  void on_rts(bool keyed, uint64_t offset) override;

 private:
  static void write_stop_drop(const void* context);

  OutputFile file_;
  std::atomic<uint64_t> offset_{0};  // bytes handed to the port, for the handler
  std::atomic<int> state_{-1};       // the last state written: 0, 1, or -1 for none
  int handle_ = -1;
};

}  // namespace hell

#endif  // HELL_PLATFORM_SERIAL_CAPTURE_LOG_H_
