/*
 * Imitates the hidraw and GPIO calls in memory: what is written is kept for the test, and an error
 * the test sets comes back as errno with -1 or null. Descriptors are made-up numbers that mean
 * something only to these fakes. A hidraw descriptor is looked up in fds_, while a GPIO one
 * carries its line's offset in its value.
 */
#include "testing/fake_ptt_devices.h"

#include <cerrno>

namespace hell {

namespace {

struct FakeLine : GpioCalls::Line {
  explicit FakeLine(int o) : offset(o) {}
  int offset;
};

// The cast is unchecked, so `line` must come from request_output.
int offset_of(GpioCalls::Line* line) { return static_cast<FakeLine*>(line)->offset; }

}  // namespace

std::vector<std::string> FakeHidraw::devices() {
  std::vector<std::string> paths;
  for (const auto& [path, device] : present) paths.push_back(path);
  return paths;
}

int FakeHidraw::open(const std::string& path) {
  const auto it = present.find(path);
  if (it == present.end() || it->second.open_error != 0) {
    // An absent path gives ENOENT, a present one the error set for it.
    errno = it == present.end() ? ENOENT : it->second.open_error;
    return -1;
  }
  it->second.is_open = true;
  fds_[next_fd_] = path;
  // Numbers count up and are not used again after close, so an old descriptor no longer finds an
  // entry in fds_.
  return next_fd_++;
}

int FakeHidraw::lock(int fd) {
  // A held device answers as one locked by somebody else does to a non-blocking lock.
  if (present.at(fds_.at(fd)).held) {
    errno = EWOULDBLOCK;
    return -1;
  }
  return 0;
}

int FakeHidraw::device_id(int fd, uint16_t* vendor, uint16_t* product) {
  if (id_error != 0) {
    errno = id_error;
    return -1;
  }
  const Device& d = present.at(fds_.at(fd));
  *vendor = d.vendor;
  *product = d.product;
  return 0;
}

ssize_t FakeHidraw::write(int fd, const void* data, std::size_t size) {
  if (write_error != 0) {
    errno = write_error;
    return -1;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Each write becomes one report of its own, with its bytes copied.
  present.at(fds_.at(fd)).reports.emplace_back(bytes, bytes + size);
  return static_cast<ssize_t>(size);
}

int FakeHidraw::close(int fd) {
  present.at(fds_.at(fd)).is_open = false;
  fds_.erase(fd);
  return 0;
}

GpioCalls::Line* FakeGpio::request_output(const std::string& name, int offset,
                                          const std::string& who, int value) {
  if (request_error != 0 || name != chip || offset >= lines) {
    // A set request_error wins, then the chip's name, then the offset: with 8 lines, offset 8
    // gives EINVAL.
    errno = request_error != 0 ? request_error : (name != chip ? ENOENT : EINVAL);
    return nullptr;
  }
  consumer = who;
  // The initial value counts as a write: requesting with 0 and then setting 1 leaves two entries.
  writes.push_back({offset, value});
  level[offset] = value;
  return new FakeLine(offset);
}

int FakeGpio::set_value(Line* line, int value) {
  if (set_error != 0) {
    errno = set_error;
    return -1;
  }
  writes.push_back({offset_of(line), value});
  level[offset_of(line)] = value;
  return 0;
}

int FakeGpio::get_value(Line* line) { return level.at(offset_of(line)); }

// Offset 3 becomes kRequestFd + 3; the request calls below subtract the base again, so writes by
// either route are logged under the same offset.
int FakeGpio::request_descriptor(Line* line) { return kRequestFd + offset_of(line); }

int FakeGpio::set_request_value(int fd, int value) {
  if (set_error != 0) {
    errno = set_error;
    return -1;
  }
  writes.push_back({fd - kRequestFd, value});
  level[fd - kRequestFd] = value;
  return 0;
}

int FakeGpio::get_request_value(int fd) { return level.at(fd - kRequestFd); }

void FakeGpio::release(Line* line) noexcept {
  // Only the handle goes; writes and level stay for the test to read.
  released = true;
  delete line;
}

}  // namespace hell
