// `--notes FILE`: every note queued, one line "FREQUENCY DURATION" (Hz as an
// integer, the duration in clock ticks with nine significant digits, e.g.
// "700 9.10000038"), in front of whatever speaker plays them.
//
// Each line goes to the file in one write as the note is queued, so the file
// holds every note up to the moment of a failure. A write that fails (disk
// full) takes back any part of its line and throws FatalError. Program
// thread only.
#ifndef HELL_SPEAKER_NOTES_LOG_H_
#define HELL_SPEAKER_NOTES_LOG_H_

#include <sys/types.h>

#include <string>

#include "speaker/speaker.h"

namespace hell {

class NotesLog : public Speaker {
 public:
  // The system's write(2), or a stand-in that fails on purpose.
  using WriteFunction = ssize_t (*)(int fd, const void* data, size_t size);

  // Creates (or empties) `path`; throws FatalError when it cannot.
  NotesLog(Speaker& inner, const std::string& path, WriteFunction write = nullptr);
  ~NotesLog() override;
  NotesLog(const NotesLog&) = delete;
  NotesLog& operator=(const NotesLog&) = delete;

  static std::string format_line(int frequency, float ticks);

  void set_background_mode() override { inner_.set_background_mode(); }
  // Plays the note, then logs it.
  void play_tone(int frequency, float ticks) override;
  void set_transmitting(bool on) override { inner_.set_transmitting(on); }
  void finish() override { inner_.finish(); }
  void emergency_stop() noexcept override { inner_.emergency_stop(); }
  bool on_air() override { return inner_.on_air(); }

 private:
  void append(const std::string& line);

  Speaker& inner_;
  std::string path_;
  WriteFunction write_;
  int fd_ = -1;
  off_t complete_ = 0;  // bytes of whole lines in the file
};

}  // namespace hell

#endif  // HELL_SPEAKER_NOTES_LOG_H_
