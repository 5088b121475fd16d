/*
 * Turns the station file into arguments that stand in front of the command line.
 * with_station_options finds out whether the file counts at all, has it read and parsed into
 * StationLines, tries them against the caller's check, and joins what remains with the command
 * line. Each StationLine keeps its line number, so that a refusal by the check can still point at
 * the place in the file. The order is what gives the command line the last word: its options are
 * parsed after the file's.
 */
#include "apps/shell/station_file.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include "core/command_line.h"
#include "core/program_end.h"
#include "core/settings.h"

namespace hell {
namespace {

// Options that say what one run does, not what the station is.
constexpr std::string_view kCommandLineOnly[] = {"--help",       "-h",        "--version",
                                                 "--no-station", "--setup",   "--ptt-test",
                                                 "--list-audio", "--ptt-help"};

// The programs a line may be kept for.
constexpr std::string_view kPrograms[] = {"hellser", "hellspk", "hellrx"};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The "\r" is dropped at the end only, so files with CR LF line ends read like those with LF.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (is_blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// "--audio" of "--audio=USB".
std::string_view option_name(std::string_view arg) { return arg.substr(0, arg.find('=')); }

// The first word of `s` and what follows it, trimmed.
std::pair<std::string_view, std::string_view> split_word(std::string_view s) {
  // For "--call  DL1ABC" the result is "--call" and "DL1ABC"; an empty `s` gives two empty views.
  std::size_t end = 0;
  while (end < s.size() && !is_blank(s[end])) ++end;
  return {s.substr(0, end), trimmed(s.substr(end))};
}

[[noreturn]] void refuse_line(const std::string& file, int line, const std::string& reason) {
  throw UsageError(file + " line " + std::to_string(line) + ": " + reason);
}

// The arguments of the first `count` lines in one list, in file order.
std::vector<std::string> joined(const std::vector<StationLine>& lines, std::size_t count) {
  std::vector<std::string> args;
  for (std::size_t i = 0; i < count && i < lines.size(); ++i) {
    args.insert(args.end(), lines[i].args.begin(), lines[i].args.end());
  }
  return args;
}

}  // namespace

std::string station_folder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // The test for "/" also refuses an empty variable, whose first character is the closing zero.
  if (config != nullptr && config[0] == '/') return std::string(config) + "/orrery";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/orrery";
  return {};
}

std::string station_file_path() {
  const std::string folder = station_folder();
  // Without this test an empty folder would give "/station", a file in the root folder.
  return folder.empty() ? std::string() : folder + "/station";
}

namespace {

// One line of the file (trimmed, not blank, no comment) as the options it
// holds for `program`; nullopt when it is for another program.
std::optional<StationLine> parse_station_line(std::string_view text, int number,
                                              const std::string& file, std::string_view program) {
  auto [first, rest] = split_word(text);
  bool for_program = true;
  for (std::string_view name : kPrograms) {
    if (first != name) continue;
    // For "hellser --port /dev/ttyUSB0" the name is taken off and `first` becomes "--port". The
    // line is for this run only when the name equals `program`.
    for_program = name == program;
    std::tie(first, rest) = split_word(rest);
    break;
  }
  // Tested before the line is dropped for another program, so "hellspk call" is refused in each
  // program's start. A program name with nothing behind it leaves `first` empty and is refused
  // here as well.
  if (!first.starts_with("-")) {
    refuse_line(file, number,
                "\"" + std::string(text) +
                    "\" is no option: a line holds one option such as --call DL1ABC, after "
                    "the name of a program (hellser, hellspk) when it is for that one alone");
  }
  if (!for_program) return std::nullopt;
  // Compared by name without the value, so "--setup=1" is refused like "--setup".
  for (std::string_view only : kCommandLineOnly) {
    if (option_name(first) == only) {
      refuse_line(file, number,
                  std::string(only) + " belongs on the command line, not in the station file");
    }
  }
  StationLine line{number, {std::string(first)}};
  // "--audio=USB Audio": the value after "=" runs to the line's end.
  if (first.find('=') != std::string_view::npos) {
    // `first` and `rest` are views into the same line, so the span from the start of one to the
    // end of the other restores the blanks between them: "--audio=USB" and "Audio" give
    // "--audio=USB Audio".
    line.args[0] = std::string(
        first.data(), rest.empty() ? first.size() : rest.data() + rest.size() - first.data());
  } else if (!rest.empty()) {
    // All that follows is one argument, blanks included: "--audio USB Audio" gives "--audio" and
    // "USB Audio". Quotes are not needed and are not taken off.
    line.args.emplace_back(rest);
  }
  return line;
}

// The bytes of the station file `file`. Throws FatalError.
std::string read_station_file(const std::string& file) {
  const auto cannot_read = [&file](const std::string& reason) {
    return FatalError(file + ": cannot read the station file: " + reason +
                      "; mend it, or start with --no-station");
  };
  std::error_code ignored;
  // Asked before opening, as a folder may open as a stream and fail only when read. With the
  // error_code a failed query counts as "not a file" instead of throwing its own exception.
  if (!std::filesystem::is_regular_file(file, ignored)) throw cannot_read("not a file");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw cannot_read(std::generic_category().message(errno));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (bytes.str().size() > kMaxSettingsBytes) {
    throw FatalError(file + ": not a station file (larger than 1 MiB); start with --no-station");
  }
  return bytes.str();
}

// The first line at which the file's options no longer pass `check` is the
// one to name.
void check_each_line(const std::string& file, const std::vector<StationLine>& lines,
                     const std::function<void(const std::vector<std::string>&)>& check) {
  for (std::size_t count = 1; count <= lines.size(); ++count) {
    try {
      check(joined(lines, count));
    } catch (const UsageError& e) {
      refuse_line(file, lines[count - 1].line,
                  std::string(e.what()) +
                      " (start with --no-station "
                      "to leave the file out)");
    }
  }
}

}  // namespace

std::vector<StationLine> parse_station_file(std::string_view bytes, const std::string& file,
                                            std::string_view program) {
  std::vector<StationLine> lines;
  int number = 0;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    // Without a final line break `end` is npos, and substr then takes all that is left.
    std::string_view text = trimmed(bytes.substr(0, end));
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    ++number;
    if (text.empty() || text.front() == '#') continue;
    if (std::optional<StationLine> line = parse_station_line(text, number, file, program)) {
      lines.push_back(std::move(*line));
    }
  }
  return lines;
}

