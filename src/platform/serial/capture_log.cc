#include "platform/serial/capture_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/program_end.h"
#include "platform/os/output_file.h"

namespace hell {
namespace {

ssize_t system_write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }

}  // namespace

OutputFile::OutputFile(const std::string& path, WriteCall write)
    : path_(path), write_(write ? std::move(write) : WriteCall(system_write)) {
  fd_ = open_output_file(path, 0666);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

void OutputFile::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write_(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : ENOSPC;
      throw FatalError("writing " + path_ + " failed: " + std::strerror(error) +
                       "; what was written before is kept");
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

CaptureFile::CaptureFile(const std::string& path, WriteCall write, Now now)
    : file_(path, std::move(write)),
      now_(now ? std::move(now) : Now([] { return Clock::now(); })) {}

CaptureFile::~CaptureFile() {
  try {
    flush();
  } catch (const FatalError&) {
    // The end that brought this here has its own message.
  }
}

void CaptureFile::on_bytes(std::string_view bytes) {
  if (bytes.empty()) return;
  const Clock::time_point now = now_();
  if (buffer_.empty()) oldest_ = now;
  buffer_.append(bytes);
  if (buffer_.size() >= kBufferBytes || now - oldest_ >= kFlushInterval) flush();
}

void CaptureFile::flush() {
  if (buffer_.empty()) return;
  std::string pending;
  pending.swap(buffer_);
  file_.write_all(pending);
  pending.clear();
  buffer_.swap(pending);  // keeps the buffer's room for the next bytes
}

std::optional<WakeSource::Clock::time_point> CaptureFile::next_change() const {
  if (buffer_.empty()) return std::nullopt;
  return oldest_ + kFlushInterval;
}

void CaptureFile::seen() {
  if (!buffer_.empty() && now_() - oldest_ >= kFlushInterval) flush();
}

PttLogFile::PttLogFile(const std::string& path, WriteCall write) : file_(path, std::move(write)) {}

void PttLogFile::on_rts(bool keyed, uint64_t offset) {
  file_.write_all(std::to_string(offset) + (keyed ? " 1\n" : " 0\n"));
}

}  // namespace hell
