// Termination signals: caught, so that the terminal is restored and the
// transmitter unkeyed before the program ends.
#ifndef HELL_CORE_TERMINATION_H_
#define HELL_CORE_TERMINATION_H_

namespace hell {

// Catches SIGTERM, SIGHUP, SIGINT and SIGQUIT. The handler only records the
// signal and calls the notifier; every wait of the program wakes to see it.
void install_termination_handlers();
// Called by the handler after it has recorded a signal, on whatever thread
// took the signal: must be async-signal-safe (it makes a descriptor that
// every wait watches readable). nullptr: none.
void set_termination_notifier(void (*notify)());
// The signal that arrived, or 0.
int termination_signal();
// Throws Terminated when a termination signal has arrived.
void throw_if_terminated();
// Restores the default action and raises `signal` again, so that the parent
// sees how the program ended.
[[noreturn]] void reraise(int signal);

}  // namespace hell

#endif  // HELL_CORE_TERMINATION_H_
