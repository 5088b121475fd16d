// hellser as an operator meets it: started in a terminal of 80 x 25 with a
// settings file of its own, driven by the keys of a real terminal, its line
// simulated (--capture and --ptt-log, no serial device) and held byte for
// byte against the reference.
#include <gtest/gtest.h>

#include <functional>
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

using ref::PttChange;

// Screen cells count from 1. The fixture hands this column to each helper that has to recognise
// the menu.
constexpr int kMenuColumn = 10;

// Options 1..6: speed 50 (4 ticks a printed pixel, 1 a blank one at 30 %)
// on tone set 3, and others for the screens.
const std::string kSettings =
    crlf_lines({"TE", "I", "L", "-. -", "50,3", "100,1", "40,2", "25,2", "8,1", "120,3", "1"});
// Both values repeat the first option, "50,3", in kSettings. The reference bytes are computed from
// them, so a change to that option has to be made here too.
constexpr float kSpeed1 = 50;
constexpr int kToneSet1 = 3;

const std::string kHelpLine = "ESC = Menu   F2 = QBF    F3 = CQ    F4 = QRA    F5 = CW ID";

// Runs the program in a fresh directory and judges it by its screen and two files: capture.bin,
// the bytes sent, and ptt.log, the keying changes. A test calls start first, since the other
// helpers use the session it creates, then usually choose, some keys, sent, a comparison with the
// reference, and quit.
class Hellser : public ::testing::Test {
 protected:
  // Placed in the fixture so that the parameterized suites derived from it inherit the check.
  void SetUp() override { HELL_E2E_REQUIRE_TMUX(); }

