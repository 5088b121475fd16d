#include "platform/serial/capture_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/program_end.h"
#include "platform/os/output_file.h"

namespace hell {
namespace {

ssize_t system_write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }

}  // namespace

OutputFile::OutputFile(const std::string& path, WriteCall write)
    : path_(path), write_(write ? std::move(write) : WriteCall(system_write)) {
  fd_ = open_output_file(path, 0666);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

void OutputFile::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write_(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : ENOSPC;
      throw FatalError("writing " + path_ + " failed: " + std::strerror(error) +
                       "; what was written before is kept");
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

CaptureFile::CaptureFile(const std::string& path, WriteCall write)
    : file_(path, std::move(write)) {}

PttLogFile::PttLogFile(const std::string& path, WriteCall write) : file_(path, std::move(write)) {}

void PttLogFile::on_rts(bool keyed, uint64_t offset) {
  file_.write_all(std::to_string(offset) + (keyed ? " 1\n" : " 0\n"));
}

}  // namespace hell
