#include "apps/hellser/hellser_app.h"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "apps/hellser/hellser_options.h"
#include "apps/hellser/hellser_outputs.h"
#include "core/app_runner.h"
#include "core/keyboard.h"
#include "core/program.h"
#include "core/program_end.h"
#include "core/screen.h"
#include "core/termination.h"
#include "platform/audio/stderr_capture.h"
#include "platform/serial/serial_driver.h"
#include "platform/terminal/terminal.h"
#include "serial/serial_edition.h"

#ifndef HELL_REVISION
#define HELL_REVISION "unknown"
#endif

namespace hell {
namespace {

constexpr const char* kName = "hellser";

int run(const HellserOptions& options) {
  install_termination_handlers();
  Screen screen;
  Terminal terminal(screen);
  Keyboard keyboard(terminal);
  StderrCapture stderr_capture(kName);
  std::optional<std::string> library_log;
  SerialDriver driver(
      [&options](const DeviceString& d) { return open_hellser_outputs(options, d); });
  SerialEdition edition(driver);
  Program program(edition, screen, keyboard);
  if (options.config) program.settings_path = *options.config;

  RunHooks hooks;
  hooks.restore_terminal = [&terminal] { terminal.restore(); };
  // The outputs close while the sound libraries' messages still go to the log.
  hooks.after_restore = [&] {
    driver.close();
    library_log = stderr_capture.stop();
  };
  try {
    terminal.start();
    stderr_capture.start();
  } catch (const FatalError& e) {
    terminal.restore();
    stderr_capture.stop();
    std::cerr << kName << ": " << e.what() << "\n";
    return 1;
  }
  const int status = run_guarded(program, hooks, std::cerr);
  if (library_log)
    std::cerr << kName << ": the sound libraries' messages are in " << *library_log << "\n";
  return status;
}

}  // namespace

int run_hellser(int argc, char** argv) {
  HellserOptions options;
  try {
    options = parse_hellser_options(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& e) {
    std::cerr << kName << ": " << e.what() << "\nTry '" << kName
              << " --help' for more information.\n";
    return 2;
  }
  if (options.help) {
    std::cout << hellser_usage();
    return 0;
  }
  if (options.version) {
    std::cout << kName << " " << kSerialRevision << " (build " << HELL_REVISION << ")\n";
    return 0;
  }
  return run(options);
}

}  // namespace hell
