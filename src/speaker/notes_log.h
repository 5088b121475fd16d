// `--notes FILE`: every note queued, one line "FREQUENCY DURATION" (Hz as an
// integer, the duration in clock ticks as the shortest decimal that reads
// back to the same float, e.g. "700 9.1"), in front of whatever speaker plays
// them.
//
// The file is an OutputFile (platform/os): created at the open but
// emptied only by begin() (or the first note), so that a start that fails
// leaves an earlier log as it was. The lines are gathered and written
// together, a write a few times a second instead of one per note: they
// reach the file at most kFlushInterval after the first of them was queued
// (at the next note past that moment, or, while the program is idle, the
// flush it publishes as a WakeSource), when kBufferBytes have gathered, when
// the TRANSMIT indicator goes off (the text sent, or ESC: a reader of the
// file finds every note of the transmission there), at the orderly end
// (finish()) and at every other end (flush_at_end(), which
// the program's wind-down runs at a fatal error and a termination signal
// alike, and the destructor). A reader that stops reading (a FIFO) never
// holds the program past a termination signal. A write that fails (disk
// full) keeps the whole lines that reached the file, takes back a part line
// after them, drops the lines not written and throws FatalError. Program
// thread only.
#ifndef HELL_SPEAKER_NOTES_LOG_H_
#define HELL_SPEAKER_NOTES_LOG_H_

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/wake_source.h"
#include "platform/os/output_file.h"
#include "speaker/speaker.h"

namespace hell {

class NotesLog : public Speaker, public WakeSource {
 public:
  // The system's write(2), or a stand-in that fails on purpose.
  using WriteFunction = ssize_t (*)(int fd, const void* data, size_t size);
  using Now = std::function<Clock::time_point()>;
  static constexpr std::chrono::milliseconds kFlushInterval{100};
  static constexpr std::size_t kBufferBytes = 16384;

  // Opens (creating) `path`; throws FatalError when it cannot (a FIFO that
  // no program reads among the reasons). `now` is the steady clock unless a
  // test gives its own.
  NotesLog(Speaker& inner, const std::string& path, WriteFunction write = nullptr,
           Now now = nullptr);
  ~NotesLog() override;  // flush_at_end()
  NotesLog(const NotesLog&) = delete;
  NotesLog& operator=(const NotesLog&) = delete;

  static std::string format_line(int frequency, float ticks);

  // Empties the file: the start has passed.
  void begin() { file_->begin(); }

  void set_background_mode() override { inner_.set_background_mode(); }
  // Plays the note, then logs it.
  void play_tone(int frequency, float ticks) override;
  // Off: the inner speaker's, then every line gathered to the file.
  void set_transmitting(bool on) override;
  // The inner speaker's end, then every line gathered to the file.
  void finish() override;
  void emergency_stop() noexcept override { inner_.emergency_stop(); }
  void cut() override { inner_.cut(); }
  bool on_air() override { return inner_.on_air(); }

  // Writes the lines gathered; throws FatalError as a note's write does, or
  // Terminated when a signal ends a write to a reader that stopped.
  void flush();
  // flush() for an end that has a message of its own: failures unsaid.
  void flush_at_end() noexcept;

  // WakeSource: the moment the oldest unwritten line is due in the file.
  std::optional<Clock::time_point> next_change() const override;
  void seen() override;

 private:
  Speaker& inner_;
  std::string path_;
  std::unique_ptr<OutputFile> file_;
  Now now_;
  std::string buffer_;
  Clock::time_point oldest_{};  // when the first line of buffer_ came
};

}  // namespace hell

#endif  // HELL_SPEAKER_NOTES_LOG_H_
