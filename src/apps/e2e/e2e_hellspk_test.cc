// hellspk as an operator meets it: started in a terminal of 80 x 25 with a
// settings file of its own, driven by the keys of a real terminal, its sound
// going to a WAV file (no sound card) and every note logged (--notes) and
// held note for note against the reference.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/e2e/e2e_support.h"
#include "testing/e2e/reference.h"
#include "testing/e2e/temp_dir.h"
#include "testing/e2e/terminal_keys.h"
#include "testing/e2e/tmux_session.h"

namespace hell::e2e {
namespace {

using ref::Note;
using ref::Tones;

// Screen positions in these tests count from 1, row before column: the screen's last row is 25 and
// its last column 80.
constexpr int kMenuColumn = 15;

// The first five lines are the texts behind F2, F3, F4, F5 (the CW ID) and F6, then come the
// speed,shift pairs of menu options 1 to 6, then the centre frequency and the FSK offset. The
// constants below repeat values from here and must change with it.
const std::string kSettings = crlf_lines({"TE", "I", "L", "-. -", "HI", "50,50", "100,20", "8,30",
                                          "120,40", "25,10", "40,12.5", "800", "1000"});
constexpr float kSpeed1 = 50;
// Centre frequency, shift and FSK offset as option 1 sets them. Pixel row 4 lies on the centre, so
// the rows run from 800 - 3 * 50 = 650 Hz to 800 + 3 * 50 = 950 Hz.
constexpr Tones kTones1{800, 50, 1000};
constexpr float kSpeed3 = 8;
constexpr Tones kTones3{800, 30, 1000};
constexpr float kSpeed6 = 40;
// With this shift the odd pixel rows fall on half hertz: row 1 is 800 - 3 * 12.5 = 762.5 Hz and
// row 7 is 837.5 Hz.
constexpr Tones kTones6{800, 12.5f, 1000};

// Ends where the F6 text from the settings begins: 58 characters from column 5 put that text at
// column 63, where the operating screen test looks for HI.
const std::string kHelpLine = "F1 = Clear  F2 = QBF  F3 = CQ  F4 = QRA  F5 = CW ID  F6 = ";

// Takes a string as its unit because a box-drawing character is several bytes in UTF-8, which the
// fill constructor of std::string cannot repeat. A count of zero or less gives an empty string.
std::string repeated(std::string_view unit, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += unit;
  return result;
}

class Hellspk : public ::testing::Test {
 protected:
  void SetUp() override { HELL_E2E_REQUIRE_TMUX(); }

  // Call this first in a test: the other helpers dereference session_, which is empty until then.
  // The settings are written before the launch so that the program finds them in its working
  // directory.
  TmuxSession& start() {
    dir_.write("ORRY1_2.CFG", kSettings);
    const std::vector<std::string> argv = {built_program("hellspk"), "--wav", "out.wav", "--notes",
                                           "notes.txt"};
    session_.emplace(dir_.path(), outside_tmux_ ? outside_tmux(argv) : argv);
    return *session_;
  }

  ::testing::AssertionResult at_menu() { return e2e::at_menu(*session_, kMenuColumn); }
  ::testing::AssertionResult choose(char option) {
    // The 5 is the column of the help line on row 25, which marks the operating screen as reached.
    return choose_option(*session_, kMenuColumn, option, 5, kHelpLine);
  }

  // Parses the whole log afresh at each call, so a result is a snapshot of the run so far. A log
  // that cannot be read counts as empty text.
  std::vector<Note> notes() const { return ref::parse_notes(dir_.read("notes.txt").value_or("")); }

  // The indicator is gone when all 21 cells from column 30 of row 17 are blank; the tests look for
  // TRANSMIT in these same cells.
  static bool idle(const ScreenText& s) { return s.has(17, 30, std::string(21, ' ')); }

