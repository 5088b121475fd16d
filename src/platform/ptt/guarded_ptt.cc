/*
 * Gives the guardian process one way per PTT wiring to force the transmitter off and say what the
 * line then reads. hold_ptt() picks a holder by wiring kind: modem, CM108 and GPIO wirings act on
 * a descriptor passed in, while the rigctld, flrig and hamlib rig kinds open a connection of their
 * own. Each drop() reports failure in a DropOutcome instead of throwing, and describe_outcome()
 * turns that into log text. The descriptor holders never close their descriptor.
 */
#include "platform/ptt/guarded_ptt.h"

#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "core/program_end.h"
#include "platform/ptt/cm108_ptt_line.h"
#include "platform/ptt/flrig_ptt_line.h"
#include "platform/ptt/gpio_ptt_line.h"
#include "platform/ptt/hamlib_ptt_line.h"
#include "platform/serial/tty_serial_line.h"

namespace hell {
namespace {

// Reads errno, so it has to run before another call can overwrite the failing call's value.
DropOutcome failed(const std::string& what) {
  return DropOutcome{false, std::nullopt, what + ": " + std::strerror(errno)};
}

class GuardedModemLine : public GuardedPtt {
 public:
  GuardedModemLine(int fd, int bit, bool active_low, SerialDeviceCalls& calls)
      : fd_(fd), bit_(bit), active_low_(active_low), calls_(calls) {}
  DropOutcome drop() noexcept override {
    const int r =
        active_low_ ? calls_.set_modem_bits(fd_, bit_) : calls_.clear_modem_bits(fd_, bit_);
    if (r != 0) return failed("the modem line");
    DropOutcome outcome{true, std::nullopt, ""};
    int bits = 0;
    if (calls_.get_modem_bits(fd_, &bits) != 0) {
      outcome.trouble = std::string("TIOCMGET: ") + std::strerror(errno);
    } else {
      // With active_low_, a set bit means unkeyed: bit set gives true != true, so reads_keyed is
      // false.
      outcome.reads_keyed = ((bits & bit_) != 0) != active_low_;
    }
    return outcome;
  }

 private:
  int fd_, bit_;
  bool active_low_;
  SerialDeviceCalls& calls_;
};

class GuardedCm108 : public GuardedPtt {
 public:
  GuardedCm108(int fd, int gpio, HidrawCalls& calls) : fd_(fd), gpio_(gpio), calls_(calls) {}
  DropOutcome drop() noexcept override {
    const Cm108Report report = cm108_report(gpio_, false);
    if (calls_.write(fd_, report.data(), report.size()) != static_cast<ssize_t>(report.size())) {
      return failed("the HID report");
    }
    // Neither a reading nor a trouble text is set, which describe_outcome() words as "cannot be
    // read back".
    return DropOutcome{true, std::nullopt, ""};
  }

 private:
  int fd_, gpio_;
  HidrawCalls& calls_;
};

class GuardedGpio : public GuardedPtt {
 public:
  GuardedGpio(int fd, bool active_low, GpioCalls& calls)
      : fd_(fd), active_low_(active_low), calls_(calls) {}
  DropOutcome drop() noexcept override {
    // The level written is the unkeyed one: 1 for an active-low line, 0 otherwise.
    if (calls_.set_request_value(fd_, active_low_ ? 1 : 0) != 0) return failed("the GPIO line");
    DropOutcome outcome{true, std::nullopt, ""};
    const int level = calls_.get_request_value(fd_);
    if (level < 0) {
      outcome.trouble = std::string("reading the line: ") + std::strerror(errno);
    } else {
      outcome.reads_keyed = (level == 1) != active_low_;
    }
    return outcome;
  }

 private:
  int fd_;
  bool active_low_;
  GpioCalls& calls_;
};

// A line of the program's own kinds, asked to drop: `open` is called at the
// drop when `line` is empty, and a failed call opens it again next time.
class GuardedConnection : public GuardedPtt {
 public:
  GuardedConnection(PttWiring wiring, const PttDevices& devices, bool at_start, bool program_gone)
      : wiring_(std::move(wiring)), devices_(devices), program_gone_(program_gone) {
    // A failure to open here leaves the constructor, so the hold itself is refused; without
    // at_start it shows up only in the outcome of a drop.
    if (at_start) line_ = open();
  }
  DropOutcome drop() noexcept override {
    DropOutcome outcome;
    try {
      // An open sets PTT off: a fresh one has dropped it already.
      if (line_) {
        line_->set_keyed(false);
      } else {
        line_ = open();
      }
      // Set before the read-back, so that if read_keyed() throws, the drop still counts as done
      // and only the reading is reported as failed.
      outcome.done = true;
      outcome.reads_keyed = line_->read_keyed();
    } catch (const std::exception& e) {
      outcome.trouble = e.what();
      line_.reset();
    }
    // flrig takes a connection per call, and a rig's port is the program's
    // if it ever comes back: neither is held past the drop.
    if (wiring_.kind != PttKind::kRigctld) line_.reset();
    return outcome;
  }
  // drop() does not check this itself; the caller has to ask first and end the program when it is
  // true.
  bool needs_program_gone() const override { return program_gone_; }

 private:
  std::unique_ptr<PttLine> open() const {
    if (wiring_.kind == PttKind::kFlrig) return std::make_unique<FlrigPttLine>(wiring_);
    return std::make_unique<HamlibPttLine>(wiring_, *devices_.hamlib);
  }

  PttWiring wiring_;
  PttDevices devices_;
  bool program_gone_;
  std::unique_ptr<PttLine> line_;
};

}  // namespace

// The order of the tests matters: trouble means a failed drop when done is false, but only a
// failed read-back when done is true.
std::string describe_outcome(const DropOutcome& o) {
  if (!o.done) return "failed: " + o.trouble;
  if (o.reads_keyed) return *o.reads_keyed ? "reads back KEYED" : "reads back unkeyed";
  if (!o.trouble.empty()) return "read-back failed: " + o.trouble;
  return "cannot be read back";
}

// Only the device pointer for the chosen kind is dereferenced here, and it must not be null. The
// descriptor holders keep a reference to that object, so it must outlive them.
std::unique_ptr<GuardedPtt> hold_ptt(const PttWiring& w, int fd, const PttDevices& d) {
  switch (w.kind) {
    case PttKind::kRts:
      return std::make_unique<GuardedModemLine>(fd, TIOCM_RTS, w.active_low, *d.serial);
    case PttKind::kDtr:
      return std::make_unique<GuardedModemLine>(fd, TIOCM_DTR, w.active_low, *d.serial);
    case PttKind::kCm108:
      return std::make_unique<GuardedCm108>(fd, w.gpio, *d.hidraw);
    case PttKind::kGpio:
      return std::make_unique<GuardedGpio>(fd, w.active_low, *d.gpio);
    case PttKind::kRigctld:
      return std::make_unique<GuardedConnection>(w, d, true, false);
    case PttKind::kFlrig:
      return std::make_unique<GuardedConnection>(w, d, false, false);
    case PttKind::kRig:
      return std::make_unique<GuardedConnection>(w, d, false, true);
  }
  throw FatalError("--ptt " + w.text + ": no such kind of PTT");
}

}  // namespace hell
