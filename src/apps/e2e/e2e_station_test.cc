// The operator's station end to end: the station file read before the
// command line, the settings found in the station's folder, the call sign
// in the Morse identification and in a macro, and the level of the sound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/e2e/command.h"
#include "testing/e2e/e2e_support.h"
#include "testing/e2e/reference.h"
#include "testing/e2e/temp_dir.h"
#include "testing/e2e/terminal_keys.h"
#include "testing/e2e/tmux_session.h"

namespace hell::e2e {
namespace {

using ref::PttChange;

// Runs the built programs in a terminal session over files made in a temporary directory, and
// compares the bytes, notes, messages and samples they leave with values worked out apart from the
// programs. Every test goes in one order: write the station and settings files, start the program,
// wait for its screen, send keys, wait until the output has arrived, then compare. The fixtures
// share the directory and the current session, and starting again replaces that session. Refusals
// are a table of inputs with the exit status and message parts they must give. The setup form is
// tested last, by editing an example file and loading the result in the program.
constexpr int kSerialMenuColumn = 10;
const std::string kSerialHelpLine = "ESC = Menu   F2 = QBF    F3 = CQ    F4 = QRA    F5 = CW ID";
// This and kToneSet1 must agree with the "50,3" that serial_fields writes as speed 1. The expected
// bytes are computed from these constants, not from the settings file, so a change in one place
// alone fails the byte comparisons.
constexpr float kSpeed1 = 50;
constexpr int kToneSet1 = 3;

// The position of a line gives it its meaning: the CQ text is the second, the CW ID the fourth,
// and the speeds start at the fifth. Callers pass the result through crlf_lines to get the bytes
// of the file.
std::vector<std::string> serial_fields(const std::string& cq, const std::string& cw_id) {
  return {"TE", cq, "L", cw_id, "50,3", "100,1", "40,2", "25,2", "8,1", "120,3", "1"};
}

// A run whose station folder is `dir`/config/orrery, started in `dir`/work.
class Station : public ::testing::Test {
 protected:
  void SetUp() override {
    HELL_E2E_REQUIRE_TMUX();
    // Both folders must exist before start(): its shell command runs the program only if "cd work"
    // succeeds.
    std::filesystem::create_directories(folder());
    std::filesystem::create_directories(dir_ / "work");
  }
  // Has to stay in step with start(), which sets XDG_CONFIG_HOME to the "config" directory above
  // this one.
  std::filesystem::path folder() const { return dir_ / "config" / "orrery"; }
  // Takes a full path below dir_ and cuts it back to a relative one for TempDir, so
  // dir_/work/ORRY1_5.CFG is written as work/ORRY1_5.CFG.
  void write(const std::filesystem::path& path, const std::string& bytes) const {
    dir_.write(std::filesystem::relative(path, dir_.path()).string(), bytes);
  }
  // The shell receives the program as $0 and its arguments as "$@", so each argument arrives
  // whole, spaces included. Through exec the program takes the shell's place, and the exit status
  // the session sees is the program's own.
  TmuxSession& start(const std::vector<std::string>& program_and_args) {
    std::vector<std::string> argv = {"env", "XDG_CONFIG_HOME=" + (dir_ / "config").string(), "sh",
                                     "-c", "cd work && exec \"$0\" \"$@\""};
    argv.insert(argv.end(), program_and_args.begin(), program_and_args.end());
    // A session from an earlier start() is destroyed here before the new one is made, which lets
    // one test run a program twice.
    session_.emplace(dir_.path(), argv);
    return *session_;
  }
  // A file that does not exist yet reads as empty, so the waiting loops can poll before the
  // program has created it.
  std::string work_file(const std::string& name) const {
    return read_file(dir_ / "work" / name).value_or("");
  }
  ::testing::AssertionResult rts_dropped(std::size_t changes) {
    // Waits for the end of a transmission: at least `changes` entries in the PTT log, the last of
    // them with state 0. The count runs from the start of the program, not from the last key: 2
    // after the first transmission, 4 after the second.
    const bool done = settle(
        [&] {
          const auto log = ref::parse_ptt_log(work_file("ptt.log"));
          // The size is compared first, so back() is not reached on an empty log as long as
          // `changes` is at least 1.
          return log.size() >= changes && log.back().state == 0;
        },
        [&] { return work_file("capture.bin").size(); });
    if (done) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "PTT log: " << work_file("ptt.log");
  }

