#include "platform/audio/stderr_capture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/program_end.h"

namespace hell {
namespace {

// A leftover log of an earlier process with the same pid is kept: the next
// free name after it is used instead.
constexpr int kNameAttempts = 100;

}  // namespace

void StderrCapture::start() {
  if (saved_fd_ >= 0) return;
  const char* tmpdir = std::getenv("TMPDIR");
  std::string base = std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") + "/" +
                     program_ + "-" + std::to_string(getpid());
  int log = -1;
  for (int attempt = 0; attempt < kNameAttempts && log < 0; ++attempt) {
    path_ = base + (attempt == 0 ? "" : "-" + std::to_string(attempt)) + ".log";
    log = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (log < 0 && errno != EEXIST) break;
  }
  if (log < 0) {
    throw FatalError("cannot create the log file " + path_ + ": " + std::strerror(errno) +
                     "; set TMPDIR to a writable directory");
  }
  std::fflush(stderr);
  saved_fd_ = fcntl(2, F_DUPFD_CLOEXEC, 0);
  if (saved_fd_ < 0 || dup2(log, 2) < 0) {
    int error = errno;
    close(log);
    unlink(path_.c_str());
    if (saved_fd_ >= 0) close(saved_fd_);
    saved_fd_ = -1;
    throw FatalError(std::string("cannot send standard error to a log file: ") +
                     std::strerror(error));
  }
  close(log);
  kept_.reset();
}

std::optional<std::string> StderrCapture::stop() {
  if (saved_fd_ < 0) return kept_;
  std::fflush(stderr);
  struct stat log {};
  bool written = fstat(2, &log) == 0 && log.st_size > 0;
  dup2(saved_fd_, 2);
  close(saved_fd_);
  saved_fd_ = -1;
  if (written) {
    kept_ = path_;
  } else {
    unlink(path_.c_str());
  }
  return kept_;
}

}  // namespace hell
