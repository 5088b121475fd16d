/*
 * Opens the files a run records into, and writes, empties and cuts them back through bare
 * descriptors. Before any recording, paths from the command line can be compared so that two
 * options never share one file. An OutputFile then goes from open, through begin(), to writes:
 * both write methods call begin() first, then hand their bytes to one loop that retries, waits or
 * throws. The running size_ ties these together, since cutting back after a failure or a
 * take_back() starts from it.
 */
#include "platform/os/output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/command_line.h"
#include "core/program_end.h"
#include "core/termination.h"

namespace hell {
namespace {

ssize_t system_write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }

// open(2) without waiting: a FIFO without a reader fails (ENXIO) instead of
// holding the start for ever.
int open_at_once(const std::string& path, int flags, mode_t mode) {
  // Only an interrupted open repeats, and the termination check comes first so that a stop signal
  // is not swallowed by the retry.
  for (;;) {
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EINTR) return fd;
    throw_if_terminated();
  }
}

[[noreturn]] void refuse_open(const std::string& named, int error) {
  if (error == ENXIO) {
    throw FatalError(named +
                     " is a FIFO that no program reads: start its reader first, then "
                     "this program");
  }
  throw FatalError("cannot create " + named + ": " + std::strerror(error) +
                   "; choose a file in a directory you can write to");
}

// device and inode mean something only when exists is true; resolved is filled either way.
struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string resolved;
};

FileIdentity identify(const std::string& path) {
  FileIdentity id;
  struct stat st {};
  // stat() follows symbolic links, so a link and its target get the same identity.
  if (::stat(path.c_str(), &st) == 0) {
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
  }
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  id.resolved = std::filesystem::weakly_canonical(absolute, error).string();
  // When the path cannot be resolved on disk, it is tidied as text alone: "/a/b/../c" becomes
  // "/a/c".
  if (error) id.resolved = absolute.lexically_normal().string();
  return id;
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
  // Inodes also catch hard links, whose paths differ. A file not yet created has no inode, so then
  // the paths decide.
  if (a.exists && b.exists) return a.device == b.device && a.inode == b.inode;
  return a.resolved == b.resolved;
}

}  // namespace

int open_output_file(const std::string& path, mode_t mode, const std::string& what) {
  // O_TRUNC discards earlier content right here, unlike in OutputFile.
  const int fd = open_at_once(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (fd < 0) refuse_open(what.empty() ? path : what, errno);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

void refuse_shared_files(const std::vector<NamedFile>& outputs, const NamedFile& settings) {
  const FileIdentity settings_id = identify(settings.path);
  std::vector<FileIdentity> ids;
  for (const NamedFile& output : outputs) {
    const FileIdentity id = identify(output.path);
    if (same_file(id, settings_id)) {
      throw UsageError(output.option + " " + output.path + " is " + settings.option + " " +
                       settings.path + ", which is only read: name another file for " +
                       output.option);
    }
    // ids[i] belongs to outputs[i], because each output that passes is pushed in turn; the message
    // relies on this to name the earlier option.
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (!same_file(id, ids[i])) continue;
      throw UsageError(outputs[i].option + " " + outputs[i].path + " and " + output.option + " " +
                       output.path + " are one file: give each its own");
    }
    ids.push_back(id);
  }
}

OutputFile::OutputFile(const std::string& path, WriteCall write, const std::string& what)
    : path_(path), write_(write ? std::move(write) : WriteCall(system_write)) {
  // Created here, or opened as it is: begin() empties it.
  fd_ = open_at_once(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
  created_ = fd_ >= 0;
  if (fd_ < 0 && errno == EEXIST) fd_ = open_at_once(path, O_WRONLY, 0);
  if (fd_ < 0) {
    last_error_ = errno;
    refuse_open(what.empty() ? path : what, errno);
  }
}

OutputFile::~OutputFile() {
  if (fd_ < 0) return;
  ::close(fd_);
  if (created_ && !begun_) ::unlink(path_.c_str());
}

void OutputFile::begin() {
  if (begun_) return;
  begun_ = true;
  struct stat st {};
  // Only a regular file is cut; a FIFO or a device passes through untouched.
  if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd_, 0) != 0) {
    throw FatalError("cannot empty " + path_ + ": " + std::strerror(errno));
  }
}

std::size_t OutputFile::write_some(std::string_view bytes) {
  std::size_t written = 0;
  auto taken_at = std::chrono::steady_clock::now();
  while (written < bytes.size()) {
    const ssize_t n = write_(fd_, bytes.data() + written, bytes.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      // Any progress restarts the stall clock, so a slow reader is tolerated however long the
      // whole write takes.
      taken_at = std::chrono::steady_clock::now();
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      throw_if_terminated();
      if (errno == EAGAIN && std::chrono::steady_clock::now() - taken_at >= kStallSeconds) {
        size_ += static_cast<off_t>(written);
        // 1500 ms prints as "1.5": 1.500000 cut to three characters.
        throw FatalError(path_ + " stopped taking what is written (nothing taken for " +
                         std::to_string(kStallSeconds.count() / 1000.0).substr(0, 3) +
                         " s): its reader has stopped reading; what was written before is kept");
      }
      if (errno == EAGAIN) {
        // The poll result is not needed: ready or timed out, the loop tries the write again.
        pollfd room{fd_, POLLOUT, 0};
        ::poll(&room, 1, static_cast<int>(kWriteSlice.count()));
      }
      continue;
    }
    // A write that takes zero bytes sets no errno, so it is reported as a full disk.
    failed(n < 0 ? errno : ENOSPC, written);
  }
  return written;
}

void OutputFile::failed(int error, std::size_t part) {
  size_ += static_cast<off_t>(part);
  last_error_ = error;
  // The file-size limit raises SIGXFSZ with the failure: the signal ends the run.
  throw_if_terminated();
  throw FatalError("writing " + path_ + " failed: " + std::strerror(error) +
                   "; what was written before is kept");
}

void OutputFile::write_all(std::string_view bytes) {
  begin();
  write_some(bytes);
  size_ += static_cast<off_t>(bytes.size());
}

void OutputFile::take_back(std::size_t bytes) noexcept {
  // Clamped at zero: with size_ 100, taking back 30 keeps 70, and taking back 150 keeps 0.
  const off_t keep = size_ - std::min<off_t>(size_, static_cast<off_t>(bytes));
  // ftruncate() leaves the file offset alone; without the seek the next write would leave a gap of
  // zeros. If the cut fails, size_ stays as it was.
  if (::ftruncate(fd_, keep) == 0) {
    ::lseek(fd_, keep, SEEK_SET);
    size_ = keep;
  }
}

void OutputFile::write_line(std::string_view line) {
  begin();
  off_t whole = size_;
  struct stat st {};
  // size_ counts this object's bytes only, so with other appenders the true end comes from the
  // file.
  if (shared_ && ::fstat(fd_, &st) == 0) whole = st.st_size;
  try {
    write_some(line);
  } catch (...) {
    // A part line would be read as a record that never was.
    if (::ftruncate(fd_, whole) == 0) {
      ::lseek(fd_, whole, SEEK_SET);
      // Drops the part failed() had counted: at 40 bytes, a line that breaks after 6 makes size_
      // 46, and this restores 40.
      size_ = whole;
    }
    throw;
  }
  size_ += static_cast<off_t>(line.size());
}

void OutputFile::share_with_appenders() {
  shared_ = true;
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_APPEND);
}

}  // namespace hell
