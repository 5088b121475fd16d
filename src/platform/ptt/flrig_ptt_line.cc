/*
 * Keys and reads the radio's PTT by sending flrig small XML-RPC requests and taking an int out of
 * its answers. Each action goes through FlrigPttLine::call(), which builds the request, connects,
 * exchanges the bytes and parses the body. Trouble on the socket travels up as LinkError and
 * becomes a FatalError with advice there, while a fault that flrig reports becomes a FatalError
 * with flrig's own text. Nothing but the wiring is kept between calls, so a call does not depend
 * on how the one before it ended.
 */
#include "platform/ptt/flrig_ptt_line.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/one_line.h"
#include "core/program_end.h"

namespace hell {
namespace {

// A failure of the link itself, as opposed to an answer flrig gave.
struct LinkError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Owns one descriptor, so that the connection is closed also when exchange() throws. Not copyable:
// a copy would close the same number twice.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// True as soon as poll() reports anything, an error or a hang-up included; the socket call that
// follows then finds out which. False when the time is up or poll() itself fails. A signal only
// restarts the wait.
bool wait_for(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  int r = 0;
  do {
    r = poll(&p, 1, timeout_ms);
  } while (r < 0 && errno == EINTR);
  return r > 0;
}

// Tries the host's addresses in the order the resolver gives them and returns the first that
// connects; the caller owns the descriptor. When all fail, the reason thrown is that of the last
// connection tried. The socket is non-blocking, and stays so, so that waiting is done in
// wait_for() under our time-out and not the kernel's.
int connect_to(const std::string& host, int port, int timeout_ms) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int g = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (g != 0) throw LinkError(std::string("cannot find the host: ") + gai_strerror(g));
  std::string why = "nothing listens there";
  int result = -1;
  for (addrinfo* a = found; a != nullptr && result < 0; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    int r = connect(fd, a->ai_addr, a->ai_addrlen);
    if (r != 0 && errno == EINPROGRESS) {
      // A connection under way reports its outcome through SO_ERROR once the socket is writable, 0
      // meaning connected. ETIMEDOUT is set beforehand, so it stands when the wait runs out and
      // nothing is asked.
      int error = ETIMEDOUT;
      socklen_t size = sizeof error;
      if (wait_for(fd, POLLOUT, timeout_ms)) getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
      errno = error;
      r = error == 0 ? 0 : -1;
    }
    if (r == 0) {
      result = fd;
    } else {
      // Taken before close(), which may change errno.
      why = std::strerror(errno);
      close(fd);
    }
  }
  freeaddrinfo(found);
  if (result < 0) throw LinkError(why);
  return result;
}

// Sends the request and reads the whole answer (flrig closes or gives a
// Content-Length); returns the body.
std::string exchange(int fd, const std::string& request, int timeout_ms) {
  std::size_t sent = 0;
  while (sent < request.size()) {
    if (!wait_for(fd, POLLOUT, timeout_ms)) throw LinkError("no answer in time");
    // May take only part of the request, hence the loop. MSG_NOSIGNAL turns a connection closed by
    // the other side into an EPIPE error; without it SIGPIPE could end the program.
    const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno != EAGAIN && errno != EINTR) throw LinkError(std::strerror(errno));
    if (n > 0) sent += static_cast<std::size_t>(n);
  }
  std::string answer;
  char buffer[4096];
  // The headers may arrive in pieces, so each round looks at everything received so far. The
  // answer is complete when the announced length is there; if the connection closes first, what
  // follows the blank line is taken as the body.
  for (;;) {
    const std::size_t head_end = answer.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      const std::string head = answer.substr(0, head_end);
      std::string lower = head;
      // Header names may come in any case. Lowering keeps the length, so a position found in
      // `lower` also holds in `head`.
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const std::size_t cl = lower.find("content-length:");
      if (cl != std::string::npos) {
        const std::size_t length = std::stoul(head.substr(cl + 15));
        // The 4 is the blank line after the headers: with head_end at 80 and a length of 120, the
        // body is whole once 204 bytes are in.
        if (answer.size() >= head_end + 4 + length) {
          if (!head.starts_with("HTTP/1.") || head.find(" 200") == std::string::npos) {
            throw LinkError("HTTP answer \"" + head.substr(0, head.find('\r')) + "\"");
          }
          return answer.substr(head_end + 4, length);
        }
      }
    }
    if (!wait_for(fd, POLLIN, timeout_ms)) throw LinkError("no answer in time");
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0) throw LinkError(std::strerror(errno));
    if (n == 0) {
      if (head_end != std::string::npos) return answer.substr(head_end + 4);
      throw LinkError("the connection closed without an answer");
    }
    answer.append(buffer, static_cast<std::size_t>(n));
  }
}