  // Waits until at least `count` notes are logged, the TRANSMIT indicator is
  // off and no more notes come.
  ::testing::AssertionResult sent(std::size_t count) {
    // The count is a minimum. Waiting on until the log is quiet lets the caller's comparison with
    // the reference find surplus notes as well as missing ones.
    const bool done = settle([&] { return notes().size() >= count && idle(session_->screen()); },
                             // While TRANSMIT shows, every look counts as a change.
                             [&, looks = std::size_t{1} << 30]() mutable {
                               // Starting at 2^30 keeps these values far from a real note count,
                               // so the step from TRANSMIT to idle is itself a change and the
                               // quiet time starts after it.
                               return idle(session_->screen()) ? notes().size() : ++looks;
                             });
    if (done) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << notes().size() << " notes of " << count << " after the timeout; screen:\n"
           << session_->screen().dump();
  }

  // Ends the run from the operating screen by way of the menu, so a test that is already at the
  // menu must not use it.
  void quit() {
    EXPECT_TRUE(quit_from_operating_screen(*session_, kMenuColumn));
    EXPECT_TRUE(terminal_restored(*session_));
  }

  // Declared before session_, so it is destroyed after it and outlives the program that runs in
  // the directory.
  TempDir dir_;
  std::optional<TmuxSession> session_;
  // Read once, in start(), so a test has to set it before that call.
  bool outside_tmux_ = false;  // started as in an xterm of its own
};

TEST_F(Hellspk, TitleScreenAndMenuAtTheirCells) {
  start();
  ASSERT_TRUE(at_menu());
  ScreenText s = session_->screen();
  EXPECT_TRUE(shows(s, {{2, 10, "ORRERY II - Sequential Multi-tone Hellschreiber by TILLER"},
                        {5, 47, " PC Speaker Version"},
                        {24, 10, "Rev 1.021"},
                        {5, 15, "Speed and Shift Menu"},
                        {7, 15, "No.  Px/sec   Shift/px Hz"}}));
  struct Line {
    int row;
    std::string number, speed, shift;
  };
  // The speed field is two cells wide: 8 is padded to " 8", while 100 and 120 do not fit and show
  // with a leading percent sign, as BASIC's PRINT USING does on overflow.
  for (const Line& line : std::vector<Line>{{8, "1", "50", "50"},
                                            {9, "2", "%100", "20"},
                                            {10, "3", " 8", "30"},
                                            {11, "4", "%120", "40"},
                                            {12, "5", "25", "10"},
                                            {13, "6", "40", "12.5"}}) {
    // The blanks on both sides are part of the check, so a stray digit next to the number fails
    // it.
    EXPECT_TRUE(s.has(line.row, 15, " " + line.number + " ")) << s.dump();
    EXPECT_TRUE(s.has(line.row, 21, line.speed)) << s.dump();
    EXPECT_TRUE(s.has(line.row, 29, " " + line.shift + " ")) << s.dump();
  }
  EXPECT_TRUE(s.has(15, 15, " Q    Quit")) << s.dump();
  session_->type("q");
  EXPECT_TRUE(exits_with(*session_, 0));
  EXPECT_TRUE(terminal_restored(*session_));
  // Looked at after the program has exited, when the log can no longer grow: a visit to the menu
  // alone sends nothing.
  EXPECT_EQ(notes(), std::vector<Note>{});
}

// The line takes inner + 2 cells. With 75 from column 4, or 46 from column 33, the right corner
// lands on column 80.
std::string box_line(std::string_view left, int inner, std::string_view right) {
  return std::string(left) + repeated("─", inner) + std::string(right);
}

TEST_F(Hellspk, OperatingScreenAtItsCells) {
  start();
  ASSERT_TRUE(choose('1'));
  ScreenText s = session_->screen();
  EXPECT_TRUE(
      shows(s, {{25, 63, "HI"},
                {21, 4, box_line("┌", 75, "┐")},
                {23, 4, box_line("└", 75, "┘")},
                {22, 4, "│"},
                {22, 80, "│"},
                {19, 5, "ESC = Menu  Backspace = erase    ^F = Fast    ^N = Normal   ^S = SLOW"},
                {7, 33, box_line("┌", 46, "┐")},
                {15, 33, box_line("└", 46, "┘")}}));
  // The seven rows between the corners on rows 7 and 15, one for each pixel row of the tone panel.
  for (int row = 8; row <= 14; ++row) {
    EXPECT_TRUE(s.has(row, 33, "│")) << "row " << row << "\n" << s.dump();
    EXPECT_TRUE(s.has(row, 80, "│")) << "row " << row << "\n" << s.dump();
  }
  EXPECT_TRUE(shows(s, {{2, 4, "ORRERY II - Sequential Multi-tone Hellschreiber by TILLER"},
                        {8, 4, "Current settings:"},
                        {10, 4, "Speed  (1)    50"},
                        {10, 24, "px/sec"},
                        {11, 4, "Shift         50 "},
                        {11, 24, "Hz"},
                        {12, 4, "Non print px  30"},
                        {12, 24, "%"},
                        {13, 4, "Centre Freq   800 "},
                        {13, 24, "Hz"},
                        {14, 4, "FSK Offset    1000 "},
                        {14, 24, "Hz"}}));
  // The tone panel: pixel row 1 at the bottom.
  for (int row = 1; row <= 7; ++row) {
    // Pixel row 1 gives 650 on screen row 14, row 4 gives the centre of 800 on row 11, and row 7
    // gives 950 on row 8.
    std::string hz = std::to_string(650 + 50 * (row - 1));
    EXPECT_TRUE(s.has(15 - row, 34, " " + hz + " ")) << "pixel row " << row << "\n" << s.dump();
  }
  // The title screen's text must not remain behind the operating screen.
  EXPECT_FALSE(s.contains("PC Speaker Version")) << s.dump();

  // The second half goes back through the menu and picks option 6, to see that the panel is
  // redrawn with the new shift and that fractions of a hertz are shown.
  session_->press_escape();
  ASSERT_TRUE(at_menu());
  EXPECT_FALSE(session_->screen().contains("Current settings:"));
  session_->type("6");
  ASSERT_TRUE(session_->wait_for_text(14, 34, " 762.5 ")) << session_->screen().dump();
  // The earlier snapshot still holds option 1's screen, so a new one is taken once the lowest tone
  // has appeared.
  s = session_->screen();
  EXPECT_TRUE(s.has(11, 4, "Shift         12.5 ")) << s.dump();
  EXPECT_TRUE(s.has(8, 34, " 837.5 ")) << s.dump();
  quit();
}

// The speed and tones must be those that kSettings gives for the option, since the program gets
// the option and the reference gets the numbers. The name becomes part of the test's name, so
// letters, digits and underscores only.
struct TextCase {
  const char* name;
  char option;
  float speed;
  Tones tones;
  std::string text;
};

// GoogleTest finds this by argument-dependent lookup and prints the case by its name in failure
// messages.
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class HellspkText : public Hellspk, public ::testing::WithParamInterface<TextCase> {};

TEST_P(HellspkText, TypedTextGoesOutNoteForNote) {
  const TextCase& c = GetParam();
  start();
  ASSERT_TRUE(choose(c.option));
  session_->type(c.text);
  const std::vector<Note> expected = ref::speaker_notes(c.text, c.speed, ref::kNonPrint30, c.tones);
  ASSERT_TRUE(sent(expected.size()));
  EXPECT_EQ(notes(), expected);
  // The pixel scope: a column per sent column, printed pixels as blocks,
  // pixel row 1 on screen row 14.
  std::vector<std::string> scope(8);
  // A pixel adds one cell to the line of its own row, so the lines grow from left to right in
  // sending order. Index 0 stays empty because pixel rows count from 1.
  for (const ref::Pixel& p : ref::pixels_of(c.text)) {
    scope[static_cast<std::size_t>(p.row)] += p.kind == ref::PixelKind::kPrinted ? "█" : " ";
  }
  ScreenText s = session_->screen();
  for (int row = 1; row <= 7; ++row) {
    EXPECT_TRUE(s.has(15 - row, 40, scope[static_cast<std::size_t>(row)]))
        << "scope of pixel row " << row << "\n"
        << s.dump();
  }
  quit();
}

// To the even neighbour means that 762.5 sounds as 762, 787.5 as 788, 812.5 as 812 and 837.5 as
// 838.
INSTANTIATE_TEST_SUITE_P(
    Options, HellspkText,
    ::testing::Values(TextCase{"Option1", '1', kSpeed1, kTones1, "TE"},
                      // Row tones of 762.5, 787.5, 812.5 and 837.5 Hz sound at the even neighbour.
                      TextCase{"HalfHertzTones", '6', kSpeed6, kTones6, "E"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Hellspk, BackspaceErasesTheLastQueuedCharacter) {
  start();
  ASSERT_TRUE(choose('1'));
  session_->type("TEI");
  session_->send(keys::kBackspace);
  const std::vector<Note> expected = ref::speaker_notes("TE", kSpeed1, ref::kNonPrint30, kTones1);
  ASSERT_TRUE(sent(expected.size()));
  EXPECT_EQ(notes(), expected);
  quit();
}

TEST_F(Hellspk, NonPrintKeysStepTheShownValue) {
  start();
  ASSERT_TRUE(choose('1'));
  struct Step {
    std::string keys;
    std::string shown;  // from row 12, column 18
  };
  const std::string f = keys::ctrl('F'), n = keys::ctrl('N'), s = keys::ctrl('S');
  // From the initial 30, ^F goes down in tens and is expected to stay at 10, ^N goes straight to
  // 40, six ^S climb from 40 to 100, and ^F then gives 90. The padding keeps the unit at column
  // 24: 18 plus six cells, for "20" and "%100" alike.
  for (const Step& step : std::vector<Step>{{f, "20    %"},
                                            {f, "10    %"},
                                            {f, "10    %"},
                                            {n, "40    %"},
                                            {s + s + s + s + s + s, "%100  %"},
                                            {f, "90    %"}}) {
    session_->send(step.keys);
    EXPECT_TRUE(session_->wait_for_text(12, 18, step.shown)) << session_->screen().dump();
  }
  quit();
  // Changing the value must not send anything by itself.
  EXPECT_EQ(notes(), std::vector<Note>{});
}

// shown and non_print are one value in two forms, the digits on the screen and the reference's
// constant, and have to agree.
struct NonPrintCase {
  const char* name;
  std::string keys;
  std::string shown;
  float non_print;
};

void PrintTo(const NonPrintCase& c, std::ostream* out) { *out << c.name; }

class HellspkNonPrint : public Hellspk, public ::testing::WithParamInterface<NonPrintCase> {};

TEST_P(HellspkNonPrint, BlankNotesFollowTheNonPrintValue) {
  start();
  ASSERT_TRUE(choose('1'));
  session_->send(GetParam().keys);
  // The new value must be on the screen before the E is typed, or the character could still go out
  // with the old one.
  ASSERT_TRUE(session_->wait_for_text(12, 18, GetParam().shown)) << session_->screen().dump();
  session_->type("E");
  const std::vector<Note> expected =
      ref::speaker_notes("E", kSpeed1, GetParam().non_print, kTones1);
  ASSERT_TRUE(sent(expected.size()));
  EXPECT_EQ(notes(), expected);
  quit();
}

// All start from 30: two ^S give 50, two ^F give 10, and one ^N gives 40.
INSTANTIATE_TEST_SUITE_P(Keys, HellspkNonPrint,
                         ::testing::Values(NonPrintCase{"Slow", keys::ctrl('S') + keys::ctrl('S'),
                                                        "50", ref::kNonPrint50},
                                           NonPrintCase{"Fast", keys::ctrl('F') + keys::ctrl('F'),
                                                        "10", ref::kNonPrint10},
                                           NonPrintCase{"Normal", keys::ctrl('N'), "40",
                                                        ref::kNonPrint40}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Hellspk, MacroKeysAppendTheirTextsInOrder) {
  start();
  ASSERT_TRUE(choose('1'));
  // The keys stand for TE, I, L and HI in the settings, which together make TEILHI. F1 and F5 are
  // left out because they clear the queue and send the CW ID.
  for (std::string_view key : {keys::kF2, keys::kF3, keys::kF4, keys::kF6}) {
    session_->send(key);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::vector<Note> expected =
      ref::speaker_notes("TEILHI", kSpeed1, ref::kNonPrint30, kTones1);
  ASSERT_TRUE(sent(expected.size()));
  EXPECT_EQ(notes(), expected);
  quit();
}

TEST_F(Hellspk, ClearEmptiesTheQueueAndFinishesTheCharacter) {
  start();
  ASSERT_TRUE(choose('3'));  // speed 8: a T lasts about 2 s
  const std::string text(15, 'T');
  session_->type(text);
  ASSERT_TRUE(session_->wait_for_text(17, 30, "   TRANSMIT")) << session_->screen().dump();
  // The program runs up to a note queue ahead of the sound: a character or two.
  ASSERT_TRUE(session_->wait_for_text(22, 6, text.substr(0, 10))) << session_->screen().dump();
  // Pressed once the text is seen in the queue, so there is something to clear while a character
  // is on the air.
  session_->send(keys::kF1);
  const std::vector<Note> one_t = ref::speaker_notes("T", kSpeed3, ref::kNonPrint30, kTones3);
  ASSERT_TRUE(sent(one_t.size()));
  ScreenText s = session_->screen();
  EXPECT_TRUE(s.has(22, 6, std::string(70, ' '))) << s.dump();
  // Whole characters only, and far fewer than were typed.
  std::vector<Note> got = notes();
  // The division rounds down, so a character cut short shows up below: if a T took 100 notes, 250
  // logged notes would give 2 characters and a reference of 200 notes, which does not match.
  std::size_t characters = got.size() / one_t.size();
  EXPECT_GE(characters, 1u);
  EXPECT_LT(characters, text.size());
  EXPECT_EQ(got,
            ref::speaker_notes(std::string(characters, 'T'), kSpeed3, ref::kNonPrint30, kTones3));
  quit();
}

// F1 straight after a paste: nothing of it goes on the air, not even the
// part still waiting in the type-ahead.
TEST_F(Hellspk, ClearDuringAPasteLeavesNothingOfItQueued) {
  start();
  ASSERT_TRUE(choose('3'));  // speed 8: a T lasts about 2 s
  // These keep the transmitter busy, so the paste has to wait behind them when F1 arrives.
  session_->type("TTTT");
  ASSERT_TRUE(session_->wait_for_text(17, 30, "   TRANSMIT")) << session_->screen().dump();
  const std::string buffer = (dir_.path() / "paste.txt").string();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is pasted.
  std::ofstream(buffer) << std::string(240, 'E');
  session_->paste_file(buffer);
  session_->send(keys::kF1);
  const std::vector<Note> one_t = ref::speaker_notes("T", kSpeed3, ref::kNonPrint30, kTones3);
  ASSERT_TRUE(sent(one_t.size()));
  // Extra time for a late E to reach the log before it is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Whole T's only: the one on the air and those the program had run ahead with.
  const std::vector<Note> got = notes();
  const std::size_t characters = got.size() / one_t.size();
  EXPECT_EQ(got,
            ref::speaker_notes(std::string(characters, 'T'), kSpeed3, ref::kNonPrint30, kTones3))
      << "an E of the paste went on the air";
  EXPECT_TRUE(session_->screen().has(24, 7, "      0 queued")) << session_->screen().dump();
  quit();
}

// F9 in hellspk: notes at the centre frequency only, the TRANSMIT
// indicator on while they are queued; a key ends them and is not sent.
TEST_F(Hellspk, TheTuneCarrierIsTheCentreFrequencyUntilAKey) {
  start();
  ASSERT_TRUE(choose('1'));
  session_->send(keys::kF9);
  ASSERT_TRUE(session_->wait_for_text(24, 1, "ON AIR  TUNE: any key ends it"))
      << session_->screen().dump();
  EXPECT_TRUE(session_->screen().has(17, 30, "   TRANSMIT")) << session_->screen().dump();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  // The key that ends the carrier is one that would otherwise be sent, so if it went out its tones
  // would fail the comparison below.
  session_->type("E");
  ASSERT_TRUE(wait_until([&] { return !session_->screen().has(24, 1, "ON AIR"); }))
      << session_->screen().dump();
  const std::vector<Note> got = notes();
  // A second at 14 ms a note is about 71 notes; 40 leaves room for a slow start.
  ASSERT_GT(got.size(), 40u) << "about 14 ms a note for a second";
  for (const Note& n : got) {
    EXPECT_EQ(n, (Note{800, 0.25f})) << "only the centre frequency, row 4";
  }
  quit();
}

struct TuneUpCase {
  const char* name;
  std::string key;
  char option;
  Tones tones;
};

void PrintTo(const TuneUpCase& c, std::ostream* out) { *out << c.name; }

class HellspkTuneUp : public Hellspk, public ::testing::WithParamInterface<TuneUpCase> {};

TEST_P(HellspkTuneUp, SweepsTheRowTonesLowestFirst) {
  // F10 is tried inside tmux and Alt+0 as in a terminal without it. This must come before start(),
  // which picks the command line.
  outside_tmux_ = GetParam().key != keys::kF10;
  start();
  ASSERT_TRUE(choose(GetParam().option));
  session_->send(GetParam().key);
  // The sweep is worked out from the tones alone; the option's speed does not enter into it.
  const std::vector<Note> expected = ref::tune_up(GetParam().tones);
  ASSERT_TRUE(sent(expected.size()));
  EXPECT_EQ(notes(), expected);
  quit();
}

INSTANTIATE_TEST_SUITE_P(Keys, HellspkTuneUp,
                         ::testing::Values(TuneUpCase{"F10", std::string(keys::kF10), '1', kTones1},
                                           // 762.5 Hz sounds as 762, 787.5 Hz as 788.
                                           TuneUpCase{"Alt0HalfHertz", keys::alt('0'), '6',
                                                      kTones6}),
                         [](const auto& info) { return std::string(info.param.name); });

// The parameter is the key sequence itself; both keys must send the same identification.
class HellspkIdentification : public Hellspk, public ::testing::WithParamInterface<std::string> {};

TEST_P(HellspkIdentification, SendsTheWorkedExampleNoteForNote) {
  outside_tmux_ = GetParam() != keys::kF5;
  start();
  ASSERT_TRUE(choose('1'));
  session_->send(GetParam());
  // The same text as the fourth line of kSettings; the reference takes no speed here either.
  const std::vector<Note> expected = ref::speaker_cw_id("-. -", kTones1);
  ASSERT_TRUE(sent(expected.size()));
  EXPECT_EQ(notes(), expected);
  quit();
}

// Named by index because the raw key sequences hold characters that a test name may not contain.
INSTANTIATE_TEST_SUITE_P(Keys, HellspkIdentification,
                         ::testing::Values(std::string(keys::kF5), keys::alt('5')),
                         [](const auto& info) { return info.index == 0 ? "F5" : "Alt5"; });

TEST_F(Hellspk, EscapeFinishesTheCharacterAndKeepsTheQueue) {
  start();
  ASSERT_TRUE(choose('1'));
  const std::string text = "T" + std::string(9, 'E');
  session_->type(text);
  session_->press_escape();
  ASSERT_TRUE(at_menu());
  // Whole characters only were queued before the menu; the rest waits.
  std::vector<Note> so_far = notes();
  std::optional<std::size_t> characters;
  // Looks for the prefix of the text that matches the log exactly. It runs from 1 to 9 of the 10
  // characters, so no match means that nothing was sent, that a character was cut, or that nothing
  // was left waiting.
  for (std::size_t k = 1; k < text.size(); ++k) {
    if (so_far == ref::speaker_notes(text.substr(0, k), kSpeed1, ref::kNonPrint30, kTones1)) {
      characters = k;
    }
  }
  ASSERT_TRUE(characters) << so_far.size() << " notes queued before the menu";

  session_->type("1");
  // The log runs on across the visit to the menu, so it must equal the text sent without a break:
  // a character lost or sent twice at the Escape would show here.
  const std::vector<Note> expected = ref::speaker_notes(text, kSpeed1, ref::kNonPrint30, kTones1);
  ASSERT_TRUE(sent(expected.size()));
  EXPECT_EQ(notes(), expected);
  quit();
}

}  // namespace
}  // namespace hell::e2e
