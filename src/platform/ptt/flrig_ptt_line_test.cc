/*
 * Checks the flrig line against FakeFlrig, a server that records the calls it gets and holds a PTT
 * state, and checks the XML functions on fixed texts. The line tests go through the real socket
 * code, so they cover connecting and reading the answer as well as keying.
 */
#include "platform/ptt/flrig_ptt_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/program_end.h"
#include "testing/fake_flrig.h"
#include "testing/rigctld_server.h"

namespace hell {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(FlrigPttLine, KeysThroughXmlRpcAndReadsBack) {
  FakeFlrig flrig;
  {
    FlrigPttLine ptt(parse_ptt_wiring(flrig.wiring()));
    EXPECT_FALSE(flrig.ptt());
    ptt.set_keyed(true);
    EXPECT_TRUE(flrig.ptt());
    EXPECT_EQ(ptt.read_keyed(), true);
    ptt.set_keyed(false);
    EXPECT_EQ(ptt.read_keyed(), false);
    // Left keyed on purpose: the unkeyed state checked after the scope can then only come from the
    // destructor.
    ptt.set_keyed(true);
  }
  EXPECT_FALSE(flrig.ptt());
  // The first call is the constructor's and the last the destructor's, so both ends of the line's
  // life set PTT off.
  EXPECT_THAT(flrig.calls(),
              ElementsAre("rig.set_ptt 0", "rig.set_ptt 1", "rig.get_ptt", "rig.set_ptt 0",
                          "rig.get_ptt", "rig.set_ptt 1", "rig.set_ptt 0"));
}

TEST(FlrigPttLine, FailuresSayWhatToCheck) {
  // A port with no listener makes the constructor's own call fail, so the message speaks of
  // setting PTT off.
  const std::string nobody = "flrig:127.0.0.1:" + std::to_string(free_local_port());
  try {
    FlrigPttLine ptt(parse_ptt_wiring(nobody));
    ADD_FAILURE();
  } catch (const FatalError& e) {
    EXPECT_THAT(e.what(), HasSubstr("--ptt " + nobody + ": setting PTT off through flrig at "));
    EXPECT_THAT(e.what(), HasSubstr("is flrig running, with its XML-RPC server on that port"));
  }

  FakeFlrig flrig;
  FlrigPttLine ptt(parse_ptt_wiring(flrig.wiring()));
  // Turned on after construction, which needs a call that works. The link still answers here, so
  // the message must carry the fault's text and not the hint about starting flrig.
  flrig.fail_calls();
  try {
    ptt.set_keyed(true);
    ADD_FAILURE();
  } catch (const FatalError& e) {
    EXPECT_THAT(e.what(), HasSubstr("keying through flrig at 127.0.0.1:"));
    EXPECT_THAT(e.what(), HasSubstr("failed: the rig is not connected"));
  }
  // Now the link itself fails: set_keyed() must report it, while force_unkeyed() and later the
  // destructor must swallow it.
  flrig.stop();
  EXPECT_THROW(ptt.set_keyed(false), FatalError);
  ptt.force_unkeyed();  // does not throw with nobody listening
}

TEST(FlrigPttLine, ReadsTheAnswersOfXmlRpc) {
  EXPECT_EQ(xmlrpc_call("rig.set_ptt", 1),
            "<?xml version=\"1.0\"?>\r\n<methodCall><methodName>rig.set_ptt</methodName><params>"
            "<param><value><i4>1</i4></value></param></params></methodCall>\r\n");
  EXPECT_EQ(xmlrpc_call("rig.get_ptt", std::nullopt),
            "<?xml version=\"1.0\"?>\r\n<methodCall><methodName>rig.get_ptt</methodName><params>"
            "</params></methodCall>\r\n");
  // Covers the three typed forms, a bare number, a string that is no number, and a fault. Some
  // bodies lack their closing tags, which is enough because the parser searches for tag pairs and
  // does not check the whole document.
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"<methodResponse><params><param><value><i4>1</i4></value></param></params>", 1},
      {"<methodResponse><params><param><value><int>0</int></value></param></params>", 0},
      {"<methodResponse><params><param><value><boolean>1</boolean></value></param>", 1},
      {"<methodResponse><params><param><value>1</value></param></params>", 1},
      {"<methodResponse><params><param><value><string>x</string></value></param>", std::nullopt},
      {"<methodResponse><fault><value><string>no</string></value></fault>", std::nullopt},
  };
  // A null fault pointer is allowed; the fault row then gives nullopt and its text is dropped.
  for (const auto& [body, value] : cases)
    EXPECT_EQ(xmlrpc_int_result(body, nullptr), value) << body;
  std::string fault;
  xmlrpc_int_result("<fault><value><string>no rig</string></value></fault>", &fault);
  EXPECT_EQ(fault, "no rig");
}

}  // namespace
}  // namespace hell
