// The ways a run of the program ends other than by returning.
#ifndef HELL_CORE_PROGRAM_END_H_
#define HELL_CORE_PROGRAM_END_H_

#include <stdexcept>
#include <string>

namespace hell {

// An error that ends the program: the message is shown on stderr after the
// program's name, with exit status 1, once the terminal is restored and the
// transmitter unkeyed. The message says what went wrong and, where it can,
// what to do.
class FatalError : public std::runtime_error {
 public:
  explicit FatalError(const std::string& message) : std::runtime_error(message) {}
};

// The operator chose Q in the menu: the orderly end, status 0.
struct ProgramExit {
  int status = 0;
};

// A termination signal (SIGTERM, SIGHUP, SIGINT, SIGQUIT) arrived; it is
// raised again once everything is restored.
struct Terminated {
  int signal = 0;
};

}  // namespace hell

#endif  // HELL_CORE_PROGRAM_END_H_
