#include "platform/serial/tty_serial_line.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>

#include "core/program_end.h"
#include "testing/fake_serial_device.h"
#include "testing/low_water_check.h"

namespace hell {
namespace {

using ::testing::HasSubstr;

const FrameFormat k9600{9600, 5, 'N', 2};
const FrameFormat k115200{115200, 5, 'N', 2};

std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const FatalError& e) {
    return e.what();
  }
  return "";
}

TEST(FlockListed, FindsAFlockOnTheInodeOfTheDeviceOnly) {
  const dev_t pts = makedev(0, 0x1a);  // "00:1a"
  const std::string locks =
      "1: POSIX  ADVISORY  WRITE 700 00:1a:3 0 EOF\n"
      "2: FLOCK  ADVISORY  WRITE 812 00:1a:4 0 EOF\n"
      "3: FLOCK  ADVISORY  WRITE 813 fe:01:1234 0 EOF\n"
      "3: -> FLOCK  ADVISORY  WRITE 814 fe:01:1234 0 EOF\n"
      "4: FLOCK  ADVISORY  WRITE 900 fe:00:10953086 0 EOF\n";
  struct Case {
    dev_t device;
    ino_t inode;
    bool listed;
  };
  for (const Case& c :
       {Case{pts, 4, true}, Case{pts, 3, false},  // a POSIX lock is not ours
        Case{pts, 40, false}, Case{makedev(0, 0x1b), 4, false}, Case{makedev(0xfe, 1), 1234, true},
        Case{makedev(0xfe, 0), 10953086, true}, Case{makedev(0xfe, 0), 1095308, false}}) {
    EXPECT_EQ(flock_listed(locks, c.device, c.inode), c.listed)
        << major(c.device) << ":" << minor(c.device) << ":" << c.inode;
  }
  EXPECT_FALSE(flock_listed("", pts, 4));
  EXPECT_FALSE(flock_listed("garbage\n2: FLOCK\n", pts, 4));
}

class TtySerialLineTest : public ::testing::Test {
 protected:
  std::unique_ptr<TtySerialLine> open(bool line_check = true) {
    return std::make_unique<TtySerialLine>(TtySerialOptions{dev.path, "COM1", line_check}, dev);
  }
  FakeSerialDevice dev;
};

TEST_F(TtySerialLineTest, OpenErrorsSayWhatToDo) {
  struct Case {
    int error;
    std::vector<std::string> says;
  };
  for (const Case& c :
       std::vector<Case>{{ENOENT, {"Device unavailable", "/dev/ttyFAKE0", "COM1", "--port"}},
                         {ENXIO, {"Device unavailable", "/dev/ttyFAKE0"}},
                         {ENODEV, {"Device unavailable", "/dev/ttyFAKE0"}},
                         {EACCES, {"permission denied", "/dev/ttyFAKE0", "dialout"}},
                         {EPERM, {"permission denied", "dialout"}},
                         {EBUSY, {"in use"}},
                         {EIO, {"cannot open /dev/ttyFAKE0"}}}) {
    FakeSerialDevice d;
    d.open_error = c.error;
    const std::string message = error_of([&] { TtySerialLine host({d.path, "COM1", true}, d); });
    for (const std::string& part : c.says) EXPECT_THAT(message, HasSubstr(part)) << c.error;
  }
}

TEST_F(TtySerialLineTest, RefusesWhatIsNotASerialPort) {
  dev.terminal = false;
  EXPECT_THAT(error_of([&] { open(); }), HasSubstr("not a serial port"));
  EXPECT_FALSE(dev.is_open);
}

TEST_F(TtySerialLineTest, APortLockedByAnotherProgramIsClosedUntouched) {
  struct Case {
    int error;
    std::string says;
  };
  for (const Case& c :
       std::vector<Case>{{EWOULDBLOCK, "/dev/ttyFAKE0 (COM1) is in use by another program"},
                         {ENOLCK, "/dev/ttyFAKE0 (COM1): cannot lock the port: "}}) {
    FakeSerialDevice d;
    d.fail("lock", 1, c.error);
    const std::string message = error_of([&] { TtySerialLine host({d.path, "COM1", true}, d); });
    EXPECT_THAT(message, HasSubstr(c.says)) << c.error;
    // Neither claimed nor a modem line switched: they belong to the program holding it.
    EXPECT_THAT(d.calls, ::testing::ElementsAre("open", "is_terminal", "lock", "close"));
    EXPECT_FALSE(d.is_open);
  }
}

