// The guardian: its watch over each wiring through the devices' seams (the
// fake serial device, hidraw and GPIO calls; a real rigctld; an flrig
// server of the test's own), and the process itself, started as the
// programs start it and driven as their keyer drives it.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/program_end.h"
#include "platform/ptt/guarded_ptt.h"
#include "platform/ptt/guardian_process.h"
#include "platform/ptt/guardian_watch.h"
#include "platform/ptt/keyer.h"
#include "platform/ptt/ptt_lines.h"
#include "testing/fake_flrig.h"
#include "testing/fake_ptt_devices.h"
#include "testing/fake_serial_device.h"
#include "testing/rigctld_server.h"

namespace hell {
namespace {

using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

// The devices and servers of one station.
struct Station : FakePttDevices {
  // Both stay empty until the set_up of a wiring that needs a server fills one in, so the serial,
  // CM108 and GPIO cases start no server.
  std::optional<RigctldServer> rigctld;
  std::optional<FakeFlrig> flrig;
};

// One row of the parameterised tests. set_up prepares the station and returns the text for
// parse_ptt_wiring; keyed asks the fake device or server instead of the line under test, so a line
// that misreports itself cannot make a test pass.
struct Wiring {
  const char* name;
  std::function<std::string(Station&)> set_up;  // the WIRING
  std::function<bool(Station&)> keyed;          // as the device or server sees it
};

// GoogleTest finds this by argument-dependent lookup and prints the name in a failure, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const Wiring& w, std::ostream* out) { *out << w.name; }

// The names become parts of test names, so they must be unique and made of letters and digits. In
// the active-low rows keyed means a cleared bit or a level of 0, so a drop there has to raise the
// line.
const Wiring kWirings[] = {
    {"Rts", [](Station& s) { return "rts:" + s.serial.path; },
     [](Station& s) { return (s.serial.modem_bits & TIOCM_RTS) != 0; }},
    {"DtrActiveLow", [](Station& s) { return "-dtr:" + s.serial.path; },
     [](Station& s) { return (s.serial.modem_bits & TIOCM_DTR) == 0; }},
    {"Cm108",
     [](Station& s) {
       // The fake device must be present before the line is opened on its path, which is why
       // set_up adds it.
       s.hidraw.add("/dev/hidraw0", 0x0d8c, 0x013c);
       return std::string("cm108:/dev/hidraw0:3");
     },
     [](Station& s) {
       // The last report written decides the pin. With no report yet the pin counts as unkeyed,
       // and the empty() test also keeps back() off an empty vector. GPIO 3 is the bit 1 << (3 -
       // 1) = 0x04.
       const auto& reports = s.hidraw.present["/dev/hidraw0"].reports;
       return !reports.empty() && (reports.back()[2] & 0x04) != 0;  // GPIO 3's data bit
     }},
    {"GpioActiveLow", [](Station&) { return std::string("-gpio:gpiochip0:5"); },
     [](Station& s) { return s.gpio.level[5] == 0; }},
    {"Rigctld",
     [](Station& s) {
       s.rigctld.emplace();
       return s.rigctld->wiring();
     },
     [](Station& s) { return s.rigctld->ptt() == true; }},
    {"Flrig",
     [](Station& s) {
       s.flrig.emplace();
       return s.flrig->wiring();
     },
     [](Station& s) { return s.flrig->ptt(); }},
};

// Waits at most `ms` for a byte on `fd`; the byte, or nullopt.
std::optional<char> byte_within(int fd, int ms) {
  // A timeout, a failed poll and a closed link all give nullopt, so a comparison with an expected
  // message fails in each of these cases.
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return std::nullopt;
  char c = 0;
  if (recv(fd, &c, 1, 0) != 1) return std::nullopt;
  return c;
}

// Polls `done` for at most 3 s.
bool wait_for(const std::function<bool()>& done) {
  // The condition is tested before the clock, so it runs at least once and a true one returns
  // without sleeping. It is not called again after it was true, which matters for
  // take_guardian_drop(), whose true answer comes once.
  const Clock::time_point limit = Clock::now() + std::chrono::seconds(3);
  while (!done()) {
    if (Clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A failed ASSERT returns from this function but not from the test that called it. MSG_NOSIGNAL
// turns a write to a closed link into an error, where SIGPIPE would end the whole test program.
void say(int fd, char message) { ASSERT_EQ(send(fd, &message, 1, MSG_NOSIGNAL), 1); }

// The guardian's watch on a thread of the test, the test being the program.
class Watch {
 public:
  // `ptt` is used by the thread through a reference, so it must outlive the Watch. Without an
  // end_program of the test's own, ending the program means closing its end of the link, which is
  // the sign the guardian waits for after a kill.
  Watch(GuardedPtt& ptt, double stall_seconds, std::function<void()> end_program = nullptr) {
    int pair[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    program_ = pair[0];
    guardian_ = pair[1];
    GuardianWatch w;
    w.link = guardian_;
    w.stall_seconds = stall_seconds;
    w.end_program = end_program ? end_program : [this] { end(); };
    w.record = [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    };
    // Started last, when both descriptors and the callbacks are set. `w` is copied into the thread
    // because the local one is gone when the constructor returns.
    thread_ = std::thread([this, w, &ptt] { status_ = watch_over_ptt(w, ptt); });
  }
  // Closing the program's end first makes the watch see the end of the link and return; the join
  // would otherwise wait forever on a watch that has no deadline. The guardian's end is closed
  // after the join, since the thread polls it until then.
  ~Watch() {
    end();
    if (thread_.joinable()) thread_.join();
    ::close(guardian_);
  }
  int program() const { return program_; }
  // The program's end of the link closes, as at its death.
  void end() {
    // The test, the destructor and, as end_program, the guardian's thread can all come here. The
    // lock and the -1 let one of them close the descriptor; a second close could hit a number that
    // has been reused.
    std::lock_guard lock(mutex_);
    if (program_ >= 0) ::close(program_);
    program_ = -1;
  }
  // Waits until the watch returns by itself, so the test must first have given it a reason to. To
  // be called once at most; the status is read after the join and so needs no lock.
  int join() {
    thread_.join();
    return status_;
  }
  // Returns a copy taken under the lock, because the watch may be adding a line on its own thread.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  int program_ = -1, guardian_ = -1;
  std::mutex mutex_;
  std::vector<std::string> lines_;
  // Stays -1 until the watch has returned; watch_over_ptt itself gives 0 or 1.
  int status_ = -1;
  std::thread thread_;
};

// Runs each test on every row of kWirings. line_ is the program's side and stays keyed unless a
// test changes it, while held_ is the guardian's hold on the same PTT, so a change seen by keyed()
// during a watch comes from the guardian.
class GuardianWatchOf : public ::testing::TestWithParam<Wiring> {
 protected:
  void SetUp() override {
    // The skip returns from SetUp before anything is opened, and GoogleTest then leaves the test
    // body out.
    if (std::string(GetParam().name) == "Rigctld" && !RigctldServer::available()) {
      GTEST_SKIP() << "rigctld is not installed (libhamlib-utils)";
    }
    // The order matters: set_up creates the device or server, the line opens and keys it, and the
    // hold is then taken with the descriptor that the open line offers.
    wiring_ = parse_ptt_wiring(GetParam().set_up(station_));
    line_ = open_ptt_line(wiring_, station_.seams());
    line_->set_keyed(true);
    // Without this check a line that never keyed would satisfy the later expectations that the PTT
    // is down.
    ASSERT_TRUE(keyed()) << "the case must begin keyed";
    held_ = hold_ptt(wiring_, line_->guardian_descriptor(), station_.seams());
  }
  bool keyed() { return GetParam().keyed(station_); }
  // "reads back unkeyed" where the wiring can tell, else that it cannot.
  std::string read_back() const {
    return wiring_.kind == PttKind::kCm108 ? "cannot be read back" : "reads back unkeyed";
  }

  // Declared first and so destroyed last: the line and the hold still use the fakes and servers
  // while they are torn down.
  Station station_;
  PttWiring wiring_;
  std::unique_ptr<PttLine> line_;
  std::unique_ptr<GuardedPtt> held_;
};

// The stall time of 5 s keeps the other cause of a drop out of the way. A stream socket delivers
// the bytes already sent before it reports the end, so the watch has read 'K' and is keyed when it
// sees the link close.
TEST_P(GuardianWatchOf, DropsAtOnceWhenTheProgramEndsWhileKeyed) {
  Watch watch(*held_, 5);
  say(watch.program(), guardian_message::kKeyed);
  say(watch.program(), guardian_message::kProgress);
  watch.end();
  EXPECT_EQ(watch.join(), 1);
  EXPECT_FALSE(keyed());
  EXPECT_THAT(watch.lines(),
              ::testing::ElementsAre("PTT dropped: the program ended while keyed; " + read_back()));
}

TEST_P(GuardianWatchOf, DropsWhenProgressStopsTellsTheProgramAndWatchesOn) {
  constexpr double kStall = 0.3;
  Watch watch(*held_, kStall);
  say(watch.program(), guardian_message::kKeyed);
  // The gaps of 0.1 s stay inside the 0.3 s deadline, which each message moves on. A deadline
  // counted from 'K' alone would have passed halfway through the loop.
  for (int i = 0; i < 6; ++i) {  // 0.6 s of progress, twice the stall time
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    say(watch.program(), guardian_message::kProgress);
  }
  EXPECT_TRUE(keyed()) << "dropped while progress came";
  // Taken after the last message was sent, so the guardian may have started its 0.3 s slightly
  // earlier; the lower bound allows 0.01 s for that. The upper bound leaves 0.5 s for the drop
  // itself and a busy machine.
  const Clock::time_point last = Clock::now();
  // The guardian drops and records before it sends 'D', so once the byte is here the device and
  // the lines can be checked without further waiting.
  EXPECT_EQ(byte_within(watch.program(), 3000), guardian_message::kDropped);
  const double after = std::chrono::duration<double>(Clock::now() - last).count();
  EXPECT_FALSE(keyed());
  EXPECT_GE(after, kStall - 0.01);
  EXPECT_LT(after, kStall + 0.5);
  EXPECT_THAT(watch.lines(),
              ::testing::ElementsAre("PTT dropped: no progress for 0.3 s while keyed (the program "
                                     "stopped or hung); " +
                                     read_back()));

  // The program comes back and keys again: watched as before.
  line_->set_keyed(true);
  // No progress follows this time: the deadline runs from 'K' itself, and a second line is
  // recorded.
  say(watch.program(), guardian_message::kKeyed);
  EXPECT_EQ(byte_within(watch.program(), 3000), guardian_message::kDropped);
  EXPECT_FALSE(keyed());
  EXPECT_EQ(watch.lines().size(), 2u);
}

// The line stays keyed in truth although the guardian is told otherwise, so that any drop it made
// would show at the device.
TEST_P(GuardianWatchOf, LeavesThePttToTheProgramOnceUnkeyedOrAtTheOrderlyEnd) {
  {
    // The inner scope ends this watch before the second one starts on the same hold.
    Watch watch(*held_, 0.2);
    say(watch.program(), guardian_message::kKeyed);
    say(watch.program(), guardian_message::kUnkeyed);
    // After 'U' the watch waits without a deadline, so the time passes with no drop, and the end
    // of the link then counts as an orderly one with status 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // twice the stall time
    watch.end();
    EXPECT_EQ(watch.join(), 0);
    EXPECT_TRUE(keyed()) << "the guardian dropped a PTT it was told was down";
    EXPECT_TRUE(watch.lines().empty());
  }
  Watch watch(*held_, 0.2);
  say(watch.program(), guardian_message::kKeyed);
  // 'F' ends the watch even while it believes the PTT is keyed. Both bytes may arrive in one read;
  // they are handled in the order sent, and nothing after 'F' is looked at.
  say(watch.program(), guardian_message::kFinish);
  EXPECT_EQ(watch.join(), 0);
  EXPECT_TRUE(keyed());
  EXPECT_TRUE(watch.lines().empty());
}

INSTANTIATE_TEST_SUITE_P(Wirings, GuardianWatchOf, ::testing::ValuesIn(kWirings),
                         [](const auto& info) { return std::string(info.param.name); });

// A hamlib rig's CAT port takes one talker: the guardian ends a stopped
// program before it opens the rig itself.
TEST(GuardianWatch, EndsAStoppedProgramBeforeItDropsAHamlibRig) {
  // Model 1 is hamlib's dummy rig, so the test needs no radio. No line of the program's is open
  // either, hence the descriptor of -1.
  const PttWiring rig = parse_ptt_wiring("rig:1:/dev/null");
  std::unique_ptr<GuardedPtt> held = hold_ptt(rig, -1);
  ASSERT_TRUE(held->needs_program_gone());
  std::vector<std::string> order;
  // The callback needs the Watch that is being constructed with it, so it goes through this
  // pointer. It is set before 'K' is sent, and the callback cannot run until 0.2 s after that.
  Watch* running = nullptr;
  Watch watch(*held, 0.2, [&] {
    order.push_back("end the program");
    // Closing the link lets the guardian go on at once; otherwise it would wait out its limit of 2
    // s before it drops.
    running->end();
  });
  running = &watch;
  say(watch.program(), guardian_message::kKeyed);
  // Status 1 although the cause was a stall: with the program gone there is nobody to tell 'D' and
  // nothing left to watch. The join also makes it sound to read `order` without a lock.
  EXPECT_EQ(watch.join(), 1);
  EXPECT_THAT(order, ::testing::ElementsAre("end the program"));
  EXPECT_THAT(watch.lines(),
              ::testing::ElementsAre(HasSubstr("while keyed (the program stopped or hung); "
                                               "reads back unkeyed")));
}

TEST(GuardedPtt, AFailedDropSaysWhy) {
  Station s;
  // The fake fails the call that sets the line, and the system's text for EIO must reach the user
  // after the name of what failed.
  s.gpio.set_error = EIO;
  const PttWiring gpio = parse_ptt_wiring("gpio:gpiochip0:5");
  const DropOutcome outcome = hold_ptt(gpio, FakeGpio::kRequestFd + 5, s.seams())->drop();
  EXPECT_FALSE(outcome.done);
  EXPECT_EQ(describe_outcome(outcome), "failed: the GPIO line: Input/output error");
  // A drop that raised no error but still reads back keyed is worded apart from a failed one.
  EXPECT_EQ(describe_outcome({true, true, ""}), "reads back KEYED");
}

// The process, started from the small program that is only the guardian.
const char kProbe[] = HELL_BINARY_DIR "/guardian_probe";

// The tests change single fields of this start. The program name opens the guardian's lines
// ("test: guardian: ..."), and the stall time stays at its default of 0.8 s.
GuardianStart probe_start(int error_fd) {
  GuardianStart start;
  start.program = "test";
  start.executable = kProbe;
  start.error_fd = error_fd;
  return start;
}

// For a pipe or socket the link's text holds its inode number, so equal texts in two processes
// mean the same object. The error_code overload gives an empty path on failure instead of
// throwing.
std::string link_of(pid_t pid, int fd) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd),
                                       error)
      .string();
}

// A CM108 interface whose hidraw device is one end of a socket pair: what the
// guardian writes to its descriptor arrives at the other end.
class GuardianProcessTest : public ::testing::Test {
 protected:
  // Close-on-exec keeps the test's own ends out of the guardian, so the exact set of descriptors
  // can be checked there.
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, hidraw_), 0);
    ASSERT_EQ(pipe2(error_, O_CLOEXEC), 0);
  }
  void TearDown() override {
    for (int fd : {hidraw_[0], hidraw_[1], error_[0], error_[1]}) ::close(fd);
  }
  // What the guardian wrote to standard error, waiting at most `ms` for it.
  std::string error_text(int ms) {
    // The time limit starts anew with each read. A line break ends the loop early; end of file
    // would not, as the fixture itself keeps the write end open.
    std::string text;
    pollfd p{error_[0], POLLIN, 0};
    while (poll(&p, 1, ms) > 0) {
      char buffer[512];
      const ssize_t n = read(error_[0], buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
      if (text.ends_with('\n')) break;
    }
    return text;
  }
  // With -1 as the start value, TearDown after a failed SetUp closes nothing that belongs to
  // others.
  int hidraw_[2] = {-1, -1};
  int error_[2] = {-1, -1};
  const PttWiring cm108_ = parse_ptt_wiring("cm108:/dev/hidraw9:3");
};

TEST_F(GuardianProcessTest, RunsAloneInASessionOfItsOwnWithOnlyItsDescriptors) {
  GuardianProcess guardian(cm108_, hidraw_[1], probe_start(error_[1]));
  const pid_t pid = guardian.pid();
  // As leader of its own session and group the guardian gets none of the signals a terminal sends
  // to the program's group, such as those of Ctrl+C and Ctrl+Z.
  EXPECT_EQ(getsid(pid), pid);
  EXPECT_EQ(getpgid(pid), pid);
  std::set<std::string> fds;
  for (const auto& e :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    fds.insert(e.path().filename().string());
  }
  // The exact set is compared, so a descriptor that leaked in from the test fails here.
  EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2", "3", "4"}));
  EXPECT_EQ(link_of(pid, 0), "/dev/null");
  EXPECT_EQ(link_of(pid, 1), "/dev/null");
  EXPECT_EQ(link_of(pid, 2), link_of(getpid(), error_[1]));
  EXPECT_EQ(link_of(pid, 4), link_of(getpid(), hidraw_[1]));
  // No controlling terminal: field 7 of stat, tty_nr, is 0.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name in field 2 may itself hold spaces or brackets, so the split starts two
  // characters past the last closing bracket, at field 3, the state.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string state, ppid, pgrp, session, tty;
  fields >> state >> ppid >> pgrp >> session >> tty;
  EXPECT_EQ(tty, "0");
  guardian.finish();
  // Signal 0 only asks whether the process exists. An exited child that was not yet waited for
  // still does, so this also shows that finish() reaps it.
  EXPECT_NE(kill(pid, 0), 0) << "still running after finish()";
}

TEST_F(GuardianProcessTest, DropsThroughItsOwnDescriptorWhenProgressStopsAndTellsTheProgram) {
  GuardianProcess guardian(cm108_, hidraw_[1], probe_start(error_[1]));
  guardian.keyed();
  // Nearly twice the default stall time of 0.8 s, so a guardian that ignored progress would have
  // dropped by now.
  for (int i = 0; i < 15; ++i) {  // 1.5 s of progress: no drop
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    guardian.progress();
  }
  EXPECT_FALSE(guardian.take_guardian_drop());
  const Clock::time_point last = Clock::now();
  pollfd p{hidraw_[0], POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 3000), 1) << "no drop";
  const double after = std::chrono::duration<double>(Clock::now() - last).count();
  // The promise is a drop within 1 s of the fault: 0.8 s of silence leaves 0.2 s for the rest.
  EXPECT_LT(after, 1.0);
  Cm108Report report{};
  ASSERT_EQ(read(hidraw_[0], report.data(), report.size()), 5);
  EXPECT_EQ(report, cm108_report(3, false));
  EXPECT_EQ(error_text(2000),
            "test: guardian: --ptt cm108:/dev/hidraw9:3: PTT dropped: no progress for 0.8 s while "
            "keyed (the program stopped or hung); cannot be read back\n");
  // 'D' is sent after the drop, so it can arrive later than the report and has to be polled for.
  EXPECT_TRUE(wait_for([&] { return guardian.take_guardian_drop(); }));
  EXPECT_FALSE(guardian.take_guardian_drop()) << "told once";
  // A drop by a living guardian is no failure: the program may key again, so check() must not
  // throw.
  EXPECT_NO_THROW(guardian.check());
}

