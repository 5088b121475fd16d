/*
 * Drives PTT by writing five-byte HID reports to a hidraw device, with the system calls on it made
 * through a HidrawCalls object, which lets the tests pass a fake. The constructor picks or takes a
 * path, opens it, locks it and writes an unkeyed report, in that order, so a constructed line has
 * an open, locked descriptor and has already dropped its pin once. Later changes share
 * write_report(): set_keyed() turns its failure into a FatalError, while force_unkeyed() ignores
 * it. The destructor unkeys before it closes, because the write needs the descriptor.
 */
#include "platform/ptt/cm108_ptt_line.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/program_end.h"

namespace hell {
namespace {

constexpr char kAccessHint[] =
    "the hidraw device needs read and write access: add your user to the plugdev group, with a "
    "udev rule such as SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"0d8c\", GROUP=\"plugdev\", "
    "MODE=\"0660\"";

class SystemHidrawCalls : public HidrawCalls {
 public:
  std::vector<std::string> devices() override {
    std::vector<std::string> paths;
    // With ec, a /dev that cannot be opened gives an empty list instead of an exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("hidraw")) paths.push_back(entry.path().string());
    }
    // Shorter paths go first so that numbers sort by value: /dev/hidraw2 (12 characters) precedes
    // /dev/hidraw10 (13), which plain string order would put first. The search takes the first
    // match, so this order decides which interface is used.
    std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
      return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return paths;
  }
  int open(const std::string& path) override { return ::open(path.c_str(), O_RDWR | O_CLOEXEC); }
  // The lock belongs to the open descriptor and goes when that is closed, so there is no unlock
  // call.
  int lock(int fd) override { return ::flock(fd, LOCK_EX | LOCK_NB); }
  int device_id(int fd, uint16_t* vendor, uint16_t* product) override {
    hidraw_devinfo info{};
    // The kernel's struct holds the ids as signed 16-bit values; the casts below make ids from
    // 0x8000 up compare correctly as unsigned. On failure the outputs are left untouched.
    if (ioctl(fd, HIDIOCGRAWINFO, &info) != 0) return -1;
    *vendor = static_cast<uint16_t>(info.vendor);
    *product = static_cast<uint16_t>(info.product);
    return 0;
  }
  ssize_t write(int fd, const void* data, std::size_t size) override {
    return ::write(fd, data, size);
  }
  int close(int fd) override { return ::close(fd); }
};

}  // namespace

HidrawCalls& system_hidraw_calls() {
  static SystemHidrawCalls calls;
  return calls;
}

bool is_cm108_type(uint16_t vendor, uint16_t product) {
  if (vendor == 0x0d8c) return true;  // C-Media: CM108, CM108AH, CM109, CM119, CM119A, ...
  if (vendor == 0x0c76) {             // SSS: 1605, 1607, 160B
    return product == 0x1605 || product == 0x1607 || product == 0x160b;
  }
  return vendor == 0x1209 && product == 0x7388;  // the open AIOC interface
}

Cm108Report cm108_report(int gpio, bool keyed) {
  // GPIO 3 gives 1 << 2 = 0x04, so keyed is {0, 0, 0x04, 0x04, 0} and unkeyed {0, 0, 0, 0x04, 0}.
  // The direction bit stays set when unkeyed, so the pin is driven low and not left as an input. A
  // gpio of 0 would shift by -1, and 9 would lose its bit in the cast.
  const auto bit = static_cast<uint8_t>(1u << (gpio - 1));
  return {0x00, 0x00, static_cast<uint8_t>(keyed ? bit : 0), bit, 0x00};
}

Cm108PttLine::Cm108PttLine(const PttWiring& wiring, HidrawCalls& calls)
    : wiring_(wiring), calls_(calls), device_(wiring.device) {
  const std::string head = "--ptt " + wiring_.text + ": ";
  if (device_.empty()) {
    const std::vector<std::string> paths = calls_.devices();
    int refused = 0;
    for (const std::string& path : paths) {
      const int fd = calls_.open(path);
      if (fd < 0) {
        // Only permission failures are counted, since they alone call for the access hint in the
        // message below.
        if (errno == EACCES || errno == EPERM) ++refused;
        continue;
      }
      uint16_t vendor = 0;
      uint16_t product = 0;
      // A match keeps its descriptor, so the device is not opened a second time; the others are
      // closed before the next is tried.
      if (calls_.device_id(fd, &vendor, &product) == 0 && is_cm108_type(vendor, product)) {
        device_ = path;
        fd_ = fd;
        break;
      }
      calls_.close(fd);
    }
    if (fd_ < 0) {
      std::string text = head + "no CM108-type sound interface found among " +
                         std::to_string(paths.size()) + " hidraw devices";
      if (refused > 0) {
        text += " (" + std::to_string(refused) + " could not be opened: " + kAccessHint + ")";
      } else {
        text += "; plug it in, or name its device: cm108:/dev/hidrawN";
      }
      throw FatalError(text);
    }
  } else {
    fd_ = calls_.open(device_);
    if (fd_ < 0) {
      // Copied at once, because building the message may change errno.
      const int e = errno;
      if (e == EACCES || e == EPERM) throw FatalError(head + device_ + ": " + kAccessHint);
      throw FatalError(head + "Device unavailable: " + device_ + " (" + std::strerror(e) +
                       "); ls /dev/hidraw* lists the HID devices");
    }
  }
  // Locking comes before the first write, so an interface that another program is keying is not
  // unkeyed by this one. The failure paths close by hand, as the destructor does not run when a
  // constructor throws.
  if (calls_.lock(fd_) != 0) {
    const int e = errno;
    calls_.close(fd_);
    if (e == EWOULDBLOCK) throw FatalError(head + device_ + " is in use by another program");
    throw FatalError(head + "cannot lock " + device_ + ": " + std::strerror(e));
  }
  // This write both drops the pin and shows that the device accepts the report.
  if (write_report(false) != 0) {
    const int e = errno;
    calls_.close(fd_);
    throw FatalError(head + "writing to " + device_ + " failed: " + std::strerror(e) +
                     "; is it a CM108-type interface?");
  }
}

Cm108PttLine::~Cm108PttLine() {
  force_unkeyed();
  calls_.close(fd_);
}

// A short write counts as a failure too, since the report must go out whole.
int Cm108PttLine::write_report(bool keyed) noexcept {
  const Cm108Report report = cm108_report(wiring_.gpio, keyed);
  return calls_.write(fd_, report.data(), report.size()) == static_cast<ssize_t>(report.size())
             ? 0
             : -1;
}

void Cm108PttLine::set_keyed(bool keyed) {
  if (write_report(keyed) != 0) {
    const int e = errno;
    throw FatalError("--ptt " + wiring_.text + ": " + (keyed ? "keying" : "dropping") + " GPIO " +
                     std::to_string(wiring_.gpio) + " of " + device_ +
                     " failed: " + std::strerror(e) + "; the interface may have been unplugged");
  }
}

void Cm108PttLine::force_unkeyed() noexcept { write_report(false); }

std::optional<bool> Cm108PttLine::read_keyed() {
  uint16_t vendor = 0;
  uint16_t product = 0;
  if (calls_.device_id(fd_, &vendor, &product) != 0) {
    const int e = errno;
    throw FatalError("--ptt " + wiring_.text + ": the interface " + device_ +
                     " no longer answers: " + std::strerror(e) +
                     "; it may have been unplugged: check its USB cable, then start again");
  }
  // No value means the pin's state is unknown, not that it is unkeyed.
  return std::nullopt;
}

}  // namespace hell
