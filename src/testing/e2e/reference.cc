/*
 * Cuts a log into lines and reads two numbers from each. A line that does not parse becomes an
 * entry with -1 in it instead of being dropped, so that it still shows in the result. Both parsers
 * work alike; the PTT one also passes over comment lines.
 */
#include "testing/e2e/reference.h"

#include <cstdlib>
#include <string>

namespace hell::e2e::ref {

std::vector<PttChange> parse_ptt_log(std::string_view log) {
  std::vector<PttChange> result;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string_view::npos) end = log.size();
    std::string line(log.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.starts_with("# ")) continue;  // the guardian's drops
    char* rest = nullptr;
    unsigned long long offset = std::strtoull(line.c_str(), &rest, 10);
    char* after = nullptr;
    long state = std::strtol(rest, &after, 10);
    // Both numbers must be there and end the line: "4800 1" gives {4800, 1}, but "4800" or "4800
    // 1x" gives {0, -1}.
    bool whole = rest != line.c_str() && after != rest && *after == '\0';
    result.push_back(whole ? PttChange{offset, static_cast<int>(state)} : PttChange{0, -1});
  }
  return result;
}

std::ostream& operator<<(std::ostream& out, const PttChange& change) {
  return out << "\"" << change.offset << " " << change.state << "\"";
}

std::vector<Note> parse_notes(std::string_view file) {
  std::vector<Note> result;
  std::size_t start = 0;
  while (start < file.size()) {
    std::size_t end = file.find('\n', start);
    if (end == std::string_view::npos) end = file.size();
    std::string line(file.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    char* rest = nullptr;
    long frequency = std::strtol(line.c_str(), &rest, 10);
    char* after = nullptr;
    float ticks = std::strtof(rest, &after);
    // "800.5 2" fails: the integer stops at 800, the float takes .5, and " 2" is left over.
    bool whole = rest != line.c_str() && after != rest && *after == '\0';
    result.push_back(whole ? Note{static_cast<int>(frequency), ticks} : Note{-1, 0});
  }
  return result;
}

}  // namespace hell::e2e::ref
