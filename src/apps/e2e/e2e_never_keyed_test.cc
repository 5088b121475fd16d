// Never left keyed: both programs keying a radio, each wiring, each fault
// that stops or ends a program while keyed. The PTT is read back through the
// radio's side, never through the program: rigctld (the dummy rig with CAT
// PTT, -m 1 -P RIG) polled over a connection of the test's own, and a server
// of the test's own that answers as flrig does. Every row first sees the
// radio keyed, then times the fault to the PTT read back down (at most 1 s),
// then checks what the program says and, where it lives on, that it keys
// again, ends in order and gives the terminal back. Beside the signals: an
// output FIFO that stops being read, hellspk at its fastest, a server that
// hangs and a link that is lost.
//
// The serial line's RTS, CM108 and GPIO wirings are driven through their
// seams by the guardian's own tests (platform/ptt/guardian_test.cc) and
// bench_guardian: a separate program cannot reach an in-memory device.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/e2e/e2e_support.h"
#include "testing/e2e/ptt_programs.h"
#include "testing/e2e/temp_dir.h"
#include "testing/e2e/tmux_session.h"
#include "testing/ptt_server.h"
#include "testing/rigctld_server.h"

namespace hell::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

using Program = PttProgram;
const PttProgram& kHellser = kPttHellser;
const PttProgram& kHellspk = kPttHellspk;

struct Fault {
  std::string name;
  int signal;
  bool to_group;     // as the terminal sends it (Ctrl+Z), else to the program alone
  double stopped_s;  // a stop: SIGCONT after this long; 0: the fault ends the program
  bool handled;      // the program's handler runs (the terminal comes back)
  bool orderly;      // the run ends in order: the program drops the PTT and says so
};

const Fault kFaults[] = {
    {"Sigtstp", SIGTSTP, true, 1.5, true, false},
    {"Sigstop3s", SIGSTOP, false, 3, false, false},
    {"Sigkill", SIGKILL, false, 0, false, false},
    {"Sigsegv", SIGSEGV, false, 0, true, false},
    {"Sigbus", SIGBUS, false, 0, true, false},
    {"Sigfpe", SIGFPE, false, 0, true, false},
    {"Sigill", SIGILL, false, 0, true, false},
    {"Sigabrt", SIGABRT, false, 0, true, false},
    // A CPU-time limit, caught as a termination signal: the run ends in order.
    {"Sigxcpu", SIGXCPU, false, 0, true, true},
};

struct Row {
  const Program* program;
  bool rigctld;
  const Fault* fault;
};

void PrintTo(const Row& r, std::ostream* out) {
  *out << r.program->name << (r.rigctld ? " rigctld " : " flrig ") << r.fault->name;
}

std::vector<Row> rows() {
  std::vector<Row> all;
  for (const Program* p : {&kHellser, &kHellspk}) {
    for (bool rigctld : {true, false}) {
      for (const Fault& f : kFaults) all.push_back({p, rigctld, &f});
    }
  }
  return all;
}

const std::string kLongText =
    "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 "
    "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789";

// A program started on a radio of its own, as the row says (its program, its
// server): the radio and the session are the test's.
template <class Param>
class OnTheAir : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    HELL_E2E_REQUIRE_TMUX();
    const Param& row = this->GetParam();
    if (row.rigctld && !RigctldServer::available()) {
      GTEST_SKIP() << "rigctld is not installed (libhamlib-utils)";
    }
    radio_ = make_ptt_server(row.rigctld);
    const Program& p = *row.program;
    dir_.write(p.settings_file, p.settings);
    std::vector<std::string> argv = {built_program(p.name), "--ptt", radio_->wiring()};
    argv.insert(argv.end(), p.output.begin(), p.output.end());
    session_.emplace(dir_.path(), argv);
  }

  std::unique_ptr<PttServer> radio_;
  TempDir dir_;
  std::optional<TmuxSession> session_;
};

class NeverKeyed : public OnTheAir<Row> {
 protected:
  bool radio_says(bool keyed, Timeout timeout = kDefaultTimeout) {
    return wait_until([&] { return radio_->ptt() == keyed; }, timeout);
  }

  // To the program, or to its whole process group as the terminal sends it.
  bool signal_as_the_fault_does(const Fault& f, int signal) {
    if (!f.to_group) return session_->send_signal(signal);
    const std::optional<pid_t> group = session_->program_group();
    return group && ::kill(-*group, signal) == 0;
  }
};

