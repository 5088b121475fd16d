// What can go wrong while the programs start, as an operator meets it: the
// PTT test beside the outputs that record a run, a termination signal while
// a PTT server does not answer the open, and a rigctld that answers every
// PTT command with an error. Every case ends with the terminal restored and
// the radio, where there is one, unkeyed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/e2e/command.h"
#include "testing/e2e/e2e_support.h"
#include "testing/e2e/temp_dir.h"
#include "testing/e2e/tmux_session.h"
#include "testing/loopback_listener.h"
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

// Every program that plays or records sound lists the devices its messages
// point to (a message of hellser named --list-audio before hellser had it).
TEST(ListAudio, EachProgramWithSoundListsTheDevicesAndEnds) {
  for (const char* program : {"hellser", "hellspk", "hellrx"}) {
    const CommandResult r = run_command({built_program(program), "--list-audio"});
    EXPECT_EQ(r.status, 0) << program << ": " << r.output;
    EXPECT_FALSE(r.output.empty()) << program;
    EXPECT_THAT(r.output, Not(HasSubstr("Usage"))) << program;
  }
}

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

struct OpenCase {
  const char* program;
  const char* kind;        // "rigctld" or "flrig"
  const char* open_words;  // what the failed open would have said
};

// A termination signal while the program waits in the open of a PTT server
// that took the connection and never answers.
TEST(SignalDuringThePttOpen, EndsByTheSignalWithTheTerminalRestored) {
  HELL_E2E_REQUIRE_TMUX();
  const OpenCase cases[] = {{"hellser", "rigctld", "is rigctld running"},
                            {"hellspk", "rigctld", "is rigctld running"},
                            {"hellser", "flrig", "is flrig running"},
                            {"hellspk", "flrig", "is flrig running"}};
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.kind);
    const bool serial = std::string(c.program) == "hellser";
    SilentServer server;
    TempDir dir;
    dir.write(serial ? "ORRY1_5.CFG" : "ORRY1_2.CFG", serial ? kSerialSettings : kSpeakerSettings);
    const std::string wiring = std::string(c.kind) + ":127.0.0.1:" + std::to_string(server.port());
    TmuxSession session(dir.path(), {built_program(c.program), "--ptt", wiring,
                                     serial ? "--capture" : "--wav", serial ? "o.bin" : "o.wav"});
    ASSERT_TRUE(server.connected(20000)) << session.stderr_text();
    ASSERT_FALSE(session.exited()) << session.stderr_text();
    ASSERT_TRUE(session.send_signal(SIGTERM));
    EXPECT_TRUE(exits_with(session, 128 + SIGTERM)) << session.stderr_text();
    EXPECT_TRUE(terminal_restored(session));
    const std::string err = session.stderr_text();
    EXPECT_THAT(err, HasSubstr(std::string(c.program) + ": stopped by signal 15")) << err;
    EXPECT_THAT(err, Not(HasSubstr(c.open_words))) << err;
  }
}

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
