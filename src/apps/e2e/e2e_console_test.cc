// The console in the terminals people have: a window of 80 x 24 and one too
// small, the on-air line held against the PTT as it really is, the bell on
// refusals, pasting, the signal keys and the keys that used to misfire.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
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
#include "testing/fake_flrig.h"
#include "testing/rigctld_server.h"

namespace hell::e2e {
namespace {

using namespace std::chrono_literals;
using ref::PttChange;

// hellser: option 1 at 50 px/s on tone set 3, option 5 at 8 px/s (a
// character lasts seconds).
const std::string kSerialSettings =
    crlf_lines({"TE", "I", "L", "-. -", "50,3", "100,1", "40,2", "25,2", "8,1", "120,3", "1"});
constexpr int kSerialMenu = 10;
const std::string kSerialHelp = "ESC = Menu   F2 = QBF    F3 = CQ    F4 = QRA    F5 = CW ID";
// hellspk: option 1 at 10 px/s, so that one character sounds for seconds.
const std::string kSpeakerSettings =
    crlf_lines({"TE", "I", "L", "-. -", "HI", "10,50", "100,20", "8,30", "120,40", "25,10",
                "40,12.5", "800", "1000"});
constexpr int kSpeakerMenu = 15;
const std::string kSpeakerHelp = "F1 = Clear  F2 = QBF  F3 = CQ  F4 = QRA  F5 = CW ID  F6 = ";

struct Edition {
  const char* program;
  const char* settings_file;
  const std::string* settings;
  int menu_column;
  int help_column;
  const std::string* help;
  std::vector<std::string> outputs;
};

const Edition kSerial{"hellser",
                      "ORRY1_5.CFG",
                      &kSerialSettings,
                      kSerialMenu,
                      9,
                      &kSerialHelp,
                      {"--capture", "capture.bin", "--ptt-log", "ptt.log"}};
const Edition kSpeaker{"hellspk", "ORRY1_2.CFG", &kSpeakerSettings,   kSpeakerMenu,
                       5,         &kSpeakerHelp, {"--wav", "out.wav"}};

// Whether a 16-bit WAV file, perhaps still being written, holds a sample
// other than silence.
bool wav_has_sound(const std::optional<std::string>& wav) {
  if (!wav) return false;
  const std::size_t data = wav->find("data");
  if (data == std::string::npos) return false;
  for (std::size_t at = data + 8; at + 1 < wav->size(); at += 2) {
    if ((*wav)[at] != 0 || (*wav)[at + 1] != 0) return true;
  }
  return false;
}

class Console : public ::testing::Test {
 protected:
  void SetUp() override { HELL_E2E_REQUIRE_TMUX(); }

  TmuxSession& start(const Edition& e, std::vector<std::string> extra = {}, bool outside = false) {
    edition_ = &e;
    dir_.write(e.settings_file, *e.settings);
    std::vector<std::string> argv = {built_program(e.program)};
    argv.insert(argv.end(), e.outputs.begin(), e.outputs.end());
    argv.insert(argv.end(), extra.begin(), extra.end());
    session_.emplace(dir_.path(), outside ? outside_tmux(argv) : argv);
    return *session_;
  }
  ::testing::AssertionResult at_menu() { return e2e::at_menu(*session_, edition_->menu_column); }
  ::testing::AssertionResult choose(char option) {
    return choose_option(*session_, edition_->menu_column, option, edition_->help_column,
                         *edition_->help);
  }
  void quit() {
    EXPECT_TRUE(quit_from_operating_screen(*session_, edition_->menu_column));
    EXPECT_TRUE(terminal_restored(*session_));
  }

  // Holds the program for 300 ms by `stop` (SIGSTOP, or SIGTSTP as Ctrl+Z
  // sends) while it sends to its WAV file, continues it and quits; what it
  // said at the end.
  std::string said_after_a_stop_while_keyed(const Edition& e, int stop) {
    const bool serial = &e == &kSerial;
    TmuxSession& session = start(
        e, serial ? std::vector<std::string>{"--wav", "line.wav"} : std::vector<std::string>{});
    if (!choose(serial ? '1' : '2')) return "(no operating screen)";  // 50 and 100 px/s
    session.type("HHHH");
    if (!session.wait_for_screen([](const ScreenText& now) {
          return now.row(24).find("ON AIR") != std::string::npos;
        })) {
      return "(never on air)";
    }
    // Stopped before the first sound, the stall is the silence of the PTT's
    // lead, as a sound card would play it, and no slip: stop it in the sound.
    const std::string wav = serial ? "line.wav" : "out.wav";
    if (!wait_until([&] { return wav_has_sound(dir_.read(wav)); })) return "(no sound)";
    if (!session.send_signal(stop)) return "(no signal)";
    std::this_thread::sleep_for(300ms);
    session.send_signal(SIGCONT);
    quit();
    return session.stderr_text();
  }