TEST_P(NeverKeyed, ThePttReadsBackDownWithinOneSecondOfTheFault) {
  const Program& p = *GetParam().program;
  const Fault& f = *GetParam().fault;
  const std::string head = p.name + ": guardian: --ptt " + radio_->wiring() + ": PTT dropped: ";
  ASSERT_TRUE(choose_option(*session_, p.menu_column, '1', p.help_column, p.help_line))
      << session_->stderr_text();
  session_->type(kLongText);
  ASSERT_TRUE(radio_says(true)) << "never keyed";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(radio_->ptt(), true) << "the row must begin keyed";

  const Clock::time_point fault_at = Clock::now();
  ASSERT_TRUE(signal_as_the_fault_does(f, f.signal));
  ASSERT_TRUE(radio_says(false, Timeout(3000))) << "still keyed 3 s after the fault";
  const double seconds = std::chrono::duration<double>(Clock::now() - fault_at).count();
  EXPECT_LE(seconds, 1.0) << "the PTT read back down only " << seconds << " s after the fault";

  if (f.stopped_s == 0) {
    EXPECT_TRUE(exits_with(*session_, 128 + f.signal)) << session_->stderr_text();
    EXPECT_EQ(radio_->ptt(), false);
    // The handler gives the terminal's modes back (a crash leaves the
    // screen's modes to the shell).
    if (f.handled) {
      EXPECT_EQ(session_->stty_after(), session_->stty_before());
    }
    if (f.orderly) {
      EXPECT_TRUE(terminal_restored(*session_));
      EXPECT_THAT(session_->stderr_text(), HasSubstr("the transmitter is unkeyed"));
      return;
    }
    // No handler can drop a CAT or network PTT: the guardian did, and says so.
    const std::string said = head + "the program ended while keyed; reads back unkeyed";
    EXPECT_TRUE(wait_until([&] { return session_->stderr_text().find(said) != std::string::npos; },
                           Timeout(2000)))
        << session_->stderr_text();
    return;
  }
  // Stopped: the PTT stays down for the whole stop.
  std::this_thread::sleep_for(std::chrono::duration<double>(f.stopped_s));
  EXPECT_EQ(radio_->ptt(), false) << "keyed again while stopped";
  EXPECT_FALSE(session_->exited());
  ASSERT_TRUE(signal_as_the_fault_does(f, SIGCONT));
  // It carries on: keys again for the rest of the text, shows its screen.
  EXPECT_TRUE(radio_says(true, Timeout(5000))) << "not keyed again after the stop";
  EXPECT_TRUE(session_->wait_for_text(25, p.help_column, p.help_line)) << session_->screen().dump();
  EXPECT_TRUE(quit_from_operating_screen(*session_, p.menu_column));
  EXPECT_TRUE(exits_with(*session_, 0)) << session_->stderr_text();
  EXPECT_EQ(radio_->ptt(), false);
  EXPECT_TRUE(terminal_restored(*session_));
  const std::string err = session_->stderr_text();
  // Where the guardian dropped it, it says so truly.
  if (err.find(head) != std::string::npos) {
    EXPECT_THAT(err, HasSubstr(head + "no progress for 0.8 s while keyed (the program stopped or "
                                      "hung); reads back unkeyed"));
  }
  EXPECT_THAT(err, Not(HasSubstr("KEYED")));
}

INSTANTIATE_TEST_SUITE_P(Table, NeverKeyed, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return info.param.program->name +
                                  (info.param.rigctld ? "Rigctld" : "Flrig") +
                                  info.param.fault->name;
                         });

// A program on one of the servers: the rows of the faults that are not signals.
struct ServerRow {
  const Program* program;
  bool rigctld;
};

void PrintTo(const ServerRow& r, std::ostream* out) {
  *out << r.program->name << (r.rigctld ? " rigctld" : " flrig");
}

const ServerRow kServerRows[] = {
    {&kHellser, true}, {&kHellser, false}, {&kHellspk, true}, {&kHellspk, false}};

std::string server_row_name(const ::testing::TestParamInfo<ServerRow>& info) {
  return info.param.program->name + (info.param.rigctld ? "Rigctld" : "Flrig");
}

