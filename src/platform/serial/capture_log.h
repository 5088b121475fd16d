// The files of --capture (every byte handed to the serial port, unchanged)
// and --ptt-log (one line "OFFSET STATE" per change of RTS: OFFSET bytes
// handed to the port before the change, STATE 1 keyed or 0).
//
// Each write goes straight to the file with write(2), so that whatever the
// program handed over is in the file however it ends. A failed write (disk
// full) throws FatalError naming the file; the bytes written before it stay.
#ifndef HELL_PLATFORM_SERIAL_CAPTURE_LOG_H_
#define HELL_PLATFORM_SERIAL_CAPTURE_LOG_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/serial/serial_driver.h"

namespace hell {

// write(2), or a stand-in that fails on purpose.
using WriteCall = std::function<ssize_t(int fd, const void* data, std::size_t size)>;

// A file created (or truncated) for writing; "-" is not special.
class OutputFile {
 public:
  OutputFile(const std::string& path, WriteCall write);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Writes all of `bytes` or throws FatalError.
  void write_all(std::string_view bytes);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  WriteCall write_;
  int fd_ = -1;
};

class CaptureFile : public LineTap {
 public:
  explicit CaptureFile(const std::string& path, WriteCall write = nullptr);
  void on_bytes(std::string_view bytes) override { file_.write_all(bytes); }
  void on_rts(bool, uint64_t) override {}

 private:
  OutputFile file_;
};

class PttLogFile : public LineTap {
 public:
  explicit PttLogFile(const std::string& path, WriteCall write = nullptr);
  void on_bytes(std::string_view) override {}
  void on_rts(bool keyed, uint64_t offset) override;

 private:
  OutputFile file_;
};

}  // namespace hell

#endif  // HELL_PLATFORM_SERIAL_CAPTURE_LOG_H_