// The text between the first `open` and the first `close` after it. Empty both when a mark is
// absent and when nothing stands between them; the callers treat the two alike.
std::string between(std::string_view text, std::string_view open, std::string_view close) {
  const std::size_t a = text.find(open);
  if (a == std::string_view::npos) return "";
  const std::size_t b = text.find(close, a + open.size());
  if (b == std::string_view::npos) return "";
  return std::string(text.substr(a + open.size(), b - a - open.size()));
}

}  // namespace

// `method` goes into the XML as it is, without escaping, so it must be a plain name such as those
// used below.
std::string xmlrpc_call(std::string_view method, std::optional<int> value) {
  std::string xml = "<?xml version=\"1.0\"?>\r\n<methodCall><methodName>";
  xml += method;
  xml += "</methodName><params>";
  if (value) xml += "<param><value><i4>" + std::to_string(*value) + "</i4></value></param>";
  xml += "</params></methodCall>\r\n";
  return xml;
}

std::optional<int> xmlrpc_int_result(std::string_view body, std::string* fault) {
  if (body.find("<fault>") != std::string_view::npos) {
    if (fault != nullptr) *fault = between(body, "<string>", "</string>");
    return std::nullopt;
  }
  // Only the first parameter is searched, and the typed forms come before the bare one. Text that
  // is no number, or one too large for an int, gives nullopt and not an exception.
  const std::string value = between(body, "<param>", "</param>");
  for (const char* tag : {"i4", "int", "boolean"}) {
    const std::string open = std::string("<") + tag + ">";
    const std::string close = std::string("</") + tag + ">";
    const std::string text = between(value, open, close);
    if (!text.empty()) {
      try {
        return std::stoi(text);
      } catch (const std::exception&) {
        return std::nullopt;
      }
    }
  }
  // A bare <value>N</value> is a string in XML-RPC; flrig's own answers are
  // ints, but accept a number written so.
  const std::string bare = between(value, "<value>", "</value>");
  // A remaining '<' means that the value wraps another element, a type not handled above, so it is
  // not read as a number.
  if (!bare.empty() && bare.find('<') == std::string::npos) {
    try {
      return std::stoi(bare);
    } catch (const std::exception&) {
    }
  }
  return std::nullopt;
}

// Besides starting from a known state, this shows at once whether flrig answers. If it throws, the
// object was never constructed and the destructor does not run.
FlrigPttLine::FlrigPttLine(const PttWiring& wiring) : wiring_(wiring) {
  call("rig.set_ptt", 0, "setting PTT off");
}

FlrigPttLine::~FlrigPttLine() { force_unkeyed(); }

std::optional<int> FlrigPttLine::call(std::string_view method, std::optional<int> value,
                                      const std::string& what) {
  const std::string endpoint = wiring_.host + ":" + std::to_string(wiring_.port);
  const std::string head = "--ptt " + wiring_.text + ": " + what + " through flrig at " + endpoint;
  std::string body = xmlrpc_call(method, value);
  std::string request = "POST /RPC2 HTTP/1.1\r\nHost: " + endpoint +
                        "\r\nUser-Agent: orrery\r\nContent-Type: text/xml\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  std::string answer;
  try {
    // The socket lives only inside the try block, so it is closed before the answer is parsed or
    // the FatalError is thrown.
    const Socket s(connect_to(wiring_.host, wiring_.port, kTimeoutMs));
    answer = exchange(s.fd(), request, kTimeoutMs);
  } catch (const LinkError& e) {
    throw FatalError(head + " failed (" + e.what() +
                     "); is flrig running, with its XML-RPC server on that port "
                     "(flrig's Config > Setup > Server)? Check the radio's PTT");
  }
  std::string fault;
  const std::optional<int> result = xmlrpc_int_result(answer, &fault);
  // An empty result alone does not tell a fault from an answer without a number, so the body is
  // searched again. The second case is returned as nullopt: set_keyed() accepts it, read_keyed()
  // does not.
  if (answer.find("<fault>") != std::string::npos)
    throw FatalError(head + " failed: " + one_line(fault));
  return result;
}

void FlrigPttLine::set_keyed(bool keyed) {
  call("rig.set_ptt", keyed ? 1 : 0, keyed ? "keying" : "dropping PTT");
}

void FlrigPttLine::force_unkeyed() noexcept {
  try {
    call("rig.set_ptt", 0, "dropping PTT");
  } catch (const FatalError&) {
    // Nothing more can be done for a link that is gone.
  }
}

std::optional<bool> FlrigPttLine::read_keyed() {
  const std::string what = "reading PTT back";
  const std::optional<int> keyed = call("rig.get_ptt", std::nullopt, what);
  if (!keyed) {
    throw FatalError("--ptt " + wiring_.text + ": " + what +
                     " through flrig gave no number; is it flrig that listens there?");
  }
  return *keyed != 0;
}

}  // namespace hell
