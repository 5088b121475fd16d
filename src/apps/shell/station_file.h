// The station file: the options a station gives at every start (its PTT,
// its sound device, its call sign), one a line, read before the command line
// so that the command line overrides them.
//
//   # comment; blank lines are skipped
//   --call DL1ABC            an option and its value, after the first blanks
//   --audio=USB              or written with "="
//   hellser --port /dev/ttyUSB0   for the program named first alone
//
// Single-threaded; reads the environment only in station_folder().
#ifndef HELL_APPS_SHELL_STATION_FILE_H_
#define HELL_APPS_SHELL_STATION_FILE_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hell {

// $XDG_CONFIG_HOME/orrery, or $HOME/.config/orrery when XDG_CONFIG_HOME is
// unset, empty or not absolute; empty when neither is usable.
std::string station_folder();
// station_folder() + "/station"; empty when there is no folder.
std::string station_file_path();

// One line of the station file that holds an option for this program.
struct StationLine {
  int line = 0;                   // from 1
  std::vector<std::string> args;  // the option, and its value when written apart
};

// The lines of the station file's bytes that are for `program` ("hellser").
// Throws UsageError "<file> line L: ..." for a line that is no option, or
// holds one that belongs on the command line alone (--help, --no-station,
// --setup, --ptt-test, --list-audio, --version).
std::vector<StationLine> parse_station_file(std::string_view bytes, const std::string& file,
                                            std::string_view program);

// The arguments to parse: the station file's lines for `program`, then
// `command_line`. Without the file, or with --no-station on the command
// line, the command line alone. Each of the file's lines, and the file's
// lines together, must pass `check` (which throws UsageError); a refusal
// names the file and the line. When the command line holds one of
// `output_options` (where the sound or the line goes), the file's lines
// with any of them are left out. Throws UsageError, or FatalError for a
// file that cannot be read.
std::vector<std::string> with_station_options(
    const std::string& file, std::string_view program, const std::vector<std::string>& command_line,
    const std::vector<std::string_view>& output_options,
    const std::function<void(const std::vector<std::string>&)>& check);

}  // namespace hell

#endif  // HELL_APPS_SHELL_STATION_FILE_H_
