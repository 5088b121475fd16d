/*
 * Holds one GPIO line as an output from construction to destruction and sets it to the level that
 * means keyed or unkeyed. GpioPttLine maps keying to levels and failures to FatalError, and
 * reaches the hardware only through GpioCalls. The implementation here loads libgpiod at run time
 * and hands out a Line that the later calls must be given back. Two calls work without libgpiod,
 * by ioctl on the request's descriptor, which is found by comparing the open descriptors before
 * and after the request.
 */
#include "platform/ptt/gpio_ptt_line.h"

#include <gpiod.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string_view>

#include "core/program_end.h"
#include "platform/os/shared_library.h"

namespace hell {

namespace {

// The functions of libgpiod (1.x) that a GPIO PTT line calls, typed by its header.
struct GpiodApi {
  // Must stay the first member: members are initialised in the order of declaration, and each
  // pointer below is looked up in this library.
  SharedLibrary library{{HELL_GPIOD_SONAME, HELL_GPIOD_PACKAGE, "PTT on a GPIO line"}};
  // decltype only takes the type from the header and does not use the function, so this creates no
  // link-time need for libgpiod.
  decltype(&gpiod_chip_open_lookup) open_lookup =
      library.function<decltype(gpiod_chip_open_lookup)>("gpiod_chip_open_lookup");
  decltype(&gpiod_chip_get_line) get_line =
      library.function<decltype(gpiod_chip_get_line)>("gpiod_chip_get_line");
  decltype(&gpiod_line_request_output) request_output =
      library.function<decltype(gpiod_line_request_output)>("gpiod_line_request_output");
  decltype(&gpiod_chip_close) chip_close =
      library.function<decltype(gpiod_chip_close)>("gpiod_chip_close");
  decltype(&gpiod_line_set_value) set_value =
      library.function<decltype(gpiod_line_set_value)>("gpiod_line_set_value");
  decltype(&gpiod_line_get_value) get_value =
      library.function<decltype(gpiod_line_get_value)>("gpiod_line_get_value");
  decltype(&gpiod_line_release) release =
      library.function<decltype(gpiod_line_release)>("gpiod_line_release");
};

// Keeps the chip beside its line, because the chip must stay open as long as the line is used and
// be closed after it. `request_fd` is -1 when no new descriptor was found; it belongs to libgpiod
// and is not closed here.
struct SystemLine : GpioCalls::Line {
  SystemLine(gpiod_chip* c, gpiod_line* l, int fd) : chip(c), line(l), request_fd(fd) {}
  gpiod_chip* chip;
  gpiod_line* line;
  int request_fd;
};

// The descriptors open now that are GPIO line requests (anon_inode:gpio-linehandle
// of the kernel's first GPIO interface, which libgpiod 1.6 uses). libgpiod
// keeps the request's descriptor to itself; the guardian needs it.
std::set<int> gpio_request_fds() {
  std::set<int> fds;
  std::error_code error;
  // With the error code, a directory that cannot be opened gives an empty set and no exception.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    char target[64] = {};
    const std::string link = entry.path().string();
    // readlink() writes no terminating zero; the zeroed buffer and the byte held back supply it. A
    // longer target is cut, which does not matter for a comparison of its beginning.
    if (::readlink(link.c_str(), target, sizeof target - 1) <= 0) continue;
    if (std::string_view(target).starts_with("anon_inode:gpio-line")) {
      fds.insert(std::atoi(entry.path().filename().c_str()));
    }
  }
  return fds;
}

// The cast holds only for a Line that came from SystemGpioCalls::request_output().
gpiod_line* line_of(GpioCalls::Line* line) { return static_cast<SystemLine*>(line)->line; }

// libgpiod is opened by the first request_output(), while the PTT wiring is
// opened at start-up; the other calls come only after one that succeeded.
class SystemGpioCalls : public GpioCalls {
 public:
  Line* request_output(const std::string& chip, int offset, const std::string& consumer,
                       int value) override {
    if (!api_) api_ = std::make_unique<GpiodApi>();
    // Must be taken before the request: with {7} open before and {7, 9} after, the new request is
    // 9.
    const std::set<int> before = gpio_request_fds();
    gpiod_chip* c = api_->open_lookup(chip.c_str());
    if (c == nullptr) return nullptr;
    gpiod_line* l = api_->get_line(c, static_cast<unsigned>(offset));
    if (l == nullptr || api_->request_output(l, consumer.c_str(), value) != 0) {
      // Closing the chip may change errno, from which the caller words its message.
      const int e = errno;
      api_->chip_close(c);
      errno = e;
      return nullptr;
    }
    int request_fd = -1;
    for (int fd : gpio_request_fds()) {
      if (!before.contains(fd)) request_fd = fd;
    }
    return new SystemLine(c, l, request_fd);
  }
  int set_value(Line* line, int value) override { return api_->set_value(line_of(line), value); }
  int get_value(Line* line) override { return api_->get_value(line_of(line)); }
  void release(Line* line) noexcept override {
    auto* l = static_cast<SystemLine*>(line);
    // The line goes before the chip, since closing the chip frees the lines that belong to it.
    api_->release(l->line);
    api_->chip_close(l->chip);
    delete l;
  }
  int request_descriptor(Line* line) override { return static_cast<SystemLine*>(line)->request_fd; }
  int set_request_value(int fd, int value) override {
    gpiohandle_data data{};
    // The request covers a single line, so its value is the first of the array.
    data.values[0] = static_cast<uint8_t>(value);
    return ::ioctl(fd, GPIOHANDLE_SET_LINE_VALUES_IOCTL, &data);
  }
  int get_request_value(int fd) override {
    gpiohandle_data data{};
    if (::ioctl(fd, GPIOHANDLE_GET_LINE_VALUES_IOCTL, &data) != 0) return -1;
    return data.values[0] != 0 ? 1 : 0;
  }

