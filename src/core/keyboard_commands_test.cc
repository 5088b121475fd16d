/*
 * Drives the operating screen's key handling in a simulated session and checks the queue text, the
 * screen cells and the bell count. A pressed key goes into the simulated input and is polled once,
 * so it takes the whole path through Keyboard and poll_keyboard to its handler. Macros and Clear
 * are called directly, without their function keys. A begin_send followed by end_send takes one
 * character off the head of the queue, which is how the tests make room for one more.
 */
#include "core/keyboard_commands.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/key.h"
#include "core/screens.h"
#include "testing/fake_edition.h"
#include "testing/sim_session.h"

namespace hell {
namespace {

class KeyboardCommandsTest : public ::testing::Test {
 protected:
  KeyboardCommandsTest() : session(fake) {}
  Program& p() { return session.program; }
  void press(const std::string& key) {
    session.keys.key(key);
    poll_keyboard(p());
  }
  // The whole non-print line of the default layout: label from column 18, value from 32, percent
  // sign in column 40.
  std::string non_print_cells() { return session.screen.text(12, 18, 23); }

  // Declared before the session, which is built from it: members are initialised in the order they
  // are declared.
  FakeEdition fake;
  SimSession session;
};

TEST_F(KeyboardCommandsTest, SlowStepsThroughTheSingleValuesToTheTop) {
  // Starting from 0.3, seven presses add 0.1f each. The sums carry float rounding, so the top is
  // 1.0000001f; that is no longer below 1.0f, and the eighth press changes nothing.
  const float expected[] = {0.40000001f, 0.5f,        0.60000002f, 0.70000005f,
                            0.80000007f, 0.90000010f, 1.0000001f,  1.0000001f};
  // 100 does not fit the two-digit format, which then puts a percent sign before the number.
  const char* shown[] = {"40", "50", "60", "70", "80", "90", "%100", "%100"};
  for (int i = 0; i < 8; ++i) {
    press("\x13");
    EXPECT_EQ(p().state.non_print, expected[i]) << i;
    EXPECT_EQ(session.screen.text(12, 32, 4).substr(0, std::string(shown[i]).size()), shown[i]);
  }
}

TEST_F(KeyboardCommandsTest, FastStopsAtTenPercent) {
  // 0.20000002f is just above the 0.2f that the handler compares with, so the second press still
  // steps down; the third finds 0.10000002f and does not.
  const float expected[] = {0.20000002f, 0.10000002f, 0.10000002f};
  for (float e : expected) {
    press("\x06");
    EXPECT_EQ(p().state.non_print, e);
  }
  EXPECT_EQ(non_print_cells(), "Non print px  10      %");
  press("\x13");
  EXPECT_EQ(p().state.non_print, 0.20000002f);
}

TEST_F(KeyboardCommandsTest, EveryValueStepsDownAsTabled) {
  const float values[] = {0.10000002f, 0.20000002f, 0.30000001f, 0.40000001f, 0.5f,
                          0.60000002f, 0.70000005f, 0.80000007f, 0.90000010f, 1.0000001f};
  for (int i = 1; i < 10; ++i) {
    // Set directly, so that each step is checked alone and an error in one does not carry into the
    // next. The steps down land on the very values that the steps up give.
    p().state.non_print = values[i];
    press("\x06");
    EXPECT_EQ(p().state.non_print, values[i - 1]) << i;
  }
}

TEST_F(KeyboardCommandsTest, NormalIsExactlyPointFour) {
  for (float start : {0.10000002f, 1.0000001f, 0.30000001f}) {
    p().state.non_print = start;
    press("\x0e");
    EXPECT_EQ(p().state.non_print, 0.4f);
    EXPECT_EQ(session.screen.text(12, 32, 2), "40");
  }
}

TEST_F(KeyboardCommandsTest, NarrowerValueLeavesNoDigitsOfTheWiderOne) {
  p().state.non_print = 0.90000010f;
  press("\x13");
  EXPECT_EQ(non_print_cells(), "Non print px  %100    %");
  // "%100" ends before column 36 and "90" before column 34, so the handler now writes six blanks
  // instead of four to reach the unit in column 40.
  press("\x06");
  EXPECT_EQ(non_print_cells(), "Non print px  90      %");
}

TEST_F(KeyboardCommandsTest, SpeakerNonPrintLineLayout) {
  // Here the value starts in column 18 and the unit stands in 24, which leaves two blanks after
  // "%100" and four after "90".
  fake.layout_value.non_print_row = {12, 4, "Non print px          ", 18, 24};
  p().state.non_print = 0.90000010f;
  press("\x13");
  EXPECT_EQ(session.screen.text(12, 4, 21), "Non print px  %100  %");
  press("\x06");
  EXPECT_EQ(session.screen.text(12, 4, 21), "Non print px  90    %");
}

TEST_F(KeyboardCommandsTest, ControlAndExtendedKeysOnlyRewriteTheNonPrintLine) {
  // An extended key starts with code 0, so it takes the same branch as the control codes. F1 and
  // F7 get that far only because they are not trapped here; a trapped key never reaches the read.
  for (const std::string& key :
       {std::string("\r"), std::string("\t"), std::string("\x01"), extended_key(scan::kUp),
        extended_key(scan::kF7), extended_key(scan::kF1)}) {
    // The filler shows that the line really is written again, and that no cell of it is left out.
    write_at(session.screen, 12, 18, std::string(23, '#'));
    press(key);
    EXPECT_EQ(non_print_cells(), "Non print px  30      %");
    EXPECT_TRUE(p().state.queue.empty());
    EXPECT_EQ(p().state.non_print, 0.3f);
    EXPECT_EQ(p().state.exit_flag, 0);
  }
}

TEST_F(KeyboardCommandsTest, EscapeSetsTheExitFlag) {
  press("\x1b");
  EXPECT_EQ(p().state.exit_flag, 1);
}

TEST_F(KeyboardCommandsTest, TypingShowsTheCharacterAndTwoSpaces) {
  // The old text shows how far the write reaches: the letter and two blanks cover three cells, and
  // the "w" stays.
  write_at(session.screen, 22, 10, "xyzw");
  press("E");
  EXPECT_EQ(p().state.queue.text(), "E");
  EXPECT_EQ(session.screen.text(22, 10, 4), "E  w");
}

TEST_F(KeyboardCommandsTest, TypingStopsAt156AndResumesAt155) {
  // A key is accepted while the queue holds at most 155 characters, so the last one accepted makes
  // 156 and the other four presses are refused.
  for (int i = 0; i < 160; ++i) press("a");
  EXPECT_EQ(p().state.queue.size(), 156u);
  press("b");
  EXPECT_EQ(p().state.queue.size(), 156u);
  EXPECT_EQ(p().state.queue.text().back(), 'a');
  p().state.queue.begin_send();
  p().state.queue.end_send();
  press("c");
  EXPECT_EQ(p().state.queue.size(), 156u);
  EXPECT_EQ(p().state.queue.text().back(), 'c');
}

TEST_F(KeyboardCommandsTest, MacroPassesTheTypingLimit) {
  p().state.queue.append(std::string(150, 'x'));
  // Only typed keys are held to the limit of 155; a macro needs just room in the capacity, so 150
  // + 44 gives 194.
  append_macro(p(), std::string(44, 'Q'));
  EXPECT_EQ(p().state.queue.size(), 194u);
  press("z");
  EXPECT_EQ(p().state.queue.size(), 194u);
}

TEST_F(KeyboardCommandsTest, MacroThatWouldNotFitAppendsNothing) {
  p().state.queue.append(std::string(TextQueue::kCapacity - 10, 'x'));
  // One character too many refuses the whole text and not just its end; ten characters then fill
  // the queue exactly.
  append_macro(p(), std::string(11, 'Q'));
  EXPECT_EQ(p().state.queue.size(), TextQueue::kCapacity - 10);
  append_macro(p(), std::string(10, 'Q'));
  EXPECT_EQ(p().state.queue.size(), TextQueue::kCapacity);
}

// Nothing is refused silently: the bell rings once for each burst of keys or
// macros that could not be appended, and again only after an append.
TEST(KeyboardRefusals, RingTheBellOncePerBurst) {
  struct Rig {
    Rig() : session(fake) {}
    void press(const std::string& key) {
      session.keys.key(key);
      poll_keyboard(session.program);
    }
    FakeEdition fake;
    SimSession session;
  };
  struct Case {
    const char* what;
    std::function<void(Rig&)> refuse;
  };
  const Case cases[] = {
      {"44 keys past the typing limit",
       [](Rig& r) {
         for (int i = 0; i < 200; ++i) r.press("a");
       }},
      {"a macro past the queue's capacity",
       [](Rig& r) {
         r.session.program.state.queue.append(std::string(TextQueue::kCapacity - 10, 'x'));
         append_macro(r.session.program, std::string(11, 'Q'));
         append_macro(r.session.program, std::string(11, 'Q'));
       }},
      {"characters with no plain form",
       [](Rig& r) {
         r.press(extended_key(scan::kUnsendable));
         r.press(extended_key(scan::kUnsendable));
       }},
      {"a paste past the type-ahead",
       [](Rig& r) {
         // The type-ahead keeps 256 of the 276 keys. The first 156 polls append, the 157th is
         // refused and rings, and the later refusals, the one for the lost keys included, belong
         // to the same burst.
         r.session.keys.type(std::string(Keyboard::kTypeAhead + 20, 'p'));
         for (int i = 0; i < 300; ++i) poll_keyboard(r.session.program);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new session for each case, so that neither the bell count nor the refusing flag carries
    // over.
    Rig rig;
    c.refuse(rig);
    EXPECT_EQ(rig.session.screen.bells(), 1u);
  }
}

TEST_F(KeyboardCommandsTest, AnAppendEndsTheRefusalBurst) {
  p().state.queue.append(std::string(156, 'x'));
  press("a");
  press("b");
  EXPECT_EQ(session.screen.bells(), 1u);
  p().state.queue.begin_send();
  p().state.queue.end_send();
  // The queue is back at 155, so this key is appended and clears the refusing flag; "d" then rings
  // again and "e" does not.
  press("c");
  EXPECT_EQ(p().state.queue.text().back(), 'c');
  press("d");
  press("e");
  EXPECT_EQ(session.screen.bells(), 2u);
  EXPECT_EQ(p().state.queue.size(), 156u);
}

TEST_F(KeyboardCommandsTest, AnUnsendableKeyQueuesNothing) {
  press("a");
  // Its first code is 0, so it would pass for a control key if poll_keyboard did not test for it
  // first.
  press(extended_key(scan::kUnsendable));
  EXPECT_EQ(p().state.queue.text(), "a");
  EXPECT_EQ(session.screen.text(12, 18, 14), std::string(14, ' '))
      << "not a control key either: the non-print line is not rewritten";
}

TEST_F(KeyboardCommandsTest, HighCodesAreMaskedAndDelAppended) {
  // The test for control codes comes before the mask: 200 becomes 72, an "H", and 130 becomes 2,
  // which is queued as a character and not handled as a control key.
  press(std::string(1, static_cast<char>(200)));
  press(std::string(1, static_cast<char>(130)));
  press("\x7f");
  EXPECT_EQ(p().state.queue.text(), std::string("H\x02\x7f"));
}

// The queue line follows the queue at once, as the on-air line's count does.
TEST_F(KeyboardCommandsTest, BackspaceAndMacrosRedrawTheQueueLine) {
  press("A");
  press("B");
  press("\b");
  EXPECT_EQ(p().state.queue.text(), "A");
  EXPECT_EQ(session.screen.text(22, 10, 2), "A ");
  press("\b");
  EXPECT_EQ(session.screen.text(22, 10, 2), "  ");
  // On an empty queue Backspace removes nothing.
  press("\b");
  EXPECT_TRUE(p().state.queue.empty());
  append_macro(p(), "CQ DE");
  EXPECT_EQ(session.screen.text(22, 10, 6), "CQ DE ");
}

// After ESC the keys wait for the menu: none is read into the queue.
TEST_F(KeyboardCommandsTest, KeysAfterEscapeStayUnread) {
  press("A");
  press("\x1b");
  // This poll still takes the key into the type-ahead but returns before reading it, so the two
  // reads below find both keys in order.
  press("2");
  press("B");
  EXPECT_EQ(p().state.queue.text(), "A");
  EXPECT_EQ(p().keyboard.read_nowait(), "2");
  EXPECT_EQ(p().keyboard.read_nowait(), "B");
}

// Clear empties the queue and what was typed ahead and not yet read.
TEST_F(KeyboardCommandsTest, ClearDropsTheTypeAheadToo) {
  press("A");
  session.keys.type("BCD");
  // Takes the three keys into the type-ahead without reading them; Clear can drop only keys that
  // have already been taken in.
  p().keyboard.check_events();
  clear_queue(p());
  EXPECT_TRUE(p().state.queue.empty());
  EXPECT_EQ(p().keyboard.read_nowait(), "");
}

TEST_F(KeyboardCommandsTest, ClearBlanksTheQueueLine) {
  fake.layout_value.queue_row = {22, 6, 70, 10, 70, 70};
  press("A");
  press("B");
  clear_queue(p());
  EXPECT_TRUE(p().state.queue.empty());
  EXPECT_EQ(session.screen.text(22, 6, 70), std::string(70, ' '));
}

TEST_F(KeyboardCommandsTest, QueueLineShowsAtMostItsWidth) {
  p().state.queue.append(std::string(60, 'x') + "\x01");
  write_queue_row(p(), 2);
  // 55 of the 61 characters fill the width, so no blanks are added and the 56th cell is not
  // touched.
  EXPECT_EQ(session.screen.text(22, 10, 56), std::string(55, 'x') + " ");
  p().state.queue.clear();
  // The literal is split because "\x01b" would be read as the single code 0x1b. The "x" expected
  // in the sixth cell is left from the write before.
  p().state.queue.append(
      std::string("a\x01"
                  "b"));
  write_queue_row(p(), 2);
  EXPECT_EQ(session.screen.text(22, 10, 6), std::string("a\x01"
                                                        "b  x"));
}

// end_send may remove the head only if it is still the character that begin_send started on. After
// remove_last or clear the new head has not been sent and must stay; in the last round "C" is
// still there and goes.
TEST(TextQueue, RemovalAfterSendSkipsAHeadTakenAwayMeanwhile) {
  TextQueue q;
  q.append("X");
  q.begin_send();
  q.remove_last();
  q.append("AB");
  q.end_send();
  EXPECT_EQ(q.text(), "AB");

  q.begin_send();
  q.clear();
  q.append("CD");
  q.end_send();
  EXPECT_EQ(q.text(), "CD");

  q.begin_send();
  q.append("E");
  q.end_send();
  EXPECT_EQ(q.text(), "DE");
}

}  // namespace
}  // namespace hell
