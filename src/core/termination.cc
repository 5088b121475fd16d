#include "core/termination.h"

#include <csignal>
#include <cstdlib>

#include "core/program_end.h"

namespace hell {
namespace {

// A signal handler can only reach a global; this is the program's one.
volatile std::sig_atomic_t g_signal = 0;
void (*volatile g_notify)() = nullptr;

extern "C" void record_signal(int signal) {
  g_signal = signal;
  if (void (*notify)() = g_notify) notify();
}

}  // namespace

void install_termination_handlers() {
  struct sigaction action {};
  action.sa_handler = record_signal;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaction(s, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

void set_termination_notifier(void (*notify)()) { g_notify = notify; }

int termination_signal() { return g_signal; }

void throw_if_terminated() {
  if (g_signal != 0) throw Terminated{g_signal};
}

void reraise(int signal) {
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  std::_Exit(128 + signal);
}

}  // namespace hell
