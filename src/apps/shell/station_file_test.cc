/*
 * Checks how a station file's bytes become arguments for one program, and where that file is
 * looked for. The first tests hand bytes and a program name straight to parse_station_file. The
 * fixture tests write a real file into a temporary directory and merge it with a command line
 * through with_station_options, with check as the program's own parser. The last test changes
 * environment variables of the whole process and puts them back.
 */
#include "apps/shell/station_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/program_end.h"
#include "testing/e2e/temp_dir.h"

namespace hell {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Args = std::vector<std::string>;

// Leaves the line numbers out, so that a test can compare the arguments alone.
std::vector<Args> args_of(const std::vector<StationLine>& lines) {
  std::vector<Args> out;
  for (const StationLine& line : lines) out.push_back(line.args);
  return out;
}

TEST(StationFile, OneOptionALineForThisProgram) {
  // Mixes CRLF and LF line ends, blanks around an option, a tab before a value and a last line
  // with no line end.
  const std::string bytes =
      "# the station of DL1ABC\r\n"
      "--call DL1ABC\r\n"
      "\r\n"
      "  --ptt rigctld:localhost:4532  \r\n"
      "--audio=USB Audio\n"
      "hellser --port /dev/ttyUSB0\n"
      "hellspk   --waveform square\n"
      "--ptt-lead\t150";
  const std::vector<StationLine> lines = parse_station_file(bytes, "station", "hellser");
  // An option and its value become two arguments, but "--audio=USB Audio" stays one: the blank
  // after "=" belongs to the value.
  EXPECT_THAT(args_of(lines),
              ElementsAre(Args{"--call", "DL1ABC"}, Args{"--ptt", "rigctld:localhost:4532"},
                          Args{"--audio=USB Audio"}, Args{"--port", "/dev/ttyUSB0"},
                          Args{"--ptt-lead", "150"}));
  std::vector<int> numbers;
  for (const StationLine& line : lines) numbers.push_back(line.line);
  EXPECT_THAT(numbers, ElementsAre(2, 4, 5, 6, 8));
  EXPECT_THAT(args_of(parse_station_file(bytes, "station", "hellspk")),
              ElementsAre(Args{"--call", "DL1ABC"}, Args{"--ptt", "rigctld:localhost:4532"},
                          Args{"--audio=USB Audio"}, Args{"--waveform", "square"},
                          Args{"--ptt-lead", "150"}));
}

TEST(StationFile, RefusesWhatIsNoStationOptionNamingTheLine) {
  struct Case {
    std::string bytes;
    std::string message;
  };
  // The parse runs as hellspk, yet "hellser port" is refused: a line meant for the other program
  // must still hold an option. Options such as --help are refused with or without a program name
  // before them or a value after "=".
  for (const Case& c : std::vector<Case>{
           {"--call X\nDL1ABC\n", "/s/station line 2: \"DL1ABC\" is no option"},
           {"\n\nhellser port\n", "/s/station line 3: \"hellser port\" is no option"},
           {"--help\n", "/s/station line 1: --help belongs on the command line"},
           {"--no-station\n", "/s/station line 1: --no-station belongs on the command line"},
           {"hellspk --list-audio\n", "line 1: --list-audio belongs on the command line"},
           {"--ptt-test=1\n", "line 1: --ptt-test belongs on the command line"},
       }) {
    try {
      parse_station_file(c.bytes, "/s/station", "hellspk");
      // Reached when nothing was thrown. It records the failure without leaving the test, so the
      // remaining cases still run.
      ADD_FAILURE() << "accepted " << c.bytes;
    } catch (const UsageError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

// Stands for a program's parse: refuses unknown options, and --filter
// without an --audio before it.
void check(const Args& args) {
  bool audio = false;
  OptionScanner a(args);
  while (a.next()) {
    if (a.is("--audio") || a.is("--wav") || a.is("--port") || a.is("--call")) {
      // Stays true once an --audio was seen, whatever options follow, so --filter depends on the
      // order of the arguments.
      audio = audio || a.is("--audio");
      // The value is not used, but it must be taken: otherwise next() would stop at "USB" as if it
      // were an option.
      a.value();
    } else if (a.is("--filter")) {
      if (!audio) throw UsageError("--filter needs --audio");
    } else {
      a.unknown();
    }
  }
}

class StationArguments : public ::testing::Test {
 protected:
  // Writes `bytes` as the station file and merges it with the command line as hellser would. The
  // list names the output options: one of them on the command line drops all of them from the
  // file.
  Args with(const std::string& bytes, const Args& command_line) {
    dir_.write("station", bytes);
    return with_station_options((dir_ / "station").string(), "hellser", command_line,
                                {"--audio", "--wav", "--port"}, check);
  }
  e2e::TempDir dir_;
};

TEST_F(StationArguments, FileFirstThenTheCommandLine) {
  // Both --call options are kept. The command line's comes last, so a parser that stores each
  // value over the one before, as take_text does, ends with G4XYZ.
  EXPECT_EQ(with("--call DL1ABC\n--audio USB\n", {"--call", "G4XYZ"}),
            (Args{"--call", "DL1ABC", "--audio", "USB", "--call", "G4XYZ"}));
}

TEST_F(StationArguments, AnOutputOnTheCommandLineLeavesTheFilesOut) {
  // --wav alone removes the file's --port and --audio, although neither is given on the command
  // line. --call is not in the list of outputs and stays. The "=" form is recognised on both
  // sides.
  EXPECT_EQ(with("--call DL1ABC\nhellser --port /dev/ttyUSB0\n--audio=USB\n", {"--wav=x.wav"}),
            (Args{"--call", "DL1ABC", "--wav=x.wav"}));
}

TEST_F(StationArguments, NoStationOrNoFileIsTheCommandLineAlone) {
  // check would refuse --bogus, so getting a result shows that the file had no part in it.
  // --no-station itself stays among the arguments.
  EXPECT_EQ(with("--bogus\n", {"--no-station", "--call", "X"}),
            (Args{"--no-station", "--call", "X"}));
  EXPECT_EQ(with_station_options((dir_ / "none").string(), "hellser", {"--call", "X"}, {}, check),
            (Args{"--call", "X"}));
  // An empty path counts as no file. It is what station_file_path() gives when no folder can be
  // found.
  EXPECT_EQ(with_station_options("", "hellser", {"--call", "X"}, {}, check), (Args{"--call", "X"}));
}

TEST_F(StationArguments, AWrongLineIsNamedWithTheParsersMessage) {
  struct Case {
    std::string bytes;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {"--call X\n\n--bogus 1\n", "station line 3: unknown option --bogus"},
           {"--filter\n--audio USB\n", "station line 1: --filter needs --audio"},
           {"# one\n--call\n", "station line 2: --call needs a value"},
       }) {
    try {
      with(c.bytes, {});
      ADD_FAILURE() << "accepted " << c.bytes;
    } catch (const UsageError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
      // The message must also tell the user how to run without the file.
      EXPECT_THAT(e.what(), HasSubstr("--no-station"));
    }
  }
  // The second case's options in the other order are accepted, so it was their order that was
  // refused.
  EXPECT_EQ(with("--audio USB\n--filter\n", {}), (Args{"--audio", "USB", "--filter"}));
}

TEST_F(StationArguments, AFileThatCannotBeReadIsAnError) {
  // A folder exists at the path but cannot be read as a file, which is an error, unlike a path
  // where nothing exists.
  std::filesystem::create_directory(dir_ / "folder");
  EXPECT_THROW(with_station_options((dir_ / "folder").string(), "hellser", {}, {}, check),
               FatalError);
}

TEST(StationFolder, FollowsXdgConfigHomeThenHome) {
  struct Case {
    const char* config;
    const char* home;
    std::string folder;
  };
  const char* saved_config = std::getenv("XDG_CONFIG_HOME");
  const char* saved_home = std::getenv("HOME");
  // Copies the values, since setenv may invalidate what getenv returned. After the loop the saved
  // pointers serve only to tell whether a variable was set.
  const std::string keep_config = saved_config ? saved_config : "";
  const std::string keep_home = saved_home ? saved_home : "";
  // An empty or relative XDG_CONFIG_HOME counts as unset, and HOME with .config is used instead.
  // With neither variable there is no folder, and the file path is empty too, not "/station".
  for (const Case& c :
       {Case{"/cfg", "/home/op", "/cfg/orrery"},
        Case{nullptr, "/home/op", "/home/op/.config/orrery"},
        Case{"", "/home/op", "/home/op/.config/orrery"},
        Case{"relative", "/home/op", "/home/op/.config/orrery"}, Case{nullptr, nullptr, ""}}) {
    c.config ? setenv("XDG_CONFIG_HOME", c.config, 1) : unsetenv("XDG_CONFIG_HOME");
    c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
    EXPECT_EQ(station_folder(), c.folder);
    EXPECT_EQ(station_file_path(), c.folder.empty() ? "" : c.folder + "/station");
  }
  // A variable that was not set before is removed again, not left empty, so later tests in this
  // process see the environment they started with.
  saved_config ? setenv("XDG_CONFIG_HOME", keep_config.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
  saved_home ? setenv("HOME", keep_home.c_str(), 1) : unsetenv("HOME");
}

}  // namespace
}  // namespace hell
