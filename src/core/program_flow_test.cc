#include "core/program_flow.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/key.h"
#include "core/sequencer.h"
#include "testing/fake_edition.h"
#include "testing/sim_session.h"

namespace hell {
namespace {

const std::string kF2 = extended_key(scan::kF2);
const std::string kF5 = extended_key(scan::kF5);

// The pixels the characters of `text` make, one after the other.
std::vector<std::string> pixels_of(const std::string& text) {
  FakeEdition fake;
  SimSession session(fake);
  // Normally run_cycle loads the glyphs; send_character is called here without it.
  session.program.state.glyphs.load(kSerialGlyphData);
  for (char c : text) send_character(session.program, static_cast<unsigned char>(c));
  return fake.pixels();
}

class ProgramFlowTest : public ::testing::Test {
 protected:
  // Set in the body because the clock belongs to session, which is itself built from fake.
  ProgramFlowTest() : session(fake) { fake.clock = &session.clock; }
  // Entries of the log from the first `from` on.
  std::vector<std::string> log_after(const std::string& from) {
    auto it = std::find(fake.log.begin(), fake.log.end(), from);
    return {it, fake.log.end()};
  }
  long count(const std::string& entry) {
    return std::count(fake.log.begin(), fake.log.end(), entry);
  }

  FakeEdition fake;
  SimSession session;
};

TEST_F(ProgramFlowTest, TypedTextIsSentKeyedAndTheQueueEmpties) {
  session.keys.type("1HI");
  EXPECT_FALSE(session.run().has_value());
  EXPECT_EQ(fake.pixels(), [] {
    auto v = pixels_of("HI");
    // Each menu choice logs T and D ahead of the text; pixels_of goes through no menu and lacks
    // them.
    v.insert(v.begin(), {"T", "D"});
    return v;
  }());
  EXPECT_TRUE(session.program.state.queue.empty());
  EXPECT_FALSE(fake.keyed);
  // Keyed before the first character, unkeyed on the first idle pass.
  auto first_pixel = std::find(fake.log.begin(), fake.log.end(), "B1");
  EXPECT_EQ(std::count(fake.log.begin(), first_pixel, "K"), 1);
  // main_loop asks for unkeying on every idle pass, so a single U shows that the repeats left no
  // entry.
  EXPECT_EQ(count("U"), 1);
  EXPECT_EQ(fake.log.back(), "U");
}

TEST_F(ProgramFlowTest, BackspaceDuringTheLastCharacterThenTypingSendsEverything) {
  // At 0.5 s X is still being sent and the backspace takes it out of the queue. If the end of the
  // send then removed the first character regardless, A would be lost; all of XAB must go out.
  session.keys.type("1X").key_at(0.5, "\b").key_at(0.6, "A").key_at(0.6, "B");
  session.run();
  auto expected = pixels_of("XAB");
  expected.insert(expected.begin(), {"T", "D"});
  EXPECT_EQ(fake.pixels(), expected);
}

TEST_F(ProgramFlowTest, ClearDuringTheSendThenTypingSendsEverything) {
  // Added before the run, because start-up traps the keys the edition lists and the operating
  // screen binds them.
  fake.keys.push_back({scan::kF1, KeyCommand::kClearQueue});
  session.keys.type("1X").key_at(0.5, extended_key(scan::kF1)).key_at(0.6, "A");
  session.run();
  auto expected = pixels_of("XA");
  expected.insert(expected.begin(), {"T", "D"});
  EXPECT_EQ(fake.pixels(), expected);
}

TEST_F(ProgramFlowTest, BackspaceOfTheCharacterBeingSentLeavesTheQueueEmpty) {
  session.keys.type("1X").key_at(0.5, "\b");
  session.run();
  // The character goes out whole although it was deleted; the 2 are T and D.
  EXPECT_EQ(fake.pixels().size(), pixels_of("X").size() + 2);
  EXPECT_TRUE(session.program.state.queue.empty());
}

// "A" after the first menu's tones, then "B" after the second's.
std::vector<std::string> a_menu_then_b() {
  auto a = pixels_of("A");
  auto b = pixels_of("B");
  std::vector<std::string> expected = {"T", "D"};
  expected.insert(expected.end(), a.begin(), a.end());
  expected.insert(expected.end(), {"T", "D"});
  expected.insert(expected.end(), b.begin(), b.end());
  return expected;
}

TEST_F(ProgramFlowTest, EscapeFinishesTheCharacterThenTheMenuKeepsTheQueue) {
  session.keys.type("1AB").key_at(0.5, "\x1b").key_at(100, "2");
  session.run();
  const std::vector<std::string> expected = a_menu_then_b();
  EXPECT_EQ(fake.pixels(), expected);
  // Unkeyed before the title screen came back.
  auto second_tones =
      std::find(std::find(fake.log.begin(), fake.log.end(), "T") + 1, fake.log.end(), "T");
  EXPECT_EQ(*std::find_if(std::make_reverse_iterator(second_tones), fake.log.rend(),
                          [](const std::string& e) { return e == "K" || e == "U"; }),
            "U");
  EXPECT_EQ(session.program.state.speed, 20.0f);
}

// A digit typed at once after ESC, while the character still sounds,
// chooses that option in the menu instead of going on the air.
TEST_F(ProgramFlowTest, EscapeThenADigitAtOnceChoosesTheOption) {
  session.keys.type("1AB").key_at(0.5, "\x1b").key_at(0.51, "3");
  session.run();
  const std::vector<std::string> expected = a_menu_then_b();
  EXPECT_EQ(fake.pixels(), expected) << "the 3 was not sent";
  EXPECT_EQ(session.program.state.speed, 30.0f);
  EXPECT_EQ(session.program.state.last_key, "3");
}

// F1 in the middle of a paste: what had arrived and what is still to come
// of it are dropped; a key typed after the paste is sent.
TEST_F(ProgramFlowTest, ClearDuringAPasteLeavesNothingOfIt) {
  fake.keys.push_back({scan::kF1, KeyCommand::kClearQueue});
  session.keys.type("1X").key_at(0.4, extended_key(scan::kPasteStart));
  for (int i = 0; i < 100; ++i) session.keys.key_at(0.4, "E");
  session.keys.key_at(0.4, extended_key(scan::kF1));
  for (int i = 0; i < 50; ++i) session.keys.key_at(0.45, "I");
  session.keys.key_at(0.45, extended_key(scan::kPasteEnd)).key_at(0.6, "A");
  session.run();
  auto expected = pixels_of("XA");
  expected.insert(expected.begin(), {"T", "D"});
  EXPECT_EQ(fake.pixels(), expected);
  EXPECT_TRUE(session.program.state.queue.empty());
}

TEST_F(ProgramFlowTest, EscapeWhileIdleReturnsToTheMenu) {
  session.keys.type("1\x1b");
  session.run();
  EXPECT_EQ(count("T"), 1);
  EXPECT_EQ(session.screen.text(5, 10, 20), "Speed and Shift Menu");
  // The flag that brought the menu back was cleared before the menu began to wait.
  EXPECT_EQ(session.program.state.exit_flag, 0);
}

TEST_F(ProgramFlowTest, FunctionKeyInTheFirstMenuRunsWhenBound) {
  fake.settings.qbf_text = "E";
  // F2 is trapped from start-up but has no handler in the first menu. It is held until the
  // operating screen binds it, after the 1 at 5 s, and its text is then sent.
  session.keys.key(kF2).key_at(5, "1");
  session.run();
  auto expected = pixels_of("E");
  expected.insert(expected.begin(), {"T", "D"});
  EXPECT_EQ(fake.pixels(), expected);
}

TEST_F(ProgramFlowTest, FunctionKeyRunsPartWayThroughTheOperatingScreen) {
  std::string shown_when_bound;
  fake.settings.qbf_text = "E";
  fake.keys = {{scan::kF2, KeyCommand::kQbfText}};
  session.keys.key(kF2).type("1");
  // The binding comes after the help line and queue box but before the title of the screen.
  session.program.keyboard.events().trap(scan::kF2);
  session.run();
  // This title is drawn after the handler has run, so it shows that drawing went on to its end.
  EXPECT_EQ(session.screen.text(3, 10, 6), "ORRERY");
  EXPECT_EQ(fake.pixels().size(), pixels_of("E").size() + 2);
}

TEST_F(ProgramFlowTest, MacroKeyInTheMenuAfterEscapeIsSentAfterTheChoice) {
  fake.settings.qbf_text = "E";
  // The first cycle has bound F2, so in the second menu its text is queued at once, but it waits
  // for the choice at 3 s. That is why both T and D pairs come before the pixels.
  session.keys.type("1").key_at(1, "\x1b").key_at(2, kF2).key_at(3, "1");
  session.run();
  std::vector<std::string> expected = {"T", "D", "T", "D"};
  auto e = pixels_of("E");
  expected.insert(expected.end(), e.begin(), e.end());
  EXPECT_EQ(fake.pixels(), expected);
}

TEST_F(ProgramFlowTest, QuitFromTheFirstMenuAndFromALaterOne) {
  session.keys.type("q");
  EXPECT_EQ(session.run(), 0);
  EXPECT_EQ(fake.log.back(), "F");

  // A second program needs its own edition and session; the fixture joins the clock only for its
  // own pair.
  FakeEdition other;
  SimSession later(other);
  other.clock = &later.clock;
  later.keys.type("3A").key_at(0.5, "\x1b").key_at(50, "Q");
  EXPECT_EQ(later.run(), 0);
}

TEST_F(ProgramFlowTest, KeysThatAreNoOptionKeepTheMenuWaiting) {
  session.keys.type("07 \r").key(extended_key(scan::kUp)).key(extended_key(scan::kF9));
  EXPECT_FALSE(session.run().has_value());
  // No T means that the menu did not return: tones are prepared right after it.
  EXPECT_EQ(count("T"), 0);
  EXPECT_EQ(session.screen.text(17, 10, 15), "Choose option: ");
  EXPECT_EQ(session.screen.row(), 18);
}

TEST_F(ProgramFlowTest, CodesOutsideTheGlyphsAreDroppedFromTheQueue) {
  // Two literals, because a hex escape takes in every hex digit that follows: written as one, \x01
  // and the E would make the single byte 0x1E.
  fake.settings.qbf_text = std::string(
      "\x01"
      "E\xff");
  session.keys.type("1").key(kF2);
  session.run();
  EXPECT_TRUE(session.program.state.queue.empty());
  EXPECT_EQ(fake.pixels().size(), pixels_of("E").size() + 2);
}

TEST_F(ProgramFlowTest, IdentificationInsideAPixelLeavesTheCharacterAlone) {
  session.keys.type("1L").key_at(0.25, kF5);
  session.run();
  std::vector<std::string> got = fake.pixels();
  auto first_dash = std::find(got.begin(), got.end(), "-");
  // If no identification had been sent, the filter below would remove nothing and the comparison
  // would prove nothing.
  ASSERT_NE(first_dash, got.end());
  // Take the identification out: what is left is the character, whole and in order.
  std::vector<std::string> without;
  for (const auto& e : got) {
    if (e != "-" && e != "." && e != "_") without.push_back(e);
  }
  auto expected = pixels_of("L");
  expected.insert(expected.begin(), {"T", "D"});
  EXPECT_EQ(without, expected);
  // The identification unkeyed; the rest of the character went out unkeyed.
  auto unkey = std::find(fake.log.begin(), fake.log.end(), "U");
  auto last_gap = std::find(fake.log.begin(), fake.log.end(), "G7");
  EXPECT_LT(unkey, last_gap);
  // Keying is done before a character and not inside it, so the rest of L brings no second K.
  EXPECT_EQ(count("K"), 1);
}

TEST_F(ProgramFlowTest, IdentificationWhileIdleAndFromTheMenu) {
  session.keys.type("1").key_at(1, kF5).key_at(2, "\x1b").key_at(3, kF5);
  EXPECT_FALSE(session.run().has_value());
  // Cw ID "-.": keyed, element space, dash, space, dot, space, unkeyed; twice.
  const std::vector<std::string> id = {"K", "_", "-", "_", ".", "_", "U"};
  std::vector<std::string> expected = {"T", "D"};
  std::vector<std::string> got;
  for (const auto& e : fake.log) {
    if (e != "k") got.push_back(e);
  }
  // T and D stand once, before both identifications: the second runs in the menu, by the binding
  // of the first cycle, with no option chosen.
  expected.insert(expected.end(), id.begin(), id.end());
  expected.insert(expected.end(), id.begin(), id.end());
  EXPECT_EQ(got, expected);
  // The second one ran while the menu waited: the menu is still up.
  EXPECT_EQ(session.screen.text(17, 10, 15), "Choose option: ");
  EXPECT_FALSE(fake.keyed);
}

}  // namespace
}  // namespace hell
