/*
 * Runs the program from start-up through repeated passes of title screen, menu and operating
 * screen, and sends the queued text one character at a time. The state is shared through Program,
 * whose members lead to the edition's look, transmitter and settings. Keys are served between the
 * steps, so their handlers can change the queue or exit_flag while a pass is under way. The way
 * out of run_program is an exception.
 */
#include "core/program_flow.h"

#include "core/call_sign.h"
#include "core/edition_look.h"
#include "core/edition_settings.h"
#include "core/edition_transmitter.h"
#include "core/keyboard_commands.h"
#include "core/menu.h"
#include "core/on_air_line.h"
#include "core/screens.h"
#include "core/sequencer.h"

namespace hell {
namespace {

// A key taken in since the last look restarts the transmit watchdog.
void notice_operator(Program& p) {
  const long keys = p.keyboard.keys_taken();
  // Without a new key the watchdog is left alone, so passes of the loop alone don't extend its
  // time.
  if (keys == p.state.keys_noticed) return;
  p.state.keys_noticed = keys;
  p.state.watchdog.key_pressed(p.now());
}

void main_loop(Program& p) {
  EditionTransmitter& e = p.transmitter;
  ProgramState& s = p.state;
  for (;;) {
    poll_keyboard(p);
    p.keyboard.check_events();
    notice_operator(p);
    // Between characters, like ESC: the character on the air has been finished.
    if (s.watchdog.expired(p.now())) {
      e.cut_transmission(p);
      s.exit_flag = 1;
    }
    // Tested before a character is taken, so the rest of the queue is kept: ESC during the A of
    // "AB" leaves B for after the next menu.
    if (s.exit_flag == 1) {
      e.unkey_transmitter(p);
      s.watchdog.unkeyed();
      return;
    }
    if (s.queue.empty()) {
      e.unkey_transmitter(p);
      s.watchdog.unkeyed();
      continue;
    }
    e.key_transmitter(p);
    s.watchdog.keyed(p.now());
    p.keyboard.check_events();
    // The cast keeps bytes above 127 positive: "\xff" gives 255, not -1 where char is signed.
    const int code = static_cast<unsigned char>(s.queue.text().front());
    // Handlers may erase or clear the queue while the character sounds. begin_send and end_send
    // bracket that time, so that X, Backspace, A, B still sends X, A and B.
    s.queue.begin_send();
    write_queue_row(p, p.look.layout().queue_row.spaces_at_start);
    p.keyboard.check_events();
    send_character(p, code);
    p.keyboard.check_events();
    p.look.after_character(p);
    s.queue.end_send();
  }
}

}  // namespace

void start_up(Program& p) {
  EditionTransmitter& e = p.transmitter;
  p.state.non_print = kNonPrintAtStart;
  // The console has no function-key label line to switch off: row 25 is the program's.
  e.prepare_device(p);
  // A function key pressed before the operating screen is bound waits until bind_function_keys
  // gives it a command.
  enable_trapping(p);
  e.prepare_signal(p);
  load_settings(p);
  e.open_output(p);
}

void enable_trapping(Program& p) {
  for (const FunctionKey& key : p.edition_settings.function_keys()) {
    p.keyboard.events().trap(key.scan_code);
  }
}

void load_settings(Program& p) {
  if (p.settings_path.empty()) p.settings_path = std::string(p.look.layout().settings_file);
  p.state.settings = p.edition_settings.load_settings(p.settings_path);
  apply_call_sign(p.state.settings, p.call_sign, p.settings_path);
}

void draw_operating_screen(Program& p) {
  p.screen.clear();
  p.look.draw_operating_frame(p);
  bind_function_keys(p);
  p.look.draw_operating_status(p);
}

void bind_function_keys(Program& p) {
  for (const FunctionKey& key : p.edition_settings.function_keys()) {
    const KeyCommand command = key.command;
    // The command is copied because the loop's key is gone when the handler runs; p is held by
    // reference and must outlive the binding.
    p.keyboard.events().bind(key.scan_code, [&p, command] { run_key_command(p, command); });
  }
  p.keyboard.check_events();
}

void run_cycle(Program& p) {
  show_on_air_line(p, 0);
  draw_title_screen(p);
  show_on_air_line(p, kOnAirTitleColumn);
  p.keyboard.check_events();
  // main_loop leaves the flag at 1; still set, it would end the next main loop on its first pass.
  p.state.exit_flag = 0;
  run_speed_shift_menu(p);
  notice_operator(p);
  p.transmitter.prepare_tones(p);
  p.keyboard.check_events();
  show_on_air_line(p, 0);
  draw_operating_screen(p);
  show_on_air_line(p, kOnAirOperatingColumn);
  p.keyboard.check_events();
  p.state.glyphs.load(*p.look.layout().glyph_data);
  main_loop(p);
}

void run_program(Program& p) {
  // The keyboard may outlive this program (a test runs several on one).
  struct OnAirHooks {
    explicit OnAirHooks(Program& p) : keyboard(p.keyboard), wake(p.state) {
      keyboard.set_pump_hook([&p] { refresh_on_air_line(p); });
      keyboard.watch(wake);
    }
    // Runs as an exception leaves the endless loop below, so the keyboard keeps no reference to p
    // or wake.
    ~OnAirHooks() {
      keyboard.set_pump_hook(nullptr);
      keyboard.unwatch(wake);
    }
    Keyboard& keyboard;
    OnAirWake wake;
  } hooks(p);
  start_up(p);
  if (p.after_start_up) p.after_start_up();
  for (;;) run_cycle(p);
}

}  // namespace hell
