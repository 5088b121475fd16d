// terminal_probe: the real terminal in use, for the terminal test and for a
// look by hand. Shows its pid, a box of code page 437 line characters at
// fixed cells and, below it, the codes of the keys typed ("0;63" for F5);
// q ends it.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/key.h"
#include "core/keyboard.h"
#include "core/program_end.h"
#include "core/screen.h"
#include "core/termination.h"
#include "platform/terminal/terminal.h"

namespace {

// The box: rows 3..7, columns 5..34.
constexpr int kBoxTop = 3;
constexpr int kBoxLeft = 5;
constexpr int kBoxWidth = 30;
constexpr int kBoxHeight = 5;
constexpr int kKeysRow = 10;
constexpr std::size_t kKeysShown = 70;  // characters of the key line

void draw_box(hell::Screen& screen) {
  const std::string inner(kBoxWidth - 2, static_cast<char>(196));
  screen.locate(kBoxTop, kBoxLeft);
  screen.write(static_cast<char>(218) + inner + static_cast<char>(191));
  for (int row = kBoxTop + 1; row < kBoxTop + kBoxHeight - 1; ++row) {
    screen.locate(row, kBoxLeft);
    screen.write(std::string(1, static_cast<char>(179)));
    screen.locate(row, kBoxLeft + kBoxWidth - 1);
    screen.write(std::string(1, static_cast<char>(179)));
  }
  screen.locate(kBoxTop + kBoxHeight - 1, kBoxLeft);
  screen.write(static_cast<char>(192) + inner + static_cast<char>(217));
}

std::string code_of(const std::string& key) {
  if (hell::is_extended(key)) return "0;" + std::to_string(hell::scan_code_of(key));
  return std::to_string(static_cast<unsigned char>(key[0]));
}

void run(hell::Screen& screen, hell::Terminal& terminal) {
  hell::Keyboard keyboard(terminal);
  terminal.start();
  screen.locate(1, 1);
  screen.write("terminal_probe (pid " + std::to_string(getpid()) + "): type keys, q to end");
  draw_box(screen);
  screen.locate(kKeysRow, 1);
  screen.write("Keys:");
  std::string codes;
  for (;;) {
    std::string key = keyboard.read_blocking();
    if (key == "q") return;
    codes += " " + code_of(key);
    if (codes.size() > kKeysShown) codes.erase(0, codes.size() - kKeysShown);
    screen.locate(kKeysRow, 6);
    screen.write(codes);
  }
}

}  // namespace

int main() {
  hell::install_termination_handlers();
  hell::Screen screen;
  hell::Terminal terminal(screen);
  try {
    run(screen, terminal);
  } catch (const hell::Terminated& t) {
    terminal.restore();
    hell::reraise(t.signal);
  } catch (const hell::FatalError& e) {
    terminal.restore();
    std::fprintf(stderr, "terminal_probe: %s\n", e.what());
    return 1;
  }
  terminal.restore();
  return 0;
}
