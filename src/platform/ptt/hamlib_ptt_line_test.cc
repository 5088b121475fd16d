/*
 * Tests HamlibPttLine on the real hamlib library rather than a fake: its dummy rig for keying, a
 * model number and a port that lead nowhere for the opening errors, and a live rigctld for a link
 * that dies. The error tests compare parts of the message, since the user acts on that text.
 */
#include "platform/ptt/hamlib_ptt_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/program_end.h"
#include "testing/rigctld_server.h"

namespace hell {
namespace {

using ::testing::HasSubstr;

// Gives the text of the FatalError that f throws, or a fixed text when it throws none, so a
// missing error shows up as a failed match.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const FatalError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(HamlibPttLine, KeysTheDummyRigAndReadsItBack) {
  // Model 1 is hamlib's dummy, which keeps the PTT state in memory, so no radio is needed and
  // /dev/null will do as the device.
  HamlibPttLine ptt(parse_ptt_wiring("rig:1:/dev/null"), system_hamlib_calls());
  EXPECT_EQ(ptt.read_keyed(), false);
  ptt.set_keyed(true);
  EXPECT_EQ(ptt.read_keyed(), true);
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
  // A port just found free has nobody listening on it, so the open is refused.
  const std::string wiring = "rigctld:127.0.0.1:" + std::to_string(free_local_port());
  const std::string e =
      error_of([&] { HamlibPttLine(parse_ptt_wiring(wiring), system_hamlib_calls()); });
  EXPECT_THAT(e, HasSubstr("--ptt " + wiring + ": no rigctld answers at 127.0.0.1:"));
  EXPECT_THAT(e, HasSubstr("Start it with e.g. \"rigctld -m MODEL -r DEVICE"));
}

TEST(HamlibPttLine, KeysARealRigctldAndFailsOnceItIsGone) {
  if (!RigctldServer::available()) GTEST_SKIP() << "rigctld is not installed (libhamlib-utils)";
  RigctldServer server;
  // Declared after the server, so it is destroyed first; its destructor unkeys and closes over a
  // link that is already dead by then.
  HamlibPttLine ptt(parse_ptt_wiring(server.wiring()), system_hamlib_calls());
  EXPECT_EQ(server.ptt(), false);
  ptt.set_keyed(true);
  EXPECT_EQ(server.ptt(), true);  // as another program sharing the rig sees it
  EXPECT_EQ(ptt.read_keyed(), true);
  ptt.set_keyed(false);
  EXPECT_EQ(server.ptt(), false);
  ptt.set_keyed(true);
  server.kill();
  // The write goes to a closed connection. It comes back as an error code, not as the end of the
  // test program, because the constructor ignored SIGPIPE.
  const std::string e = error_of([&] { ptt.set_keyed(false); });
  EXPECT_THAT(e, HasSubstr("--ptt " + server.wiring() + ": dropping PTT by CAT failed"));
  EXPECT_THAT(e, HasSubstr("the link to rigctld at 127.0.0.1:"));
  EXPECT_THAT(e, HasSubstr("is lost: check the radio's PTT"));
  ptt.force_unkeyed();  // does not throw with nobody listening
}

}  // namespace
}  // namespace hell
