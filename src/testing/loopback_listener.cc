/*
 * Opens a loopback TCP listener on a port the kernel picks, and builds on it a server that accepts
 * a client but neither reads nor writes.
 */
#include "testing/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace hell {

int listen_on_loopback(int& port, const std::string& who) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // sin_port stays 0, so bind() takes a free port, which getsockname() then reads back.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error(who + " cannot listen on 127.0.0.1");
  }
  port = ntohs(a.sin_port);
  return fd;
}

SilentServer::SilentServer() { listener_ = listen_on_loopback(port_, "the silent server"); }

SilentServer::~SilentServer() {
  if (client_ >= 0) close(client_);
  close(listener_);
}

bool SilentServer::connected(int timeout_ms) {
  // Polling first bounds the wait: accept4() on this blocking socket has no timeout of its own.
  pollfd p{listener_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) != 1) return false;
  client_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  return client_ >= 0;
}

}  // namespace hell