std::vector<std::string> with_station_options(
    const std::string& file, std::string_view program, const std::vector<std::string>& command_line,
    const std::vector<std::string_view>& output_options,
    const std::function<void(const std::vector<std::string>&)>& check) {
  // Looked for before the file is touched, so --no-station still starts a program whose station
  // file is broken.
  for (const std::string& arg : command_line) {
    if (arg == "--no-station") return command_line;
  }
  if (file.empty()) return command_line;
  std::error_code ignored;
  if (!std::filesystem::exists(file, ignored)) return command_line;
  std::vector<StationLine> lines = parse_station_file(read_station_file(file), file, program);
  // Runs before the output lines are taken out, so a wrong line is refused even when the command
  // line would replace it.
  check_each_line(file, lines, check);
  const auto names_output = [&output_options](const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
      for (std::string_view output : output_options) {
        if (option_name(arg) == output) return true;
      }
    }
    return false;
  };
  if (names_output(command_line)) {
    // One output on the command line removes the file's lines for all output options, not just the
    // same one. Other lines, such as --call, stay.
    std::erase_if(lines, [&](const StationLine& line) { return names_output(line.args); });
  }
  std::vector<std::string> args = joined(lines, lines.size());
  args.insert(args.end(), command_line.begin(), command_line.end());
  return args;
}

}  // namespace hell