TEST_F(TtySerialLineTest, DropsRtsAtOnceAfterTheOpenAndSetsARawLine) {
  auto host = open();
  EXPECT_THAT(std::vector<std::string>(dev.calls.begin(), dev.calls.begin() + 6),
              ::testing::ElementsAre("open", "is_terminal", "lock", "claim", "clear_modem_bits",
                                     "set_modem_bits"));
  EXPECT_EQ(dev.modem_bits, TIOCM_DTR);
  EXPECT_TRUE(dev.locked);
  EXPECT_TRUE(dev.claimed);
  const termios& t = dev.attributes;
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | ISTRIP), 0u);
  EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD | HUPCL), CLOCAL | CREAD | HUPCL);
}

TEST_F(TtySerialLineTest, TakesFiveBitFramesAt115200AfterTheLineCheck) {
  auto host = open();
  host->apply_format(k9600);
  EXPECT_EQ(dev.written, "");  // only the rate the tones use is timed
  EXPECT_EQ(cfgetospeed(&dev.attributes), B9600);
  host->apply_format(k115200);
  const termios& t = dev.attributes;
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS5));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CMSPAR), 0u);
  EXPECT_EQ(cfgetospeed(&t), B115200);
  EXPECT_EQ(cfgetispeed(&t), B115200);
  // Silence characters only, with RTS dropped, the device's latency cancelled.
  EXPECT_EQ(dev.written, std::string(5600, '7'));
  EXPECT_EQ(dev.modem_bits, TIOCM_DTR);
  EXPECT_NEAR(host->measured_rate(), 16457.14, 1.0);
  EXPECT_EQ(host->description(), "Serial port /dev/ttyFAKE0 (COM1) at 115200 bit/s");
}

TEST_F(TtySerialLineTest, LineCheckRefusesARateMoreThanThreePercentOff) {
  const double nominal = 115200.0 / 7.0;
  struct Case {
    double rate;
    bool accepted;
  };
  for (const Case& c : std::vector<Case>{{nominal, true},
                                         {nominal * 1.025, true},
                                         {nominal * 0.975, true},
                                         {nominal * 1.035, false},
                                         {nominal * 0.965, false},
                                         {11520, false},  // 8 data bits sent for 5
                                         {0, false}}) {   // drains at once, like a pty
    FakeSerialDevice d;
    d.line_rate = c.rate;
    TtySerialLine host({d.path, "COM1", true}, d);
    const std::string message = error_of([&] { host.apply_format(k115200); });
    if (c.accepted) {
      EXPECT_EQ(message, "") << c.rate;
    } else {
      EXPECT_THAT(message, HasSubstr("more than 3 % off")) << c.rate;
      EXPECT_THAT(message, HasSubstr("--audio")) << c.rate;
      EXPECT_THAT(message, HasSubstr("--no-line-check")) << c.rate;
    }
  }
}

TEST_F(TtySerialLineTest, NoLineCheckSendsNothingAtOpen) {
  dev.line_rate = 11520;
  auto host = open(false);
  host->apply_format(k115200);
  EXPECT_EQ(dev.written, "");
}

TEST_F(TtySerialLineTest, RefusesADeviceWithoutFiveBitFramesOr115200) {
  for (int refusal = 0; refusal < 2; ++refusal) {
    FakeSerialDevice d;
    d.takes_five_bits = refusal == 1;
    d.takes_115200 = refusal == 0;
    TtySerialLine host({d.path, "COM1", true}, d);
    const std::string message = error_of([&] { host.apply_format(k115200); });
    EXPECT_THAT(message, HasSubstr("does not take 5-bit frames at 115200 bit/s"));
    EXPECT_THAT(message, HasSubstr("--audio"));
  }
}

