// What can go wrong while the programs start, as an operator meets it: the
// PTT test beside the outputs that record a run, a termination signal while
// a PTT server does not answer the open, and a rigctld that answers every
// PTT command with an error. Every case ends with the terminal restored and
// the radio, where there is one, unkeyed.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/e2e/command.h"
#include "testing/e2e/e2e_support.h"
#include "testing/e2e/temp_dir.h"
#include "testing/e2e/tmux_session.h"
#include "testing/fake_flrig.h"
#include "testing/rigctld_server.h"

namespace hell::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kSerialSettings =
    crlf_lines({"TE", "I", "L", "-. -", "50,3", "100,1", "40,2", "25,2", "8,1", "120,3", "1"});
const std::string kSpeakerSettings =
    crlf_lines({"TE", "I", "L", "-. -", "HI", "50,50", "100,20", "8,30", "120,40", "25,10",
                "40,12.5", "800", "1000"});

// --ptt-test keys the line for two seconds whatever else the command line
// names: the recordings of a run (--capture, --ptt-log, --wav) do not stop it.
TEST(PttTestBesideRecordings, KeysTheRadioForTwoSecondsAndLeavesItUnkeyed) {
  if (!RigctldServer::available()) GTEST_SKIP() << "rigctld is not installed (libhamlib-utils)";
  RigctldServer rigctld;
  const std::vector<std::vector<std::string>> runs = {
      {built_program("hellser"), "--capture", "o.bin", "--ptt", rigctld.wiring(), "--ptt-test"},
      {built_program("hellser"), "--ptt-log", "p.log", "--capture", "o.bin", "--ptt",
       rigctld.wiring(), "--ptt-test"},
      {built_program("hellser"), "--wav", "o.wav", "--ptt", rigctld.wiring(), "--ptt-test"},
      {built_program("hellspk"), "--wav", "o.wav", "--ptt", rigctld.wiring(), "--ptt-test"},
  };
  for (const std::vector<std::string>& argv : runs) {
    SCOPED_TRACE(argv[1] + " " + argv[2]);
    refuse_the_machines_port(argv);
    const CommandResult r = run_command(argv);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("keyed at 0.0"));
    EXPECT_THAT(r.output, HasSubstr("; reads back keyed\nunkeyed at 2."));
    EXPECT_THAT(r.output, HasSubstr("PTT test done"));
    EXPECT_EQ(rigctld.ptt(), false);
  }
}

// A PTT server that takes the connection and never answers: the program
// waits in its open, on the title screen's way, with the terminal taken.
class SilentServer {
 public:
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(fd_, 4) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
      ADD_FAILURE() << "no listening socket";
    }
    port_ = ntohs(a.sin_port);
  }
  ~SilentServer() {
    if (client_ >= 0) close(client_);
    if (fd_ >= 0) close(fd_);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  int port() const { return port_; }
  // Waits until a program has connected; the connection is kept, unanswered.
  bool connected(int timeout_ms = 20000) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1) return false;
    client_ = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    return client_ >= 0;
  }

 private:
  int fd_ = -1;
  int client_ = -1;
  int port_ = 0;
};

struct OpenCase {
  const char* program;
  const char* kind;        // "rigctld" or "flrig"
  const char* open_words;  // what the failed open would have said
};

class SignalDuringThePttOpen : public ::testing::TestWithParam<OpenCase> {
 protected:
  void SetUp() override { HELL_E2E_REQUIRE_TMUX(); }
};

TEST_P(SignalDuringThePttOpen, EndsByTheSignalWithTheTerminalRestored) {
  const OpenCase& c = GetParam();
  const bool serial = std::string(c.program) == "hellser";
  SilentServer server;
  TempDir dir;
  dir.write(serial ? "ORRY1_5.CFG" : "ORRY1_2.CFG", serial ? kSerialSettings : kSpeakerSettings);
  const std::string wiring = std::string(c.kind) + ":127.0.0.1:" + std::to_string(server.port());
  TmuxSession session(dir.path(), {built_program(c.program), "--ptt", wiring,
                                   serial ? "--capture" : "--wav", serial ? "o.bin" : "o.wav"});
  ASSERT_TRUE(server.connected()) << session.stderr_text();
  ASSERT_FALSE(session.exited()) << session.stderr_text();
  ASSERT_TRUE(session.send_signal(SIGTERM));
  EXPECT_TRUE(exits_with(session, 128 + SIGTERM)) << session.stderr_text();
  EXPECT_TRUE(terminal_restored(session));
  const std::string err = session.stderr_text();
  EXPECT_THAT(err, HasSubstr(std::string(c.program) + ": stopped by signal 15")) << err;
  EXPECT_THAT(err, Not(HasSubstr(c.open_words))) << err;
}

INSTANTIATE_TEST_SUITE_P(Wirings, SignalDuringThePttOpen,
                         ::testing::Values(OpenCase{"hellser", "rigctld", "is rigctld running"},
                                           OpenCase{"hellspk", "rigctld", "is rigctld running"},
                                           OpenCase{"hellser", "flrig", "is flrig running"},
                                           OpenCase{"hellspk", "flrig", "is flrig running"}),
                         [](const auto& info) {
                           return std::string(info.param.program) + info.param.kind;
                         });

// rigctld started without -P RIG answers every PTT command with an error.
TEST(RigctldWithoutCatPtt, IsReportedAsAnAnswerWithHowToStartIt) {
  HELL_E2E_REQUIRE_TMUX();
  if (!RigctldServer::available()) GTEST_SKIP() << "rigctld is not installed (libhamlib-utils)";
  RigctldServer rigctld(/*cat_ptt=*/false);
  for (const bool serial : {true, false}) {
    const std::string program = serial ? "hellser" : "hellspk";
    SCOPED_TRACE(program);
    TempDir dir;
    dir.write(serial ? "ORRY1_5.CFG" : "ORRY1_2.CFG", serial ? kSerialSettings : kSpeakerSettings);
    TmuxSession session(dir.path(), {built_program(program), "--ptt", rigctld.wiring(),
                                     serial ? "--capture" : "--wav", serial ? "o.bin" : "o.wav"});
    ASSERT_TRUE(exits_with(session, 1)) << session.screen().dump();
    EXPECT_TRUE(terminal_restored(session));
    const std::string err = session.stderr_text();
    EXPECT_THAT(err, HasSubstr(program + ": --ptt " + rigctld.wiring() + ": "));
    EXPECT_THAT(
        err, HasSubstr("rigctld at 127.0.0.1:" + std::to_string(rigctld.port()) + " answered \""));
    EXPECT_THAT(err, HasSubstr("start rigctld with -P RIG"));
    EXPECT_THAT(err, Not(HasSubstr("lost")));
    // One line: the library's text keeps no line break of its own.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  }
}

}  // namespace
}  // namespace hell::e2e
