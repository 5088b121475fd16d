// Keeps what the sound libraries write to standard error off the screen.
//
// While captured, file descriptor 2 goes to a new log file,
// "${TMPDIR:-/tmp}/<program>-<pid>.log" (mode 0600, never an existing file).
// Not thread-safe; other threads may write to fd 2 at any time.
#ifndef HELL_PLATFORM_AUDIO_STDERR_CAPTURE_H_
#define HELL_PLATFORM_AUDIO_STDERR_CAPTURE_H_

#include <optional>
#include <string>
#include <utility>

namespace hell {

class StderrCapture {
 public:
  explicit StderrCapture(std::string program) : program_(std::move(program)) {}
  ~StderrCapture() { stop(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Sends fd 2 to a new log file. Throws FatalError when none can be made.
  // Does nothing while already capturing.
  void start();
  // Puts fd 2 back. When the log holds anything its path is returned (and
  // again by later calls) and the file is kept; an empty log is deleted.
  std::optional<std::string> stop();

 private:
  std::string program_;
  int saved_fd_ = -1;  // the original fd 2 while capturing
  std::string path_;
  std::optional<std::string> kept_;
};

}  // namespace hell

#endif  // HELL_PLATFORM_AUDIO_STDERR_CAPTURE_H_
