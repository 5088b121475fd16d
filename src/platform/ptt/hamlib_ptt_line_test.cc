/*
 * Runs the hamlib line against three far ends: hamlib's built-in dummy rig (model 1), a local port
 * where nobody listens, and a real rigctld started through RigctldServer. Each failure is taken as
 * text through error_of and matched by its fixed parts, since ports differ from run to run. The
 * tests that need rigctld skip themselves where it is not installed.
 */
#include "platform/ptt/hamlib_ptt_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "core/program_end.h"
#include "testing/rigctld_server.h"

namespace hell {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Gives the FatalError's message, or "(no error)" so that a call that wrongly succeeds fails the
// text match with a readable reason. An exception of another type passes through and fails the
// test.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const FatalError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(HamlibPttLine, KeysTheDummyRigAndReadsItBack) {
  HamlibPttLine ptt(parse_ptt_wiring("rig:1:/dev/null"), system_hamlib_calls());
  // An empty optional does not equal false, so this asks for a real answer as well as for PTT off
  // after the open.
  EXPECT_EQ(ptt.read_keyed(), false);
  ptt.set_keyed(true);
  EXPECT_EQ(ptt.read_keyed(), true);
  // Keying twice must leave the line keyed: the second call is neither an error nor a toggle.
  ptt.set_keyed(true);
  EXPECT_EQ(ptt.read_keyed(), true);
  ptt.set_keyed(false);
  EXPECT_EQ(ptt.read_keyed(), false);
  ptt.set_keyed(true);
  ptt.force_unkeyed();
  EXPECT_EQ(ptt.read_keyed(), false);
}

TEST(HamlibPttLine, AnUnknownModelSaysWhereTheModelsAreListed) {
  EXPECT_THAT(error_of([] {
                HamlibPttLine(parse_ptt_wiring("rig:987654:/dev/null"), system_hamlib_calls());
              }),
              HasSubstr("--ptt rig:987654:/dev/null: hamlib has no rig model 987654; "
                        "\"rigctl -l\" lists the models"));
}

TEST(HamlibPttLine, AMissingRigctldSaysHowToStartOne) {
  // The port is picked at run time, so the texts below either build on `wiring` or stop before the
  // port number.
  const std::string wiring = "rigctld:127.0.0.1:" + std::to_string(free_local_port());
  const std::string e =
      error_of([&] { HamlibPttLine(parse_ptt_wiring(wiring), system_hamlib_calls()); });
  EXPECT_THAT(e, HasSubstr("--ptt " + wiring + ": no rigctld answers at 127.0.0.1:"));
  EXPECT_THAT(e, HasSubstr("Start it with e.g. \"rigctld -m MODEL -r DEVICE"));
}

TEST(HamlibPttLine, KeysARealRigctldAndFailsOnceItIsGone) {
  if (!RigctldServer::available()) GTEST_SKIP() << "rigctld is not installed (libhamlib-utils)";
  RigctldServer server;
  HamlibPttLine ptt(parse_ptt_wiring(server.wiring()), system_hamlib_calls());
  EXPECT_EQ(server.ptt(), false);
  ptt.set_keyed(true);
  EXPECT_EQ(server.ptt(), true);  // as another program sharing the rig sees it
  EXPECT_EQ(ptt.read_keyed(), true);
  ptt.set_keyed(false);
  EXPECT_EQ(server.ptt(), false);
  // Keyed when the server dies, so the drop is the first call to meet the dead link.
  ptt.set_keyed(true);
  server.kill();
  const std::string e = error_of([&] { ptt.set_keyed(false); });
  EXPECT_THAT(e, HasSubstr("--ptt " + server.wiring() + ": dropping PTT by CAT failed"));
  EXPECT_THAT(e, HasSubstr("the link to rigctld at 127.0.0.1:"));
  EXPECT_THAT(e, HasSubstr("is lost: check the radio's PTT"));
  ptt.force_unkeyed();  // does not throw with nobody listening
}

// A read-back asks rigctld, never hamlib's memory of the last keying: with
// rigctld stopped (it answers nothing), the read-back just after a keying
// fails instead of reading back what was set.
TEST(HamlibPttLine, TheReadBackAsksRigctldEvenJustAfterAKeying) {
  if (!RigctldServer::available()) GTEST_SKIP() << "rigctld is not installed (libhamlib-utils)";
  RigctldServer server;
  HamlibPttLine ptt(parse_ptt_wiring(server.wiring()), system_hamlib_calls());
  ptt.set_keyed(true);
  // A stopped process keeps its socket open, so the line meets silence here and not a closed
  // connection.
  ASSERT_TRUE(server.signal(SIGSTOP));
  // Should the read-back return instead of throwing, it must at least not claim keyed; the text is
  // then "(no error)" and the matches below fail.
  const std::string e = error_of([&] { EXPECT_NE(ptt.read_keyed(), true); });
  // The server must run again before the end of the test, where `ptt` is destroyed first and drops
  // PTT over this link.
  ASSERT_TRUE(server.signal(SIGCONT));
  EXPECT_THAT(e, HasSubstr("reading PTT back by CAT failed"));
  EXPECT_THAT(e, HasSubstr("the link to rigctld at 127.0.0.1:"));
}

// A rigctld started without -P RIG answers every PTT command with an error:
// that is an answer, with how to start it, not a lost link.
TEST(HamlibPttLine, ARigctldThatRefusesPttIsReportedAsAnAnswer) {
  if (!RigctldServer::available()) GTEST_SKIP() << "rigctld is not installed (libhamlib-utils)";
  RigctldServer server(/*cat_ptt=*/false);
  // The open is inside too, yet the text expected below names the keying, so the open has to get
  // past such a server.
  const std::string e = error_of([&] {
    HamlibPttLine ptt(parse_ptt_wiring(server.wiring()), system_hamlib_calls());
    ptt.set_keyed(true);
  });
  EXPECT_THAT(e, HasSubstr("--ptt " + server.wiring() +
                           ": keying by CAT failed: rigctld at "
                           "127.0.0.1:" +
                           std::to_string(server.port()) + " answered \""));
  EXPECT_THAT(e, HasSubstr("start rigctld with -P RIG, or with a model (-m) that keys by CAT"));
  EXPECT_THAT(e, Not(HasSubstr("lost")));
  EXPECT_THAT(e, Not(HasSubstr("\n")));
}

// hamlib's error texts end with a line break; the messages hold none.
TEST(HamlibPttLine, ErrorTextsAreOneLine) {
  HamlibCalls& calls = system_hamlib_calls();
  HamlibPttLine open_the_library(parse_ptt_wiring("rig:1:/dev/null"), calls);
  for (const int code : {-1, -5, -6, -11}) {
    const std::string text = calls.error_text(code);
    // An empty text would pass the search for a line break, so it is ruled out first.
    EXPECT_FALSE(text.empty()) << code;
    EXPECT_EQ(text.find('\n'), std::string::npos) << code << ": " << text;
  }
  const std::string wiring = "rigctld:127.0.0.1:" + std::to_string(free_local_port());
  const std::string e =
      error_of([&] { HamlibPttLine(parse_ptt_wiring(wiring), system_hamlib_calls()); });
  EXPECT_EQ(e.find('\n'), std::string::npos) << e;
}

}  // namespace
}  // namespace hell