TEST_F(TtySerialLineTest, WritesWaitAsleepForRoomInA512ByteQueue) {
  auto host = open(false);
  host->apply_format(k115200);
  const std::string tick(80, 'A');
  for (int i = 0; i < 100; ++i) {
    host->transmit(tick);
    ASSERT_LE(dev.queued(), kTransmitQueueBytes);
  }
  EXPECT_EQ(dev.written.size(), 8000u);
  EXPECT_GT(dev.largest_queue, kTransmitQueueBytes - 80);
  // Time passed only in sleeps, as long as the line needed for all but the
  // last queue: at least its 512 bytes were left, at most the low-water
  // mark and the write that waited for it.
  const double rate = 115200.0 / 7;
  EXPECT_GE(dev.slept, (8000.0 - kTransmitQueueBytes) / rate - 1e-9);
  EXPECT_LE(dev.slept, (8000.0 - kTransmitLowWaterBytes - 80) / rate + 1e-9);
  // 94 writes that did not fit at once, four or five a batch.
  EXPECT_LE(dev.sleeps, 25) << "one sleep per batch of writes, however long it waits";
  int queue_reads = 0;
  for (const std::string& c : dev.calls) queue_reads += c == "output_queue";
  EXPECT_LE(queue_reads, 100 + dev.sleeps);
}

TEST_F(TtySerialLineTest, AWriteThatWaitsSleepsOnceUntilTheLowWaterMark) {
  for (const LowWaterCase& c : kLowWaterCases) {
    SCOPED_TRACE(c.what);
    FakeSerialDevice d;
    if (c.key_typed) d.input_at = 0;
    int served = 0;
    int quiet = 0;
    TtySerialOptions options{d.path, "COM1", false};
    options.hooks = {7, [&] { ++served; }, [&] { ++quiet; }, c.low_water_seconds(), {}};
    TtySerialLine host(options, d);
    host.apply_format(k115200);
    const std::string sent = expect_low_water(
        c, host, {[&] { return d.sleeps; }, [&] { return d.queued(); }, &served, &quiet});
    EXPECT_EQ(d.written, sent);
  }
}

TEST_F(TtySerialLineTest, ATerminationBeforeTheSleepEndsTheWriteAtOnce) {
  TtySerialOptions options{dev.path, "COM1", false};
  options.hooks.before_sleep = [] { throw Terminated{SIGTERM}; };
  TtySerialLine host(options, dev);
  host.apply_format(k115200);
  host.transmit(std::string(kTransmitQueueBytes, 'A'));
  EXPECT_THROW(host.transmit("B"), Terminated);
  EXPECT_EQ(dev.sleeps, 0);
  EXPECT_EQ(dev.written.size(), kTransmitQueueBytes);
}

// Dead air: the queue found empty while keyed, after bytes since the
// keying. A dry moment counts once, however often the queue is looked at;
// the empty queue of a fresh keying is no dead air.
TEST_F(TtySerialLineTest, CountsEachMomentTheQueueRanDryWhileKeyed) {
  auto host = open(false);
  host->apply_format(k115200);
  const std::string tick(80, 'A');
  auto dry = [&] { return host->stats().value().underruns; };
  host->transmit(tick);  // unkeyed: no transmission to run dry
  dev.clock += 1;
  host->transmit(tick);
  EXPECT_EQ(dry(), 0u);

  host->apply_modem_lines({true, true});
  host->transmit(tick);  // the first write of a keying finds the queue empty
  EXPECT_EQ(dry(), 0u);
  for (int i = 0; i < 40; ++i) host->transmit(tick);  // back to back, waiting for room
  EXPECT_EQ(dry(), 0u);
  EXPECT_GT(host->stats()->queued, 0u);

  dev.clock += 1;  // the program was late: the line ran dry
  EXPECT_EQ(host->stats()->queued, 0u);
  EXPECT_EQ(dry(), 0u) << "looking is no write";
  host->transmit(tick);
  EXPECT_EQ(dry(), 1u);
  for (int i = 0; i < 40; ++i) host->transmit(tick);
  EXPECT_EQ(dry(), 1u) << "one dry moment, counted once";
  dev.clock += 1;
  host->transmit(std::string(3 * kTransmitQueueBytes, 'A'));  // one write of several queues
  EXPECT_EQ(dry(), 2u);

  host->apply_modem_lines({true, false});
  dev.clock += 1;
  host->apply_modem_lines({true, true});
  host->transmit(tick);  // a new transmission
  EXPECT_EQ(dry(), 2u);
  host->drop_rts();
  dev.clock += 1;
  host->transmit(tick);
  EXPECT_EQ(dry(), 2u) << "dropped: nothing on the air to run dry";
}

