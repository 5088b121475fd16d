#include "core/one_line.h"

namespace hell {
namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string one_line(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      line += c;
      continue;
    }
    // One break (CR LF, or several) between two parts of the text.
    while (i + 1 < text.size() && blank(text[i + 1])) ++i;
    while (!line.empty() && blank(line.back())) line.pop_back();
    line += "; ";
  }
  return line;
}

}  // namespace hell
