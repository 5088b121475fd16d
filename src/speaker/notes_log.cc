#include "speaker/notes_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/program_end.h"
#include "platform/os/output_file.h"

namespace hell {

NotesLog::NotesLog(Speaker& inner, const std::string& path, WriteFunction write)
    : inner_(inner), path_(path), write_(write != nullptr ? write : ::write) {
  fd_ = open_output_file(path, 0644, "the notes log " + path);
}

NotesLog::~NotesLog() {
  if (fd_ >= 0) ::close(fd_);
}

std::string NotesLog::format_line(int frequency, float ticks) {
  char line[64];
  std::snprintf(line, sizeof line, "%d %.9g\n", frequency, static_cast<double>(ticks));
  return line;
}

void NotesLog::play_tone(int frequency, float ticks) {
  inner_.play_tone(frequency, ticks);
  append(format_line(frequency, ticks));
}

void NotesLog::append(const std::string& line) {
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = write_(fd_, line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : ENOSPC;
      // A part line would be read as a note that was never queued.
      if (written > 0 && ::ftruncate(fd_, complete_) == 0) ::lseek(fd_, complete_, SEEK_SET);
      throw FatalError("cannot write the notes log " + path_ + ": " + std::strerror(error) +
                       "; it holds every note up to here. Free some space, or leave out --notes");
    }
    written += static_cast<std::size_t>(n);
  }
  complete_ += static_cast<off_t>(line.size());
}

}  // namespace hell
