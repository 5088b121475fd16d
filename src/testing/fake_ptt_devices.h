// In-memory hidraw devices and GPIO chips behind HidrawCalls and GpioCalls,
// for tests of the CM108 and GPIO PTT lines: what is written is kept, and
// chosen calls fail.
#ifndef HELL_TESTING_FAKE_PTT_DEVICES_H_
#define HELL_TESTING_FAKE_PTT_DEVICES_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/ptt/cm108_ptt_line.h"
#include "platform/ptt/gpio_ptt_line.h"
#include "platform/ptt/ptt_lines.h"
#include "testing/fake_serial_device.h"

namespace hell {

class FakeHidraw : public HidrawCalls {
 public:
  struct Device {
    uint16_t vendor = 0;
    uint16_t product = 0;
    int open_error = 0;  // errno for the open, 0 to succeed
    bool is_open = false;
    bool held = false;                          // another program holds its lock
    std::vector<std::vector<uint8_t>> reports;  // every write, in order
  };
  std::map<std::string, Device> present;  // by path
  void add(const std::string& path, uint16_t vendor, uint16_t product, int open_error = 0) {
    Device& d = present[path];
    d.vendor = vendor;
    d.product = product;
    d.open_error = open_error;
  }
  int write_error = 0;  // errno for every write while not 0
  int id_error = 0;     // errno for every device_id while not 0 (ENODEV: unplugged)

  std::vector<std::string> devices() override;
  int open(const std::string& path) override;
  int lock(int fd) override;
  int device_id(int fd, uint16_t* vendor, uint16_t* product) override;
  ssize_t write(int fd, const void* data, std::size_t size) override;
  int close(int fd) override;

 private:
  std::map<int, std::string> fds_;
  int next_fd_ = 10;
};

class FakeGpio : public GpioCalls {
 public:
  struct Write {
    int offset;
    int value;
    bool operator==(const Write&) const = default;
  };
  std::string chip = "gpiochip0";
  int lines = 54;
  int request_error = 0;      // errno for the request, 0 to succeed
  int set_error = 0;          // errno for every set_value while not 0
  std::vector<Write> writes;  // the request's value, then every set_value
  std::string consumer;
  std::map<int, int> level;  // by offset: the line's physical level
  bool released = false;

  Line* request_output(const std::string& chip, int offset, const std::string& consumer,
                       int value) override;
  int set_value(Line* line, int value) override;
  int get_value(Line* line) override;
  void release(Line* line) noexcept override;
  // The request's descriptor is kRequestFd + the line's offset, not a real one.
  static constexpr int kRequestFd = 1000;
  int request_descriptor(Line* line) override;
  int set_request_value(int fd, int value) override;
  int get_request_value(int fd) override;
};

// One fake of each device kind, as the PttDevices an opener is given.
struct FakePttDevices {
  FakeSerialDevice serial;
  FakeHidraw hidraw;
  FakeGpio gpio;
  PttDevices seams(const std::string& program = "hellser") {
    PttDevices d;
    d.serial = &serial;
    d.hidraw = &hidraw;
    d.gpio = &gpio;
    d.program = program;
    return d;
  }
};

}  // namespace hell

#endif  // HELL_TESTING_FAKE_PTT_DEVICES_H_
