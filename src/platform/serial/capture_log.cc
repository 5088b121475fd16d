#include "platform/serial/capture_log.h"

#include <algorithm>

#include "core/program_end.h"

namespace hell {

CaptureFile::CaptureFile(const std::string& path, WriteCall write, Now now)
    : file_(path, std::move(write)),
      now_(now ? std::move(now) : Now([] { return Clock::now(); })) {}

CaptureFile::~CaptureFile() {
  try {
    flush();
  } catch (const FatalError&) {
    // The end that brought this here has its own message.
  } catch (const Terminated&) {
    // A signal ended a write to a reader that stopped: the run ends by it.
  }
}

void CaptureFile::on_bytes(std::string_view bytes) {
  if (bytes.empty()) return;
  const Clock::time_point now = now_();
  if (buffer_.empty()) oldest_ = now;
  buffer_.append(bytes);
  if (buffer_.size() >= kBufferBytes || now - oldest_ >= kFlushInterval) flush();
}

void CaptureFile::take_back(std::size_t bytes) noexcept {
  // The newest bytes are still in the buffer unless on_bytes() flushed them.
  const std::size_t held = std::min(bytes, buffer_.size());
  buffer_.resize(buffer_.size() - held);
  if (bytes > held) file_.take_back(bytes - held);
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

PttLogFile::PttLogFile(const std::string& path, WriteCall write) : file_(path, std::move(write)) {
  file_.share_with_appenders();
}

void PttLogFile::on_rts(bool keyed, uint64_t offset) {
  file_.write_line(std::to_string(offset) + (keyed ? " 1\n" : " 0\n"));
}

}  // namespace hell
