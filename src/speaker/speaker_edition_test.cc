/*
 * Runs scripted key presses through whole hellspk sessions on a simulated speaker and clock, then
 * compares the recorded notes and the screen with values worked out by hand. Most expectations
 * rest on option 1 of the test settings (2 px/s, 50 Hz per row, centre 800 Hz) and on the note
 * list of the letter L. Where the screen matters at the moment a note is queued, a NoteWatcher
 * sits between the edition and the simulated speaker. The timing cases depend on the 32-note
 * queue: once it is full, sending waits for the clock, which lets a timed key arrive in the middle
 * of a character.
 */
#include "speaker/speaker_edition.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include "core/key.h"
#include "core/keyboard_commands.h"
#include "core/program_end.h"
#include "core/screens.h"
#include "core/sequencer.h"
#include "testing/speaker_session.h"

namespace hell {
namespace {

const std::string kFull(1, cp437::kFullBlock);

// Durations at speed 2 and the start-up non-print fraction (option 1).
constexpr float kPrinted = 18.2f / 2.0f;
// Multiplied and divided in the order send_blank_pixel uses, so that the float comes out the same:
// about 2.73 ticks.
const float kBlank = 18.2f * 0.3f / 2.0f;

// Option 1: rows 650 ... 950 Hz; the FSK offset adds 1000 Hz.
int tone(int row) { return 600 + 50 * row; }
// Row 3, for example, sounds at 750 Hz when printed and at 1750 Hz when blank.
int shifted(int row) { return tone(row) + 1000; }

// Up to `count` notes starting at index `from`, without their times. The default count sets no
// limit, and a start past the end gives an empty list.
std::vector<Note> notes(const SimSpeaker& speaker, std::size_t from = 0,
                        std::size_t count = std::string::npos) {
  std::vector<Note> out;
  for (std::size_t i = from; i < speaker.notes().size() && out.size() < count; ++i) {
    out.push_back(speaker.notes()[i].note);
  }
  return out;
}

// Divides by the double made from the float 18.2, the same value the durations were built from, so
// a printed pixel at speed 2 comes to half a second.
double seconds(const std::vector<Note>& notes) {
  double ticks = 0;
  for (const Note& n : notes) ticks += n.ticks;
  return ticks / kTicksPerSecond;
}

// The notes of L (columns 31, 1, 1, 1, 0) worked out by hand: column 1
// prints rows 3 to 7; columns 2 to 4 print row 3 and blank rows 4 to 7 (rows
// 1 and 2 queue nothing); the gap column sounds rows 5 to 7 only.
std::vector<Note> notes_of_l(float blank) {
  std::vector<Note> out;
  for (int row = 3; row <= 7; ++row) out.push_back({tone(row), kPrinted});
  for (int column = 2; column <= 4; ++column) {
    out.push_back({tone(3), kPrinted});
    for (int row = 4; row <= 7; ++row) out.push_back({shifted(row), blank});
  }
  for (int row = 5; row <= 7; ++row) out.push_back({shifted(row), kPrinted});
  return out;
}

// Read as binary so that the line ends reach the settings reader unchanged. A file that cannot be
// opened gives an empty string.
std::string settings_file(const std::string& name) {
  std::ifstream in(std::string(HELL_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// kSpeakerTestSettings with its centre frequency and first option replaced.
std::string settings_with(const std::string& option1, const std::string& centre) {
  // Both texts must occur in the test settings, or replace throws. The search for the centre
  // includes the line end but replaces just the three digits, so the line end stays; the new
  // values may be of another length.
  std::string s = kSpeakerTestSettings;
  s.replace(s.find("2,50"), 4, option1);
  s.replace(s.find("800\r\n"), 3, centre);
  return s;
}

// Passes notes on to the simulated speaker, running `before` ahead of each.
class NoteWatcher : public Speaker {
 public:
  // Takes over the session's notes on construction and keeps a reference to the session, so the
  // session has to be declared first and outlive it.
  explicit NoteWatcher(SpeakerSession& session) : session_(session) {
    session.route_notes_to(*this);
  }
  std::function<void(std::size_t index)> before;
  void set_background_mode() override { session_.speaker().set_background_mode(); }
  void play_tone(int frequency, float ticks) override {
    // The index is the number of notes already recorded, so 0 means that the first note is about
    // to be played.
    if (before) before(session_.speaker().notes().size());
    session_.speaker().play_tone(frequency, ticks);
  }
  void set_transmitting(bool on) override { session_.speaker().set_transmitting(on); }
  std::function<void()> finishing;
  void finish() override {
    // Runs ahead of the wait, while the queued notes are still sounding and the finishing text is
    // on the screen.
    if (finishing) finishing();
    session_.speaker().finish();
  }
  void emergency_stop() noexcept override { session_.speaker().emergency_stop(); }
  // Passed on because SpeakerEdition::finish asks it before showing its text; the base class's
  // answer of false would keep the text from appearing.
  bool on_air() override { return session_.speaker().on_air(); }

 private:
  SpeakerSession& session_;
};

// Row 4 carries the centre, so row 1 of the first case is 800 - 3 * 50 = 650. The values are exact
// in binary, which allows comparing the floats for equality.
TEST(ToneTableTest, RowsAreSpacedByTheShiftAroundTheCentre) {
  struct Case {
    float centre, shift;
    ToneTable expected;
  };
  for (const Case& c : {
           Case{800, 50, {650, 700, 750, 800, 850, 900, 950}},
           Case{900, 40, {780, 820, 860, 900, 940, 980, 1020}},
           Case{800, 0, {800, 800, 800, 800, 800, 800, 800}},
           Case{812.5f, 0.25f, {811.75f, 812, 812.25f, 812.5f, 812.75f, 813, 813.25f}},
       }) {
    EXPECT_EQ(build_tone_table(c.centre, c.shift), c.expected) << c.centre << " " << c.shift;
  }
}

TEST(ToneTableTest, TonesRoundHalvesToEven) {
  EXPECT_EQ(rounded_tone(812.5f), 812);
  EXPECT_EQ(rounded_tone(813.5f), 814);
  EXPECT_EQ(rounded_tone(812.49f), 812);
  EXPECT_EQ(rounded_tone(812.51f), 813);
}

// The missing settings file ends the run with an error, so background mode being on afterwards
// proves that it was set first. The fraction preset to 0.9 has to come back as 0.3, which shows
// that start-up resets it before the file is read.
TEST(SpeakerEditionTest, StartUpSetsBackgroundModeBeforeReadingTheSettings) {
  SpeakerSession s;
  s.program().settings_path = "/nonexistent/ORRY1_2.CFG";
  s.program().state.non_print = 0.9f;
  EXPECT_THROW(s.run(), FatalError);
  EXPECT_TRUE(s.speaker().background());
  EXPECT_EQ(s.program().state.non_print, 0.3f);
}

// Row 1 is the lowest tone and stands at the bottom of the panel, on screen row 14; row 7 is on
// screen row 8. The blanks on both sides are compared too, so a stray digit next to a number would
// fail.
TEST(SpeakerEditionTest, TheToneTableOfTheExampleFileShowsInThePanel) {
  SpeakerSession s(settings_file("ORRY1_2.CFG"));
  s.keys().type("6");
  s.run();
  EXPECT_EQ(s.edition().tones(), (ToneTable{780, 820, 860, 900, 940, 980, 1020}));
  for (int r = 1; r <= 7; ++r) {
    const std::string hz = std::to_string(740 + 40 * r);
    EXPECT_EQ(s.screen().text(15 - r, 34, static_cast<int>(hz.size()) + 2), " " + hz + " ");
  }
}

// Eight printed pixels take 4.0 s, twelve blank ones 1.8 s and the three gap pixels 1.5 s, 7.3 s
// in all.
TEST(SpeakerEditionTest, TheLetterLAtSpeedTwoQueues23NotesLasting7Point3Seconds) {
  SpeakerSession s;
  s.keys().type("1L");
  s.run();
  const auto played = notes(s.speaker());
  EXPECT_EQ(played.size(), 23u);
  EXPECT_EQ(played, notes_of_l(kBlank));
  EXPECT_NEAR(seconds(played), 7.3, 1e-5);
  EXPECT_NEAR(s.speaker().notes().back().end, 7.3, 1e-5);
}

// A space is sent as two blank columns and the gap: 10 * 0.15 s + 3 * 0.5 s = 3.0 s.
TEST(SpeakerEditionTest, ASpaceQueues13NotesLastingThreeSeconds) {
  SpeakerSession s;
  s.keys().type("1 ");
  s.run();
  const auto played = notes(s.speaker());
  std::vector<Note> expected;
  for (int column = 2; column <= 3; ++column) {
    for (int row = 3; row <= 7; ++row) expected.push_back({shifted(row), kBlank});
  }
  for (int row = 5; row <= 7; ++row) expected.push_back({shifted(row), kPrinted});
  EXPECT_EQ(played, expected);
  EXPECT_NEAR(seconds(played), 3.0, 1e-5);
}

TEST(SpeakerEditionTest, AColumnOfSevenBlanksQueuesFiveNotes) {
  SpeakerSession s;
  s.keys().type("1i");  // columns 0, 23, 0, 0, 0
  s.run();
  const auto played = notes(s.speaker());
  ASSERT_EQ(played.size(), 5u + 5u + 3u);
  // Notes 0 to 4 belong to column 2, the one with the printed pixels, because the empty first
  // column queues nothing. The five after them are the blank column 3, and the last three are the
  // gap.
  const std::vector<Note> column3 = notes(s.speaker(), 5, 5);
  std::vector<Note> expected;
  for (int row = 3; row <= 7; ++row) expected.push_back({shifted(row), kBlank});
  EXPECT_EQ(column3, expected);
  EXPECT_NEAR(seconds(column3), 5 * 0.3 / 2, 1e-6);
}

TEST(SpeakerEditionTest, SlowInTheMiddleOfACharacterLengthensTheNextBlankPixel) {
  SpeakerSession s;
  // The first L fits the note queue at once; the second fills it at its 9th
  // note, so its 10th (the last of column 2) waits until 0.5 s, when ^S has
  // arrived. The next poll reads it: column 3 blanks at the new fraction.
  s.keys().type("1LL").key_at(0.25, "\x13");
  s.run();
  EXPECT_EQ(notes(s.speaker(), 0, 23), notes_of_l(kBlank));
  // Added as floats, as a step of 0.1 on the start-up fraction, to match the program's own
  // rounding.
  const float slower = 18.2f * (0.3f + 0.1f) / 2.0f;
  auto expected = notes_of_l(slower);
  // Notes 0 to 4 are column 1 and note 5 is the printed pixel of column 2, so 6 to 9 are the
  // blanks that were queued before the key was read.
  for (std::size_t i = 6; i < 10; ++i) expected[i].ticks = kBlank;  // column 2
  EXPECT_EQ(notes(s.speaker(), 23), expected);
  EXPECT_EQ(s.screen().text(12, 18, 2), "40");
}

// With a shift of 0 the seven rows share one tone. A blank at 812.5 + 1000 = 1812.5 Hz rounds to
// 1812, and one at 1813.5 Hz to 1814.
TEST(SpeakerEditionTest, HalfHertzTonesRoundToEvenAndShiftZeroSoundsTheCentre) {
  for (const auto& [centre, printed, blank] :
       {std::tuple{"812.5", 812, 1812}, std::tuple{"813.5", 814, 1814}}) {
    SpeakerSession s(settings_with("2,0", centre));
    s.keys().type("1L");
    s.run();
    for (const Note& n : notes(s.speaker())) {
      // The duration alone cannot tell a printed pixel from a gap pixel, as both last a whole
      // pixel; the FSK offset puts the gap's above 1000 Hz.
      const bool is_printed = n.ticks == kPrinted && n.frequency < 1000;
      EXPECT_EQ(n.frequency, is_printed ? printed : blank) << centre;
    }
    EXPECT_EQ(notes(s.speaker()).size(), 23u);
  }
}

// A dash is two ticks at row 5 and a dot one tick at row 6. The one-tick spaces, at row 5 plus the
// FSK offset, stand before, between and after the elements.
TEST(SpeakerEditionTest, TheMorseElementsUseRowsFiveAndSix) {
  SpeakerSession s;  // CW ID "-."
  s.keys().type("1").function_key(5);
  s.run();
  const std::vector<Note> expected = {
      {shifted(5), 1}, {tone(5), 2}, {shifted(5), 1}, {tone(6), 1}, {shifted(5), 1}};
  EXPECT_EQ(notes(s.speaker()), expected);
  EXPECT_TRUE(s.speaker().notes()[0].transmitting);
  EXPECT_FALSE(s.speaker().transmitting());
}

TEST(SpeakerEditionTest, TheFunctionKeysClearAndAppendTheirTexts) {
  SpeakerSession s;
  s.keys().type("1");
  s.run();
  const auto keys = s.edition().function_keys();
  // Looks the key up in the edition's own table and runs its command directly, since the scripted
  // run is over. A scan code missing from the table would do nothing.
  auto press = [&keys, &s](int scan) {
    for (const FunctionKey& k : keys) {
      if (k.scan_code == scan) run_key_command(s.program(), k.command);
    }
  };
  std::vector<int> scans;
  for (const auto& k : keys) scans.push_back(k.scan_code);
  EXPECT_EQ(scans, (std::vector<int>{59, 60, 61, 62, 63, 64, 67, 68}));  // F1-F6, F9, F10
  press(scan::kF2);
  press(scan::kF3);
  press(scan::kF4);
  press(scan::kF6);
  // The texts follow one another with no separator added, in the order of the presses.
  EXPECT_EQ(s.program().state.queue.text(), "THE QUICK BROWN FOXCQ CQ DE TESTNAME PAT73 DE TEST");
  press(scan::kF1);
  EXPECT_TRUE(s.program().state.queue.empty());
  EXPECT_EQ(s.screen().text(22, 6, 70), std::string(70, ' '));
}

// The scope's rows run upwards like the tone panel's: row 1 is on screen row 14 and row 7 on row
// 8.
class ScopeTest : public ::testing::Test {
 protected:
  // Row r of the scope on the screen, `length` cells from column 40.
  std::string shown(int r, int length) { return s.screen().text(15 - r, 40, length); }
  SpeakerSession s;
};

TEST_F(ScopeTest, TheFirstCharacterShowsItsColumnsAndTheGap) {
  s.keys().type("1L");
  s.run();
  const std::string row3 = kFull + kFull + kFull + kFull + " ";
  const std::string row7 = kFull + "    ";
  for (int r = 1; r <= 7; ++r) {
    // L prints row 3 in four columns and rows 4 to 7 in the first column. Rows 1 and 2 still get
    // five blank cells although their pixels queue no note, which keeps the rows aligned.
    const std::string expected = r == 3 ? row3 : r >= 4 ? row7 : "     ";
    EXPECT_EQ(s.edition().scope().row(r), expected) << r;
    EXPECT_EQ(shown(r, 6), expected + " ") << r;
  }
}

TEST_F(ScopeTest, ItScrollsOnceFortyColumnsAreShown) {
  s.keys().type("1LLLLLLLLL");  // 9 x 5 columns
  s.run();
  std::string row3, row7;
  // Of the 45 columns sent, the first five have scrolled away. A character takes five columns, so
  // what is left is exactly eight whole L's.
  for (int i = 0; i < 8; ++i) {
    row3 += kFull + kFull + kFull + kFull + " ";
    row7 += kFull + "    ";
  }
  EXPECT_EQ(s.edition().scope().row(3), row3);
  EXPECT_EQ(s.edition().scope().row(7), row7);
  // The 41st cell is the frame's line, which must survive the scrolling.
  EXPECT_EQ(shown(3, 41), row3 + cp437::kVertical);
  EXPECT_EQ(shown(7, 41), row7 + cp437::kVertical);
}

TEST_F(ScopeTest, CodesOutsideThePrintableRangeLeaveItUnchanged) {
  // The first 19 characters of the settings are the text of F2, so the key now queues L, code 200
  // and DEL. The call to settings_with puts back the values that were already there.
  SpeakerSession odd(settings_with("2,50", "800").replace(0, 19, "L\xC8\x7f"));
  odd.keys().type("1").function_key(2);
  odd.run();
  // L: 5 columns, code 200: none, DEL: 5 full columns and the gap.
  EXPECT_EQ(odd.edition().scope().row(1), "     " + kFull + kFull + kFull + kFull + kFull + " ");
  // L gives 23 notes, code 200 none, and DEL 5 columns of 7 printed pixels plus 3 gap notes.
  EXPECT_EQ(odd.speaker().notes().size(), 23u + 35u + 3u);
}

TEST_F(ScopeTest, AllSevenRowsAlwaysHaveTheSameLength) {
  s.keys().type("1");
  s.run();
  Program& p = s.program();
  p.state.glyphs.load(kSpeakerGlyphData);
  for (int code = 0; code < 256; ++code) {
    p.keyboard.note_output();  // the idle keyboard would wait for the script, which has ended
    // Sends every code straight through the sequencer, whether it has a glyph or not, and compares
    // the row lengths after each one.
    send_character(p, code);
    const std::size_t length = s.edition().scope().row(1).size();
    for (int r = 2; r <= 7; ++r) ASSERT_EQ(s.edition().scope().row(r).size(), length) << code;
  }
  EXPECT_EQ(s.edition().scope().row(1).size(), PixelScope::kWidth);
  // Building the tone table also empties the scope, so a new menu choice starts with a clear one.
  s.edition().prepare_tones(p);
  for (int r = 1; r <= 7; ++r) EXPECT_TRUE(s.edition().scope().row(r).empty());
}

class IndicatorTest : public ::testing::Test {
 protected:
  // The session is declared before the watcher, whose constructor already calls into it. The
  // callback reads the indicator before each note, so it sees what the previous step left on the
  // screen.
  IndicatorTest() : watcher(s) {
    watcher.before = [this](std::size_t) { row17.push_back(indicator()); };
  }
  std::string indicator() { return s.screen().text(17, 30, 21); }
  // Fills up to 21 cells, the width that the sweep wipes at its end, so leftovers of a longer text
  // would show.
  static std::string padded(const std::string& text) {
    return text + std::string(21 - text.size(), ' ');
  }
  static std::string label(int r) { return " " + std::to_string(r) + "   TUNEUP TONE"; }
  std::vector<Note> sweep() {
    std::vector<Note> out;
    for (int r = 1; r <= 7; ++r) out.push_back({tone(r), 9.0f});
    return out;
  }

  SpeakerSession s;
  NoteWatcher watcher;
  std::vector<std::string> row17;  // before each note
};

TEST_F(IndicatorTest, TransmitShowsWhileSendingAndTheIdleLoopBlanksItAndTheQueueLine) {
  s.keys().type("1LL");
  s.run();
  for (const std::string& seen : row17) EXPECT_EQ(seen, padded("   TRANSMIT"));
  // Two L's of 23 notes each.
  EXPECT_EQ(row17.size(), 46u);
  EXPECT_EQ(indicator(), std::string(21, ' '));
  EXPECT_EQ(s.screen().text(22, 6, 12), std::string(12, ' '));
  EXPECT_FALSE(s.speaker().transmitting());
}

TEST_F(IndicatorTest, TuneUpWhileIdleQueuesTheSweepAtOnceWithItsLabels) {
  s.keys().type("1").function_key(10);
  s.run();
  EXPECT_EQ(notes(s.speaker()), sweep());
  // Seven notes fit into the queue of 32, so none has to wait and all are requested at time 0.
  for (const auto& played : s.speaker().notes()) EXPECT_EQ(played.requested, 0.0);
  std::vector<std::string> expected = {padded("   TRANSMIT")};
  // A label is written after its note has been queued, so it is first seen ahead of the next one.
  // Label 7 is therefore missing here: no note follows it.
  for (int r = 1; r <= 6; ++r) expected.push_back(padded(label(r)));
  EXPECT_EQ(row17, expected);
  EXPECT_EQ(indicator(), std::string(21, ' '));
  // Seven notes of 9 ticks are 63 ticks, about 3.46 s.
  EXPECT_NEAR(s.speaker().notes().back().end, 63 / 18.2, 1e-5);
}

// The key is pressed before the first note of the sweep, yet the second sweep must follow the
// first and not cut into it. Pressing at index 0 alone keeps the sweeps at two.
TEST_F(IndicatorTest, TuneUpPressedDuringTheSweepRunsAgainAfterIt) {
  watcher.before = [this](std::size_t index) {
    row17.push_back(indicator());
    if (index == 0) s.keys().function_key(10);
  };
  s.keys().type("1").function_key(10);
  s.run();
  auto twice = sweep();
  for (const Note& n : sweep()) twice.push_back(n);
  EXPECT_EQ(notes(s.speaker()), twice);
  ASSERT_EQ(row17.size(), 14u);
  // Note 7 opens the second sweep, which has keyed the transmitter anew, so the indicator shows
  // TRANSMIT instead of label 7.
  EXPECT_EQ(row17[7], padded("   TRANSMIT"));
  EXPECT_EQ(row17[13], padded(label(6)));
  EXPECT_EQ(indicator(), std::string(21, ' '));
}

TEST_F(IndicatorTest, TuneUpInTheMiddleOfACharacterClearsTheIndicatorUntilTheNext) {
  std::vector<std::string> queue_row;
  watcher.before = [&](std::size_t) {
    row17.push_back(indicator());
    queue_row.push_back(s.screen().text(22, 6, 12));
  };
  // As in the ^S case, the key arrives after the 10th note of the second L.
  s.keys().type("1LLL").key_at(0.25, extended_key(scan::kF10));
  s.run();
  const auto l = notes_of_l(kBlank);
  std::vector<Note> expected = l;
  // The second L is split after its 10th note: the sweep's 7 notes come next, then the other 13 of
  // that L, then the whole third one.
  expected.insert(expected.end(), l.begin(), l.begin() + 10);
  for (const Note& n : sweep()) expected.push_back(n);
  expected.insert(expected.end(), l.begin() + 10, l.end());
  expected.insert(expected.end(), l.begin(), l.end());
  EXPECT_EQ(notes(s.speaker()), expected);

  const std::size_t sweep_start = 23 + 10;
  EXPECT_EQ(row17[sweep_start], padded("   TRANSMIT"));
  for (int r = 1; r <= 6; ++r) EXPECT_EQ(row17[sweep_start + r], padded(label(r)));
  // Index 40, the first note after the sweep. The rest of the second L fills 40 to 52, and the
  // third L begins at 53.
  const std::size_t after = sweep_start + 7;
  EXPECT_EQ(row17[after], std::string(21, ' '));  // the character goes on unkeyed
  EXPECT_EQ(queue_row[after], std::string(12, ' '));
  EXPECT_EQ(row17[after + 12], std::string(21, ' '));   // last note of the second L
  EXPECT_EQ(row17[after + 13], padded("   TRANSMIT"));  // the third L keys again
  EXPECT_NE(queue_row[after + 13], std::string(12, ' '));
}

// Q while notes still sound: the menu says why it does not answer until they
// have, and how to stop now; Q with nothing to hear ends at once, silently.
TEST(SpeakerEditionTest, QuitWhileNotesStillSoundSaysSoUntilTheyHave) {
  struct Case {
    const char* name;
    std::string keys;  // then ESC at 0.01 s, then Q at the menu's first wait
    bool sounding;
  };
  for (const Case& c :
       {Case{"an L at 2 px/s queued", "1L", true}, Case{"nothing sent", "1", false}}) {
    SpeakerSession s;
    NoteWatcher watcher(s);
    std::string shown;
    double at = -1;
    watcher.finishing = [&] {
      shown = s.screen().text(kFinishingRow, kSpeakerLayout.menu_column,
                              static_cast<int>(kFinishingText.size()));
      at = s.clock().now();
    };
    // ESC at 0.01 s leads to the menu once the L has been queued. Q follows there, while most of
    // its 7.3 s are still to sound.
    s.keys()
        .type(c.keys)
        .key_at(0.01, ordinary_key(27))
        .key_after_reads(std::numeric_limits<long>::max(), "Q");
    EXPECT_EQ(s.run(), 0) << c.name;
    EXPECT_EQ(shown,
              c.sounding ? std::string(kFinishingText) : std::string(kFinishingText.size(), ' '))
        << c.name;
    EXPECT_EQ(s.screen().text(17, kSpeakerLayout.menu_column, 15), "Choose option: ") << c.name;
    if (c.sounding) {
      EXPECT_LT(at, seconds(notes_of_l(kBlank)) - 1) << "seconds of notes were still to sound";
      // The run may not end before the last note has, so the clock stands at 7.3 s or later.
      EXPECT_GE(s.clock().now(), seconds(notes_of_l(kBlank)));
    }
  }
}

// The transmit watchdog at 30 s (--tx-watchdog 0.5) on 40 E's at 25 px/s
// (option 3, about 1.1 s each): `key` is typed at `key_time`, or never.
struct SpeakerWatchdogRun {
  // The script runs in the initializer of `result` and needs the session, so `s` has to stay
  // declared before it.
  explicit SpeakerWatchdogRun(const std::string& key = "", double key_time = 0)
      : result(run_watchdog_script(s.session(), 30, '3', 40, key, key_time)) {}
  // The sound of one E, from the notes of the first.
  double e_seconds() { return seconds(notes(s.speaker(), 0, notes_per_e())); }
  // Counted in a session of its own, so that the figure does not depend on the run being tested.
  std::size_t notes_per_e() {
    SpeakerSession one;
    one.keys().type("3E");
    one.run();
    return one.speaker().notes().size();
  }
  SpeakerSession s;
  std::optional<int> result;
};

TEST(SpeakerSessionTest, TheTxWatchdogGoesToTheMenuUnkeyedWithTheQueueKept) {
  SpeakerWatchdogRun run;
  SpeakerSession& s = run.s;
  EXPECT_EQ(run.result, std::nullopt);  // waiting in the menu
  EXPECT_FALSE(s.speaker().transmitting());
  const std::size_t per_e = run.notes_per_e();
  const std::vector<SimSpeaker::Played>& played = s.speaker().notes();
  ASSERT_FALSE(played.empty());
  ASSERT_EQ(played.size() % per_e, 0u) << "whole characters only";
  const std::size_t sent = played.size() / per_e;
  EXPECT_LT(sent, 40u);
  // What was not sent is still queued, character for character, so sent and kept together make up
  // the 40.
  EXPECT_EQ(s.program().state.queue.text().size(), 40 - sent);
  // The character on the air when 30 s had passed was finished, no more.
  EXPECT_LT(played.back().requested, 30 + run.e_seconds());
  // Together with the line above this brackets the stop: the last note was requested less than one
  // E after 30 s, and the sound did not end before the limit.
  EXPECT_GE(played.back().end, 30.0);
  EXPECT_EQ(s.screen().text(20, 10, 31), "Tx watchdog: no key for 0.5 min");
  EXPECT_EQ(s.screen().text(17, kSpeakerLayout.menu_column, 15), "Choose option: ");

  // A key at the menu clears the warning; the queue is sent on.
  s.keys().type("3");
  EXPECT_EQ(s.session().run_cycles(), std::nullopt);
  EXPECT_EQ(s.program().state.watchdog.warning(), "");
  // All 40 E's over both runs, so the interruption neither lost nor repeated one.
  EXPECT_EQ(s.speaker().notes().size(), 40 * per_e);
}

TEST(SpeakerSessionTest, AKeyInTimeKeepsTheTxWatchdogQuiet) {
  // The 41 E's take about 45 s, so they are through before the new limit of 55 s.
  SpeakerWatchdogRun typed("E", 25);  // a letter typed at 25 s puts the watchdog off to 55 s
  const std::size_t per_e = typed.notes_per_e();
  // The letter typed at 25 s joins the queue, which makes 41 instead of 40.
  EXPECT_EQ(typed.s.speaker().notes().size(), 41 * per_e);
  EXPECT_GT(typed.s.speaker().notes().back().end, 30.0) << "sending went on past 30 s";
  EXPECT_TRUE(typed.s.program().state.queue.empty());
  EXPECT_EQ(typed.s.program().state.watchdog.warning(), "");
  EXPECT_EQ(typed.s.screen().text(20, 10, 31), std::string(31, ' '));
}

}  // namespace
}  // namespace hell