// An output FIFO (hellser's capture, hellspk's notes) whose reader stays but
// stops reading while keyed: the run ends with a message naming it, and the
// PTT reads back down within 2 s of the FIFO filling.
class StalledFifo : public ::testing::TestWithParam<ServerRow> {
 protected:
  void SetUp() override {
    HELL_E2E_REQUIRE_TMUX();
    if (GetParam().rigctld && !RigctldServer::available()) {
      GTEST_SKIP() << "rigctld is not installed (libhamlib-utils)";
    }
    radio_ = make_ptt_server(GetParam().rigctld);
    const Program& p = *GetParam().program;
    dir_.write(p.settings_file, p.settings);
    fifo_ = (dir_.path() / "out.fifo").string();
    ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
    // Not inherited by tmux, which would hold the FIFO open for ever.
    reader_ = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader_, 0);
    std::vector<std::string> argv = {built_program(p.name), "--ptt", radio_->wiring()};
    if (p.name == "hellser") {
      argv.insert(argv.end(), {"--capture", "out.fifo"});
    } else {
      argv.insert(argv.end(), {"--notes", "out.fifo", "--wav", "out.wav"});
    }
    session_.emplace(dir_.path(), argv);
  }
  void TearDown() override {
    for (int fd : {filler_, reader_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  std::unique_ptr<PttServer> radio_;
  TempDir dir_;
  std::string fifo_;
  int reader_ = -1, filler_ = -1;
  std::optional<TmuxSession> session_;
};

TEST_P(StalledFifo, EndsTheRunAndThePttReadsBackDownWithinTwoSeconds) {
  const Program& p = *GetParam().program;
  ASSERT_TRUE(choose_option(*session_, p.menu_column, '1', p.help_column, p.help_line))
      << session_->stderr_text();
  session_->type(kLongText);
  ASSERT_TRUE(wait_until([&] { return radio_->ptt() == true; })) << "never keyed";
  char buffer[4096];
  std::size_t got = 0;
  ASSERT_TRUE(wait_until([&] {
    const ssize_t n = read(reader_, buffer, sizeof buffer);
    if (n > 0) got += static_cast<std::size_t>(n);
    return got > 0;
  }));
  // Filled to the brim by a writer of the test's own: nothing more goes in.
  filler_ = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(filler_, 0);
  const std::string block(4096, '.');
  while (write(filler_, block.data(), block.size()) > 0) {
  }
  const Clock::time_point full_at = Clock::now();
  ASSERT_EQ(radio_->ptt(), true) << "the row must begin keyed";
  ASSERT_TRUE(wait_until([&] { return radio_->ptt() == false; }, Timeout(4000)))
      << "still keyed 4 s after the FIFO filled";
  const double seconds = std::chrono::duration<double>(Clock::now() - full_at).count();
  EXPECT_LE(seconds, 2.0) << "the PTT read back down only " << seconds << " s after the stall";
  EXPECT_TRUE(exits_with(*session_, 1)) << session_->stderr_text();
  EXPECT_TRUE(terminal_restored(*session_));
  EXPECT_THAT(session_->stderr_text(), HasSubstr("out.fifo"));
  EXPECT_EQ(radio_->ptt(), false);
}

INSTANTIATE_TEST_SUITE_P(Outputs, StalledFifo, ::testing::ValuesIn(kServerRows), server_row_name);

// The link to rigctld or flrig lost while keyed: rigctld killed by its PID,
// the flrig server's listening socket closed. Once the link is gone neither
// the program nor its guardian can reach the radio, which stays as it was
// last set; so the row holds what can be held: the run ends within 1 s of
// the loss (the read-back every 0.3 s finds it), in order (status 1, the
// terminal given back), the program names the link that was lost and tells
// the user to check the radio's PTT, the guardian says its own drop failed,
// and nothing claims a drop that was not made. The PTT cannot be read back
// independently: the killed rigctld's dummy rig has gone with it (a second
// rigctld would start a new one, unkeyed, proving nothing), and the flrig
// server's state is what the test's own object holds, which nothing reaches.
using LostLink = OnTheAir<ServerRow>;

TEST_P(LostLink, EndsTheRunWithinOneSecondSayingWhatWasLost) {
  const Program& p = *GetParam().program;
  ASSERT_TRUE(choose_option(*session_, p.menu_column, '1', p.help_column, p.help_line))
      << session_->stderr_text();
  session_->type(kLongText);
  ASSERT_TRUE(wait_until([&] { return radio_->ptt() == true; })) << "never keyed";
  const Clock::time_point lost_at = Clock::now();
  radio_->lose();
  ASSERT_TRUE(wait_until([&] { return session_->exited(); }, Timeout(3000)))
      << "still running 3 s after the link was lost";
  const double seconds = std::chrono::duration<double>(Clock::now() - lost_at).count();
  EXPECT_LE(seconds, 1.0) << "the run ended only " << seconds << " s after the link was lost";
  EXPECT_TRUE(exits_with(*session_, 1)) << session_->stderr_text();
  EXPECT_TRUE(terminal_restored(*session_));

  const std::string wiring = radio_->wiring();
  const std::string head = p.name + ": --ptt " + wiring + ": ";
  const std::string endpoint = wiring.substr(wiring.find(':') + 1);
  const std::string lost =
      GetParam().rigctld
          ? "(IO error); the link to rigctld at " + endpoint +
                " is lost: check the radio's PTT, then rigctld"
          : "through flrig at " + endpoint +
                " failed (Connection refused); is flrig running, with its XML-RPC server "
                "on that port (flrig's Config > Setup > Server)? Check the radio's PTT";
  const std::string err = session_->stderr_text();
  EXPECT_THAT(err, HasSubstr(head + "reading PTT back "));
  EXPECT_THAT(err, HasSubstr(lost));
  // The guardian, never told of a drop the program could not read back,
  // tries its own and says that it failed.
  const std::string guardian = p.name + ": guardian: --ptt " + wiring +
                               ": PTT NOT dropped: the program ended while keyed; "
                               "failed: --ptt " +
                               wiring + ": ";
  EXPECT_TRUE(wait_until(
      [&] { return session_->stderr_text().find(guardian) != std::string::npos; }, Timeout(3000)))
      << session_->stderr_text();
  EXPECT_THAT(session_->stderr_text(), Not(HasSubstr("PTT dropped")));
  EXPECT_THAT(session_->stderr_text(), Not(HasSubstr("unkeyed")));
}

INSTANTIATE_TEST_SUITE_P(Servers, LostLink, ::testing::ValuesIn(kServerRows), server_row_name);

// hellspk at 5000 px/s, where a note lasts 10 samples or so: the note queue
// must hold more than an output's block, or the writer and the producer wait
// on each other, keyed. The text is sent, the PTT drops after it, keys work.
TEST(FastestHellspk, SendsTheTextAndDropsThePttOnBothServers) {
  HELL_E2E_REQUIRE_TMUX();
  for (const bool rigctld : {true, false}) {
    if (rigctld && !RigctldServer::available()) continue;
    SCOPED_TRACE(rigctld ? "rigctld" : "flrig");
    std::unique_ptr<PttServer> radio = make_ptt_server(rigctld);
    TempDir dir;
    dir.write(kHellspk.settings_file,
              crlf_lines({"TE", "I", "L", "-. -", "HI", "5000,50", "100,20", "8,30", "120,40",
                          "25,10", "40,12.5", "800", "1000"}));
    TmuxSession session(dir.path(),
                        {built_program("hellspk"), "--ptt", radio->wiring(), "--wav", "out.wav"});
    ASSERT_TRUE(
        choose_option(session, kHellspk.menu_column, '1', kHellspk.help_column, kHellspk.help_line))
        << session.stderr_text();
    session.type(kLongText);
    ASSERT_TRUE(wait_until([&] { return radio->ptt() == true; })) << "never keyed";
    EXPECT_TRUE(wait_until([&] { return radio->ptt() == false; }, Timeout(10000)))
        << "still keyed 10 s after a text of 1.5 s";
    EXPECT_FALSE(session.exited()) << session.stderr_text();
    EXPECT_TRUE(quit_from_operating_screen(session, kHellspk.menu_column));
    EXPECT_TRUE(exits_with(session, 0)) << session.stderr_text();
    EXPECT_EQ(radio->ptt(), false);
  }
}

// A server that hangs while keyed: rigctld stopped (it takes the bytes and
// answers nothing), the flrig server holding every call. Nothing can read
// the PTT back while it hangs; the program must end within 1 s of the hang
// (a read-back every 0.3 s, each waiting at most 0.4 s, and nothing after it
// waits on the hung link), and once the guardian's drop waits in the server
// and it answers again, the PTT must be off within 1 s.
class HungLink : public OnTheAir<ServerRow> {
 protected:
  void TearDown() override {
    if (radio_) radio_->answer_again();
  }
};

TEST_P(HungLink, EndsTheRunWithinOneSecondAndThePttIsOffWhenItAnswersAgain) {
  const Program& p = *GetParam().program;
  ASSERT_TRUE(choose_option(*session_, p.menu_column, '1', p.help_column, p.help_line))
      << session_->stderr_text();
  session_->type(kLongText);
  ASSERT_TRUE(wait_until([&] { return radio_->ptt() == true; })) << "never keyed";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  radio_->hang();
  const Clock::time_point hung_at = Clock::now();
  ASSERT_TRUE(wait_until([&] { return session_->exited(); }, Timeout(3000)))
      << "still running 3 s after the link hung";
  const double seconds = std::chrono::duration<double>(Clock::now() - hung_at).count();
  EXPECT_LE(seconds, 1.0) << "the run ended only " << seconds << " s after the link hung";
  EXPECT_TRUE(exits_with(*session_, 1));
  EXPECT_TRUE(terminal_restored(*session_));
  EXPECT_THAT(session_->stderr_text(),
              HasSubstr(p.name + ": the PTT (read-back) did not answer within 0.4 s; the link "
                                 "hangs"));
  EXPECT_TRUE(wait_until([&] { return radio_->drop_waiting(); }, Timeout(3000)))
      << "the guardian sent no drop to the hung server";
  radio_->answer_again();
  EXPECT_TRUE(wait_until([&] { return radio_->ptt() == false; }, Timeout(1000)))
      << "keyed when the server answered again";
}

INSTANTIATE_TEST_SUITE_P(Servers, HungLink, ::testing::ValuesIn(kServerRows), server_row_name);

}  // namespace
}  // namespace hell::e2e
