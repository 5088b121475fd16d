/*
 * Imitates a full disk at two levels: FailingWriter counts samples in front of another writer, and
 * disk_with_room counts bytes in front of write(2). In both, the call that crosses the limit is
 * cut short and later ones fail.
 */
#include "testing/failing_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace hell {

FailingWriter::FailingWriter(std::unique_ptr<SampleFileWriter> inner, std::size_t limit,
                             int error_number)
    : inner_(std::move(inner)), left_(limit), error_number_(error_number) {}

std::size_t FailingWriter::write(const float* samples, std::size_t n) {
  // With left_ at 30 and n at 100, 30 samples pass and left_ drops to 0; the short count sets
  // failed_, which switches error() to error_number_.
  const std::size_t passed = inner_->write(samples, std::min(n, left_));
  left_ -= passed;
  if (passed < n) failed_ = true;
  return passed;
}

std::string FailingWriter::error() const {
  return failed_ ? std::strerror(error_number_) : inner_->error();
}

std::unique_ptr<WavOutput> wav_output_failing_after(const std::string& path, std::size_t frames,
                                                    WavOptions options, std::uint64_t plain_limit) {
  auto writer = std::make_unique<FailingWriter>(
      std::make_unique<SndfileWriter>(path, options.sample_rate, options.encoding, plain_limit),
      frames, ENOSPC);
  return std::make_unique<WavOutput>(path, std::move(writer), options);
}

WriteCall disk_with_room(std::size_t room) {
  // room is the lambda's own copy, hence mutable; a copy of the callable counts down separately.
  return [room](int fd, const void* data, std::size_t size) mutable -> ssize_t {
    if (room == 0) {
      errno = ENOSPC;
      return -1;
    }
    const std::size_t n = std::min(size, room);
    room -= n;
    return ::write(fd, data, n);
  };
}

}  // namespace hell