// Its standard error is a terminal that has stopped taking what is written
// (a stalled SSH session): the line waits, the watch does not.
TEST_F(GuardianProcessTest, AStalledStandardErrorHoldsNeitherTheDropNorTheWatch) {
  // Non-blocking for the filling alone: the write that finds the pipe full then fails and ends the
  // loop instead of hanging the test.
  fcntl(error_[1], F_SETFL, O_NONBLOCK);
  const std::string block(4096, 'x');
  while (write(error_[1], block.data(), block.size()) > 0) {
  }
  // Blocking again, so that a write by the guardian does stall. The flag belongs to the open file,
  // which the guardian's copy of the descriptor shares.
  fcntl(error_[1], F_SETFL, 0);
  GuardianStart start = probe_start(error_[1]);
  start.stall_seconds = 0.2;
  GuardianProcess guardian(cm108_, hidraw_[1], start);
  // The second round shows that the watch is still running after the first line got stuck.
  for (int keying = 0; keying < 2; ++keying) {
    guardian.keyed();
    pollfd p{hidraw_[0], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 3000), 1) << "no drop at keying " << keying;
    Cm108Report report{};
    ASSERT_EQ(read(hidraw_[0], report.data(), report.size()), 5);
    EXPECT_TRUE(wait_for([&] { return guardian.take_guardian_drop(); })) << "keying " << keying;
  }
}

