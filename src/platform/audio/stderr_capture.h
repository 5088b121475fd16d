// Keeps what the sound libraries write to standard error off the screen.
//
// While captured, file descriptor 2 goes to an anonymous file in memory
// (memfd): a run leaves nothing on disk. What was written is kept (its last
// kKeptBytes) and written to the one log file of the user only for an
// error it may explain (save()): "$XDG_STATE_HOME/<program>.log", by
// default "~/.local/state/<program>.log", mode 0600, overwritten each time.
// Not thread-safe; other threads may write to fd 2 at any time.
#ifndef HELL_PLATFORM_AUDIO_STDERR_CAPTURE_H_
#define HELL_PLATFORM_AUDIO_STDERR_CAPTURE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace hell {

class StderrCapture {
 public:
  // Of what the libraries printed, this many bytes (the last) are kept.
  static constexpr std::size_t kKeptBytes = 256 * 1024;

  explicit StderrCapture(std::string program) : program_(std::move(program)) {}
  ~StderrCapture() { stop(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Sends fd 2 to memory. Throws FatalError when it cannot. Does nothing
  // while already capturing.
  void start();
  // Puts fd 2 back and keeps what was written. Idempotent.
  void stop();
  // What was written while captured (after stop()).
  const std::string& text() const { return text_; }
  // For an error that what was written may explain: writes it to the log
  // file and returns its path; nullopt when nothing was written or the file
  // cannot be written.
  std::optional<std::string> save() const;
  // The log file save() writes.
  std::string log_path() const;
  // Where standard error goes when not captured (the terminal, a file): the
  // descriptor kept while capturing, else 2.
  int uncaptured_fd() const { return saved_fd_ >= 0 ? saved_fd_ : 2; }

 private:
  std::string program_;
  int saved_fd_ = -1;   // the original fd 2 while capturing
  int memory_fd_ = -1;  // the memfd while capturing
  std::string text_;
};

}  // namespace hell

#endif  // HELL_PLATFORM_AUDIO_STDERR_CAPTURE_H_