  std::string capture() const { return dir_.read("capture.bin").value_or(""); }
  std::vector<PttChange> ptt() const {
    return ref::parse_ptt_log(dir_.read("ptt.log").value_or(""));
  }
  bool keyed() const {
    const std::vector<PttChange> log = ptt();
    return !log.empty() && log.back().state == 1;
  }
  std::string bell_places() const {
    const std::string out = session_->output();
    std::string places;
    for (std::size_t at = out.find('\a'); at != std::string::npos; at = out.find('\a', at + 1)) {
      places += ::testing::PrintToString(out.substr(at < 20 ? 0 : at - 20, 30)) + " ";
    }
    return places;
  }
  std::size_t bells() const {
    const std::string out = session_->output();
    return static_cast<std::size_t>(std::count(out.begin(), out.end(), '\a'));
  }
  // hellser's bytes once RTS has dropped and the capture stopped growing.
  bool sent() {
    return settle([&] { return !ptt().empty() && !keyed(); }, [&] { return capture().size(); });
  }

  const Edition* edition_ = nullptr;
  TempDir dir_;
  std::optional<TmuxSession> session_;
};

// Rows 2 to 25 of what a 25-row window shows stand on rows 1 to 24 of a
// 24-row one; row 1 is blank on every screen.
::testing::AssertionResult shown_shifted_at_24_rows(TmuxSession& s) {
  const ScreenText tall = s.screen();
  if (tall.row(1) != std::string(80, ' ')) {
    return ::testing::AssertionFailure() << "row 1 is not blank:\n" << tall.dump();
  }
  s.resize(80, 24);
  ScreenText short_one;
  const bool shifted = s.wait_for_screen(
      [&](const ScreenText& now) {
        for (int r = 1; r <= 24; ++r) {
          if (now.row(r) != tall.row(r + 1)) return false;
        }
        return true;
      },
      kDefaultTimeout, &short_one);
  s.resize(80, 25);
  if (!s.wait_for_screen([&](const ScreenText& now) { return now.row(25) == tall.row(25); })) {
    return ::testing::AssertionFailure() << "not drawn again at 25 rows";
  }
  if (shifted) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "at 25 rows:\n"
                                       << tall.dump() << "at 24 rows:\n"
                                       << short_one.dump();
}

class ConsoleEditions : public Console, public ::testing::WithParamInterface<const Edition*> {};

TEST_P(ConsoleEditions, EveryScreenFitsTwentyFourRows) {
  start(*GetParam());
  ASSERT_TRUE(at_menu());
  EXPECT_TRUE(shown_shifted_at_24_rows(*session_)) << "the title screen and menu";
  ASSERT_TRUE(choose('1'));
  EXPECT_TRUE(shown_shifted_at_24_rows(*session_)) << "the operating screen";
  quit();
}

// The SGR parameters in force where `text` starts on `row` (from 1) of a
// capture with attributes, e.g. "7;31"; nothing when the text is not there.
std::optional<std::string> attributes_of(const std::string& capture, int row,
                                         const std::string& text) {
  std::size_t start = 0;
  for (int r = 1; r < row && start != std::string::npos; ++r) {
    start = capture.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return std::nullopt;
  const std::string line = capture.substr(start, capture.find('\n', start) - start);
  const std::size_t at = line.find(text);
  if (at == std::string::npos) return std::nullopt;
  std::string in_force;
  for (std::size_t esc = line.find("\x1b["); esc != std::string::npos && esc < at;
       esc = line.find("\x1b[", esc + 1)) {
    const std::size_t end = line.find('m', esc);
    const std::string parameters = line.substr(esc + 2, end - esc - 2);
    in_force = parameters == "0" || parameters.empty() ? "" : in_force + ";" + parameters;
    if (parameters == "27") in_force += ";-7";  // reverse video off again
  }
  return in_force;
}

// Whether `parameter` was set and, for reverse video, not taken off since.
bool has_parameter(const std::string& in_force, const std::string& parameter) {
  const std::string all = ";" + in_force + ";";
  const std::size_t set = all.rfind(";" + parameter + ";");
  if (set == std::string::npos) return false;
  return parameter != "7" || all.find(";-7;", set) == std::string::npos;
}

// While keyed, ON AIR (and hellspk's TRANSMIT) stand in reverse video, red
// where the terminal has colours; a window too small to show the screen
// says ON AIR itself.
TEST_P(ConsoleEditions, TransmittingShowsInReverseVideoEvenInAWindowTooSmall) {
  const bool serial = GetParam() == &kSerial;
  start(*GetParam());
  ASSERT_TRUE(choose(serial ? '5' : '1'));  // a character lasts seconds
  session_->type("EEE");
  ASSERT_TRUE(session_->wait_for_text(24, 1, "ON AIR")) << session_->screen().dump();
  const std::string capture = session_->screen_with_attributes();
  const std::optional<std::string> on_air = attributes_of(capture, 24, "ON AIR");
  ASSERT_TRUE(on_air) << capture;
  EXPECT_TRUE(has_parameter(*on_air, "7")) << "not reversed: " << *on_air;
  EXPECT_TRUE(has_parameter(*on_air, "31")) << "not red: " << *on_air;
  const std::string after = attributes_of(capture, 24, "queued").value_or("7");
  EXPECT_FALSE(has_parameter(after, "7") || has_parameter(after, "31"))
      << "only the sign is marked: " << after;
  if (!serial) {
    const std::optional<std::string> transmit = attributes_of(capture, 17, "TRANSMIT");
    ASSERT_TRUE(transmit) << capture;
    EXPECT_TRUE(has_parameter(*transmit, "7")) << "not reversed: " << *transmit;
  }
  session_->resize(60, 20);
  EXPECT_TRUE(session_->wait_for_text(3, 1, "ON AIR - the transmitter is keyed."))
      << session_->screen().dump();
  session_->resize(80, 25);
  ASSERT_TRUE(session_->wait_for_text(25, GetParam()->help_column, *GetParam()->help));
  quit();
}

// NO_COLOR: reverse video alone.
TEST_F(Console, NoColorKeepsReverseVideoWithoutRed) {
  dir_.write("ORRY1_5.CFG", kSerialSettings);
  edition_ = &kSerial;
  session_.emplace(dir_.path(),
                   std::vector<std::string>{"env", "NO_COLOR=1", built_program("hellser"),
                                            "--capture", "capture.bin", "--ptt-log", "ptt.log"});
  ASSERT_TRUE(choose('5'));
  session_->type("E");
  ASSERT_TRUE(session_->wait_for_text(24, 1, "ON AIR")) << session_->screen().dump();
  const std::string capture = session_->screen_with_attributes();
  const std::optional<std::string> on_air = attributes_of(capture, 24, "ON AIR");
  ASSERT_TRUE(on_air) << capture;
  EXPECT_TRUE(has_parameter(*on_air, "7")) << *on_air;
  EXPECT_FALSE(has_parameter(*on_air, "31")) << *on_air;
  quit();
}

// Keys typed while the window is too small wait: nothing is chosen or sent
// blind; once the window is large enough they act as typed.
TEST_P(ConsoleEditions, KeysWaitWhileTheWindowIsTooSmall) {
  start(*GetParam());
  ASSERT_TRUE(at_menu());
  session_->resize(80, 23);
  ASSERT_TRUE(
      session_->wait_for_text(1, 1, "Please make this window at least 80 x 24 (it is 80 x 23)."));
  EXPECT_TRUE(session_->wait_for_text(2, 1, "Keys wait until then. Ctrl+C quits."));
  session_->type("1E");
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(session_->screen().has(2, 1, "Keys wait until then.")) << "still asking";
  EXPECT_EQ(capture(), "");
  session_->resize(80, 25);
  ASSERT_TRUE(session_->wait_for_text(25, GetParam()->help_column, *GetParam()->help))
      << "the option typed while too small is chosen now";
  if (GetParam() == &kSerial) {
    ASSERT_TRUE(sent());
    EXPECT_TRUE(capture() == ref::serial_bytes("E", 50, ref::kNonPrint30, 3));
  }
  quit();
}

// A program kept off the processor while keyed (here stopped outright) lets
// its WAV file's timeline fall behind real time rather than leave a gap in
// the sound, and says how far at exit, on the restored terminal.
TEST_P(ConsoleEditions, AStallWhileKeyedIsToldAtExitAsTheRecordingsSlip) {
  const std::string said = said_after_a_stop_while_keyed(*GetParam(), SIGSTOP);
  EXPECT_NE(said.find(std::string(GetParam()->program) + ": the recording in "), std::string::npos)
      << said;
  EXPECT_NE(said.find(" s behind real time"), std::string::npos) << said;
}

// Ctrl+Z while keyed and continued: the recording leaves the stop out, and
// the end says so, not that the computer was too busy.
TEST_P(ConsoleEditions, ASuspensionIsToldAsSuchNotAsABusyComputer) {
  const std::string said = said_after_a_stop_while_keyed(*GetParam(), SIGTSTP);
  EXPECT_NE(said.find(" s the program was stopped (Ctrl+Z) while sending"), std::string::npos)
      << said;
  EXPECT_EQ(said.find("too busy"), std::string::npos) << said;
}

// A run that kept time reports no slip: here keyed through rigctld, whose
// CAT call and the PTT tail keep the transmitter keyed with no sound yet or
// no more, which a sound card plays as silence too.
TEST_P(ConsoleEditions, ARunThatKeptTimeReportsNoSlip) {
  if (!RigctldServer::available()) GTEST_SKIP() << "rigctld is not installed";
  RigctldServer rig;
  const bool serial = GetParam() == &kSerial;
  std::vector<std::string> extra = {"--ptt", rig.wiring(), "--ptt-tail", "200"};
  if (serial) extra.insert(extra.end(), {"--wav", "line.wav"});
  start(*GetParam(), extra);
  ASSERT_TRUE(choose(serial ? '1' : '2'));  // 50 and 100 px/s
  for (const char* text : {"HI", "HI"}) {
    session_->type(text);
    ASSERT_TRUE(wait_until([&] { return rig.ptt() == true; }));
    ASSERT_TRUE(wait_until([&] { return rig.ptt() == false; }));
  }
  quit();
  const std::string said = session_->stderr_text();
  EXPECT_EQ(said.find("behind real time"), std::string::npos) << said;
  EXPECT_EQ(said.find("too busy"), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(Both, ConsoleEditions, ::testing::Values(&kSerial, &kSpeaker),
                         [](const auto& info) { return std::string(info.param->program); });

// Samples the screen against the PTT as the outside world sees it: where the
// PTT has not changed for 150 ms around a look, row 24 must say the same.
struct OnAirSamples {
  int on = 0;
  int off = 0;
  std::vector<std::string> wrong;
};

OnAirSamples sample_on_air(const TmuxSession& s, const std::function<std::optional<bool>()>& ptt,
                           const std::function<bool()>& done, int row, int column) {
  OnAirSamples samples;
  std::optional<bool> last = ptt();
  auto last_change = std::chrono::steady_clock::now();
  const auto deadline = last_change + kDefaultTimeout;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    const std::optional<bool> before = ptt();
    const ScreenText screen = s.screen();
    const std::optional<bool> after = ptt();
    const auto now = std::chrono::steady_clock::now();
    if (before != last || after != before) {
      last = after;
      last_change = now;
      continue;
    }
    if (now - last_change < 150ms || !before) continue;
    const bool shown = screen.has(row, column, "ON AIR");
    (*before ? samples.on : samples.off)++;
    if (shown != *before) samples.wrong.push_back(screen.dump());
    std::this_thread::sleep_for(20ms);
  }
  return samples;
}

TEST_F(Console, HellserOnAirLineFollowsThePttLog) {
  start(kSerial);
  ASSERT_TRUE(at_menu());
  EXPECT_TRUE(session_->wait_for_text(24, 40, "            0 queued"));
  ASSERT_TRUE(choose('5'));  // 8 px/s
  EXPECT_TRUE(session_->screen().has(24, 1, "            0 queued  Simulated line"))
      << session_->screen().dump();
  session_->type("H");
  bool dropped = false;
  const OnAirSamples samples = sample_on_air(
      *session_, [&] { return std::optional<bool>(keyed()); },
      [&] {
        dropped = dropped || (ptt().size() >= 2 && !keyed());
        return dropped && session_->screen().has(24, 1, "      ");
      },
      24, 1);
  EXPECT_GT(samples.on, 3) << "the H lasts seconds";
  EXPECT_TRUE(samples.wrong.empty()) << samples.wrong.size() << " looks disagree, the first:\n"
                                     << (samples.wrong.empty() ? "" : samples.wrong[0]);
  EXPECT_TRUE(dropped);
  quit();
}

// Dead air: the program stopped (SIGSTOP, which no handler sees: the
// transmitter stays keyed) in the middle of a character lets the line run
// dry. The on-air line says so while the character goes on, and the end
// reports it.
TEST_F(Console, HellserSaysWhenTheLineRanDry) {
  start(kSerial);
  ASSERT_TRUE(choose('5'));  // 8 px/s: the H lasts seconds
  session_->type("H");
  ASSERT_TRUE(wait_until([&] { return keyed() && capture().size() > 1000; }));
  ASSERT_TRUE(session_->send_signal(SIGSTOP));
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(session_->send_signal(SIGCONT));
  ScreenText seen;
  EXPECT_TRUE(session_->wait_for_screen(
      [](const ScreenText& s) { return s.has(24, 1, "ON AIR") && s.contains("ran dry "); },
      kDefaultTimeout, &seen))
      << seen.dump();
  ASSERT_TRUE(sent());
  quit();
  const std::string err = session_->stderr_text();
  EXPECT_NE(err.find("hellser: the serial line ran dry "), std::string::npos) << err;
  EXPECT_NE(err.find(" (underruns); the computer was too busy\n"), std::string::npos) << err;
}

// In hellspk the note queue takes a whole character at once: the TRANSMIT
// indicator goes out while the sound plays on; row 24 follows the PTT,
// here a rig behind rigctld that the test asks as another program would.
TEST_F(Console, HellspkOnAirLineStaysOnWhileTheCharacterSounds) {
  if (!RigctldServer::available()) GTEST_SKIP() << "rigctld is not installed";
  RigctldServer rig;
  start(kSpeaker, {"--ptt", rig.wiring()});
  ASSERT_TRUE(at_menu());
  ASSERT_TRUE(choose('1'));  // 10 px/s
  session_->type("E");
  bool heard = false;
  bool indicator_off_on_air = false;
  const OnAirSamples samples = sample_on_air(
      *session_, [&] { return rig.ptt(); },
      [&] {
        const ScreenText screen = session_->screen();
        const std::optional<bool> keyed = rig.ptt();
        if (keyed && *keyed && screen.has(24, 1, "ON AIR") && !screen.contains("TRANSMIT")) {
          indicator_off_on_air = true;
        }
        heard = heard || (keyed && *keyed);
        return heard && keyed && !*keyed && screen.has(24, 1, "      ");
      },
      24, 1);
  EXPECT_GT(samples.on, 5) << "an E at 10 px/s sounds for seconds";
  EXPECT_TRUE(indicator_off_on_air) << "ON AIR with the TRANSMIT indicator out";
  EXPECT_TRUE(samples.wrong.empty()) << samples.wrong.size() << " looks disagree, the first:\n"
                                     << (samples.wrong.empty() ? "" : samples.wrong[0]);
  quit();
}

// Nothing is refused silently: typing past the limit rings the bell, once
// for the refused keys read in a row (again only after a character sent has
// made room and one was taken), never once per key.
TEST_F(Console, TypingPastTheLimitRingsTheBell) {
  start(kSerial);
  session_->record_output();
  ASSERT_TRUE(choose('5'));  // 8 px/s: a character lasts about 3 s
  session_->type(std::string(200, 'E'));
  EXPECT_TRUE(wait_until([&] { return bells() >= 1; }));
  std::this_thread::sleep_for(2s);
  EXPECT_LT(bells(), 5u) << "not one bell for each of the 44 keys refused: " << bell_places();
  EXPECT_TRUE(session_->screen().has(24, 1, "ON AIR    15")) << session_->screen().row(24);
  EXPECT_TRUE(session_->send_signal(SIGTERM));
  EXPECT_TRUE(session_->wait_exit().has_value());
}

// A macro that would pass the queue's capacity (32767) appends nothing and
// rings the bell; the one before it fits.
TEST_F(Console, AMacroThatDoesNotFitRingsTheBell) {
  static const std::string kLongQbf = crlf_lines({std::string(20000, 'T'), "I", "L", "-. -", "50,3",
                                                  "100,1", "40,2", "25,2", "8,1", "120,3", "1"});
  Edition e = kSerial;
  e.settings = &kLongQbf;
  start(e);
  session_->record_output();
  ASSERT_TRUE(choose('5'));
  session_->send(keys::kF2);
  ASSERT_TRUE(session_->wait_for_screen(
      [](const ScreenText& s) { return s.has(24, 1, "ON AIR  20000 queued"); }));
  EXPECT_EQ(bells(), 0u) << "the first fits";
  session_->send(keys::kF2);
  EXPECT_TRUE(wait_until([&] { return bells() == 1; })) << bells();
  EXPECT_TRUE(session_->screen().has(24, 9, "20000 queued")) << session_->screen().row(24);
  EXPECT_TRUE(session_->send_signal(SIGTERM));
  EXPECT_TRUE(session_->wait_exit().has_value());
}

TEST_F(Console, TypedLettersGoOutAsTheirBaseLetters) {
  start(kSerial);
  session_->record_output();
  ASSERT_TRUE(choose('1'));
  session_->type("\xc3\x89\xc3\x8c\xc5\x81\xe2\x82\xac");  // É Ì Ł €
  ASSERT_TRUE(sent());
  EXPECT_TRUE(capture() == ref::serial_bytes("EIL", 50, ref::kNonPrint30, 3))
      << capture().size() << " bytes";
  EXPECT_EQ(bells(), 1u) << "€ has no plain form";
  quit();
}

TEST_F(Console, PastedLineEndsBecomeBlanks) {
  start(kSerial);
  ASSERT_TRUE(choose('1'));
  const std::string buffer = (dir_.path() / "paste.txt").string();
  std::ofstream(buffer) << "TE\nIT\nE";
  session_->paste_file(buffer);
  ASSERT_TRUE(sent());
  EXPECT_TRUE(capture() == ref::serial_bytes("TE IT E", 50, ref::kNonPrint30, 3))
      << capture().size() << " bytes of "
      << ref::serial_bytes("TE IT E", 50, ref::kNonPrint30, 3).size();
  quit();
}

// Ctrl+C is the operator's emergency stop, also in the middle of a character.
TEST_F(Console, CtrlCMidCharacterEndsBySigintUnkeyed) {
  start(kSerial);
  ASSERT_TRUE(choose('5'));
  session_->type("H");
  ASSERT_TRUE(wait_until([&] { return keyed() && capture().size() > 1000; }));
  session_->send("\x03");
  EXPECT_EQ(session_->wait_exit(), 128 + SIGINT);
  EXPECT_FALSE(keyed()) << "the PTT log ends with the drop";
  EXPECT_LT(capture().size(), ref::serial_bytes("H", 8, ref::kNonPrint30, 1).size())
      << "stopped mid-character";
  EXPECT_TRUE(terminal_restored(*session_));
}

// hellspk's Q while notes still sound: an L at 1 px/s is all in the note
// queue at once and sounds for 14 s; the menu says so, and Ctrl+C ends the
// wait at once by SIGINT, with the PTT (a radio behind flrig) dropped.
TEST_F(Console, QuitWithLongNotesQueuedThenCtrlCStopsNow) {
  static const std::string kSlowSettings =
      crlf_lines({"TE", "I", "L", "-. -", "HI", "1,50", "100,20", "8,30", "120,40", "25,10",
                  "40,12.5", "800", "1000"});
  static const Edition kSlowSpeaker{"hellspk", "ORRY1_2.CFG", &kSlowSettings,      kSpeakerMenu,
                                    5,         &kSpeakerHelp, {"--wav", "out.wav"}};
  FakeFlrig radio;
  start(kSlowSpeaker, {"--ptt", radio.wiring()});
  ASSERT_TRUE(choose('1'));
  session_->type("L");
  ASSERT_TRUE(wait_until([&] { return radio.ptt(); })) << "never keyed";
  session_->press_escape();
  ASSERT_TRUE(at_menu());
  session_->type("Q");
  EXPECT_TRUE(
      session_->wait_for_text(19, kSpeakerMenu, "finishing the last notes ─ Ctrl+C to stop now"))
      << session_->screen().dump();
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(session_->exited()) << "the notes still sound";
  EXPECT_TRUE(radio.ptt());
  session_->send("\x03");
  // Well before the 14 s of the L would have ended.
  EXPECT_EQ(session_->wait_exit(5000ms), 128 + SIGINT);
  EXPECT_FALSE(radio.ptt());
  std::vector<std::string> keyings;
  for (const std::string& call : radio.calls()) {
    if (call.rfind("rig.set_ptt", 0) == 0) keyings.push_back(call);
  }
  ASSERT_FALSE(keyings.empty());
  EXPECT_EQ(keyings.back(), "rig.set_ptt 0") << "the PTT's last word is the drop";
  EXPECT_TRUE(terminal_restored(*session_));
}

// Ctrl+Z suspends the safe way: the PTT drops before the process stops.
TEST_F(Console, CtrlZWhileKeyedStopsWithThePttDroppedFirst) {
  start(kSerial);
  ASSERT_TRUE(choose('5'));
  session_->type("H");
  ASSERT_TRUE(wait_until([&] { return keyed() && capture().size() > 1000; }));
  const std::optional<pid_t> pid = session_->program_pid();
  ASSERT_TRUE(pid);
  auto stopped = [&] {
    std::ifstream stat("/proc/" + std::to_string(*pid) + "/stat");
    std::string word;
    for (int i = 0; i < 3 && stat >> word; ++i) {
    }
    return word == "T";
  };
  session_->send("\x1a");
  ASSERT_TRUE(wait_until(stopped)) << "stopped by Ctrl+Z";
  const std::size_t stopped_at = capture().size();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(capture().size(), stopped_at) << "nothing sent while stopped";
  const std::optional<pid_t> group = session_->program_group();
  ASSERT_TRUE(group);
  ASSERT_EQ(killpg(*group, SIGCONT), 0);  // as the shell's fg does
  // The log: keyed, the drop of the stop, keyed again where it stopped.
  ASSERT_TRUE(wait_until([&] { return ptt().size() >= 3; })) << dir_.read("ptt.log").value_or("");
  const std::vector<PttChange> changes = ptt();
  EXPECT_EQ(changes[1].state, 0);
  EXPECT_EQ(changes[2].state, 1);
  EXPECT_EQ(changes[1].offset, changes[2].offset);
  // The capture holds up to 100 ms of bytes in memory: at the stop the file
  // has at most what was handed over before the drop, and in the end all of it.
  EXPECT_GE(changes[1].offset, stopped_at);
  ASSERT_TRUE(sent()) << "the H goes on after fg";
  quit();
  EXPECT_GE(capture().size(), changes[1].offset);
}

// xterm sends Alt+2 as U+00B2: an F2 alias, never a typed character.
TEST_F(Console, XtermEightBitAltDigitIsTheFunctionKey) {
  start(kSerial, {}, /*outside=*/true);
  ASSERT_TRUE(choose('1'));
  session_->send("\xc2\xb2");
  ASSERT_TRUE(sent());
  EXPECT_TRUE(capture() == ref::serial_bytes("TE", 50, ref::kNonPrint30, 3));
  quit();
}

// tmux joins a quick Esc with the next key: at the menu, Esc then 3 chooses
// option 3 instead of firing F3's macro.
TEST_F(Console, InsideTmuxEscAndADigitChooseTheOption) {
  start(kSerial);
  ASSERT_TRUE(at_menu());
  session_->send(
      "\x1b"
      "3");
  ASSERT_TRUE(session_->wait_for_text(25, 9, kSerialHelp));
  EXPECT_TRUE(session_->screen().has(10, 18, "Speed  (3)    40")) << session_->screen().dump();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(capture(), "") << "no macro was appended";
  quit();
}

}  // namespace
}  // namespace hell::e2e
