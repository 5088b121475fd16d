// A stop (Ctrl+Z, SIGTSTP) drops the PTT of every wiring before the process
// stops, not only the lines a signal handler can drop with one ioctl: the
// PTT guard's thread drops the others while the handler waits for it.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/ptt_wiring.h"
#include "core/termination.h"
#include "platform/ptt/ptt_lines.h"
#include "platform/serial/signal_safe_drop.h"
#include "testing/fake_flrig.h"
#include "testing/fake_ptt_devices.h"
#include "testing/rigctld_server.h"

namespace hell {
namespace {

// What the child process says on its pipe: K once keyed, then, for a wiring
// the parent cannot see, the device's own state at the drop (0 or 1).
struct Child {
  pid_t pid = -1;
  int report = -1;
  int go = -1;  // a byte written here lets the child stop itself
  // The next byte, or '?' when none comes within 2 s.
  char next() const {
    pollfd readable{report, POLLIN, 0};
    char c = '?';
    return ::poll(&readable, 1, 2000) == 1 && ::read(report, &c, 1) == 1 ? c : '?';
  }
  void stop_now() const { (void)!::write(go, "g", 1); }
};

// A line whose drop writes the fake device's state to `fd` once made.
class Reporting : public PttLine {
 public:
  Reporting(std::unique_ptr<PttLine> line, std::function<bool(PttLine&)> keyed, int fd)
      : line_(std::move(line)), keyed_(std::move(keyed)), fd_(fd) {}
  void set_keyed(bool keyed) override { line_->set_keyed(keyed); }
  void force_unkeyed() noexcept override {
    line_->force_unkeyed();
    const char state = keyed_(*line_) ? '1' : '0';
    (void)!::write(fd_, &state, 1);
  }
  std::optional<bool> read_keyed() override { return line_->read_keyed(); }

 private:
  std::unique_ptr<PttLine> line_;
  std::function<bool(PttLine&)> keyed_;
  int fd_;
};

// Keys the line of `wiring` in a child, which then stops itself by SIGTSTP.
Child key_then_stop(const std::string& wiring, bool report_device) {
  int pipe_fds[2];
  int go_fds[2];
  if (::pipe(pipe_fds) != 0 || ::pipe(go_fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    ::close(go_fds[1]);
    install_termination_handlers();
    FakeHidraw hidraw;
    hidraw.add("/dev/hidraw0", 0x0d8c, 0x013c);
    FakeGpio gpio;
    PttDevices devices;
    devices.hidraw = &hidraw;
    devices.gpio = &gpio;
    std::unique_ptr<PttLine> line = open_ptt_line(parse_ptt_wiring(wiring), devices);
    if (report_device) {
      std::function<bool(PttLine&)> keyed = [&hidraw, &gpio, wiring](PttLine& own) {
        // hamlib's dummy rig: only its own answer tells.
        if (wiring.starts_with("rig:")) return own.read_keyed() != false;
        const auto& reports = hidraw.present["/dev/hidraw0"].reports;
        // A CM108 report keys with its GPIO's bit set in the data byte.
        if (!reports.empty() && reports.back().size() > 2) return reports.back()[2] != 0;
        return !gpio.writes.empty() && gpio.writes.back().value == 1;
      };
      line = std::make_unique<Reporting>(std::move(line), keyed, pipe_fds[1]);
    }
    PttGuard guard(*line);
    line->set_keyed(true);
    (void)!::write(pipe_fds[1], "K", 1);
    char go = 0;
    (void)!::read(go_fds[0], &go, 1);
    std::raise(SIGTSTP);  // returns once continued
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  ::close(go_fds[0]);
  return {pid, pipe_fds[0], go_fds[1]};
}

bool stopped(const Child& child) {
  int status = 0;
  return ::waitpid(child.pid, &status, WUNTRACED) == child.pid && WIFSTOPPED(status);
}

void end(Child& child) {
  ::kill(child.pid, SIGKILL);
  ::kill(child.pid, SIGCONT);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  ::close(child.report);
  ::close(child.go);
}

TEST(StopDrop, CtrlZDropsACm108AGpioOrAHamlibRigLineBeforeTheProcessStops) {
  for (const std::string wiring : {"cm108", "gpio:gpiochip0:5", "rig:1:/dev/null"}) {
    Child child = key_then_stop(wiring, true);
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(child.next(), 'K') << wiring;
    child.stop_now();
    ASSERT_TRUE(stopped(child)) << wiring;
    EXPECT_EQ(child.next(), '0') << wiring << ": dropped, and the device says so, before the stop";
    end(child);
  }
}

TEST(StopDrop, CtrlZDropsFlrigBeforeTheProcessStops) {
  FakeFlrig flrig;
  Child child = key_then_stop(flrig.wiring(), false);
  ASSERT_GT(child.pid, 0);
  EXPECT_EQ(child.next(), 'K');
  EXPECT_TRUE(flrig.ptt());
  child.stop_now();
  ASSERT_TRUE(stopped(child));
  EXPECT_FALSE(flrig.ptt()) << "flrig still keyed while the program is stopped";
  end(child);
}

TEST(StopDrop, CtrlZDropsRigctldBeforeTheProcessStops) {
  if (!RigctldServer::available()) GTEST_SKIP() << "rigctld is not installed (libhamlib-utils)";
  RigctldServer rigctld;
  Child child = key_then_stop(rigctld.wiring(), false);
  ASSERT_GT(child.pid, 0);
  EXPECT_EQ(child.next(), 'K');
  EXPECT_EQ(rigctld.ptt(), true);
  child.stop_now();
  ASSERT_TRUE(stopped(child));
  EXPECT_EQ(rigctld.ptt(), false) << "rigctld still keyed while the program is stopped";
  end(child);
}

}  // namespace
}  // namespace hell
