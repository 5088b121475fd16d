// Runs a helper tool (tmux, stty, cmake) to its end and collects its output.
#ifndef HELL_TESTING_E2E_COMMAND_H_
#define HELL_TESTING_E2E_COMMAND_H_

#include <map>
#include <string>
#include <vector>

namespace hell::e2e {

struct CommandResult {
  // The exit status, or 128 + the signal that ended the tool; -1 when it
  // could not be started.
  int status = -1;
  std::string output;  // standard output and standard error, interleaved
};

// Runs argv[0] (looked up on PATH) with the environment of this process,
// changed by `env`: a name mapped to "" is removed, any other is set.
// Standard input is /dev/null. Waits for the tool to end.
CommandResult run_command(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env = {});

// True when `tool` can be found on PATH.
bool on_path(const std::string& tool);

}  // namespace hell::e2e

#endif  // HELL_TESTING_E2E_COMMAND_H_