  // The settings file has to exist before the program starts. Without --config in `extra`, the
  // program is left to find ORRY1_5.CFG by its own default. Set outside_tmux_ before this call, as
  // it is read only here.
  TmuxSession& start(const std::vector<std::string>& extra = {}) {
    dir_.write("ORRY1_5.CFG", kSettings);
    std::vector<std::string> argv = {built_program("hellser"), "--capture", "capture.bin",
                                     "--ptt-log", "ptt.log"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    session_.emplace(dir_.path(), outside_tmux_ ? outside_tmux(argv) : argv);
    return *session_;
  }

  ::testing::AssertionResult at_menu() { return e2e::at_menu(*session_, kMenuColumn); }
  ::testing::AssertionResult choose(char option) {
    return choose_option(*session_, kMenuColumn, option, 9, kHelpLine);
  }

  // A file that does not exist reads as empty, so a test may expect "" whether or not the program
  // created it.
  std::string capture() const { return dir_.read("capture.bin").value_or(""); }
  // Each entry pairs the number of bytes captured when the line changed with its new state, 1 for
  // keyed and 0 for dropped.
  std::vector<PttChange> ptt() const {
    return ref::parse_ptt_log(dir_.read("ptt.log").value_or(""));
  }

  // Waits until the PTT log holds `changes` lines, the last one a drop, and
  // the capture has stopped growing.
  ::testing::AssertionResult sent(std::size_t changes) {
    // One transmission writes two lines, so 2 waits for the first and 4 for the second. `changes`
    // must be at least 1, because back() on an empty log is undefined. Surplus lines also satisfy
    // the wait; comparing ptt() exactly is what catches them.
    return settled([&] {
      std::vector<PttChange> log = ptt();
      return log.size() >= changes && log.back().state == 0;
    });
  }

  // The same once the capture holds `bytes` bytes and RTS is down.
  ::testing::AssertionResult sent_bytes(std::size_t bytes) {
    // Serves where the number of PTT lines is not known beforehand, as when an identification may
    // fall in any character.
    return settled([&] {
      std::vector<PttChange> log = ptt();
      return capture().size() >= bytes && !log.empty() && log.back().state == 0;
    });
  }

  ::testing::AssertionResult settled(const std::function<bool()>& done) {
    // The capture size is the measure of progress: the condition alone could hold while bytes are
    // still arriving.
    if (settle(done, [&] { return capture().size(); })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "PTT log after the timeout: " << dir_.read("ptt.log").value_or("(none)");
  }

  // Must be called from the operating screen. Terminal state is checked last because it only
  // counts once the program has ended.
  void quit() {
    EXPECT_TRUE(quit_from_operating_screen(*session_, kMenuColumn));
    EXPECT_TRUE(terminal_restored(*session_));
  }

  // Declared before session_ and so destroyed after it: the session is torn down while its working
  // directory still exists.
  TempDir dir_;
  std::optional<TmuxSession> session_;
  bool outside_tmux_ = false;  // started as in an xterm of its own
};

TEST_F(Hellser, TitleScreenAndMenuAtTheirCells) {
  start({"--config", "ORRY1_5.CFG"});
  ASSERT_TRUE(at_menu());
  ScreenText s = session_->screen();
  EXPECT_TRUE(shows(s, {{3, 10, "ORRERY II - Sequential Multi-tone Hellschreiber by TILLER"},
                        {5, 47, " Hamcomm Interface Version"},
                        {24, 10, "Rev 1.05"},
                        {5, 10, "Speed and Shift Menu"},
                        {7, 10, "No.   Px/sec       Shift/px Hz"}}));
  // The label follows from the second number of each option in kSettings: tone set 3 shows 47, set
  // 1 shows 10 and set 2 shows 22. Option 2, "100,1", therefore reads 100 and 10.
  struct Line {
    int row;
    std::string number, speed, label;
  };
  for (const Line& line : std::vector<Line>{{8, "1", "50", "47"},
                                            {9, "2", "100", "10"},
                                            {10, "3", "40", "22"},
                                            {11, "4", "25", "22"},
                                            {12, "5", "8", "10"},
                                            {13, "6", "120", "47"}}) {
    // The blanks on both sides pin the whole number, so that " 8 " cannot match the start of 80.
    EXPECT_TRUE(s.has(line.row, 10, " " + line.number + " ")) << s.dump();
    EXPECT_TRUE(s.has(line.row, 15, " " + line.speed + " ")) << s.dump();
    EXPECT_TRUE(s.has(line.row, 29, line.label)) << s.dump();
  }
  EXPECT_TRUE(s.has(15, 10, " Q    Quit")) << s.dump();
  // Keys outside the table leave the menu waiting.
  session_->type("7");
  session_->send(keys::kEnter);
  session_->type(" 0");
  // Ignored keys change nothing that could be waited for, so a fixed pause gives a wrong reaction
  // time to appear.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(at_menu());
  EXPECT_FALSE(session_->exited());
  session_->type("Q");
  EXPECT_TRUE(exits_with(*session_, 0));
  EXPECT_TRUE(terminal_restored(*session_));
  EXPECT_EQ(capture(), "");
}

TEST_F(Hellser, OperatingScreenAtItsCells) {
  start();
  ASSERT_TRUE(choose('3'));
  ScreenText s = session_->screen();
  // Built in a loop because the line character is several bytes long and the fill constructor of
  // std::string repeats a single char. With the corner at column 8, 59 of them fill columns 9 to
  // 67 and the right corner lands on 68.
  const std::string line59 = [] {
    std::string l;
    for (int i = 0; i < 59; ++i) l += "─";
    return l;
  }();
  EXPECT_TRUE(shows(s, {{21, 8, "┌" + line59 + "┐"},
                        {23, 8, "└" + line59 + "┘"},
                        {22, 8, "│"},
                        {22, 68, "│"},
                        {22, 9, std::string(59, ' ')},
                        {19, 10, "Backspace = erase    ^F = Fast    ^N = Normal   ^S = SLOW"},
                        {3, 10, "ORRERY II - Multi-tone Hellschreiber by TILLER"},
                        {8, 18, "Current settings:"},
                        {10, 18, "Speed  (3)    40"},
                        {10, 40, "px/sec"},
                        {11, 18, "Shift         22"},
                        {11, 40, "Hz"},
                        {12, 18, "Non print px  30"},
                        {12, 40, "%"}}));
  // This word belongs to the title screen, so finding it here would mean that the screen was not
  // cleared.
  EXPECT_FALSE(s.contains("Hamcomm")) << s.dump();

  // Esc: the title screen on a cleared screen; other options show their values.
  session_->press_escape();
  ASSERT_TRUE(at_menu());
  s = session_->screen();
  EXPECT_TRUE(s.has(25, 1, std::string(80, ' '))) << s.dump();
  EXPECT_FALSE(s.contains("Current settings:")) << s.dump();
  session_->type("5");
  // The speed stands in a field two digits wide: 40 fills it, 8 is padded on the left, and 120
  // does not fit, so it appears whole behind a percent sign.
  ASSERT_TRUE(session_->wait_for_text(10, 18, "Speed  (5)     8")) << session_->screen().dump();
  EXPECT_TRUE(session_->screen().has(11, 18, "Shift         10"));
  session_->press_escape();
  ASSERT_TRUE(at_menu());
  session_->type("6");
  ASSERT_TRUE(session_->wait_for_text(10, 18, "Speed  (6)    %120")) << session_->screen().dump();
  quit();
  EXPECT_EQ(capture(), "");
  EXPECT_EQ(ptt(), std::vector<PttChange>{});
}

TEST_F(Hellser, TypedTextGoesOutByteForByteWithPttAroundIt) {
  start();
  ASSERT_TRUE(choose('1'));
  session_->type("TE");
  ASSERT_TRUE(sent(2));
  const std::string expected = ref::serial_bytes("TE", kSpeed1, ref::kNonPrint30, kToneSet1);
  // The size is compared first because it prints both numbers. The contents are compared inside
  // EXPECT_TRUE, which keeps raw bytes out of the failure message.
  EXPECT_EQ(capture().size(), expected.size());
  EXPECT_TRUE(capture() == expected) << "the bytes differ from the reference";
  // Keyed at the first byte of the text, dropped once its last byte was handed over.
  EXPECT_EQ(ptt(), (std::vector<PttChange>{{0, 1}, {expected.size(), 0}}));
  // The queue line keeps showing the last character sent.
  EXPECT_TRUE(session_->screen().has(22, 10, "E   ")) << session_->screen().dump();
  quit();
}

TEST_F(Hellser, BackspaceErasesTheLastQueuedCharacter) {
  start();
  ASSERT_TRUE(choose('1'));
  session_->type("TEI");
  session_->send(keys::kBackspace);
  ASSERT_TRUE(sent(2));
  EXPECT_TRUE(capture() == ref::serial_bytes("TE", kSpeed1, ref::kNonPrint30, kToneSet1))
      << capture().size() << " bytes";
  quit();
}

// Esc and at once a digit, while a character is on the air: the character
// ends, the digit chooses its option in the menu and is never sent.
TEST_F(Hellser, EscapeThenADigitChoosesTheOption) {
  start();
  ASSERT_TRUE(choose('5'));  // speed 8: an E lasts about 3 s
  session_->type("E");
  ASSERT_TRUE(settled([&] { return !ptt().empty(); }) || !ptt().empty());
  session_->send(std::string(keys::kEsc) + "3");
  ASSERT_TRUE(sent(2));
  EXPECT_TRUE(capture() == ref::serial_bytes("E", 8, ref::kNonPrint30, 1))
      << capture().size() << " bytes: more than the E";
  // Option 3 (40 px/s) chosen: the operating screen is back without another key.
  EXPECT_TRUE(session_->wait_for_text(25, 9, kHelpLine)) << session_->screen().dump();
  quit();
}

// F9: a steady carrier on the centre tone (the tone string of row 4) for as
// long as no key is pressed, RTS up all the while; a key ends it and is not
// sent. With no key the transmit watchdog ends it (here after 3 s).
TEST_F(Hellser, TheTuneCarrierIsTheCentreToneUntilAKeyOrTheWatchdog) {
  start({"--tx-watchdog", "0.05"});
  ASSERT_TRUE(choose('1'));
  session_->send(keys::kF9);
  ASSERT_TRUE(session_->wait_for_text(24, 1, "ON AIR  TUNE: any key ends it"))
      << session_->screen().dump();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  session_->type("E");
  ASSERT_TRUE(sent(2));
  const std::string carrier = capture();
  const std::string tick = ref::tone_string(kToneSet1, 4);
  ASSERT_GT(carrier.size(), 20 * tick.size());
  EXPECT_EQ(carrier.size() % (10 * tick.size()), 0u) << "whole stretches of 10 ticks";
  for (std::size_t at = 0; at < carrier.size(); at += tick.size()) {
    ASSERT_EQ(carrier.compare(at, tick.size(), tick), 0) << "not the centre tone at byte " << at;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(capture().size(), carrier.size()) << "the E that ended it was sent";

  session_->send(keys::kF9);
  ASSERT_TRUE(sent(4)) << "the watchdog did not drop RTS";
  EXPECT_TRUE(at_menu());
  EXPECT_TRUE(session_->screen().has(20, 10, "Tx watchdog: no key for 0.05 min"))
      << session_->screen().dump();
  const std::vector<PttChange> log = ptt();
  const double keyed_seconds = static_cast<double>(log[3].offset - log[2].offset) / 16457.14;
  EXPECT_NEAR(keyed_seconds, 3.0, 0.3);
  session_->type("Q");
  EXPECT_TRUE(exits_with(*session_, 0));
}

TEST_F(Hellser, NonPrintKeysStepTheShownValue) {
  start();
  ASSERT_TRUE(choose('1'));
  // Steps build on each other, each starting from the value the one before left. From 30, ^F takes
  // off 10 down to a floor of 10, ^N sets 40, and six ^S climb from there to the ceiling of 100.
  // The arrow key at the end must change nothing.
  struct Step {
    std::string keys;
    std::string shown;  // at row 12, column 32
  };
  const std::string f = keys::ctrl('F'), n = keys::ctrl('N'), s = keys::ctrl('S');
  for (const Step& step : std::vector<Step>{{f, "20"},
                                            {f, "10"},
                                            {f, "10"},
                                            {n, "40"},
                                            {s + s + s + s + s + s, "%100"},
                                            {s, "%100"},
                                            {f, "90      %"},
                                            {"\x1b[A", "90      %"}}) {
    session_->send(step.keys);
    EXPECT_TRUE(session_->wait_for_text(12, 32, step.shown)) << "after " << step.shown << ":\n"
                                                             << session_->screen().dump();
  }
  // The 14 characters of this label end just before column 32, where the value starts. It must
  // survive the wider %100 drawn beside it.
  EXPECT_TRUE(session_->screen().has(12, 18, "Non print px  ")) << session_->screen().dump();
  quit();
  EXPECT_EQ(capture(), "");
}

// `shown` is the percentage expected on the screen and `non_print` the same value as the reference
// takes it; the two must agree. `name` becomes part of the test name, so it has to be unique and
// made of letters and digits.
struct NonPrintCase {
  const char* name;
  std::string keys;
  std::string shown;
  float non_print;
};

// GoogleTest finds this by argument lookup and prints the name; otherwise it would fall back to
// dumping the bytes of the struct.
void PrintTo(const NonPrintCase& c, std::ostream* out) { *out << c.name; }

class HellserNonPrint : public Hellser, public ::testing::WithParamInterface<NonPrintCase> {};

TEST_P(HellserNonPrint, BlankPixelsFollowTheNonPrintValue) {
  start();
  ASSERT_TRUE(choose('1'));
  session_->send(GetParam().keys);
  // The new value has to be in force before the E is typed, or its blank pixels could go out at
  // the old one.
  ASSERT_TRUE(session_->wait_for_text(12, 32, GetParam().shown)) << session_->screen().dump();
  session_->type("E");
  ASSERT_TRUE(sent(2));
  EXPECT_TRUE(capture() == ref::serial_bytes("E", kSpeed1, GetParam().non_print, kToneSet1))
      << capture().size() << " bytes";
  quit();
}

// Each case starts from 30 %: two ^S reach 50, one ^F reaches 20, and ^N goes to 40 directly.
INSTANTIATE_TEST_SUITE_P(Keys, HellserNonPrint,
                         ::testing::Values(
                             // 200 x 0.5 / 50: two silence ticks a blank pixel.
                             NonPrintCase{"Slow", keys::ctrl('S') + keys::ctrl('S'), "50",
                                          ref::kNonPrint50},
                             // 200 x 0.2 / 50 is below one tick: no silence at all.
                             NonPrintCase{"Fast", keys::ctrl('F'), "20", ref::kNonPrint20},
                             NonPrintCase{"Normal", keys::ctrl('N'), "40", ref::kNonPrint40}),
                         [](const auto& info) { return std::string(info.param.name); });

struct MacroCase {
  const char* name;
  std::vector<std::string> keys;
};

void PrintTo(const MacroCase& c, std::ostream* out) { *out << c.name; }

class HellserMacros : public Hellser, public ::testing::WithParamInterface<MacroCase> {};

TEST_P(HellserMacros, AppendTheirTextsInOrder) {
  // The case is picked by its name, so renaming AltDigits would also change how the program is
  // started.
  outside_tmux_ = std::string(GetParam().name) == "AltDigits";
  start();
  ASSERT_TRUE(choose('1'));
  for (const std::string& key : GetParam().keys) {
    session_->send(key);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Two lines mean that the three texts went out as one transmission: each key has to be queued
  // before the text ahead of it runs out.
  ASSERT_TRUE(sent(2));
  const std::string expected = ref::serial_bytes("TEIL", kSpeed1, ref::kNonPrint30, kToneSet1);
  EXPECT_TRUE(capture() == expected) << capture().size() << " bytes of " << expected.size();
  EXPECT_EQ(ptt(), (std::vector<PttChange>{{0, 1}, {expected.size(), 0}}));
  quit();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, HellserMacros,
    ::testing::Values(MacroCase{"FunctionKeys",
                                {std::string(keys::kF2), std::string(keys::kF3),
                                 std::string(keys::kF4)}},
                      MacroCase{"AltDigits", {keys::alt('2'), keys::alt('3'), keys::alt('4')}}),
    [](const auto& info) { return std::string(info.param.name); });

class HellserIdentification : public Hellser, public ::testing::WithParamInterface<std::string> {};

TEST_P(HellserIdentification, SendsTheWorkedExampleByteForByte) {
  // Only F5 is sent inside tmux's own environment; the Alt key is tried as in a separate terminal.
  outside_tmux_ = GetParam() != keys::kF5;
  start();
  ASSERT_TRUE(choose('1'));
  session_->send(GetParam());
  ASSERT_TRUE(sent(2));
  // -. - : 10 ticks silence, 30 of tone string 3, 10 silence, 10 of tone
  // string 4, 10 silence, 20 silence, 30 of tone string 3, 10 silence.
  const std::string expected = ref::serial_cw_id("-. -", kToneSet1);
  // The stretches listed above add up to 130 ticks. A lost or extra one already shows in the size,
  // a wrong tone only in the contents.
  EXPECT_EQ(capture().size(), expected.size());
  EXPECT_TRUE(capture() == expected) << "the bytes differ from the reference";
  EXPECT_EQ(ptt(), (std::vector<PttChange>{{0, 1}, {expected.size(), 0}}));
  quit();
}

// Named by index because the parameters hold control bytes, which a test name may not contain.
INSTANTIATE_TEST_SUITE_P(Keys, HellserIdentification,
                         ::testing::Values(std::string(keys::kF5), keys::alt('5')),
                         [](const auto& info) { return info.index == 0 ? "F5" : "Alt5"; });

// Where `inserted` stands in `got` so that the rest is `text` around it.
std::vector<std::size_t> insertion_points(const std::string& got, const std::string& text,
                                          const std::string& inserted) {
  // Several positions can fit when the inserted bytes resemble the text around them. With text
  // "aab", inserted "a" and got "aaab", prefix is 2 and suffix is 3, so 0, 1 and 2 are all
  // returned.
  std::vector<std::size_t> points;
  // Equal total size also keeps the indexing below within `got`, which is then never shorter than
  // `text`.
  if (got.size() != text.size() + inserted.size()) return points;
  std::size_t prefix = 0;
  while (prefix < text.size() && got[prefix] == text[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < text.size() && got[got.size() - 1 - suffix] == text[text.size() - 1 - suffix]) {
    ++suffix;
  }
  // A position p fits if the p bytes before it match from the front and the text.size() - p bytes
  // after it match from the back. If the two matches do not meet, the range is empty and so is the
  // result.
  for (std::size_t p = text.size() - suffix; p <= prefix; ++p) {
    if (got.compare(p, inserted.size(), inserted) == 0) points.push_back(p);
  }
  return points;
}

TEST_F(Hellser, IdentificationDuringACharacterGoesOutAtOnce) {
  start();
  ASSERT_TRUE(choose('1'));
  // Three equal characters make each boundary a multiple of one.size(), which the arithmetic below
  // depends on.
  session_->type("TTT");
  session_->send(keys::kF5);
  const std::string one = ref::serial_bytes("T", kSpeed1, ref::kNonPrint30, kToneSet1);
  const std::string text = one + one + one;
  const std::string id = ref::serial_cw_id("-. -", kToneSet1);
  ASSERT_TRUE(sent_bytes(text.size() + id.size()));
  const std::string got = capture();
  std::vector<std::size_t> points = insertion_points(got, text, id);
  ASSERT_FALSE(points.empty()) << got.size() << " bytes are not the text with the identification "
                               << "inside";
  // The identification unkeys at its end; the character goes on unkeyed and
  // the main loop keys again before the next one.
  bool matched = false;
  // The bytes alone may not settle where the identification began, so one candidate that explains
  // the PTT log is enough.
  for (std::size_t p : points) {
    // Start of the next character, counted in the text without the identification. If a character
    // took 100 bytes and the identification 40, p = 130 would give next = 200 and the log 0 on,
    // 170 off, 240 on, 340 off.
    std::size_t next = (p / one.size() + 1) * one.size();
    // On a boundary no character is under way, so the line is keyed again at the same offset where
    // it was dropped.
    if (p % one.size() == 0) next = p;
    std::vector<PttChange> expected = {{0, 1}, {p + id.size(), 0}};
    // Inside the last character nothing follows that would key again, and the log ends after two
    // lines.
    if (next < text.size()) {
      expected.push_back({next + id.size(), 1});
      expected.push_back({got.size(), 0});
    }
    if (ptt() == expected) matched = true;
  }
  EXPECT_TRUE(matched) << "PTT log: " << dir_.read("ptt.log").value_or("") << "identification at "
                       << points.front();
  quit();
}

TEST_F(Hellser, EscapeFinishesTheCharacterAndKeepsTheQueue) {
  start();
  ASSERT_TRUE(choose('1'));
  const std::string text = "TEEEE";
  session_->type(text);
  session_->press_escape();
  ASSERT_TRUE(at_menu());
  ASSERT_TRUE(sent(2));
  // Whole characters only went out, the rest waits in the queue.
  const std::string so_far = capture();
  std::optional<std::size_t> characters;
  // Stops short of the full text: at least one character must have gone out and at least one must
  // remain, or the second half would have nothing to send.
  for (std::size_t k = 1; k < text.size(); ++k) {
    if (so_far == ref::serial_bytes(text.substr(0, k), kSpeed1, ref::kNonPrint30, kToneSet1)) {
      characters = k;
    }
  }
  ASSERT_TRUE(characters) << so_far.size() << " bytes sent before the menu";
  // The drop stands exactly at the last whole character, with no bytes after it.
  EXPECT_EQ(ptt(), (std::vector<PttChange>{{0, 1}, {so_far.size(), 0}}));

  // No text is typed again; choosing the option must by itself send what was left in the queue.
  session_->type("1");
  ASSERT_TRUE(sent(4));
  const std::string expected = ref::serial_bytes(text, kSpeed1, ref::kNonPrint30, kToneSet1);
  EXPECT_TRUE(capture() == expected) << capture().size() << " bytes of " << expected.size();
  // The capture runs on across both visits, and nothing is sent from the menu, so the second
  // keying has the same offset as the first drop.
  EXPECT_EQ(ptt(), (std::vector<PttChange>{
                       {0, 1}, {so_far.size(), 0}, {so_far.size(), 1}, {expected.size(), 0}}));
  quit();
}

}  // namespace
}  // namespace hell::e2e
