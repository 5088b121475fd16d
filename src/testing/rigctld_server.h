// A real rigctld (hamlib's rig daemon) for tests: the dummy rig with CAT PTT
// ("rigctld -m 1 -P RIG") on a free TCP port of 127.0.0.1, started as a child
// process and ended by its PID. The tests ask it for the PTT state through
// its own protocol, as another program sharing the rig would.
#ifndef HELL_TESTING_RIGCTLD_SERVER_H_
#define HELL_TESTING_RIGCTLD_SERVER_H_

#include <sys/types.h>

#include <optional>
#include <string>

namespace hell {

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
int free_local_port();

class RigctldServer {
 public:
  // Whether rigctld can be run here (Debian's libhamlib-utils).
  static bool available();

  // Starts rigctld and waits (at most 5 s) until it answers; throws
  // std::runtime_error if it does not. `cat_ptt` false: started without
  // "-P RIG", so that it answers every PTT command with an error.
  explicit RigctldServer(bool cat_ptt = true);
  ~RigctldServer();  // kill()
  RigctldServer(const RigctldServer&) = delete;
  RigctldServer& operator=(const RigctldServer&) = delete;

  int port() const { return port_; }
  // "rigctld:127.0.0.1:PORT", the --ptt WIRING that reaches it.
  std::string wiring() const;
  // The PTT state by the protocol's "t" command; nullopt when rigctld does
  // not answer.
  std::optional<bool> ptt() const;
  // Ends rigctld with SIGKILL and waits for it. Idempotent.
  void kill();
  // Sends `signal` to rigctld (SIGSTOP: it hangs, answering nothing, from
  // the moment this returns; SIGCONT).
  bool signal(int signal) const;
  bool running() const { return pid_ > 0; }
  // For a test that stops it (SIGSTOP: a hung link) and continues it.
  pid_t pid() const { return pid_; }
  // Whether a connection it accepted holds bytes it has not read: while
  // stopped, a request waiting for it (/proc/net/tcp: established, with a
  // receive queue). A client that has gone is half closed and not counted.
  bool request_waiting() const;

 private:
  std::optional<bool> read_ptt_once(bool& timed_out) const;
  bool start(int port);
  bool answers() const;

  bool cat_ptt_ = true;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace hell

#endif  // HELL_TESTING_RIGCTLD_SERVER_H_
