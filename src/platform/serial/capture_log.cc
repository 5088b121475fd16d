#include "platform/serial/capture_log.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/program_end.h"
#include "core/termination.h"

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

PttLogFile::~PttLogFile() { remove_signal_safe_action(handle_); }

void PttLogFile::begin() {
  file_.begin();
  if (handle_ < 0) {
    handle_ = add_signal_safe_action(SignalStage::kAfterStopDrop, write_stop_drop, this);
  }
}

void PttLogFile::on_rts(bool keyed, uint64_t offset) {
  if (state_.load() == (keyed ? 1 : 0)) return;
  file_.write_line(std::to_string(offset) + (keyed ? " 1\n" : " 0\n"));
  state_.store(keyed ? 1 : 0);
}

void PttLogFile::write_stop_drop(const void* context) {
  auto* self = const_cast<PttLogFile*>(static_cast<const PttLogFile*>(context));
  int keyed = 1;
  if (!self->state_.compare_exchange_strong(keyed, 0)) return;
  const int saved = errno;
  // "OFFSET 0\n" without a call that is not async-signal-safe.
  char line[32];
  char* end = line + sizeof line;
  char* p = end;
  *--p = '\n';
  *--p = '0';
  *--p = ' ';
  uint64_t offset = self->offset_.load();
  do {
    *--p = static_cast<char>('0' + offset % 10);
    offset /= 10;
  } while (offset != 0);
  (void)!::write(self->file_.fd(), p, static_cast<std::size_t>(end - p));
  errno = saved;
}

}  // namespace hell
