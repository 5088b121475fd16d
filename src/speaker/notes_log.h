// `--notes FILE`: every note queued, one line "FREQUENCY DURATION" (Hz as an
// integer, the duration in clock ticks with nine significant digits, e.g.
// "700 9.10000038"), in front of whatever speaker plays them.
//
// The file is an OutputFile (platform/os): created at the open but
// emptied only by begin() (or the first note), so that a start that fails
// leaves an earlier log as it was. Each line goes to the file in one write
// as the note is queued, so the file holds every note up to the moment of a
// failure; a reader that stops reading (a FIFO) never holds the program past
// a termination signal. A write that fails (disk full) takes back any part
// of its line and throws FatalError. Program thread only.
#ifndef HELL_SPEAKER_NOTES_LOG_H_
#define HELL_SPEAKER_NOTES_LOG_H_

#include <sys/types.h>

#include <memory>
#include <string>

#include "platform/os/output_file.h"
#include "speaker/speaker.h"

namespace hell {

class NotesLog : public Speaker {
 public:
  // The system's write(2), or a stand-in that fails on purpose.
  using WriteFunction = ssize_t (*)(int fd, const void* data, size_t size);

  // Opens (creating) `path`; throws FatalError when it cannot (a FIFO that
  // no program reads among the reasons).
  NotesLog(Speaker& inner, const std::string& path, WriteFunction write = nullptr);
  NotesLog(const NotesLog&) = delete;
  NotesLog& operator=(const NotesLog&) = delete;

  static std::string format_line(int frequency, float ticks);

  // Empties the file: the start has passed.
  void begin() { file_->begin(); }

  void set_background_mode() override { inner_.set_background_mode(); }
  // Plays the note, then logs it.
  void play_tone(int frequency, float ticks) override;
  void set_transmitting(bool on) override { inner_.set_transmitting(on); }
  void finish() override { inner_.finish(); }
  void emergency_stop() noexcept override { inner_.emergency_stop(); }
  bool on_air() override { return inner_.on_air(); }

 private:
  Speaker& inner_;
  std::string path_;
  std::unique_ptr<OutputFile> file_;
};

}  // namespace hell

#endif  // HELL_SPEAKER_NOTES_LOG_H_
