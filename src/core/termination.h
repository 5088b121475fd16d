// Termination signals: caught, so that the terminal is restored and the
// transmitter unkeyed before the program ends.
#ifndef HELL_CORE_TERMINATION_H_
#define HELL_CORE_TERMINATION_H_

namespace hell {

// Catches SIGTERM, SIGHUP, SIGINT and SIGQUIT. The handler only records the
// signal; every wait of the program wakes within a few milliseconds to see it.
void install_termination_handlers();
// The signal that arrived, or 0.
int termination_signal();
// Throws Terminated when a termination signal has arrived.
void throw_if_terminated();
// Restores the default action and raises `signal` again, so that the parent
// sees how the program ended.
[[noreturn]] void reraise(int signal);

}  // namespace hell

#endif  // HELL_CORE_TERMINATION_H_