TEST_F(GuardianProcessTest, AppendsItsLineToThePttLog) {
  const std::string log = ::testing::TempDir() + "guardian_ptt.log";
  { std::ofstream(log) << "0 1\n"; }
  GuardianStart start = probe_start(error_[1]);
  start.ptt_log = log;
  start.stall_seconds = 0.2;
  GuardianProcess guardian(cm108_, hidraw_[1], start);
  guardian.keyed();
  auto text_of_log = [&] {
    std::ifstream in(log);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  // The file starts with the 4 bytes "0 1\n", so a longer text means that the guardian has
  // appended to it.
  ASSERT_TRUE(wait_for([&] { return text_of_log().size() > 4; }));
  // Keyed again (after Ctrl+Z the keyer does so at once): the drop before
  // is not told after the new keying.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  guardian.keyed();
  EXPECT_FALSE(guardian.take_guardian_drop());
  // Comes before the new 0.2 s are over; a second drop would add another line and break the
  // comparison below.
  guardian.unkeyed();
  const std::string text = text_of_log();
  // Comparing the whole text shows that the earlier content is kept and that the new line is
  // marked with "# ".
  EXPECT_EQ(text,
            "0 1\n# test: guardian: --ptt cm108:/dev/hidraw9:3: PTT dropped: no progress for 0.2 "
            "s while keyed (the program stopped or hung); cannot be read back\n");
  std::remove(log.c_str());
}

TEST_F(GuardianProcessTest, ItsDeathDropsTheLineAndEndsTheRun) {
  FakeFlrig flrig;
  const PttWiring wiring = parse_ptt_wiring(flrig.wiring());
  // Created before the keyer, which holds a plain pointer to it, and so destroyed after it.
  auto guardian = std::make_unique<GuardianProcess>(wiring, -1, probe_start(error_[1]));
  Keyer keyer(open_ptt_line(wiring), {}, steady_keying_clock(), guardian.get());
  keyer.key();
  ASSERT_TRUE(flrig.ptt());
  // SIGKILL leaves the guardian no chance to drop the PTT, so the drop has to come from the
  // program's side.
  ASSERT_EQ(kill(guardian->pid(), SIGKILL), 0);
  std::string message;
  // The death is noticed some time after the kill, so check() is repeated until it throws, and the
  // message is kept for the comparison.
  EXPECT_TRUE(wait_for([&] {
    try {
      keyer.check();
    } catch (const FatalError& e) {
      message = e.what();
      return true;
    }
    return false;
  }));
  EXPECT_EQ(message, "--ptt " + flrig.wiring() +
                         ": the process that guards the PTT has ended, so nothing more is sent; "
                         "the PTT was dropped. Start the program again");
  EXPECT_TRUE(wait_for([&] { return !flrig.ptt(); })) << "left keyed without a guardian";
  // The failure lasts: neither way of keying may bring the PTT up again once the guardian is gone.
  EXPECT_THROW(keyer.key_again(), FatalError);
  EXPECT_THROW(keyer.key(), FatalError);
  EXPECT_FALSE(flrig.ptt()) << "keyed without a guardian";
}

TEST_F(GuardianProcessTest, AHoldItCannotTakeRefusesTheStart) {
  // Nothing is expected to listen on a free port, so the guardian cannot connect. The constructor
  // must report that itself, before the program could key.
  const std::string wiring = "rigctld:127.0.0.1:" + std::to_string(free_local_port());
  try {
    GuardianProcess guardian(parse_ptt_wiring(wiring), -1, probe_start(error_[1]));
    ADD_FAILURE() << "started without its hold";
  } catch (const FatalError& e) {
    // The match stops before the reason, whose wording comes from the failed connection.
    EXPECT_THAT(e.what(), HasSubstr("--ptt " + wiring +
                                    ": the PTT guardian could not take its "
                                    "hold: "));
  }
}

}  // namespace
}  // namespace hell
