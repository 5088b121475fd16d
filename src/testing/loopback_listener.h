// A TCP socket listening on a free port of 127.0.0.1, for the servers that
// tests stand up in place of a PTT server (flrig, one that never answers).
#ifndef HELL_TESTING_LOOPBACK_LISTENER_H_
#define HELL_TESTING_LOOPBACK_LISTENER_H_

#include <string>

namespace hell {

// The listening descriptor (close-on-exec); its port goes to `port`. Throws
// std::runtime_error naming `who` when no socket can listen.
int listen_on_loopback(int& port, const std::string& who);

// A server that takes connections and never answers: a PTT server that hangs.
class SilentServer {
 public:
  SilentServer();  // listening
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  int port() const { return port_; }
  // Waits at most `timeout_ms` for a connection, which is then kept open and
  // never answered; false when none came.
  bool connected(int timeout_ms);

 private:
  int listener_ = -1;
  int client_ = -1;
  int port_ = 0;
};

}  // namespace hell

#endif  // HELL_TESTING_LOOPBACK_LISTENER_H_
