// The ends of a run other than Q, as an operator meets them in a terminal:
// a settings file that is missing, short or refused, a port that is not
// there, a wrong command line, and the termination signals while sending.
// Every one leaves the terminal as it was and the transmitter unkeyed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/e2e/e2e_support.h"
#include "testing/e2e/ptt_programs.h"
#include "testing/e2e/pty_run.h"
#include "testing/e2e/reference.h"
#include "testing/e2e/temp_dir.h"
#include "testing/e2e/tmux_session.h"
#include "testing/fake_flrig.h"
#include "testing/rigctld_server.h"

namespace hell::e2e {
namespace {

const std::vector<std::string> kSerialFields = {"TE",   "I",    "L",   "-. -",  "50,3", "100,1",
                                                "40,2", "25,2", "8,1", "120,3", "1"};
const std::vector<std::string> kSpeakerFields = {"TE",      "I",      "L",    "-. -",   "HI",
                                                 "50,50",   "100,20", "8,30", "120,40", "25,10",
                                                 "40,12.5", "800",    "1000"};

std::vector<std::string> with_line(std::vector<std::string> lines, std::size_t index,
                                   const std::string& line) {
  lines[index] = line;
  return lines;
}

// Drops the whole last line. That equals one field only because both lists above end in a line
// with a single field; if one ended in a pair, two fields would go. The list must not be empty.
std::vector<std::string> without_last_field(std::vector<std::string> lines) {
  lines.pop_back();
  return lines;
}

// One refused start, from the files laid out beforehand to what must be seen afterwards. The last
// two members have defaults so that a case may end its braces after the messages.
struct ErrorCase {
  const char* name;
  const char* program;
  std::map<std::string, std::string> files;
  std::vector<std::string> args;
  // Exit status: the cases below expect 2 when the command line itself is refused and 1 when the
  // start fails later, on settings, terminal or port.
  int status;
  std::vector<std::string> message;      // each must stand in what the program wrote to stderr
  std::vector<std::string> env = {};     // NAME=VALUE set for the program
  std::vector<std::string> absent = {};  // files the refused start must not create
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failing case would be shown as raw bytes.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

// One test body serves five instantiations: Settings, Messages, Devices, CommandLine and
// SharedOutputs. A change to the body therefore changes what is asked of them all.
class StartFailure : public ::testing::TestWithParam<ErrorCase> {
 protected:
  void SetUp() override { HELL_E2E_REQUIRE_TMUX(); }
};

TEST_P(StartFailure, EndsWithItsMessageAndStatusAndTheTerminalRestored) {
  const ErrorCase& c = GetParam();
  TempDir dir;
  for (const auto& [name, content] : c.files) dir.write(name, content);
  std::vector<std::string> argv;
  // The variables are set through env(1), in front of the program, because tmux gives its panes a
  // TERM of its own. env then becomes the program by exec, so the exit status seen is still the
  // program's.
  if (!c.env.empty()) {
    argv.push_back("env");
    argv.insert(argv.end(), c.env.begin(), c.env.end());
  }
  argv.push_back(built_program(c.program));
  // A start that wrongly passed the settings check must not reach COM1; put
  // first, so that the case's own last option keeps what follows it.
  const auto names = [&c](const char* option) {
    return std::find(c.args.begin(), c.args.end(), option) != c.args.end();
  };
  // With the port put first, the case that ends in a bare "--capture" still ends in it. Put last,
  // "--port" would be there to serve as the value of "--capture", and the missing value would go
  // unnoticed. Cases that name a port, a WAV file or an audio device themselves are left as they
  // are.
  if (std::string(c.program) == "hellser" && !names("--port") && !names("--wav") &&
      !names("--audio")) {
    argv.insert(argv.end(), {"--port", "/nonexistent/ttyS0"});
  }
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  TmuxSession session(dir.path(), argv);
  // A fatal check: the ones that follow read what a finished program left behind, and would
  // mislead if it had ended otherwise.
  ASSERT_TRUE(exits_with(session, c.status));
  const std::string err = session.stderr_text();
  // rfind with position 0 can match at the very start only, so this is a "starts with" test:
  // stderr has to open with the program's name, and anything printed before it fails the case.
  EXPECT_EQ(err.rfind(std::string(c.program) + ": ", 0), 0u) << err;
  // Each part is looked for on its own, so their order in the message is not checked.
  for (const std::string& part : c.message) EXPECT_NE(err.find(part), std::string::npos) << err;
  EXPECT_TRUE(terminal_restored(session));
  // The settings file is only read, whatever the start did.
  for (const auto& [name, content] : c.files) EXPECT_EQ(dir.read(name), content) << name;
  for (const std::string& name : c.absent) EXPECT_FALSE(dir.read(name)) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, StartFailure,
    ::testing::Values(
        ErrorCase{"SerialFileMissing", "hellser", {}, {}, 1, {"ORRY1_5.CFG", "File not found"}},
        ErrorCase{"SpeakerFileMissing", "hellspk", {}, {}, 1, {"ORRY1_2.CFG", "File not found"}},
        ErrorCase{"NamedFileMissing",
                  "hellser",
                  {{"ORRY1_5.CFG", crlf_lines(kSerialFields)}},
                  {"--config", "other.cfg"},
                  1,
                  {"other.cfg", "File not found"}},
        ErrorCase{"SerialFileShort",
                  "hellser",
                  {{"ORRY1_5.CFG", crlf_lines(without_last_field(kSerialFields))}},
                  {},
                  1,
                  {"ORRY1_5.CFG", "Input past end of file"}},
        ErrorCase{"SpeakerFileShort",
                  "hellspk",
                  {{"ORRY1_2.CFG", crlf_lines(without_last_field(kSpeakerFields))}},
                  {},
                  1,
                  {"ORRY1_2.CFG", "Input past end of file"}},
        ErrorCase{"SerialSpeedZero",
                  "hellser",
                  {{"ORRY1_5.CFG", crlf_lines(with_line(kSerialFields, 4, "0,3"))}},
                  {},
                  1,
                  {"ORRY1_5.CFG", "line 5", "field 5"}},
        ErrorCase{"SerialThirdSpeedZero",
                  "hellser",
                  {{"zero.cfg", crlf_lines(with_line(kSerialFields, 6, "0,2"))}},
                  {"--config", "zero.cfg"},
                  1,
                  {"zero.cfg", "line 7", "field 9"}},
        ErrorCase{"SerialShiftAbove255",
                  "hellser",
                  {{"ORRY1_5.CFG", crlf_lines(with_line(kSerialFields, 4, "50,256"))}},
                  {},
                  1,
                  {"ORRY1_5.CFG", "line 5", "field 6"}},
        ErrorCase{"SpeakerToneAbove20000",
                  "hellspk",
                  {{"ORRY1_2.CFG", crlf_lines(with_line(kSpeakerFields, 12, "30000"))}},
                  {},
                  1,
                  // Named at the field that puts row 4's blank tone out of range.
                  {"ORRY1_2.CFG", "line 13", "field 19", "(FSK offset)", "20000"}},
        ErrorCase{"SpeakerSpeedZero",
                  "hellspk",
                  {{"ORRY1_2.CFG", crlf_lines(with_line(kSpeakerFields, 5, "0,50"))}},
                  {},
                  1,
                  {"ORRY1_2.CFG", "line 6", "field 6"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The messages say what went wrong and what to do.
INSTANTIATE_TEST_SUITE_P(
    Messages, StartFailure,
    ::testing::Values(
        ErrorCase{"MissingFileSaysWhereAndWhatToDo",
                  "hellser",
                  {},
                  {},
                  1,
                  {"ORRY1_5.CFG: File not found in /", "--config FILE", "example files are in /",
                   "/examples)"}},
        ErrorCase{"CentreFrequencyNamed",
                  "hellspk",
                  {{"ORRY1_2.CFG", crlf_lines(with_line(kSpeakerFields, 11, "20"))}},
                  {},
                  1,
                  {"line 12, field 18 (centre frequency): row 4 would sound at 20 Hz"}},
        ErrorCase{"FskOffsetNamed",
                  "hellspk",
                  {{"ORRY1_2.CFG", crlf_lines(with_line(kSpeakerFields, 12, "-790"))}},
                  {},
                  1,
                  {"line 13, field 19 (FSK offset): row 4 with the FSK offset would sound at 10"}},
        ErrorCase{"SpeakerFileGivenToHellser",
                  "hellser",
                  {{"ORRY1_5.CFG", crlf_lines(kSpeakerFields)}},
                  {},
                  1,
                  {"ORRY1_5.CFG: this is a settings file of hellspk"}},
        ErrorCase{"SerialFileGivenToHellspk",
                  "hellspk",
                  {{"ORRY1_2.CFG", crlf_lines(kSerialFields)}},
                  {},
                  1,
                  {"ORRY1_2.CFG: this is a settings file of hellser"}},
        ErrorCase{"UnterminatedQuoteNamesItsLine",
                  "hellser",
                  {{"ORRY1_5.CFG", crlf_lines(with_line(kSerialFields, 2, "\"L, ME"))}},
                  {},
                  1,
                  {"Input past end of file", "double quote that opens a text on line 3"}},
        ErrorCase{"TermDumbRefused",
                  "hellser",
                  {{"ORRY1_5.CFG", crlf_lines(kSerialFields)}},
                  {"--capture", "capture.bin"},
                  1,
                  {"\"dumb\" cannot place the cursor", "TERM"},
                  {"TERM=dumb"}},
        ErrorCase{"FileOverOneMebibyte",
                  "hellser",
                  {{"big.cfg", std::string((1 << 20) + 1, ',')}},
                  {"--config", "big.cfg"},
                  1,
                  {"big.cfg: not a settings file (larger than 1 MiB)"}},
        ErrorCase{"DevZeroAsSettings",
                  "hellspk",
                  {},
                  {"--config", "/dev/zero"},
                  1,
                  {"/dev/zero: not a settings file"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A run that fails to start leaves nothing behind: no hellspk.wav (nor an
// earlier one truncated), no log file.
TEST(StartFailureLitter, NoFallbackWavFileAndNoLog) {
  HELL_E2E_REQUIRE_TMUX();
  TempDir dir;
  // The name a fallback recording would take. Content that can be recognised shows a truncation,
  // which a mere check that the file exists would miss.
  dir.write("hellspk.wav", "an earlier recording");
  // Neither directory is created beforehand, so finding one of them after the run can only mean
  // that the start made it. No settings file is written either, which is what makes the start
  // fail.
  TmuxSession session(dir.path(),
                      {"env", "XDG_STATE_HOME=" + (dir.path() / "state").string(),
                       "TMPDIR=" + (dir.path() / "tmp").string(), built_program("hellspk")});
  ASSERT_TRUE(exits_with(session, 1));
  EXPECT_NE(session.stderr_text().find("File not found"), std::string::npos)
      << session.stderr_text();
  // A deleted file reads as "" here and fails the comparison like a truncated one.
  EXPECT_EQ(dir.read("hellspk.wav").value_or(""), "an earlier recording");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "state"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "tmp"));
  EXPECT_EQ(session.stderr_text().find("sound libraries printed"), std::string::npos)
      << "nothing to name: " << session.stderr_text();
}

// A run that fails after its start names the file that holds what the sound
// libraries printed while the screen was up (PortAudio's JACK, here), and
// the file holds it. The sound card is ALSA's null device of a HOME of the
// test's own: nothing is played.
TEST(FailedRun, NamesTheLogOfTheSoundLibraries) {
  HELL_E2E_REQUIRE_TMUX();
  struct Case {
    const char* program;
    const char* settings_file;
    const std::vector<std::string>* fields;
    std::vector<std::string> args;  // an output that fails at the first write
    const char* failure;
  };
  const Case cases[] = {
      {"hellspk",
       "ORRY1_2.CFG",
       &kSpeakerFields,
       {"--audio", "default", "--notes", "/dev/full"},
       "cannot write the notes log /dev/full"},
      {"hellser",
       "ORRY1_5.CFG",
       &kSerialFields,
       {"--audio=default", "--capture", "/dev/full"},
       "/dev/full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    TempDir dir;
    dir.write(c.settings_file, crlf_lines(*c.fields));
    std::filesystem::create_directory(dir / "home");
    dir.write("home/.asoundrc", "pcm.!default {\n  type null\n}\n");
    const std::string state = (dir.path() / "state").string();
    std::vector<std::string> argv = {
        "env", "HOME=" + (dir.path() / "home").string(), "XDG_STATE_HOME=" + state,
        "TMPDIR=" + (dir.path() / "tmp").string(), built_program(c.program)};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    TmuxSession session(dir.path(), argv);
    ASSERT_TRUE(
        session.wait_for_text(17, std::string(c.program) == "hellser" ? 10 : 15, "Choose option: "))
        << session.screen().dump() << session.stderr_text();
    session.type("3");
    session.type("TT");
    ASSERT_TRUE(exits_with(session, 1)) << session.screen().dump();
    EXPECT_TRUE(terminal_restored(session));
    const std::string err = session.stderr_text();
    EXPECT_NE(err.find(c.failure), std::string::npos) << err;
    const std::string log = state + "/" + c.program + ".log";
    const std::optional<std::string> printed = dir.read("state/" + std::string(c.program) + ".log");
    if (!printed) GTEST_SKIP() << "the sound libraries printed nothing here: " << err;
    EXPECT_FALSE(printed->empty());
    EXPECT_NE(err.find(std::string(c.program) + ": what the sound libraries printed is in " + log),
              std::string::npos)
        << err;
  }
}

// An output file that is a FIFO nobody reads, or a settings file that is a
// FIFO: a clear error at once, not a blank screen that hangs until a signal.
TEST(OutputFifo, WithoutAReaderIsAClearErrorAtOnce) {
  HELL_E2E_REQUIRE_TMUX();
  // The fields are held by pointer, so the table refers to the two shared lists instead of copying
  // them for every row.
  struct Case {
    const char* program;
    const char* settings_file;
    const std::vector<std::string>* fields;
    const char* option;
    const char* says;
  };
  constexpr const char* kNoReader = "out.fifo is a FIFO that no program reads";
  const Case cases[] = {
      {"hellser", "ORRY1_5.CFG", &kSerialFields, "--capture", kNoReader},
      {"hellser", "ORRY1_5.CFG", &kSerialFields, "--ptt-log", kNoReader},
      {"hellspk", "ORRY1_2.CFG", &kSpeakerFields, "--wav", kNoReader},
      {"hellspk", "ORRY1_2.CFG", &kSpeakerFields, "--notes", kNoReader},
      {"hellser", "ORRY1_5.CFG", &kSerialFields, "--config", "out.fifo: not a settings file"},
      {"hellspk", "ORRY1_2.CFG", &kSpeakerFields, "--config", "out.fifo: not a settings file"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.option);
    TempDir dir;
    // Good settings are written under the default name in every case, so that a refusal can come
    // from the FIFO alone. In the --config cases that file is there too, but the option names the
    // FIFO.
    dir.write(c.settings_file, crlf_lines(*c.fields));
    const std::string fifo = (dir.path() / "out.fifo").string();
    // Opening a FIFO for writing blocks until someone opens it for reading, and fails with ENXIO
    // when O_NONBLOCK is given. Nobody reads this one, so a program that opened it plainly would
    // hang and never reach the exit awaited below.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::string> argv = {built_program(c.program), c.option, "out.fifo"};
    // The WAV output gets an ordinary file here, which leaves the notes as the one output that is
    // a FIFO.
    if (std::string(c.option) == "--notes") argv.insert(argv.end(), {"--wav", "out.wav"});
    // As in StartFailure, a start that wrongly accepted the FIFO ends at a port that is not there.
    if (std::string(c.program) == "hellser" && std::string(c.option) != "--capture") {
      argv.insert(argv.end(), {"--port", "/nonexistent/ttyS0"});
    }
    TmuxSession session(dir.path(), argv);
    ASSERT_TRUE(exits_with(session, 1));
    // The status alone proves little: a missing port ends with 1 as well. The text is what shows
    // that the FIFO was the reason.
    EXPECT_NE(session.stderr_text().find(c.says), std::string::npos) << session.stderr_text();
    EXPECT_TRUE(terminal_restored(session));
  }
}

// The settings are good, so the start gets as far as the port. The case names its own port, which
// keeps StartFailure from putting another in front.
INSTANTIATE_TEST_SUITE_P(Devices, StartFailure,
                         ::testing::Values(ErrorCase{"PortNotThere",
                                                     "hellser",
                                                     {{"ORRY1_5.CFG", crlf_lines(kSerialFields)}},
                                                     {"--port", "/nonexistent/ttyX"},
                                                     1,
                                                     {"/nonexistent/ttyX", "Device unavailable"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The two unknown options run in a directory without a settings file. Status 2 instead of 1 thus
// also shows that the command line is judged before the missing file is.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, StartFailure,
    ::testing::Values(ErrorCase{"SerialUnknownOption", "hellser", {}, {"--bogus"}, 2, {"--bogus"}},
                      ErrorCase{"SpeakerUnknownOption", "hellspk", {}, {"--bogus"}, 2, {"--bogus"}},
                      ErrorCase{"SerialOptionWithoutValue",
                                "hellser",
                                {{"ORRY1_5.CFG", crlf_lines(kSerialFields)}},
                                {"--capture"},
                                2,
                                {"--capture"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Values a run could not honour are refused before anything is keyed: the
// PTT test with nothing to test, a rig's rate that is no rate, speeds outside
// what the output can send (the range named).
INSTANTIATE_TEST_SUITE_P(
    Ranges, StartFailure,
    ::testing::Values(
        ErrorCase{"SerialPttTestWithoutALine",
                  "hellser",
                  {{"ORRY1_5.CFG", crlf_lines(kSerialFields)}},
                  {"--wav", "o.wav", "--ptt-test"},
                  2,
                  {"--ptt-test checks --ptt WIRING, or the RTS of --port DEVICE", "--help"}},
        ErrorCase{"SpeakerPttTestWithoutALine",
                  "hellspk",
                  {{"ORRY1_2.CFG", crlf_lines(kSpeakerFields)}},
                  {"--ptt-test"},
                  2,
                  {"--ptt-test checks the line of --ptt WIRING", "--help"}},
        ErrorCase{"SerialRigRateNotANumber",
                  "hellser",
                  {{"ORRY1_5.CFG", crlf_lines(kSerialFields)}},
                  {"--capture", "o.bin", "--ptt", "rig:1:/dev/null:abc"},
                  2,
                  {"BAUD is a bit rate, a positive whole number such as 9600, not \"abc\""}},
        ErrorCase{"SpeakerRigRateNegative",
                  "hellspk",
                  {{"ORRY1_2.CFG", crlf_lines(kSpeakerFields)}},
                  {"--wav", "o.wav", "--ptt", "rig:1:/dev/null:-5"},
                  2,
                  {"BAUD is a bit rate", "not \"-5\""}},
        ErrorCase{"SerialSpeedAbove200",
                  "hellser",
                  {{"ORRY1_5.CFG", crlf_lines(with_line(kSerialFields, 9, "250,3"))}},
                  {"--capture", "o.bin"},
                  1,
                  {"line 10, field 15 (speed 6): must be from 1 to 200 pixels per second, not 250",
                   "would send nothing"},
                  {},
                  {"o.bin"}},
        ErrorCase{"SerialSpeedFarBelowOne",
                  "hellser",
                  {{"ORRY1_5.CFG", crlf_lines(with_line(kSerialFields, 4, "0.0001,3"))}},
                  {"--capture", "o.bin"},
                  1,
                  {"(speed 1): must be from 1 to 200 pixels per second, not 0.0001", "ESC waits"}},
        ErrorCase{"SpeakerSpeedAbove10000",
                  "hellspk",
                  {{"ORRY1_2.CFG", crlf_lines(with_line(kSpeakerFields, 10, "20000,10"))}},
                  {"--wav", "o.wav"},
                  1,
                  {"(speed 6): must be from 1 to 10000 pixels per second, not 20000"},
                  {},
                  {"o.wav"}},
        ErrorCase{"SpeakerSpeedBelowOne",
                  "hellspk",
                  {{"ORRY1_2.CFG", crlf_lines(with_line(kSpeakerFields, 5, "0.5,50"))}},
                  {"--wav", "o.wav"},
                  1,
                  {"(speed 1): must be from 1 to 10000 pixels per second, not 0.5"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A start refused after the outputs were named leaves earlier recordings
// byte for byte as they were.
struct KeptRecordings {
  const char* name;
  const char* program;
  std::map<std::string, std::string> files;  // settings and earlier recordings
  std::vector<std::string> args;
  std::vector<std::string> kept;  // the recordings that must be unchanged
};

void PrintTo(const KeptRecordings& c, std::ostream* out) { *out << c.name; }

// Kept apart from StartFailure because the arguments go to the program exactly as the case gives
// them, with no port added: each case already names an output file.
class RefusedStart : public ::testing::TestWithParam<KeptRecordings> {
 protected:
  void SetUp() override { HELL_E2E_REQUIRE_TMUX(); }
};

TEST_P(RefusedStart, LeavesEarlierRecordingsByteForByte) {
  const KeptRecordings& c = GetParam();
  TempDir dir;
  for (const auto& [name, content] : c.files) dir.write(name, content);
  std::vector<std::string> argv = {built_program(c.program)};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  TmuxSession session(dir.path(), argv);
  // Every case here is refused after its command line was accepted, hence 1 and not 2.
  ASSERT_TRUE(exits_with(session, 1)) << session.stderr_text();
  for (const std::string& name : c.kept) {
    // at() throws for a name that is not in files, so every name in kept must also be a key there.
    // A recording that has vanished reads as an empty optional and is unequal to its old content.
    EXPECT_EQ(dir.read(name), c.files.at(name)) << name << "\n" << session.stderr_text();
  }
  EXPECT_TRUE(terminal_restored(session));
}

// The length is given because the literal holds zero bytes: without it the string would end after
// "RIFF\x24", 5 bytes in. The count is 4 for RIFF, 4 for the size, 4 for WAVE and 4 for "fmt ".
// Change the literal and the 16 must change with it.
const std::string kWavBytes = std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + "an earlier take";
const std::string kNotesBytes = "700 9.10000038\n750 9.10000038\n";

// Each program is refused in two ways: by settings that lack their last line, and, with good
// settings, by a PTT device that is not there. The second gets further into the start, so it
// catches outputs that are opened before everything else is known to work.
INSTANTIATE_TEST_SUITE_P(
    Outputs, RefusedStart,
    ::testing::Values(
        KeptRecordings{"HellspkBadSettings",
                       "hellspk",
                       {{"ORRY1_2.CFG", crlf_lines(without_last_field(kSpeakerFields))},
                        {"keep.wav", kWavBytes},
                        {"keep.notes", kNotesBytes}},
                       {"--wav", "keep.wav", "--notes", "keep.notes"},
                       {"keep.wav", "keep.notes"}},
        KeptRecordings{"HellspkBadPtt",
                       "hellspk",
                       {{"ORRY1_2.CFG", crlf_lines(kSpeakerFields)},
                        {"keep.wav", kWavBytes},
                        {"keep.notes", kNotesBytes}},
                       {"--wav", "keep.wav", "--notes", "keep.notes", "--ptt", "/nonexistent/tty"},
                       {"keep.wav", "keep.notes"}},
        KeptRecordings{
            "HellserBadPtt",
            "hellser",
            {{"ORRY1_5.CFG", crlf_lines(kSerialFields)},
             {"keep.bin", "an earlier capture"},
             {"keep.log", "0 1\n1200 0\n"}},
            {"--capture", "keep.bin", "--ptt-log", "keep.log", "--ptt", "/nonexistent/tty"},
            {"keep.bin", "keep.log"}},
        KeptRecordings{"HellserBadSettings",
                       "hellser",
                       {{"ORRY1_5.CFG", crlf_lines(without_last_field(kSerialFields))},
                        {"keep.bin", "an earlier capture"},
                        {"keep.log", "0 1\n1200 0\n"}},
                       {"--capture", "keep.bin", "--ptt-log", "keep.log"},
                       {"keep.bin", "keep.log"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Needs no tmux, since the point is to have no terminal at all: the program is started through the
// shell with all three standard streams redirected.
TEST(NoTerminal, HellspkWithoutATerminalLeavesEarlierRecordings) {
  TempDir dir;
  dir.write("ORRY1_2.CFG", crlf_lines(kSpeakerFields));
  dir.write("keep.wav", kWavBytes);
  dir.write("keep.notes", kNotesBytes);
  // The paths stand in single quotes so that the shell takes blanks and the like in them
  // literally. The cd makes the relative names refer to the test's own directory.
  const std::string command = "cd '" + dir.path().string() + "' && '" + built_program("hellspk") +
                              "' --wav keep.wav --notes keep.notes < /dev/null > /dev/null 2>&1";
  // system returns a wait status, not an exit code; WEXITSTATUS takes the code out of it. Compared
  // directly, an exit with 1 would show as 256.
  EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 1);
  EXPECT_EQ(dir.read("keep.wav"), kWavBytes);
  EXPECT_EQ(dir.read("keep.notes"), kNotesBytes);
}

// Two outputs on one path, or an output on the settings file: refused at the
// command line naming both, nothing created, the settings file unchanged.
ErrorCase shared(const char* name, const char* program, std::vector<std::string> args,
                 std::vector<std::string> named) {
  // The program decides both the default settings name and the lines to put in it, so a case
  // cannot pair one program with the other's file.
  const bool serial = std::string(program) == "hellser";
  // The empty braces stand for env and the last ones for absent: "x" is the output name the cases
  // share, and it must not exist after the refusal. That the settings file is unchanged is checked
  // by StartFailure itself, which compares all files it wrote.
  return ErrorCase{name,
                   program,
                   {{serial ? "ORRY1_5.CFG" : "ORRY1_2.CFG",
                     crlf_lines(serial ? kSerialFields : kSpeakerFields)}},
                   std::move(args),
                   2,
                   std::move(named),
                   {},
                   {"x"}};
}

// Some pairs spell one file in two ways, "x" and "./x", so comparing the arguments as text would
// not be enough to pass. The message has to repeat each path as it was typed. Several cases name
// the settings file without --config, so the default name must be taken into account too.
INSTANTIATE_TEST_SUITE_P(
    SharedOutputs, StartFailure,
    ::testing::Values(shared("CaptureAndPttLog", "hellser", {"--capture", "x", "--ptt-log", "x"},
                             {"--capture x and --ptt-log x are one file"}),
                      shared("WavAndCapture", "hellser", {"--wav", "x", "--capture", "./x"},
                             {"--wav x and --capture ./x are one file"}),
                      shared("WavAndPttLog", "hellser", {"--wav", "x", "--ptt-log", "x"},
                             {"--wav x and --ptt-log x are one file"}),
                      shared("CaptureOnTheSettings", "hellser", {"--capture", "ORRY1_5.CFG"},
                             {"--capture ORRY1_5.CFG is the settings file ORRY1_5.CFG"}),
                      shared("PttLogOnTheSettings", "hellser",
                             {"--config", "ORRY1_5.CFG", "--ptt-log", "ORRY1_5.CFG"},
                             {"--ptt-log ORRY1_5.CFG is --config ORRY1_5.CFG"}),
                      shared("WavOnTheSettings", "hellser", {"--wav", "ORRY1_5.CFG"},
                             {"--wav ORRY1_5.CFG is the settings file"}),
                      shared("WavAndNotes", "hellspk", {"--wav", "x", "--notes", "x"},
                             {"--wav x and --notes x are one file"}),
                      shared("SpeakerWavOnTheSettings", "hellspk", {"--wav", "ORRY1_2.CFG"},
                             {"--wav ORRY1_2.CFG is the settings file"}),
                      shared("NotesOnTheSettings", "hellspk", {"--notes", "./ORRY1_2.CFG"},
                             {"--notes ./ORRY1_2.CFG is the settings file ORRY1_2.CFG"})),
    [](const auto& info) { return std::string(info.param.name); });

// A WAV file whose RIFF and data sizes agree with its length.
::testing::AssertionResult wav_complete(const std::optional<std::string>& wav) {
  if (!wav) return ::testing::AssertionFailure() << "no WAV file";
  const std::string& w = *wav;
  // Reads four bytes as a little-endian number, starting from the highest: 24 00 00 00 (hex) gives
  // 36. The cast matters where char is signed, as a byte of 80 hex or more would otherwise be
  // widened with ones and spoil the upper bits. The caller must make sure that four bytes follow
  // the position.
  auto le32 = [&](std::size_t at) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k)
      v = (v << 8) | static_cast<unsigned char>(w[at + static_cast<std::size_t>(k)]);
    return v;
  };
  // 44 bytes is the length of the plain PCM header: 12 for RIFF, 24 for the fmt chunk and 8 for
  // the head of the data chunk. Checking it first also makes the reads at 4 and 8 stay inside the
  // string.
  if (w.size() < 44 || w.compare(0, 4, "RIFF") != 0 || w.compare(8, 4, "WAVE") != 0) {
    return ::testing::AssertionFailure() << "no RIFF/WAVE header in " << w.size() << " bytes";
  }
  // The RIFF size does not count its own first 8 bytes: a file of 1044 bytes must say 1036. A
  // header written at the start and not brought up to date at the end fails here.
  if (le32(4) != w.size() - 8) {
    return ::testing::AssertionFailure()
           << "RIFF size " << le32(4) << " for " << w.size() << " bytes";
  }
  // The first chunk starts after "RIFF", the size and "WAVE", 4 bytes each.
  std::size_t at = 12;
  // Needs 8 bytes for a chunk's name and size, so le32(at + 4) stays in range. Each round moves on
  // by at least 8, so the walk ends even on a chunk of size 0.
  while (at + 8 <= w.size()) {
    uint32_t size = le32(at + 4);
    if (w.compare(at, 4, "data") == 0) {
      // The data must reach exactly to the end of the file: with the chunk at 36 and 1000 bytes of
      // sound, 36 + 8 + 1000 = 1044. Data cut short fails, and so does anything that follows the
      // data chunk.
      if (at + 8 + size != w.size()) {
        return ::testing::AssertionFailure()
               << "data size " << size << " for " << w.size() - at - 8 << " bytes";
      }
      return ::testing::AssertionSuccess();
    }
    // Chunks start at even offsets, so an odd size is followed by a pad byte that the size does
    // not count. A fmt chunk of 16 at 12 leads to 12 + 8 + 16 + 0 = 36; a size of 17 would add 1.
    at += 8 + size + (size & 1);
  }
  return ::testing::AssertionFailure() << "no data chunk";
}

// An output FIFO whose reader goes away while keyed: the run ends in order
// (EPIPE, never SIGPIPE), unkeyed, with the terminal restored. One whose
// reader stays but stops reading (the FIFO full) holds the program no longer
// than a termination signal: the run ends by it, as orderly.
TEST(OutputFifo, AReaderThatGoesAwayOrStopsEndsTheRunInOrder) {
  HELL_E2E_REQUIRE_TMUX();
  struct Case {
    const char* program;
    const char* settings_file;
    const std::vector<std::string>* fields;
    std::vector<std::string> args;
    int menu_column;    // of "Choose option: " on row 17
    const char* speed;  // menu option
    int help_column;    // of the operating screen's row 19
    const char* help;
  };
  const Case cases[] = {{"hellser",
                         "ORRY1_5.CFG",
                         &kSerialFields,
                         {"--capture", "out.fifo", "--ptt-log", "ptt.log"},
                         10,
                         "4",
                         10,
                         "Backspace = erase"},
                        {"hellspk",
                         "ORRY1_2.CFG",
                         &kSpeakerFields,
                         {"--notes", "out.fifo", "--wav", "out.wav"},
                         15,
                         "3",
                         5,
                         "ESC = Menu"}};
  // Both programs go through both endings, four runs in all, each with a directory and a FIFO of
  // its own.
  for (const bool stops : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.program) + (stops ? ": the reader stops" : ": the reader goes"));
      TempDir dir;
      dir.write(c.settings_file, crlf_lines(*c.fields));
      const std::string fifo = (dir.path() / "out.fifo").string();
      // The test opens the reading end before the program starts, as the program refuses a FIFO
      // without a reader. O_NONBLOCK lets that open return although there is no writer yet.
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
      // Not inherited by tmux, which would hold the FIFO open for ever.
      const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(reader, 0);
      std::vector<std::string> argv = {built_program(c.program)};
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      TmuxSession session(dir.path(), argv);
      ASSERT_TRUE(session.wait_for_text(17, c.menu_column, "Choose option: "))
          << session.screen().dump();
      session.type(c.speed);
      ASSERT_TRUE(session.wait_for_text(19, c.help_column, c.help)) << session.screen().dump();
      // More than can be sent in the time the test takes, so the reader goes or stops while the
      // program still has text to send.
      session.type("TTTTTTTT");
      // Only the hellser case writes a PTT log, so only there can the keying be watched; for
      // hellspk the WAV file is checked instead.
      const bool logs_ptt = std::string(c.program) == "hellser";
      if (logs_ptt) {
        ASSERT_TRUE(wait_until([&] {
          std::vector<ref::PttChange> log = ref::parse_ptt_log(dir.read("ptt.log").value_or(""));
          return !log.empty() && log.back().state == 1;
        })) << dir.read("ptt.log").value_or("(no PTT log)");
      }
      char buffer[4096];
      std::size_t got = 0;
      // read gives 0 while no writer has the FIFO open and -1 while it is empty; both mean try
      // again. The first byte proves that the program has opened the FIFO and is writing, so what
      // happens next hits a run in progress and not its start.
      ASSERT_TRUE(wait_until([&] {
        const ssize_t n = read(reader, buffer, sizeof buffer);
        if (n > 0) got += static_cast<std::size_t>(n);
        return got > 0;
      }));
      if (stops) {
        // Filled to the brim by a writer of the test's own: nothing more goes in.
        const int filler = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(filler, 0);
        const std::string block(4096, '.');
        // O_NONBLOCK makes write fail once the FIFO is full, and that failure ends the loop; a
        // blocking write would hang the test itself.
        while (write(filler, block.data(), block.size()) > 0) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the program waits
        ASSERT_TRUE(session.send_signal(SIGTERM));
        // exits_with gives a death by signal as the shell does, 128 plus its number: 143 for
        // SIGTERM.
        EXPECT_TRUE(exits_with(session, 128 + SIGTERM)) << session.stderr_text();
        // Both ends stay open until the program has ended. Closing the reader sooner would turn
        // this into the other case, with writes failing by EPIPE instead of waiting.
        close(filler);
        close(reader);
      } else {
        close(reader);
        // Status 1 shows that the failed write was handled; a program killed by SIGPIPE would give
        // 128 + 13 = 141.
        ASSERT_TRUE(exits_with(session, 1)) << session.stderr_text();
        const std::string err = session.stderr_text();
        EXPECT_EQ(err.rfind(std::string(c.program) + ": ", 0), 0u) << err;
        EXPECT_NE(err.find("out.fifo"), std::string::npos) << err;
      }
      EXPECT_TRUE(terminal_restored(session));
      if (logs_ptt) {
        std::vector<ref::PttChange> log = ref::parse_ptt_log(dir.read("ptt.log").value_or(""));
        // Fatal, because back() on an empty vector is undefined.
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().state, 0) << dir.read("ptt.log").value_or("");
      } else {
        EXPECT_TRUE(wav_complete(dir.read("out.wav")));
      }
    }
}

// A terminal that stops taking what the program shows (a pty of the test's
// own, no longer read, its buffer full) while keyed: a termination signal
// ends the run by the signal, and without one the run ends after 2 s as for
// a lost terminal; either way unkeyed, the tty's modes as found, the
// capture the start of what was typed and the PTT log line-whole.
class StalledTerminal : public ::testing::TestWithParam<int> {};

TEST_P(StalledTerminal, EndsUnkeyedWithTheModesRestored) {
  // 0 stands for the run in which no signal is sent.
  const int signal = GetParam();
  TempDir dir;
  dir.write("ORRY1_5.CFG", crlf_lines(kSerialFields));
  PtyRun run(dir.path(),
             {built_program("hellser"), "--capture", "capture.bin", "--ptt-log", "ptt.log"});
  // Waiting for text is also what empties the pty here, so the program is not stalled before the
  // test wants it to be.
  ASSERT_TRUE(run.read_until("Choose")) << run.stderr_text();
  run.type("4");  // speed 25: a T lasts about 0.6 s
  ASSERT_TRUE(run.read_until("Backspace"));
  // Sixteen letters of about 0.6 s make nearly 10 s of sending, well beyond the 2 s after which a
  // stalled terminal ends the run. With a short text the sending could be over first.
  const std::string text = "TTTTTTTTTTTTTTTT";
  run.type(text);
  // Reads the file again at every call, so the waits see it grow and the checks after the end see
  // its last state.
  auto log = [&] { return ref::parse_ptt_log(dir.read("ptt.log").value_or("")); };
  ASSERT_TRUE(wait_until([&] { return !log().empty() && log().back().state == 1; }));
  run.stop_reading();
  run.type("T");  // shown as typed: a write the full terminal does not take
  // The stall has to be real before the signal goes out; otherwise the run would end as an
  // ordinary one and prove nothing about a blocked write. The zero timeout in the message merely
  // asks whether the program has already ended.
  ASSERT_TRUE(run.blocked_in_write())
      << run.where() << "; status " << run.wait_exit(Timeout(0)).value_or(-1) << ": "
      << run.stderr_text();
  if (signal != 0) {
    ASSERT_TRUE(run.send_signal(signal));
    EXPECT_EQ(run.wait_exit(), 128 + signal) << run.stderr_text();
  } else {
    EXPECT_EQ(run.wait_exit(), 1) << run.stderr_text();
    EXPECT_NE(run.stderr_text().find("the terminal stopped taking what the program shows"),
              std::string::npos)
        << run.stderr_text();
  }
  EXPECT_TRUE(same_modes(run.modes(), run.modes_at_start()));
  const std::string ptt_text = dir.read("ptt.log").value_or("");
  // A last line without its newline would be a record cut off in the middle. An empty log passes
  // here and is caught by the next check.
  EXPECT_TRUE(ptt_text.empty() || ptt_text.back() == '\n') << ptt_text;
  ASSERT_FALSE(log().empty());
  EXPECT_EQ(log().back().state, 0) << ptt_text;
  const std::string capture = dir.read("capture.bin").value_or("");
  // The seventeenth T, typed after reading stopped, counts as text that may be sent.
  const std::string sent = ref::serial_bytes(text + "T", 25, ref::kNonPrint30, 2);
  // An empty capture would be a start of any text, so the comparison below means something only
  // with this check.
  EXPECT_GT(capture.size(), 0u);
  // substr cuts the expected bytes to the length of the capture. If the capture were longer than
  // everything typed, substr would stop at the end, the lengths would differ and the check would
  // fail.
  EXPECT_EQ(capture, sent.substr(0, capture.size()));
}

// The generated names must be plain letters and digits, as "TERM" and "INT" are. 0 is no signal:
// sigabbrev_np gives a null pointer for it, from which no std::string can be made, so it gets its
// name separately.
INSTANTIATE_TEST_SUITE_P(Ends, StalledTerminal, ::testing::Values(SIGTERM, SIGINT, 0),
                         [](const auto& info) {
                           return info.param == 0 ? std::string("NoSignal")
                                                  : std::string(sigabbrev_np(info.param));
                         });

// The stall at several fill levels: the terminal's buffer left with room for
// `room` more bytes when the reader stops, so the write that blocks is a
// different one of the sending screen's at each level (0: the next one).
// The run ends within the stall limit of that write, unkeyed.
class StalledTerminalFill : public ::testing::TestWithParam<std::size_t> {};

TEST_P(StalledTerminalFill, EndsUnkeyedWithinTheStallLimitOfTheBlockedWrite) {
  TempDir dir;
  dir.write("ORRY1_5.CFG", crlf_lines(kSerialFields));
  PtyRun run(dir.path(),
             {built_program("hellser"), "--capture", "capture.bin", "--ptt-log", "ptt.log"});
  ASSERT_TRUE(run.read_until("Choose")) << run.stderr_text();
  run.type("6");  // speed 120
  ASSERT_TRUE(run.read_until("Backspace"));
  run.type(std::string(150, 'T'));
  auto log = [&] { return ref::parse_ptt_log(dir.read("ptt.log").value_or("")); };
  ASSERT_TRUE(wait_until([&] { return !log().empty() && log().back().state == 1; }));
  run.stop_reading(GetParam());
  // Each letter typed redraws the queue line: the room fills.
  for (int i = 0; i < 40 && !run.blocked_in_write(Timeout(0)); ++i) run.type("TTTTT");
  ASSERT_TRUE(run.blocked_in_write()) << run.where();
  EXPECT_EQ(run.wait_exit(std::chrono::seconds(5)), 1) << run.where();
  EXPECT_NE(run.stderr_text().find("the terminal stopped taking what the program shows"),
            std::string::npos)
      << run.stderr_text();
  ASSERT_FALSE(log().empty());
  EXPECT_EQ(log().back().state, 0) << dir.read("ptt.log").value_or("");
  EXPECT_TRUE(same_modes(run.modes(), run.modes_at_start()));
}

INSTANTIATE_TEST_SUITE_P(Rooms, StalledTerminalFill, ::testing::Values(0, 64, 512, 1024));

// The stall at every fill level of the terminal's queue, from empty to full,
// for both programs: the reader stops (and no longer answers the status
// requests) with the queue holding `held` of the pty's capacity, measured
// here. No write need block then; the run still ends within the stall limit,
// and the PTT, read back from the radio's side (rigctld polled over its own
// socket, or the test's own flrig), is down within 1 s of the limit's end.
// The modes are as found, the message is the stall's, hellser's capture is
// what was typed and hellspk's recording is whole.
enum class Fill { kEmpty, kLittle, kHalf, kNearlyFull, kFull };

using Clock = std::chrono::steady_clock;
// The programs' own limit (platform/terminal/stalled_output.h).
constexpr std::chrono::seconds kTerminalStallLimit{2};

struct FillRow {
  const PttProgram* program;
  bool rigctld;
  Fill fill;
};

const char* fill_name(Fill fill) {
  switch (fill) {
    case Fill::kEmpty:
      return "Empty";
    case Fill::kLittle:
      return "Little";
    case Fill::kHalf:
      return "Half";
    case Fill::kNearlyFull:
      return "NearlyFull";
    case Fill::kFull:
      return "Full";
  }
  return "?";
}

void PrintTo(const FillRow& r, std::ostream* out) {
  *out << r.program->name << (r.rigctld ? " rigctld " : " flrig ") << fill_name(r.fill);
}

std::vector<FillRow> fill_rows() {
  std::vector<FillRow> rows;
  for (const PttProgram* p : {&kPttHellser, &kPttHellspk}) {
    bool rigctld = p == &kPttHellser;
    for (Fill f : {Fill::kEmpty, Fill::kLittle, Fill::kHalf, Fill::kNearlyFull, Fill::kFull}) {
      rows.push_back({p, rigctld, f});
      rigctld = !rigctld;  // each wiring at each level, over the two programs
    }
  }
  return rows;
}

// The radio of a row, read back through its own side.
class RowRadio {
 public:
  explicit RowRadio(bool rigctld) {
    if (rigctld) {
      rigctld_.emplace();
    } else {
      flrig_.emplace();
    }
  }
  std::string wiring() const { return rigctld_ ? rigctld_->wiring() : flrig_->wiring(); }
  std::optional<bool> ptt() const {
    if (rigctld_) return rigctld_->ptt();
    return flrig_->ptt();
  }

 private:
  std::optional<RigctldServer> rigctld_;
  std::optional<FakeFlrig> flrig_;
};

// About 36 s of sending at speed 50.
const std::string kStallText(120, 'T');

// The operating screen's word that says it is up.
const char* operating_word(const PttProgram& p) {
  return p.name == "hellser" ? "Backspace" : "Clear";
}

class StalledTerminalAtEveryFill : public ::testing::TestWithParam<FillRow> {
 protected:
  void SetUp() override {
    if (GetParam().rigctld && !RigctldServer::available()) {
      GTEST_SKIP() << "rigctld is not installed (libhamlib-utils)";
    }
  }
};

TEST_P(StalledTerminalAtEveryFill, EndsAndThePttReadsBackDownWithinOneSecondOfTheLimit) {
  const FillRow& row = GetParam();
  const PttProgram& p = *row.program;
  const std::size_t capacity = PtyRun::capacity();
  ASSERT_GT(capacity, 1024u);
  RowRadio radio(row.rigctld);
  TempDir dir;
  dir.write(p.settings_file, p.settings);
  std::vector<std::string> argv = {built_program(p.name), "--ptt", radio.wiring()};
  argv.insert(argv.end(), p.output.begin(), p.output.end());
  PtyRun run(dir.path(), argv);
  ASSERT_TRUE(run.read_until("Choose")) << run.stderr_text();
  run.type("1");
  ASSERT_TRUE(run.read_until(operating_word(p))) << run.stderr_text();
  run.type(kStallText);
  ASSERT_TRUE(wait_until([&] { return radio.ptt() == true; })) << "never keyed";
  // Keyed and asked while the terminal answers: no stall is seen then.
  const int asked = run.status_requests();
  ASSERT_TRUE(wait_until([&] { return run.status_requests() >= asked + 3; }))
      << "no status requests while keyed: " << run.status_requests();
  ASSERT_EQ(radio.ptt(), true) << "the row must begin keyed";
  ASSERT_FALSE(run.wait_exit(Timeout(0))) << run.stderr_text();

  const Clock::time_point stalled_at = Clock::now();
  switch (row.fill) {
    case Fill::kEmpty:
      run.stop_reading_with(0);
      break;
    case Fill::kLittle:
      EXPECT_EQ(run.stop_reading_with(64), 64u);
      break;
    case Fill::kHalf:
      EXPECT_EQ(run.stop_reading_with(capacity / 2), capacity / 2);
      break;
    case Fill::kNearlyFull:
      // What the program writes meanwhile takes some of the room too.
      EXPECT_GE(run.stop_reading_with(capacity - 64), capacity / 2);
      break;
    case Fill::kFull:
      run.stop_reading();
      break;
  }
  ASSERT_TRUE(wait_until([&] { return radio.ptt() == false; }, Timeout(6000)))
      << "still keyed 6 s after the stall; " << run.where();
  const double seconds = std::chrono::duration<double>(Clock::now() - stalled_at).count();
  const double limit = std::chrono::duration<double>(kTerminalStallLimit).count();
  RecordProperty("stall_to_ptt_down_ms", static_cast<int>(seconds * 1000));
  EXPECT_LE(seconds, limit + 1.0) << "the PTT read back down only " << seconds
                                  << " s after the terminal stopped reading";
  EXPECT_EQ(run.wait_exit(), 1) << run.where() << ": " << run.stderr_text();
  EXPECT_NE(run.stderr_text().find("the terminal stopped taking what the program shows"),
            std::string::npos)
      << run.stderr_text();
  EXPECT_TRUE(same_modes(run.modes(), run.modes_at_start()));
  EXPECT_EQ(radio.ptt(), false);
  if (p.name == "hellspk") {
    EXPECT_TRUE(wav_complete(dir.read("out.wav")));
  } else {
    // The answers, which came between the typed letters, never became text.
    const std::string capture = dir.read("capture.bin").value_or("");
    const std::string sent = ref::serial_bytes(kStallText, 50, ref::kNonPrint30, 3);
    EXPECT_GT(capture.size(), 0u);
    EXPECT_EQ(capture, sent.substr(0, capture.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, StalledTerminalAtEveryFill, ::testing::ValuesIn(fill_rows()),
                         [](const ::testing::TestParamInfo<FillRow>& info) {
                           return info.param.program->name +
                                  (info.param.rigctld ? "Rigctld" : "Flrig") +
                                  fill_name(info.param.fill);
                         });

// A terminal that never answers a status request is not taken for a stalled
// one: the keyed run goes on past the stall limit; should it then stop
// reading, the blocked write still ends the run unkeyed.
TEST(StalledTerminalThatNeverAnswers, RunsOnKeyedAndEndsOnlyWhenAWriteBlocks) {
  FakeFlrig flrig;
  TempDir dir;
  dir.write(kPttHellser.settings_file, kPttHellser.settings);
  std::vector<std::string> argv = {built_program("hellser"), "--ptt", flrig.wiring()};
  argv.insert(argv.end(), kPttHellser.output.begin(), kPttHellser.output.end());
  PtyRun run(dir.path(), argv, StandardError::kFile, Answers::kNever);
  ASSERT_TRUE(run.read_until("Choose")) << run.stderr_text();
  run.type("1");
  ASSERT_TRUE(run.read_until("Backspace")) << run.stderr_text();
  run.type(kStallText);
  ASSERT_TRUE(wait_until([&] { return flrig.ptt(); })) << "never keyed";
  const Clock::time_point keyed_at = Clock::now();
  // Past the stall limit and more, keyed all the while.
  const auto keyed_for = kTerminalStallLimit + std::chrono::seconds(1);
  while (Clock::now() - keyed_at < keyed_for) {
    ASSERT_FALSE(run.wait_exit(Timeout(100))) << run.stderr_text();
  }
  EXPECT_TRUE(flrig.ptt());
  EXPECT_EQ(run.status_requests(), 1) << "asked again, though it never answered";
  run.stop_reading();
  run.type("T");
  ASSERT_TRUE(run.blocked_in_write()) << run.where();
  EXPECT_EQ(run.wait_exit(), 1) << run.where() << ": " << run.stderr_text();
  EXPECT_FALSE(flrig.ptt());
  EXPECT_TRUE(same_modes(run.modes(), run.modes_at_start()));
}

// The same stall with standard error on the stalled terminal, as in a shell:
// the messages at the end of the run go to a terminal that takes nothing, so
// the exit must not wait on them (they are lost instead), and the run still
// ends within the stall limit, unkeyed, the modes as found.
TEST(StalledTerminalAtExit, MessagesToTheStalledTerminalDoNotHoldTheExit) {
  TempDir dir;
  dir.write("ORRY1_5.CFG", crlf_lines(kSerialFields));
  PtyRun run(dir.path(),
             {built_program("hellser"), "--capture", "capture.bin", "--ptt-log", "ptt.log"},
             StandardError::kTerminal);
  ASSERT_TRUE(run.read_until("Choose"));
  run.type("4");
  ASSERT_TRUE(run.read_until("Backspace"));
  run.type("TTTTTTTTTTTTTTTT");
  auto log = [&] { return ref::parse_ptt_log(dir.read("ptt.log").value_or("")); };
  ASSERT_TRUE(wait_until([&] { return !log().empty() && log().back().state == 1; }));
  run.stop_reading();
  run.type("T");
  ASSERT_TRUE(run.blocked_in_write()) << run.where();
  EXPECT_EQ(run.wait_exit(), 1) << run.where();
  EXPECT_TRUE(same_modes(run.modes(), run.modes_at_start()));
  ASSERT_FALSE(log().empty());
  EXPECT_EQ(log().back().state, 0) << dir.read("ptt.log").value_or("");
}

// The file-size limit reached under one output while keyed: SIGXFSZ ends
// the run by that signal, unkeyed, with the terminal restored; what was
// written stays whole (the capture the start of what was typed, the logs of
// whole lines, the WAV file's sizes agreeing with its length).
struct SizeLimitCase {
  const char* name;
  const char* program;
  std::vector<std::string> args;
  const char* limited;  // the output that reaches the limit
  // The limit holds for each file the program writes, not just the one named in limited, so it
  // must leave the case's other outputs room enough.
  std::size_t limit;    // bytes
};

void PrintTo(const SizeLimitCase& c, std::ostream* out) { *out << c.name; }

class FileSizeLimit : public ::testing::TestWithParam<SizeLimitCase> {
 protected:
  void SetUp() override { HELL_E2E_REQUIRE_TMUX(); }
};

TEST_P(FileSizeLimit, EndsBySigxfszUnkeyedWithTheFilesWhole) {
  const SizeLimitCase& c = GetParam();
  const bool serial = std::string(c.program) == "hellser";
  TempDir dir;
  dir.write(serial ? "ORRY1_5.CFG" : "ORRY1_2.CFG",
            crlf_lines(serial ? kSerialFields : kSpeakerFields));
  // prlimit(1) sets the limit and then becomes the program by exec, so the signal and the exit
  // status are the program's own. The limit does not touch the files the test itself writes.
  std::vector<std::string> argv = {"prlimit", "--fsize=" + std::to_string(c.limit),
                                   built_program(c.program)};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  TmuxSession session(dir.path(), argv);
  ASSERT_TRUE(session.wait_for_text(17, serial ? 10 : 15, "Choose option: "))
      << session.screen().dump();
  session.type(serial ? "4" : "3");
  ASSERT_TRUE(
      session.wait_for_text(19, serial ? 10 : 5, serial ? "Backspace = erase" : "ESC = Menu"))
      << session.screen().dump();
  const std::string text = "TTTTTTTTTTTT";
  session.type(text);
  // The test sends no signal here: the write that crosses the limit raises it.
  EXPECT_TRUE(exits_with(session, 128 + SIGXFSZ)) << session.stderr_text();
  EXPECT_TRUE(terminal_restored(session));
  const std::string limited = dir.read(c.limited).value_or("");
  EXPECT_LE(limited.size(), c.limit);
  // An output the case did not ask for is absent and its checks are skipped, so one body serves
  // all four cases.
  if (const std::optional<std::string> log = dir.read("ptt.log")) {
    EXPECT_TRUE(log->empty() || log->back() == '\n') << *log;
    // The drop is logged unless the log itself is what the limit stopped.
    if (std::string(c.limited) != "ptt.log") {
      ASSERT_FALSE(ref::parse_ptt_log(*log).empty());
      EXPECT_EQ(ref::parse_ptt_log(*log).back().state, 0) << *log;
    }
  }
  if (const std::optional<std::string> capture = dir.read("capture.bin")) {
    // The bytes up to the limit must be those that belong there; a capture that lost or repeated a
    // part in the middle fails although its length is right.
    EXPECT_EQ(*capture,
              ref::serial_bytes(text, 25, ref::kNonPrint30, 2).substr(0, capture->size()));
  }
  if (const std::optional<std::string> notes = dir.read("notes.txt")) {
    EXPECT_TRUE(notes->empty() || notes->back() == '\n') << *notes;
  }
  if (dir.read("out.wav")) {
    EXPECT_TRUE(wav_complete(dir.read("out.wav")));
  }
}

// In each case the limited file has to be the one that gets there first. The Notes case sends the
// WAV to /dev/null, since sound would pass 100 bytes long before the notes do. In PttLog the
// keying line "0 1" takes 4 bytes with its newline and fits in 6; the line for the drop needs at
// least 4 more and does not.
INSTANTIATE_TEST_SUITE_P(
    Outputs, FileSizeLimit,
    ::testing::Values(
        SizeLimitCase{"Capture",
                      "hellser",
                      {"--capture", "capture.bin", "--ptt-log", "ptt.log"},
                      "capture.bin",
                      6000},
        // The capture goes to a device, which no size limit concerns.
        SizeLimitCase{
            "PttLog", "hellser", {"--capture", "/dev/null", "--ptt-log", "ptt.log"}, "ptt.log", 6},
        SizeLimitCase{
            "Wav", "hellspk", {"--wav", "out.wav", "--notes", "notes.txt"}, "out.wav", 60000},
        SizeLimitCase{
            "Notes", "hellspk", {"--wav", "/dev/null", "--notes", "notes.txt"}, "notes.txt", 100}),
    [](const auto& info) { return std::string(info.param.name); });

// Both programs are run for each signal in the list, so a signal added there gives two more tests.
class SignalWhileSending : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { HELL_E2E_REQUIRE_TMUX(); }
};

TEST_P(SignalWhileSending, HellserDropsRtsRestoresTheTerminalAndEndsByTheSignal) {
  const int signal = GetParam();
  TempDir dir;
  dir.write("ORRY1_5.CFG", crlf_lines(kSerialFields));
  TmuxSession session(
      dir.path(), {built_program("hellser"), "--capture", "capture.bin", "--ptt-log", "ptt.log"});
  ASSERT_TRUE(session.wait_for_text(17, 10, "Choose option: ")) << session.screen().dump();
  session.type("4");  // speed 25: a T lasts about 0.6 s
  ASSERT_TRUE(session.wait_for_text(19, 10, "Backspace = erase"));
  session.type("TTTTTTTT");
  // Signals sent before the keying would test a run that has nothing to unkey.
  ASSERT_TRUE(wait_until([&] {
    std::vector<ref::PttChange> log = ref::parse_ptt_log(dir.read("ptt.log").value_or(""));
    return !log.empty() && log.back().state == 1;
  })) << dir.read("ptt.log").value_or("(no PTT log)");
  // Gives some bytes time to go out, but stays far below the nearly 5 s that eight letters need,
  // so the signal falls in the middle of the text.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(session.send_signal(signal));
  EXPECT_TRUE(exits_with(session, 128 + signal));
  EXPECT_TRUE(terminal_restored(session));
  const std::string capture = dir.read("capture.bin").value_or("");
  EXPECT_GT(capture.size(), 0u);
  // Fewer bytes than the whole text make, which shows that the signal cut the sending short and
  // did not wait for its end.
  EXPECT_LT(capture.size(), ref::serial_bytes("TTTTTTTT", 25, ref::kNonPrint30, 2).size());
  std::vector<ref::PttChange> log = ref::parse_ptt_log(dir.read("ptt.log").value_or(""));
  // Exactly one keying and one drop: a second drop written on the way out would make three.
  ASSERT_EQ(log.size(), 2u) << dir.read("ptt.log").value_or("");
  EXPECT_EQ(log.front(), (ref::PttChange{0, 1}));
  // RTS dropped, after the last byte handed to the port.
  EXPECT_EQ(log.back(), (ref::PttChange{capture.size(), 0}));
}

TEST_P(SignalWhileSending, HellspkRestoresTheTerminalAndEndsByTheSignal) {
  const int signal = GetParam();
  TempDir dir;
  dir.write("ORRY1_2.CFG", crlf_lines(kSpeakerFields));
  TmuxSession session(dir.path(),
                      {built_program("hellspk"), "--wav", "out.wav", "--notes", "notes.txt"});
  ASSERT_TRUE(session.wait_for_text(17, 15, "Choose option: ")) << session.screen().dump();
  session.type("3");  // speed 8: a T lasts about 2 s
  ASSERT_TRUE(session.wait_for_text(19, 5, "ESC = Menu"));
  // Four letters of about 2 s each give some 8 s of sound, so the signal below comes while the
  // first is still being sent.
  session.type("TTTT");
  // hellspk is run without a PTT log, so the screen is what tells that it is sending.
  ASSERT_TRUE(session.wait_for_text(17, 30, "   TRANSMIT")) << session.screen().dump();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(session.send_signal(signal));
  EXPECT_TRUE(exits_with(session, 128 + signal));
  EXPECT_TRUE(terminal_restored(session));
  // The sizes in the header can be right only if they were brought up to date on the way out,
  // although the run ended by a signal.
  EXPECT_TRUE(wav_complete(dir.read("out.wav")));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWhileSending,
                         ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGXFSZ, SIGXCPU,
                                           SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPWR),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// The state letter of /proc/PID/stat: 'T' while stopped.
char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The program's name stands in parentheses before the state and may itself hold blanks or a ")",
  // so the search is for the last one. In "12 (a) b) T 1" the state is two characters after it.
  const std::size_t close = text.rfind(')');
  // A process that is gone leaves the text empty and gives '?', which equals no state, so a caller
  // that waits just goes on waiting.
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

TEST(StopAndContinue, HellserUnkeysWhileStoppedAndKeysAgainOnContinue) {
  HELL_E2E_REQUIRE_TMUX();
  TempDir dir;
  dir.write("ORRY1_5.CFG", crlf_lines(kSerialFields));
  TmuxSession session(
      dir.path(), {built_program("hellser"), "--capture", "capture.bin", "--ptt-log", "ptt.log"});
  ASSERT_TRUE(session.wait_for_text(17, 10, "Choose option: ")) << session.screen().dump();
  session.type("4");
  ASSERT_TRUE(session.wait_for_text(19, 10, "Backspace = erase"));
  session.type("TTTTTTTTTTTT");
  auto log = [&] { return ref::parse_ptt_log(dir.read("ptt.log").value_or("")); };
  ASSERT_TRUE(wait_until([&] { return !log().empty() && log().back().state == 1; }));
  // Taken while the program runs, as its state in /proc is watched by number from here on.
  const std::optional<pid_t> pid = session.program_pid();
  ASSERT_TRUE(pid);
  ASSERT_TRUE(session.send_signal(SIGTSTP));
  // The size of the capture is taken only once the process has really stopped; measured right
  // after the signal, bytes still on their way would look like sending during the stop.
  ASSERT_TRUE(wait_until([&] { return process_state(*pid) == 'T'; }));
  const std::size_t stopped_at = dir.read("capture.bin").value_or("").size();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(dir.read("capture.bin").value_or("").size(), stopped_at);  // nothing sent
  ASSERT_TRUE(session.send_signal(SIGCONT));
  // Keyed again: the log shows the drop of the stop and the new keying.
  ASSERT_TRUE(wait_until([&] { return log().size() >= 3 && log().back().state == 1; }))
      << dir.read("ptt.log").value_or("");
  // A keyed transmitter is not enough: bytes must flow again after the stop.
  ASSERT_TRUE(wait_until([&] { return dir.read("capture.bin").value_or("").size() > stopped_at; }));
  // One copy is taken for both checks below. The wait above saw at least three entries, so indexes
  // 1 and 2 exist.
  const std::vector<ref::PttChange> changes = log();
  EXPECT_EQ(changes[1].state, 0);
  // Equal offsets mean that no byte was sent between the drop and the new keying, so nothing of
  // the text went out unkeyed.
  EXPECT_EQ(changes[1].offset, changes[2].offset);
  // After a stop and a continue, a termination signal must still end the run in the ordinary way,
  // with the drop logged last.
  ASSERT_TRUE(session.send_signal(SIGTERM));
  EXPECT_TRUE(exits_with(session, 128 + SIGTERM));
  EXPECT_TRUE(terminal_restored(session));
  EXPECT_EQ(log().back().state, 0);
}

}  // namespace
}  // namespace hell::e2e
