#include "platform/serial/signal_safe_drop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <thread>

#include "core/termination.h"
#include "platform/serial/tty_serial_line.h"
#include "testing/fake_serial_device.h"

namespace hell {
namespace {

class HandlerDrop : public ::testing::Test {
 protected:
  void SetUp() override {
    install_termination_handlers();
    clear_termination_for_test();
  }
  void TearDown() override { clear_termination_for_test(); }
};

TEST_F(HandlerDrop, ASignalDropsRtsOfThePortFromTheHandler) {
  FakeSerialDevice port;
  {
    TtySerialLine host({port.path, "COM1", false}, port);
    host.apply_modem_lines({true, true});
    ASSERT_EQ(port.modem_bits, TIOCM_DTR | TIOCM_RTS);
    raise(SIGUSR1);
    // Dropped in the handler, not through the program's own calls.
    EXPECT_EQ(port.modem_bits, TIOCM_DTR);
    EXPECT_EQ(port.handler_drops, 1);

    // A stop and a continue: the host keys RTS again as it was set.
    host.reassert_modem_lines();
    EXPECT_EQ(port.modem_bits, TIOCM_DTR | TIOCM_RTS);
  }
  // Closed: the handlers leave the device alone.
  raise(SIGUSR2);
  EXPECT_EQ(port.handler_drops, 1);
}

// A line whose handler drop is an ioctl the test can see: FIONBIO on a pipe
// (a serial line's is TIOCMBIC with its modem bit).
class IoctlDroppedLine : public PttLine {
 public:
  explicit IoctlDroppedLine(int fd) : fd_(fd) {}
  void set_keyed(bool) override {}
  void force_unkeyed() noexcept override { ++forced; }
  std::optional<SignalSafeDrop> signal_safe_drop() const override {
    return SignalSafeDrop{fd_, FIONBIO, 1};
  }
  int forced = 0;

 private:
  int fd_;
};

TEST_F(HandlerDrop, APttLineIsDroppedByTheIoctlItGivesWhileGuarded) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  IoctlDroppedLine line(pipe_fds[1]);
  auto non_blocking = [&] { return (fcntl(pipe_fds[1], F_GETFL) & O_NONBLOCK) != 0; };
  {
    PttGuard guard(line);
    ASSERT_FALSE(non_blocking());
    raise(SIGHUP);
    EXPECT_TRUE(non_blocking());
    EXPECT_EQ(line.forced, 0);  // the handler did it, not a thread
  }
  fcntl(pipe_fds[1], F_SETFL, 0);
  raise(SIGHUP);  // no longer guarded
  EXPECT_FALSE(non_blocking());
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

// A line that cannot be dropped from a handler, such as one keyed by a
// command to the radio.
class ThreadDroppedLine : public PttLine {
 public:
  void set_keyed(bool keyed) override { keyed_ = keyed; }
  void force_unkeyed() noexcept override { keyed_ = false; }
  std::atomic<bool> keyed_{false};
};

TEST_F(HandlerDrop, TheGuardThreadDropsALineWithoutAHandlerDrop) {
  ThreadDroppedLine line;
  PttGuard guard(line);
  line.set_keyed(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_TRUE(line.keyed_);  // no signal: left alone
  raise(SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  while (line.keyed_ && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(line.keyed_);
}

// A run that hangs after a termination signal (a call that never returns)
// is ended from the handler kOrderlyEndSeconds later, with every kind of
// line dropped by then: a serial port's RTS and an ioctl line by the
// handlers, a line of commands to the radio by the guard thread, which the
// hang does not hold up. The last action says what it finds just before the
// end.
enum class Kind { kSerialRts, kIoctlLine, kRadioCommand };

void hang_after_the_signal(Kind kind) {
  install_termination_handlers(1);
  static FakeSerialDevice port;
  static int pipe_fds[2];
  static ThreadDroppedLine radio;
  std::optional<TtySerialLine> host;
  std::optional<IoctlDroppedLine> ioctl_line;
  std::optional<PttGuard> guard;
  static Kind seen;
  seen = kind;
  switch (kind) {
    case Kind::kSerialRts:
      host.emplace(TtySerialOptions{port.path, "COM1", false}, port);
      host->apply_modem_lines({true, true});
      break;
    case Kind::kIoctlLine:
      if (pipe(pipe_fds) != 0) _exit(4);
      ioctl_line.emplace(pipe_fds[1]);
      guard.emplace(*ioctl_line);
      break;
    case Kind::kRadioCommand:
      guard.emplace(radio);
      radio.set_keyed(true);
      break;
  }
  add_signal_safe_action(
      SignalStage::kRestoreTerminal,
      [](const void*) {
        bool dropped = false;
        switch (seen) {
          case Kind::kSerialRts:
            dropped = (port.modem_bits & TIOCM_RTS) == 0;
            break;
          case Kind::kIoctlLine:
            dropped = (fcntl(pipe_fds[1], F_GETFL) & O_NONBLOCK) != 0;
            break;
          case Kind::kRadioCommand:
            dropped = !radio.keyed_;
            break;
        }
        const char* text = dropped ? "dropped\n" : "keyed\n";
        (void)!write(2, text, std::strlen(text));
      },
      nullptr);
  raise(SIGTERM);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < give_up) {
  }
  _exit(3);
}

TEST(HandlerDropDeathTest, ARunHungAfterTheSignalIsEndedWithEveryKindOfLineDropped) {
  GTEST_FLAG_SET(death_test_style, "fast");
  for (Kind kind : {Kind::kSerialRts, Kind::kIoctlLine, Kind::kRadioCommand}) {
    EXPECT_EXIT(hang_after_the_signal(kind), ::testing::KilledBySignal(SIGTERM),
                "dropped\n[^\n]*: the program did not end after the termination signal")
        << static_cast<int>(kind);
  }
}

}  // namespace
}  // namespace hell