// With another line as the PTT, RTS stays down on the device, but the
// transmission it stands for can still run dry.
TEST_F(TtySerialLineTest, CountsDeadAirWhenAnotherLineIsPtt) {
  TtySerialOptions options{dev.path, "COM1", false};
  options.rts_is_ptt = false;
  TtySerialLine host(options, dev);
  host.apply_format(k115200);
  host.apply_modem_lines({true, true});
  host.transmit("AAAA");
  dev.clock += 1;
  host.transmit("AAAA");
  EXPECT_EQ(host.stats().value().underruns, 1u);
  EXPECT_EQ(dev.modem_bits & TIOCM_RTS, 0);
}

TEST_F(TtySerialLineTest, AWriteFailingMidwayEndsWithAMessage) {
  auto host = open(false);
  host->apply_format(k115200);
  host->transmit("ABC");
  dev.fail("write", 1, EIO);
  const std::string message = error_of([&] { host->transmit("DEF"); });
  EXPECT_THAT(message, HasSubstr("writing failed"));
  EXPECT_THAT(message, HasSubstr("unplugged"));
  EXPECT_EQ(dev.written, "ABC");
}

TEST_F(TtySerialLineTest, AModemControlFailureEndsWithAMessage) {
  auto host = open(false);
  dev.fail("set_modem_bits", 1, ENODEV);
  const std::string message = error_of([&] { host->apply_modem_lines({true, true}); });
  EXPECT_THAT(message, HasSubstr("keying RTS failed"));
  EXPECT_THAT(message, HasSubstr("unplugged"));
  host->drop_rts();
  EXPECT_EQ(dev.modem_bits & TIOCM_RTS, 0);
}

TEST_F(TtySerialLineTest, TheReadBackFindsAnAdapterUnpluggedWhileNothingChanges) {
  auto host = open(false);
  host->apply_modem_lines({true, true});
  host->read_back_modem_lines();
  dev.unplug_at("get_modem_bits", 1);
  const std::string message = error_of([&] { host->read_back_modem_lines(); });
  EXPECT_THAT(message, HasSubstr("/dev/ttyFAKE0 (COM1): reading the modem lines back failed: "
                                 "Input/output error"));
  EXPECT_THAT(message, HasSubstr("unplugged"));
}

TEST_F(TtySerialLineTest, SwitchesOnlyTheLinesThatChange) {
  auto host = open(false);
  dev.calls.clear();
  host->apply_modem_lines({true, true});
  EXPECT_EQ(dev.modem_bits, TIOCM_DTR | TIOCM_RTS);
  host->apply_modem_lines({true, false});
  EXPECT_EQ(dev.modem_bits, TIOCM_DTR);
  EXPECT_THAT(dev.calls, ::testing::ElementsAre("set_modem_bits", "clear_modem_bits"));
}

TEST_F(TtySerialLineTest, RtsStaysDownWhenAnotherLineIsPtt) {
  TtySerialOptions options{dev.path, "COM1", false};
  options.rts_is_ptt = false;
  TtySerialLine host(options, dev);
  host.apply_modem_lines({true, true});
  EXPECT_EQ(dev.modem_bits, TIOCM_DTR);
  host.apply_modem_lines({false, true});
  EXPECT_EQ(dev.modem_bits, 0);
}

