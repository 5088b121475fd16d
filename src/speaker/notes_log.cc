#include "speaker/notes_log.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "core/program_end.h"
#include "core/termination.h"

namespace hell {

NotesLog::NotesLog(Speaker& inner, const std::string& path, WriteFunction write, Now now)
    : inner_(inner),
      path_(path),
      file_(std::make_unique<OutputFile>(path, write != nullptr ? WriteCall(write) : WriteCall(),
                                         "the notes log " + path)),
      now_(now ? std::move(now) : Now([] { return Clock::now(); })) {}

NotesLog::~NotesLog() { flush_at_end(); }

std::string NotesLog::format_line(int frequency, float ticks) {
  // The shortest form that reads back to the same float: 9.1, not the
  // 9.10000038 of nine digits.
  char number[32];
  const std::to_chars_result end = std::to_chars(number, number + sizeof number, ticks);
  return std::to_string(frequency) + " " + std::string(number, end.ptr) + "\n";
}

void NotesLog::play_tone(int frequency, float ticks) {
  inner_.play_tone(frequency, ticks);
  const Clock::time_point now = now_();
  if (buffer_.empty()) oldest_ = now;
  buffer_ += format_line(frequency, ticks);
  if (buffer_.size() >= kBufferBytes || now - oldest_ >= kFlushInterval) flush();
}

void NotesLog::set_transmitting(bool on) {
  inner_.set_transmitting(on);
  if (!on) flush();
}

void NotesLog::finish() {
  inner_.finish();
  flush();
}

void NotesLog::flush() {
  if (buffer_.empty()) return;
  std::string pending;
  pending.swap(buffer_);
  const off_t before = file_->size();
  try {
    file_->write_all(pending);
  } catch (...) {
    // A part line would be read as a note that never was: the file is cut
    // back to the last whole line that reached it.
    const auto reached = static_cast<std::size_t>(file_->size() - before);
    const std::size_t last_end =
        reached == 0 ? std::string::npos : pending.rfind('\n', reached - 1);
    file_->take_back(reached - (last_end == std::string::npos ? 0 : last_end + 1));
    try {
      throw;
    } catch (const FatalError&) {
      throw FatalError("cannot write the notes log " + path_ + ": " +
                       std::strerror(file_->last_error()) +
                       "; it holds every note up to here. Free some space, or leave out --notes");
    }
  }
  pending.clear();
  buffer_.swap(pending);  // keeps the buffer's room for the next lines
}

void NotesLog::flush_at_end() noexcept {
  try {
    flush();
  } catch (const FatalError&) {
    // The end that brought this here has its own message.
  } catch (const Terminated&) {
    // A signal ended a write to a reader that stopped: the run ends by it.
  }
}

std::optional<WakeSource::Clock::time_point> NotesLog::next_change() const {
  if (buffer_.empty()) return std::nullopt;
  return oldest_ + kFlushInterval;
}

void NotesLog::seen() {
  if (!buffer_.empty() && now_() - oldest_ >= kFlushInterval) flush();
}

}  // namespace hell
