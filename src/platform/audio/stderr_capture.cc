/*
 * Swaps file descriptor 2 for a memfd and back, then turns the memfd's tail into a string that can
 * go to a log file. start() sets saved_fd_, which doubles as the "capturing" flag; stop() resets
 * it and fills text_; save() works from text_, so it has something to write only after stop().
 * Working on the descriptor also catches output that bypasses stdio.
 */
#include "platform/audio/stderr_capture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/program_end.h"

namespace hell {

void StderrCapture::start() {
  if (saved_fd_ >= 0) return;
  const int memory = memfd_create((program_ + "-stderr").c_str(), MFD_CLOEXEC);
  if (memory < 0) {
    throw FatalError(std::string("cannot keep standard error in memory: ") + std::strerror(errno));
  }
  // What stdio still buffers was printed before the capture, so it goes to the old fd 2.
  std::fflush(stderr);
  saved_fd_ = fcntl(2, F_DUPFD_CLOEXEC, 0);
  if (saved_fd_ < 0 || dup2(memory, 2) < 0) {
    // Copied first because close() may overwrite errno.
    const int error = errno;
    close(memory);
    if (saved_fd_ >= 0) close(saved_fd_);
    saved_fd_ = -1;
    throw FatalError(std::string("cannot capture standard error: ") + std::strerror(error));
  }
  memory_fd_ = memory;
  text_.clear();
}

void StderrCapture::stop() {
  if (saved_fd_ < 0) return;
  std::fflush(stderr);
  dup2(saved_fd_, 2);
  close(saved_fd_);
  saved_fd_ = -1;
  struct stat info {};
  if (fstat(memory_fd_, &info) == 0 && info.st_size > 0) {
    const auto size = static_cast<std::size_t>(info.st_size);
    const std::size_t kept = size < kKeptBytes ? size : kKeptBytes;
    text_.assign(kept, '\0');
    std::size_t got = 0;
    while (got < kept) {
      // Skips the oldest bytes: of 262147 written, 262144 are kept, so reading starts at offset 3.
      // An explicit offset is needed because fd 2 shared the memfd's position, which its writes
      // moved forward.
      const ssize_t n =
          pread(memory_fd_, text_.data() + got, kept - got, static_cast<off_t>(size - kept + got));
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    text_.resize(got);
  }
  close(memory_fd_);
  memory_fd_ = -1;
}

std::string StderrCapture::log_path() const {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string dir;
  // A relative value counts as unset.
  if (state != nullptr && *state == '/') {
    dir = state;
  } else {
    const char* home = std::getenv("HOME");
    dir = std::string(home != nullptr ? home : "") + "/.local/state";
  }
  return dir + "/" + program_ + ".log";
}

std::optional<std::string> StderrCapture::save() const {
  if (text_.empty()) return std::nullopt;
  const std::string path = log_path();
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  // O_NOFOLLOW makes a symlink at the log's own name fail the open, and so the save.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::nullopt;
  fchmod(fd, 0600);  // an older file keeps its mode through O_TRUNC
  std::size_t done = 0;
  while (done < text_.size()) {
    const ssize_t n = write(fd, text_.data() + done, text_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  // A partly written log stays on disk but is not reported.
  if (done < text_.size()) return std::nullopt;
  return path;
}

}  // namespace hell