TEST_F(TtySerialLineTest, ClosingDropsRtsItselfBeforeTheClose) {
  // A driver that ignores HUPCL: only the host's own drop unkeys.
  dev.honours_hupcl = false;
  auto host = open(false);
  host->apply_modem_lines({true, true});
  dev.calls.clear();
  host.reset();
  EXPECT_FALSE(dev.is_open);
  EXPECT_EQ(dev.modem_bits & TIOCM_RTS, 0);
  EXPECT_THAT(dev.calls, ::testing::ElementsAre("clear_modem_bits", "close"));
}

TEST_F(TtySerialLineTest, AnOpenThatCannotDropTheLinesIsRefused) {
  // The open raised both lines; a port left keyed from the start must not run.
  struct Case {
    int asserted;  // lines the device is to keep up (a PTT line on DTR: none)
    const char* says;
  };
  for (const Case& c : std::vector<Case>{{TIOCM_DTR, "cannot drop RTS"}, {0, "cannot drop DTR"}}) {
    FakeSerialDevice d;
    d.honours_hupcl = false;
    d.fail("clear_modem_bits", 1, EIO);
    const std::string message =
        error_of([&] { open_serial_device(d, d.path, "COM1", c.asserted); });
    EXPECT_THAT(message, HasSubstr(c.says));
    EXPECT_THAT(message, HasSubstr("/dev/ttyFAKE0"));
    EXPECT_FALSE(d.is_open);
  }
  FakeSerialDevice d;
  d.fail("clear_modem_bits", 1, EIO);
  EXPECT_THAT(error_of([&] {
                TtySerialLine host({d.path, "COM1", false}, d);
              }),
              HasSubstr("cannot drop RTS"));
  EXPECT_FALSE(d.is_open);
}

TEST_F(TtySerialLineTest, AWriteInterruptedBySignalsStillWritesEveryByte) {
  auto host = open(false);
  host->apply_format(k115200);
  dev.fail("write", 1, EINTR);
  dev.fail("write", 2, EINTR);
  host->transmit("ABCDEF");
  EXPECT_EQ(dev.written, "ABCDEF");
}

TEST_F(TtySerialLineTest, AQueueThatStopsDrainingEndsTheRunServingKeysWhileItWaits) {
  int served = 0;
  TtySerialLine host({dev.path, "COM1", false, true, [&] { ++served; }}, dev);
  host.apply_format(k115200);
  host.transmit(std::string(400, '7'));  // drains: no wait long enough to serve keys
  EXPECT_EQ(served, 0);
  dev.stalled_queue = 500;
  const double stalled_at = dev.clock;
  const std::string message = error_of([&] { host.transmit(std::string(80, '7')); });
  EXPECT_THAT(message, HasSubstr("/dev/ttyFAKE0 (COM1): the port stopped sending ("));
  EXPECT_THAT(message, HasSubstr("flow control"));
  EXPECT_THAT(message, HasSubstr("--audio"));
  EXPECT_NEAR(dev.clock - stalled_at, TtySerialLine::kStallSeconds, 0.01);
  // Served between the sleeps (each 23 ms, for the low-water mark) once the
  // wait outlasted a drained queue.
  EXPECT_GT(served, 30);
  // What fitted in the stalled queue went in; the rest was never written.
  EXPECT_EQ(dev.written.size(), 400u + (kTransmitQueueBytes - 500));
}

TEST_F(TtySerialLineTest, AKeyServedWhileTheLineIsStalledCanEndTheWait) {
  TtySerialLine host({dev.path, "COM1", false, true, [] { throw Terminated{SIGINT}; }}, dev);
  host.apply_format(k115200);
  dev.stalled_queue = 500;
  EXPECT_THROW(host.transmit(std::string(80, '7')), Terminated);
  EXPECT_LT(dev.clock, 0.2);
}

TEST_F(TtySerialLineTest, AFailureToDropRtsRightAfterTheOpenRefusesThePort) {
  dev.fail("clear_modem_bits", 1, EIO);
  const std::string message = error_of([&] { open(); });
  EXPECT_THAT(message, HasSubstr("cannot drop RTS"));
  EXPECT_FALSE(dev.is_open);
}