  TempDir dir_;
  // Empty until start(). Declared after dir_, it is destroyed before it, so the session ends while
  // its directory still exists.
  std::optional<TmuxSession> session_;
};

// The call sign given once in the station file: F5 sends the bytes of the
// pattern written by hand for that call, F3 the CQ text with the call in it.
// The settings come from the station's folder, the line is simulated.
TEST_F(Station, CallSignInTheIdentificationAndTheMacroFromTheStationFile) {
  // The call is in small letters here, and the CQ text below must come out as TEST. The last line
  // is prefixed with the other program's name, and hellser has to start with it present.
  write(folder() / "station", "# my station\n--call test\nhellspk --waveform square\n");
  write(folder() / "ORRY1_5.CFG", crlf_lines(serial_fields("%CALL%", "%CALL%")));
  start({built_program("hellser"), "--capture", "capture.bin", "--ptt-log", "ptt.log"});
  ASSERT_TRUE(choose_option(*session_, kSerialMenuColumn, '1', 9, kSerialHelpLine));
  session_->send(keys::kF5);
  ASSERT_TRUE(rts_dropped(2));
  const std::string id = ref::serial_cw_id("- . ... -", kToneSet1);
  // The sizes are compared on their own because a failure then shows two numbers; the contents are
  // compared inside EXPECT_TRUE, which keeps raw bytes out of the failure message.
  EXPECT_EQ(work_file("capture.bin").size(), id.size());
  EXPECT_TRUE(work_file("capture.bin") == id) << "the identification differs from - . ... -";
  session_->send(keys::kF3);
  ASSERT_TRUE(rts_dropped(4));
  // %CALL% was the whole CQ text, so the call alone is expected. The capture file grows over the
  // run, hence id + cq below.
  const std::string cq = ref::serial_bytes("TEST", kSpeed1, ref::kNonPrint30, kToneSet1);
  EXPECT_TRUE(work_file("capture.bin") == id + cq) << "the CQ text is not TEST";
  EXPECT_TRUE(quit_from_operating_screen(*session_, kSerialMenuColumn));
  EXPECT_TRUE(terminal_restored(*session_));
}

// hellspk: the call sign in the station file and an empty CW ID line give
// the notes of the pattern written by hand for that call.
TEST_F(Station, CallSignInHellspksIdentification) {
  write(folder() / "station", "--call TEST\nhellser --port /nonexistent/tty\n");
  // The empty fourth line is the CW ID; with no pattern there, the identification has to come from
  // the call sign.
  write(folder() / "ORRY1_2.CFG", crlf_lines({"TE", "I", "L", "", "HI", "50,50", "100,20", "8,30",
                                              "25,30", "30,40", "40,40", "800", "1000"}));
  start({built_program("hellspk"), "--wav", "out.wav", "--notes", "notes.txt"});
  ASSERT_TRUE(choose_option(*session_, 15, '1', 5,
                            "F1 = Clear  F2 = QBF  F3 = CQ  F4 = QRA  F5 = CW ID  F6 = "));
  session_->send(keys::kF5);
  const std::vector<ref::Note> expected =
      ref::speaker_cw_id("- . ... -", ref::Tones{800, 50, 1000});
  // Waiting for "at least" the expected number of notes lets a surplus note end the wait and fail
  // the comparison below, instead of running into the time limit.
  ASSERT_TRUE(
      settle([&] { return ref::parse_notes(work_file("notes.txt")).size() >= expected.size(); },
             [&] { return work_file("notes.txt").size(); }));
  EXPECT_EQ(ref::parse_notes(work_file("notes.txt")), expected);
  EXPECT_TRUE(quit_from_operating_screen(*session_, 15));
}

// A file that holds its own pattern keeps it; --call on the command line
// overrides the station file's.
TEST_F(Station, OwnPatternStaysAndTheCommandLineOverrides) {
  write(folder() / "station", "--call DL1ABC\n");
  // The settings lie in the working folder this time. Their CW ID is a fixed pattern, while their
  // CQ text has the placeholder, so one run shows both rules.
  write(dir_ / "work" / "ORRY1_5.CFG", crlf_lines(serial_fields("CQ DE %CALL%", "-. -")));
  start({built_program("hellser"), "--capture", "capture.bin", "--ptt-log", "ptt.log", "--call",
         "E"});
  ASSERT_TRUE(choose_option(*session_, kSerialMenuColumn, '1', 9, kSerialHelpLine));
  session_->send(keys::kF5);
  ASSERT_TRUE(rts_dropped(2));
  session_->send(keys::kF3);
  ASSERT_TRUE(rts_dropped(4));
  // Call E would give a single dot as identification, so "-. -" can only be the file's own
  // pattern. "CQ DE E" rather than "CQ DE DL1ABC" shows that the command line won.
  EXPECT_TRUE(work_file("capture.bin") ==
              ref::serial_cw_id("-. -", kToneSet1) +
                  ref::serial_bytes("CQ DE E", kSpeed1, ref::kNonPrint30, kToneSet1));
  EXPECT_TRUE(quit_from_operating_screen(*session_, kSerialMenuColumn));
}

// One start that must fail. An empty `station` means that no station file is written, and each
// part of `message` must occur somewhere in stderr, in whatever order.
struct Refusal {
  const char* name;
  const char* program;
  std::string station;
  std::vector<std::string> args;
  int status;
  std::vector<std::string> message;  // with DIR for the run's station folder
  bool settings_in_folder;           // ORRY1_2.CFG in the station folder
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one that Station already has.
class StationRefusal : public Station, public ::testing::WithParamInterface<Refusal> {};

TEST_P(StationRefusal, EndsWithItsMessage) {
  const Refusal& c = GetParam();
  if (!c.station.empty()) write(folder() / "station", c.station);
  if (c.settings_in_folder) {
    write(folder() / "ORRY1_2.CFG", crlf_lines({"TE", "CQ", "L", "-. -", "HI", "50,50", "100,20",
                                                "8,30", "25,30", "30,40", "40,40", "800", "1000"}));
  }
  // Lies one level above the working folder, where the argument "../p.cfg" finds it. It is written
  // for each case, but only the placeholder case names it.
  write(dir_ / "p.cfg", crlf_lines({"TE", "CQ DE %CALL%", "L", "-. -", "HI", "50,50", "100,20",
                                    "8,30", "25,30", "30,40", "40,40", "800", "1000"}));
  std::vector<std::string> argv = {built_program(c.program)};
  // A start that wrongly got past the check must not reach COM1.
  if (std::string(c.program) == "hellser") argv.insert(argv.end(), {"--port", "/nonexistent/tty"});
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  start(argv);
  ASSERT_TRUE(exits_with(*session_, c.status));
  const std::string err = session_->stderr_text();
  // rfind with position 0 can match only at the very start, so this checks that stderr begins with
  // the program's name.
  EXPECT_EQ(err.rfind(std::string(c.program) + ": ", 0), 0u) << err;
  // Each part is copied because DIR is replaced in it and the parameter is const. Only the first
  // DIR is replaced, so a part may hold it once at most.
  for (std::string part : c.message) {
    if (const auto at = part.find("DIR"); at != std::string::npos) {
      part.replace(at, 3, folder().string());
    }
    EXPECT_NE(err.find(part), std::string::npos) << part << "\n" << err;
  }
  EXPECT_TRUE(terminal_restored(*session_));
}

INSTANTIATE_TEST_SUITE_P(
    Files, StationRefusal,
    ::testing::Values(Refusal{"UnknownOptionNamesFileAndLine",
                              "hellser",
                              "--call DL1ABC\n\n--bogus 3\n",
                              {},
                              2,
                              {"DIR/station line 3: unknown option --bogus", "--no-station"},
                              false},
                      Refusal{"BadValueNamesFileAndLine",
                              "hellspk",
                              "hellspk --waveform triangle\n",
                              {},
                              2,
                              {"DIR/station line 1: --waveform is sine or square"},
                              false},
                      Refusal{"NoOptionNamesFileAndLine",
                              "hellspk",
                              "DL1ABC\n",
                              {},
                              2,
                              {"DIR/station line 1: \"DL1ABC\" is no option"},
                              false},
                      Refusal{"NoStationSkipsABadFile",
                              "hellspk",
                              "--bogus\n",
                              {"--no-station"},
                              1,
                              {"ORRY1_2.CFG: File not found"},
                              false},
                      Refusal{"MissingSettingsNamesEveryPlaceAndTheCopy",
                              "hellser",
                              "",
                              {},
                              1,
                              {"ORRY1_5.CFG: File not found in /", "/work nor in DIR;",
                               "\"mkdir -p DIR && cp /", "/ORRY1_5.CFG DIR/\"", "--config FILE"},
                              false},
                      Refusal{"OutputOverTheSettingsFileOfTheStationFolder",
                              "hellspk",
                              "",
                              {"--wav", "../config/orrery/ORRY1_2.CFG"},
                              2,
                              {"the settings file", "--wav"},
                              true},
                      Refusal{"PlaceholderWithoutCall",
                              "hellspk",
                              "",
                              {"--config", "../p.cfg", "--wav", "x.wav"},
                              1,
                              {"../p.cfg: its texts hold %CALL%, but no call sign is set",
                               "--call CALL"},
                              false}),
    [](const auto& info) { return std::string(info.param.name); });

// The 16-bit samples of a plain PCM WAV file (format tag 1); empty when it
// is not one.
std::vector<int16_t> pcm16_samples(const std::string& wav) {
  // RIFF files carry their form type at byte 8, and the chunks start at byte 12.
  if (wav.size() < 12 || wav.compare(0, 4, "RIFF") != 0 || wav.compare(8, 4, "WAVE") != 0) {
    return {};
  }
  std::vector<int16_t> samples;
  bool pcm = false;
  // Each chunk is a 4-byte tag, a 4-byte size and then the contents. The loop goes on only while a
  // whole chunk header is left.
  for (std::size_t at = 12; at + 8 <= wav.size();) {
    uint32_t size = 0;
    std::memcpy(&size, wav.data() + at + 4, 4);
    const std::string tag = wav.substr(at, 4);
    if (tag == "fmt ") {
      uint16_t format = 0, bits = 0;
      std::memcpy(&format, wav.data() + at + 8, 2);
      std::memcpy(&bits, wav.data() + at + 22, 2);
      // Set by the format chunk and needed by the data chunk: data that comes before its format,
      // or in another format, is passed over and the result stays empty.
      pcm = format == 1 && bits == 16;
    } else if (tag == "data" && pcm) {
      // The stated size is limited to the bytes really present, and halving drops an odd last
      // byte: a stated 1000 with 601 bytes left gives 300 samples.
      const std::size_t n = std::min<std::size_t>(size, wav.size() - at - 8) / 2;
      samples.resize(n);
      std::memcpy(samples.data(), wav.data() + at + 8, n * 2);
    }
    // Chunks are padded to an even length, and the pad byte is not part of the size: a size of 5
    // moves on by 8 + 5 + 1 = 14 bytes.
    at += 8 + size + (size % 2);
  }
  return samples;
}

// Works in int because the magnitude of -32768 does not fit an int16_t. No samples give 0, which
// the caller's check for sound then catches.
int peak(const std::vector<int16_t>& samples) {
  int p = 0;
  for (int16_t s : samples) p = std::max(p, std::abs(static_cast<int>(s)));
  return p;
}

// hellspk's and hellser's WAV at --level -6 have half the amplitude of the
// same text at full level; the files are plain PCM that Python's wave opens.
class Level : public Station, public ::testing::WithParamInterface<const char*> {
 protected:
  // Makes one complete run that sends the letter E, and returns the peak of its WAV file. An empty
  // level leaves the option out. The checks are EXPECT because the ASSERT macros need a function
  // that returns void.
  int peak_of_e(const std::string& level) {
    const bool serial = std::string(GetParam()) == "hellser";
    std::vector<std::string> argv = {built_program(GetParam()), "--wav", "out.wav", "--no-station"};
    if (!level.empty()) argv.insert(argv.end(), {"--level", level});
    start(argv);
    const int column = serial ? kSerialMenuColumn : 15;
    EXPECT_TRUE(at_menu(*session_, column));
    session_->type("1");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session_->type("E");
    // Gives the letter time to sound before the keys that leave the program.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(quit_from_operating_screen(*session_, column));
    // The program must have ended before the WAV file is read, so that the file is complete.
    EXPECT_TRUE(exits_with(*session_, 0));
    const std::string wav = work_file("out.wav");
    if (const std::string python = "python3"; on_path(python)) {
      const CommandResult opened = run_command(
          {python, "-c",
           "import sys, wave\nw = wave.open(sys.argv[1])\n"
           "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes() > 0)",
           (dir_ / "work" / "out.wav").string()});
      EXPECT_EQ(opened.status, 0) << opened.output;
      // One channel, two bytes per sample, 48000 Hz and at least one frame. Without python3 on the
      // path this check is left out and the peak is still measured.
      EXPECT_EQ(opened.output, "1 2 48000 True\n");
    }
    return peak(pcm16_samples(wav));
  }
};

TEST_P(Level, MinusSixDecibelsHalvesTheAmplitude) {
  if (std::string(GetParam()) == "hellspk") {
    write(dir_ / "work" / "ORRY1_2.CFG",
          crlf_lines({"TE", "I", "L", "-. -", "HI", "50,50", "100,20", "8,30", "25,30", "30,40",
                      "40,40", "800", "1000"}));
  } else {
    write(dir_ / "work" / "ORRY1_5.CFG", crlf_lines(serial_fields("I", "-. -")));
  }
  // Both runs write the same out.wav, so each peak is taken before the next run starts. The
  // settings file written above serves both.
  const int full = peak_of_e("");
  const int half = peak_of_e("-6");
  // Ends the test on silence, which would otherwise put a zero under the division below.
  ASSERT_GT(full, 1000) << "no sound at full level";
  // 10^(-6/20) is about 0.501, so a full peak of 20000 allows a second peak from about 9824 to
  // 10223.
  EXPECT_NEAR(static_cast<double>(half) / full, std::pow(10.0, -6.0 / 20), 0.01)
      << full << " then " << half;
}

INSTANTIATE_TEST_SUITE_P(Programs, Level, ::testing::Values("hellser", "hellspk"));

}  // namespace
}  // namespace hell::e2e

namespace hell::e2e {
namespace {

// Field numbers count from 1, and field n is on screen row n + 3: the QBF text is field 1 on row
// 4.
struct FormCase {
  const char* program;
  const char* file;
  int speed_field;  // the field of speed 1, from 1
  int menu_column;
};

void PrintTo(const FormCase& c, std::ostream* out) { *out << c.program; }

class SetupForm : public ::testing::TestWithParam<FormCase> {
 protected:
  void SetUp() override { HELL_E2E_REQUIRE_TMUX(); }
  // Keys are sent one after another with no wait between them; a count of zero sends nothing.
  void press(std::string_view key, int times = 1) {
    for (int i = 0; i < times; ++i) session_->send(key);
  }
  TempDir dir_;
  std::optional<TmuxSession> session_;
};

// The form shows the fields by name; a bad value is refused beside its
// field and F2 then writes nothing; a good one is written with the file
// before kept, in its line ends, a text with a comma quoted, and the
// program reads it back.
TEST_P(SetupForm, EditsChecksAndWritesTheSettingsFile) {
  const FormCase& c = GetParam();
  // An example file that cannot be read becomes an empty string and stops the test at the next
  // line.
  const std::string before = read_file(source_dir() / "examples" / c.file).value_or("");
  ASSERT_FALSE(before.empty());
  dir_.write(c.file, before);
  std::vector<std::string> form = {built_program(c.program), "--setup", "--no-station", "--config",
                                   c.file};
  // The form opens no port; were it to start instead, no COM1 either.
  if (std::string(c.program) == "hellser") form.insert(form.end(), {"--port", "/nonexistent/tty"});
  session_.emplace(dir_.path(), form);
  ASSERT_TRUE(session_->wait_for_text(4, 3, "QBF text")) << session_->screen().dump();
  EXPECT_TRUE(session_->screen().has(5, 3, "CQ text")) << session_->screen().dump();
  EXPECT_TRUE(session_->screen().has(5, 22, "CQ CQ CQ DE TEST TEST TEST K"));
  // The CQ text with a comma.
  press(keys::kDown);
  // Control-U has to empty the field, as the saved line is later expected to hold the typed text
  // and nothing else.
  press("\x15");
  session_->type("CQ, CQ DE TEST");
  // Speed 1 at 0: refused as at start-up.
  press(keys::kDown, c.speed_field - 2);
  // From the CQ text, field 2, speed_field - 2 steps down lead to speed 1: three for hellser
  // (field 5), four for hellspk (field 6).
  press("\x15");
  session_->type("0");
  ASSERT_TRUE(session_->wait_for_text(23, 1, "! ")) << session_->screen().dump();
  EXPECT_NE(session_->screen().row(23).find("(speed 1): must be a positive number"),
            std::string::npos)
      << session_->screen().dump();
  EXPECT_TRUE(session_->screen().has(3 + c.speed_field, 1, ">!")) << session_->screen().dump();
  press(keys::kF2);
  // A refused F2 gives nothing new to wait for, so the pause leaves a wrongly accepted one time to
  // write the file and exit before the checks.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(session_->exited()) << "written with a bad field";
  EXPECT_EQ(dir_.read(c.file), before);
  // Removes the single 0 typed above, so that the field then reads 13.
  press(keys::kBackspace);
  session_->type("13");
  press(keys::kF2);
  ASSERT_TRUE(exits_with(*session_, 0)) << session_->screen().dump();
  EXPECT_TRUE(terminal_restored(*session_));
  EXPECT_EQ(dir_.read(std::string(c.file) + ".bak"), before);
  const std::string after = dir_.read(c.file).value_or("");
  // The line ends on both sides show that the quoted text is the whole line and that the file
  // keeps its CR LF ends.
  EXPECT_NE(after.find("\r\n\"CQ, CQ DE TEST\"\r\n"), std::string::npos) << after;
  // The comma after 13 shows that the line still goes on after the speed; the form changed only
  // the first value.
  EXPECT_NE(after.find("\r\n13,"), std::string::npos) << after;

  // The program reads it back: option 1 at 13 px/s in the menu.
  std::vector<std::string> argv = {built_program(c.program), "--no-station"};
  if (std::string(c.program) == "hellser") {
    argv.insert(argv.end(), {"--capture", "capture.bin", "--config", c.file});
  } else {
    argv.insert(argv.end(), {"--wav", "out.wav", "--config", c.file});
  }
  session_.emplace(dir_.path(), argv);
  ASSERT_TRUE(at_menu(*session_, c.menu_column)) << session_->screen().dump();
  // The spaces around 13 keep a longer number such as 130 from matching.
  EXPECT_NE(session_->screen().row(8).find(" 13 "), std::string::npos) << session_->screen().dump();
  session_->type("Q");
  EXPECT_TRUE(exits_with(*session_, 0));
}

// The speeds start one field later for hellspk, whose file has one more line before them.
INSTANTIATE_TEST_SUITE_P(Programs, SetupForm,
                         ::testing::Values(FormCase{"hellser", "ORRY1_5.CFG", 5, 10},
                                           FormCase{"hellspk", "ORRY1_2.CFG", 6, 15}),
                         [](const auto& info) { return std::string(info.param.program); });

}  // namespace
}  // namespace hell::e2e