 private:
  std::unique_ptr<GpiodApi> api_;
};

}  // namespace

GpioCalls& system_gpio_calls() {
  // Never destroyed, so never closed: a line still held at exit is released
  // by the kernel, and libgpiod's code must stay mapped until then.
  static SystemGpioCalls& calls = *new SystemGpioCalls;
  return calls;
}

GpioPttLine::GpioPttLine(const PttWiring& wiring, GpioCalls& calls, const std::string& consumer)
    : wiring_(wiring), calls_(calls) {
  // The unkeyed level goes with the request itself, so that the line becomes an output without
  // keying the transmitter even briefly.
  line_ = calls_.request_output(wiring_.device, wiring_.gpio, consumer, level(false));
  if (line_ != nullptr) return;
  // Saved first, as building the message may change errno.
  const int e = errno;
  const std::string head = "--ptt " + wiring_.text + ": line " + std::to_string(wiring_.gpio) +
                           " of " + wiring_.device + ": " + std::strerror(e) + "; ";
  if (e == EACCES || e == EPERM) {
    throw FatalError(head +
                     "GPIO chips need read and write access: add your user to the gpio group");
  }
  if (e == EBUSY) throw FatalError(head + "another program holds the line (gpioinfo shows which)");
  throw FatalError(head + "gpiodetect lists the chips and gpioinfo their lines");
}

GpioPttLine::~GpioPttLine() {
  // Unkeying needs the line still held, so it comes before the release. `line_` is not null here:
  // the constructor throws when the request fails.
  force_unkeyed();
  calls_.release(line_);
}

void GpioPttLine::set_keyed(bool keyed) {
  if (calls_.set_value(line_, level(keyed)) != 0) {
    const int e = errno;
    throw FatalError("--ptt " + wiring_.text + ": " + (keyed ? "keying" : "dropping") + " line " +
                     std::to_string(wiring_.gpio) + " of " + wiring_.device +
                     " failed: " + std::strerror(e));
  }
}

int GpioPttLine::guardian_descriptor() const { return calls_.request_descriptor(line_); }

// The result is dropped: this must not throw, and the destructor relies on it.
void GpioPttLine::force_unkeyed() noexcept { calls_.set_value(line_, level(false)); }

std::optional<bool> GpioPttLine::read_keyed() {
  const int v = calls_.get_value(line_);
  // Checked before the comparison below, where -1 would differ from the unkeyed level and pass for
  // keyed.
  if (v < 0) {
    const int e = errno;
    throw FatalError("--ptt " + wiring_.text + ": reading line " + std::to_string(wiring_.gpio) +
                     " of " + wiring_.device + " back failed: " + std::strerror(e));
  }
  // Compared with the unkeyed level and not with 0: where unkeyed is 1, a reading of 0 means
  // keyed.
  return v != level(false);
}

}  // namespace hell