TEST_F(TtySerialLineTest, TheCloseDropsRtsItselfWithoutRelyingOnHupcl) {
  {
    auto host = open(false);
    host->apply_modem_lines({true, true});
    dev.attributes.c_cflag &= ~static_cast<tcflag_t>(HUPCL);  // a device that keeps the lines
  }
  EXPECT_EQ(dev.modem_bits & TIOCM_RTS, 0);
  // Dropped before the close.
  const auto drop = std::find(dev.calls.rbegin(), dev.calls.rend(), "clear_modem_bits");
  const auto close = std::find(dev.calls.rbegin(), dev.calls.rend(), "close");
  EXPECT_TRUE(drop != dev.calls.rend() && close != dev.calls.rend() && drop > close);
}

// The system's calls on a pseudo-terminal, whose modem lines the kernel does
// not have: those are kept here.
class PtyCalls : public SerialDeviceCalls {
 public:
  int open(const std::string& path) override { return real().open(path); }
  int close(int fd) override { return real().close(fd); }
  int is_terminal(int fd) override { return real().is_terminal(fd); }
  int lock(int fd) override { return real().lock(fd); }
  int claim(int fd) override { return real().claim(fd); }
  int get_attributes(int fd, termios* t) override { return real().get_attributes(fd, t); }
  int set_attributes(int fd, const termios* t) override { return real().set_attributes(fd, t); }
  int set_modem_bits(int, int bits) override {
    modem_bits |= bits;
    return 0;
  }
  int clear_modem_bits(int, int bits) override {
    modem_bits &= ~bits;
    return 0;
  }
  void clear_modem_bits_in_handler(int, int bits) noexcept override { modem_bits &= ~bits; }
  int get_modem_bits(int, int* bits) override {
    *bits = modem_bits;
    return 0;
  }
  int output_queue(int fd, int* bytes) override { return real().output_queue(fd, bytes); }
  ssize_t write(int fd, const void* data, std::size_t size) override {
    return real().write(fd, data, size);
  }
  int drain(int fd) override { return real().drain(fd); }
  int flush_output(int fd) override { return real().flush_output(fd); }
  double now() override { return real().now(); }
  void sleep(double seconds) override { real().sleep(seconds); }
  int modem_bits = TIOCM_RTS | TIOCM_DTR;

 private:
  static SerialDeviceCalls& real() { return system_serial_calls(); }
};

class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
      GTEST_SKIP() << "no pseudo-terminal: " << std::strerror(errno);
    }
    path_ = ttyname(slave_);
  }
  void TearDown() override {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  std::string read_master(std::size_t n) {
    std::string out;
    fcntl(master_, F_SETFL, O_NONBLOCK);
    for (int tries = 0; out.size() < n && tries < 1000; ++tries) {
      char buffer[256];
      const ssize_t got = ::read(master_, buffer, sizeof buffer);
      if (got > 0) {
        out.append(buffer, static_cast<std::size_t>(got));
      } else {
        usleep(1000);
      }
    }
    return out;
  }
  int master_ = -1, slave_ = -1;
  std::string path_;
  PtyCalls calls_;
};

