/*
 * Runs rigctld as a child process and talks to it over loopback TCP, with a new connection for
 * every question. The constructor tries up to three ports, and start() forks, then polls until the
 * child answers or exits. pid_ ties the rest together: it is positive only while there is a child
 * to signal or reap, and both signal() and kill() do nothing without one.
 */
#include "testing/rigctld_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace hell {
namespace {

sockaddr_in local_address(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int connect_local(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const sockaddr_in a = local_address(port);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  // A stopped rigctld can still be connected to, since the kernel completes the handshake for a
  // listening socket. The read is what would block, so it gives up after 2 s.
  timeval t{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  return fd;
}

}  // namespace

int free_local_port() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the kernel choose, and getsockname() then fills in the port it chose.
  sockaddr_in a = local_address(0);
  socklen_t size = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("no free TCP port on 127.0.0.1");
  }
  close(fd);
  return ntohs(a.sin_port);
}

bool RigctldServer::available() { return std::system("rigctld --version >/dev/null 2>&1") == 0; }

RigctldServer::RigctldServer(bool cat_ptt) : cat_ptt_(cat_ptt) {
  // Another test may take the free port before rigctld binds it: then try
  // another, and count as started only a server that answers as rigctld.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (start(free_local_port())) return;
  }
  throw std::runtime_error("rigctld did not start on 127.0.0.1");
}

bool RigctldServer::start(int port) {
  port_ = port;
  const std::string text = std::to_string(port_);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (cat_ptt_) {
      execlp("rigctld", "rigctld", "-m", "1", "-P", "RIG", "-T", "127.0.0.1", "-t", text.c_str(),
             static_cast<char*>(nullptr));
    } else {
      execlp("rigctld", "rigctld", "-m", "1", "-T", "127.0.0.1", "-t", text.c_str(),
             static_cast<char*>(nullptr));
    }
    // Reached only when exec fails. The parent's waitpid() in start() sees the exit and ends that
    // attempt at once.
    _exit(127);
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    // A child that has exited is reaped here, so pid_ must be cleared: the system may give the
    // number to another process, which kill() would then hit.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    if (answers()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Without this the next attempt would overwrite pid_ and leave a silent child running.
  kill();
  return false;
}

RigctldServer::~RigctldServer() { kill(); }

std::string RigctldServer::wiring() const { return "rigctld:127.0.0.1:" + std::to_string(port_); }

bool RigctldServer::answers() const {
  const int fd = connect_local(port_);
  if (fd < 0) return false;
  bool answered = false;
  // Any complete line counts as an answer, even one reporting an error.
  if (send(fd, "\\get_powerstat\n", 15, MSG_NOSIGNAL) == 15) {
    char c = 0;
    while (recv(fd, &c, 1, 0) == 1) {
      if (c == '\n') {
        answered = true;
        break;
      }
    }
  }
  close(fd);
  return answered;
}

std::optional<bool> RigctldServer::ptt() const {
  // rigctld now and then drops or refuses a client while others (the
  // program's, its guardian's) come and go: one failed read says nothing of
  // the PTT, three in a row do. A read that timed out (rigctld hung) is not
  // tried again.
  bool timed_out = false;
  for (int attempt = 0; attempt < 3 && !timed_out; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (const std::optional<bool> state = read_ptt_once(timed_out)) return state;
  }
  return std::nullopt;
}

std::optional<bool> RigctldServer::read_ptt_once(bool& timed_out) const {
  const int fd = connect_local(port_);
  if (fd < 0) return std::nullopt;
  std::optional<bool> result;
  if (send(fd, "t\n", 2, MSG_NOSIGNAL) == 2) {
    std::string answer;
    char c = 0;
    ssize_t got = 0;
    while (answer.size() < 64 && (got = recv(fd, &c, 1, 0)) == 1 && c != '\n') {
      answer.push_back(c);
    }
    // Only a timeout sets this; a connection closed by rigctld gives 0 from recv(), and ptt()
    // tries again. Replies other than exactly "0" or "1" leave the result empty.
    timed_out = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    if (answer == "0") result = false;
    if (answer == "1") result = true;
  }
  close(fd);
  return result;
}

bool RigctldServer::request_waiting() const {
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);  // the heading
  char local[16];
  std::snprintf(local, sizeof local, "0100007F:%04X", port_);
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, from, to, state, queues;
    fields >> slot >> from >> to >> state >> queues;
    const std::size_t colon = queues.find(':');
    // The queues field is sent:received in hex, so "00000000:00000002" means two unread bytes,
    // such as a waiting "t\n". Matching the local address picks rigctld's end of the connection,
    // not the client's.
    if (from == local && state == "01" && colon != std::string::npos &&
        std::stoul(queues.substr(colon + 1), nullptr, 16) > 0) {
      return true;
    }
  }
  return false;
}

bool RigctldServer::signal(int signal) const {
  // The guard matters because kill() with -1 would signal every process it may, and with 0 the
  // test's own group.
  if (pid_ <= 0 || ::kill(pid_, signal) != 0) return false;
  if (signal != SIGSTOP) return true;
  // kill() only queues the stop: one more request could be answered before it lands.
  int status = 0;
  return waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
}

void RigctldServer::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  // SIGKILL also ends a stopped process, so this wait returns after a hang without SIGCONT.
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace hell
