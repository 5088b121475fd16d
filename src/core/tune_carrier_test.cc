#include "core/tune_carrier.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/key.h"
#include "core/keyboard_commands.h"
#include "core/on_air_line.h"
#include "core/program_flow.h"
#include "testing/fake_edition.h"
#include "testing/sim_session.h"

namespace hell {
namespace {

const std::string kF2 = extended_key(scan::kF2);
const std::string kF9 = extended_key(scan::kF9);

class TuneCarrierTest : public ::testing::Test {
 protected:
  TuneCarrierTest() : session(fake) {
    fake.clock = &session.clock;
    fake.element_seconds = 0.05;
    fake.settings.qbf_text = "E";
    fake.keys.push_back({scan::kF9, KeyCommand::kTuneCarrier});
  }
  long carriers() const { return std::count(fake.log.begin(), fake.log.end(), "C"); }
  // The log from the first carrier stretch on, without the key reads.
  std::vector<std::string> tune_log() const {
    std::vector<std::string> out;
    for (auto it = std::find(fake.log.begin(), fake.log.end(), "C"); it != fake.log.end(); ++it) {
      if (*it != "k") out.push_back(*it);
    }
    return out;
  }

  FakeEdition fake;
  SimSession session;
};

// Every kind of key ends the carrier and does nothing else: the text typed,
// Esc, another function key, F9 itself.
TEST_F(TuneCarrierTest, EndedByAnyKeyThatThenDoesNothing) {
  struct Case {
    const char* name;
    std::string key;
  };
  for (const Case& c :
       {Case{"letter", "E"}, Case{"Esc", "\x1b"}, Case{"macro key", kF2}, Case{"F9 again", kF9}}) {
    SCOPED_TRACE(c.name);
    FakeEdition edition;
    SimSession run(edition);
    edition.clock = &run.clock;
    edition.element_seconds = 0.05;
    edition.settings.qbf_text = "E";
    edition.keys.push_back({scan::kF9, KeyCommand::kTuneCarrier});
    run.keys.type("1").key_at(1, kF9).key_at(3, c.key);
    run.run();
    const long stretches = std::count(edition.log.begin(), edition.log.end(), "C");
    EXPECT_GE(stretches, 35);  // 2 s of 50 ms stretches
    EXPECT_LE(stretches, 41);
    EXPECT_TRUE(run.program.state.queue.empty()) << "the key was sent";
    EXPECT_EQ(edition.pixels().back(), "C") << "nothing after the carrier";
    EXPECT_FALSE(edition.keyed);
    EXPECT_FALSE(run.program.state.tuning);
    EXPECT_EQ(run.program.state.exit_flag, 0);
  }
}

// Keyed from its first stretch to its last, with TUNE on the on-air line.
TEST_F(TuneCarrierTest, KeyedAndShownWhileItSounds) {
  std::vector<std::string> lines;
  bool keyed_throughout = true;
  bool marked_throughout = true;
  fake.inside_tune_carrier = [&](Program& p) {
    keyed_throughout = keyed_throughout && fake.keyed && p.state.tuning;
    marked_throughout = marked_throughout && p.screen.on_air_mark(kOnAirRow, 9);
    lines.push_back(p.screen.text(kOnAirRow, 1, 30));
  };
  session.keys.type("1").key_at(1, kF9).key_at(2, "x");
  session.run();
  ASSERT_GT(lines.size(), 10u);
  EXPECT_TRUE(keyed_throughout);
  EXPECT_TRUE(marked_throughout) << "TUNE in reverse video";
  EXPECT_EQ(lines.back(), "ON AIR  TUNE: any key ends it ");
  EXPECT_EQ(tune_log().back(), "U");
  EXPECT_FALSE(session.program.state.tuning);
  EXPECT_EQ(session.screen.text(kOnAirRow, 1, 12), "            ");
}

// With no key, the transmit watchdog ends it and sends the program to the
// menu, as it does a long text.
TEST_F(TuneCarrierTest, EndedByTheTransmitWatchdog) {
  session.program.state.watchdog = TxWatchdog(60);
  session.keys.type("1").key_at(1, kF9);
  session.run();
  EXPECT_NEAR(static_cast<double>(carriers()) * fake.element_seconds, 60, 0.2);
  EXPECT_FALSE(fake.keyed);
  EXPECT_EQ(session.program.state.watchdog.warning(), "Tx watchdog: no key for 1 min");
  EXPECT_EQ(session.screen.text(5, 10, 20), "Speed and Shift Menu") << "back at the menu";
  EXPECT_EQ(session.screen.text(20, 10, 29), "Tx watchdog: no key for 1 min");
}

}  // namespace
}  // namespace hell