TEST_F(PtyTest, TermiosSetUpOnAPseudoTerminal) {
  // A pty keeps only 8-bit frames (Linux sets CS8 on every change); the rest
  // of the set-up is the same as for 5-bit frames.
  TtySerialLine host({path_, "COM1", false}, calls_);
  EXPECT_EQ(calls_.modem_bits, TIOCM_DTR);
  host.apply_format({115200, 8, 'N', 2});
  termios t{};
  ASSERT_EQ(tcgetattr(slave_, &t), 0);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(cfgetospeed(&t), B115200);
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(t.c_cflag & (CLOCAL | HUPCL), CLOCAL | HUPCL);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
  // Bytes leave unchanged: no line-end translation, no flow-control codes.
  const std::string bytes = "7\n\r\x11\x13_A";
  host.transmit(bytes);
  EXPECT_EQ(read_master(bytes.size()), bytes);
  // The device is claimed: other opens are refused (except for root).
  int exclusive = 0;
  ASSERT_EQ(ioctl(slave_, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1);
}

TEST_F(PtyTest, ASecondHostOnTheSamePortIsRefusedWhereTheClaimIsNot) {
  TtySerialLine first({path_, "COM1", false}, calls_);
  first.apply_modem_lines({true, true});
  // Root's open passes the claim; clearing it lets any user's open pass, so
  // the lock alone must refuse the second host.
  ASSERT_EQ(ioctl(slave_, TIOCNXCL), 0);
  PtyCalls second_calls;
  second_calls.modem_bits = 0;
  const std::string error = error_of([&] {
    TtySerialLine second({path_, "", false}, second_calls);
  });
  EXPECT_EQ(error, path_ + " is in use by another program");
  EXPECT_EQ(second_calls.modem_bits, 0);  // the refused host set no line
  EXPECT_EQ(calls_.modem_bits, TIOCM_DTR | TIOCM_RTS);
  // The first host still sends.
  first.transmit("7A");
  EXPECT_EQ(read_master(2), "7A");
}

TEST_F(PtyTest, TheOpenOfAPortAnotherProgramLockedIsRefusedBeforeItRaisesTheLines) {
  if (!std::ifstream("/proc/locks")) GTEST_SKIP() << "no /proc/locks";
  ASSERT_EQ(flock(slave_, LOCK_EX | LOCK_NB), 0);
  errno = 0;
  EXPECT_EQ(system_serial_calls().open(path_), -1);
  EXPECT_EQ(errno, EBUSY);
  ASSERT_EQ(flock(slave_, LOCK_UN), 0);
  const int fd = system_serial_calls().open(path_);
  EXPECT_GE(fd, 0);
  if (fd >= 0) ::close(fd);
}

// A pseudo-terminal has no modem lines (ENOTTY): as the port of the tones
// while another line keys the transmitter it is taken, with a warning, and
// nothing tries its RTS again; as the port whose RTS keys it, it is refused.
TEST_F(PtyTest, APortWithoutModemLinesIsTakenOnlyWhenAnotherLineIsPtt) {
  TtySerialOptions options{path_, "", false};
  EXPECT_THAT(error_of([&] { TtySerialLine host(options, system_serial_calls()); }),
              HasSubstr(path_ + ": cannot drop RTS: Inappropriate ioctl for device"));
  options.rts_is_ptt = false;
  TtySerialLine host(options, system_serial_calls());
  EXPECT_EQ(host.warning(), kNoModemLinesWarning);
  host.apply_modem_lines({true, true});
  host.read_back_modem_lines();
  host.transmit("7A");
  EXPECT_EQ(read_master(2), "7A");
  host.apply_modem_lines({true, false});
  host.drop_rts();

  // A port with modem lines has no warning, and one whose lines fail
  // otherwise (an adapter going away) is refused under --ptt too.
  FakeSerialDevice with_lines;
  TtySerialOptions fake_options{with_lines.path, "", false};
  fake_options.rts_is_ptt = false;
  EXPECT_EQ(TtySerialLine(fake_options, with_lines).warning(), "");
  FakeSerialDevice failing;
  failing.fail("clear_modem_bits", 1, EIO);
  EXPECT_THAT(error_of([&] { TtySerialLine refused(fake_options, failing); }),
              HasSubstr("cannot drop RTS: Input/output error"));
}

TEST_F(PtyTest, APseudoTerminalCannotCarryTheTones) {
  TtySerialLine host({path_, "COM1", true}, calls_);
  const std::string error = error_of([&] { host.apply_format(k115200); });
  termios t{};
  ASSERT_EQ(tcgetattr(slave_, &t), 0);
  if ((t.c_cflag & CSIZE) == CS5) {
    // The kernel took the frame; the line check finds that nothing paces the queue.
    EXPECT_THAT(error, HasSubstr("more than 3 % off"));
  } else {
    EXPECT_THAT(error, HasSubstr("does not take 5-bit frames at 115200 bit/s"));
  }
  EXPECT_THAT(error, HasSubstr("--audio"));
}

}  // namespace
}  // namespace hell
