/*
 * Checks the Morse identification through the log kept by the fake edition, in which K and U mark
 * keying and unkeying and "_" an element space. The last test goes through the trapped function
 * keys to see which are served while an identification runs.
 */
#include "core/morse.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/key.h"
#include "core/program_flow.h"
#include "testing/fake_edition.h"
#include "testing/sim_session.h"

namespace hell {
namespace {

std::string joined(const std::vector<std::string>& log) {
  std::string out;
  // Leaves out the "k" entries, so the expected strings hold only the rest.
  for (const auto& e : log) out += e == "k" ? "" : e;
  return out;
}

class MorseTest : public ::testing::Test {
 protected:
  MorseTest() : session(fake) { fake.clock = &session.clock; }
  std::string send(const std::string& text) {
    session.program.state.settings.cw_id_text = text;
    fake.reset_log(session.program);
    send_cw_id(session.program);
    return joined(fake.log);
  }
  FakeEdition fake;
  SimSession session;
};

TEST_F(MorseTest, Patterns) {
  struct Case {
    const char* text;
    const char* elements;
  };
  // Traced for "-. -": K and the opening space, then "-_", "._", "__" for the blank and "-_", then
  // U. Letters, as in "ID", are sent like blanks.
  for (Case c : {Case{"-. -", "K_-_.___-_U"}, Case{"", "K_U"}, Case{"ID", "K_____U"},
                 Case{"..", "K_._._U"}, Case{"- ", "K_-___U"}, Case{"-  ", "K_-_____U"}}) {
    EXPECT_EQ(send(c.text), c.elements) << c.text;
  }
}

TEST_F(MorseTest, DoesNotReadTheKeyboard) {
  session.keys.type("abc");
  send("-.-.");
  EXPECT_EQ(session.program.keyboard.reads(), 0);
  EXPECT_TRUE(session.program.state.queue.empty());
}

TEST_F(MorseTest, OtherKeysAreServedInsideAndOwnKeyAfter) {
  session.program.state.settings.qbf_text = "Q";
  session.program.state.settings.cw_id_text = "---";
  enable_trapping(session.program);
  bind_function_keys(session.program);
  // The first F5 starts the identification and the timed keys arrive during it. F2 is served
  // inside; the second F5 waits until its own command has returned.
  session.keys.key(extended_key(scan::kF5))
      .key_at(0.15, extended_key(scan::kF2))
      .key_at(0.25, extended_key(scan::kF5))
      .key_at(0.35, extended_key(scan::kF2));
  fake.reset_log(session.program);
  // This single check runs both identifications and both F2 commands.
  session.program.keyboard.check_events();
  // Both F2 presses appended at once, while the first identification ran.
  EXPECT_EQ(session.program.state.queue.text(), "QQ");
  // F5 during the identification sent a second one right after.
  EXPECT_EQ(joined(fake.log), "K_-_-_-_UK_-_-_-_U");
}

}  // namespace
}  // namespace hell
