// A PTT server as the programs' --ptt reaches it, read back and upset from
// its own side, for the end-to-end tests and the benchmarks: a real rigctld
// (the dummy rig with CAT PTT, RigctldServer) or the fake flrig.
#ifndef HELL_TESTING_PTT_SERVER_H_
#define HELL_TESTING_PTT_SERVER_H_

#include <memory>
#include <optional>
#include <string>

namespace hell {

class PttServer {
 public:
  virtual ~PttServer() = default;
  virtual std::string wiring() const = 0;  // the --ptt WIRING
  // What the server says of the PTT; nullopt when it does not answer.
  virtual std::optional<bool> ptt() const = 0;
  // From now on it takes every request and answers none (rigctld stopped by
  // SIGSTOP, flrig holding its calls), until answer_again().
  virtual void hang() = 0;
  // While hung, since hang(): a request waits in it (rigctld: any, which
  // after the program's end is its guardian's; flrig: a PTT off).
  virtual bool drop_waiting() const = 0;
  virtual void answer_again() = 0;
  // The link goes away: rigctld killed by its PID, flrig's socket closed.
  virtual void lose() = 0;
};

// rigctld when `rigctld`, else the fake flrig; rigctld throws
// std::runtime_error when it does not start.
std::unique_ptr<PttServer> make_ptt_server(bool rigctld);

}  // namespace hell

#endif  // HELL_TESTING_PTT_SERVER_H_
