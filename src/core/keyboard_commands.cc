#include "core/keyboard_commands.h"

#include <algorithm>

#include "core/key.h"
#include "core/morse.h"
#include "core/number_format.h"
#include "core/tune_carrier.h"

namespace hell {
namespace {

constexpr std::size_t kTypingLimit = 155;  // typing appends while the queue holds at most this

}  // namespace

void poll_keyboard(Program& p) {
  p.keyboard.check_events();
  // After ESC the keys wait for the menu, which comes once the character on
  // the air has ended: a digit typed to choose an option must not be sent.
  if (p.state.exit_flag == 1) return;
  std::string key = p.keyboard.read_nowait();
  if (key.empty()) {
    // Keys lost to a full type-ahead came after all those read.
    if (p.keyboard.take_overflow()) refuse(p);
    return;
  }
  p.state.last_key = key;
  if (is_unsendable(key)) {
    refuse(p);
    return;
  }
  if (static_cast<unsigned char>(key[0]) < 32) {
    handle_control_key(p, key);
    return;
  }
  append_to_queue(p, static_cast<char>(static_cast<unsigned char>(key[0]) & 127));
}

void append_to_queue(Program& p, char key) {
  if (p.state.queue.size() > kTypingLimit || !p.state.queue.append(std::string_view(&key, 1))) {
    refuse(p);
    return;
  }
  p.state.refusing = false;
  write_queue_row(p, p.look.layout().queue_row.spaces_after_typed);
}

void refuse(Program& p) {
  if (p.state.refusing) return;
  p.state.refusing = true;
  p.screen.ring_bell();
}

void handle_control_key(Program& p, const std::string& key) {
  ProgramState& s = p.state;
  if (key == "\b" && !s.queue.empty()) {
    s.queue.remove_last();
    // At once, so that the line never shows more than the count of the on-air line.
    write_queue_row(p, p.look.layout().queue_row.spaces_after_typed);
  }
  if (key == "\x06" && s.non_print > 0.2f) s.non_print += -0.1f;
  if (key == "\x0e") s.non_print = 0.4f;
  if (key == "\x13" && s.non_print < 1.0f) s.non_print += 0.1f;
  if (key == "\x1b") s.exit_flag = 1;
  show_non_print(p);
}

void show_non_print(Program& p) {
  const NonPrintRow& line = p.look.layout().non_print_row;
  Screen& screen = p.screen;
  screen.locate(line.row, line.label_column);
  screen.write(line.label);
  screen.locate(line.row, line.value_column);
  screen.write(format_two_digits(p.state.non_print * 100.0f));
  // Blank what a wider earlier value left, up to the unit.
  int blanks = line.unit_column - screen.column();
  if (blanks > 0) screen.write(std::string(blanks, ' '));
  screen.locate(line.row, line.unit_column);
  screen.write("%");
}

void write_queue_row(Program& p, int spaces) {
  const QueueRow& line = p.look.layout().queue_row;
  const std::string& text = p.state.queue.text();
  std::size_t width = static_cast<std::size_t>(line.width);
  std::string shown = text.substr(0, width);
  shown.append(std::min<std::size_t>(static_cast<std::size_t>(spaces), width - shown.size()), ' ');
  p.screen.locate(line.row, line.column);
  p.screen.write_line(shown);
}

namespace {

// The function keys' texts of the settings.
struct MacroKey {
  KeyCommand command;
  std::string Settings::*text;
};
constexpr MacroKey kMacroKeys[] = {{KeyCommand::kQbfText, &Settings::qbf_text},
                                   {KeyCommand::kCqText, &Settings::cq_text},
                                   {KeyCommand::kQraText, &Settings::qra_text},
                                   {KeyCommand::kF6Text, &Settings::f6_text}};

}  // namespace

void run_key_command(Program& p, KeyCommand command) {
  for (const MacroKey& macro : kMacroKeys) {
    if (macro.command == command) return append_macro(p, p.state.settings.*macro.text);
  }
  switch (command) {
    case KeyCommand::kClearQueue:
      clear_queue(p);
      break;
    case KeyCommand::kQbfText:
    case KeyCommand::kCqText:
    case KeyCommand::kQraText:
    case KeyCommand::kF6Text:
      break;  // the texts above
    case KeyCommand::kCwId:
      send_cw_id(p);
      break;
    case KeyCommand::kTuneUp:
      p.transmitter.send_tune_up(p);
      break;
    case KeyCommand::kTuneCarrier:
      send_tune_carrier(p);
      break;
  }
}

void append_macro(Program& p, const std::string& text) {
  if (!p.state.queue.append(text)) {
    refuse(p);
    return;
  }
  p.state.refusing = false;
  write_queue_row(p, p.look.layout().queue_row.spaces_after_typed);
}

void clear_queue(Program& p) {
  p.state.queue.clear();
  // Everything typed ahead: the keys not yet read, and a paste still arriving.
  p.keyboard.discard_typed();
  write_queue_row(p, p.look.layout().queue_row.spaces_after_clear);
}

}  // namespace hell
