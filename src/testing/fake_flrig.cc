/*
 * Accepts connections on one thread and gives each client another, which reads one HTTP request,
 * logs the call, answers it and closes. Flags shared between threads are atomic, and the call log
 * is guarded by the mutex. Waits on sockets last at most 20 ms at a time, so the loops notice
 * stop_ soon, and stop() relies on that when it joins the threads.
 */
#include "testing/fake_flrig.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "testing/loopback_listener.h"

namespace hell {
namespace {

// Empty both when a mark is missing and when nothing stands between them.
std::string between(const std::string& text, const std::string& open, const std::string& close) {
  const std::size_t a = text.find(open);
  if (a == std::string::npos) return "";
  const std::size_t b = text.find(close, a + open.size());
  return b == std::string::npos ? "" : text.substr(a + open.size(), b - a - open.size());
}

std::string response(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nServer: fake\r\nContent-Type: text/xml\r\nContent-length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string int_value(int v) {
  return "<?xml version=\"1.0\"?>\r\n<methodResponse><params><param>\r\n\t<value><i4>" +
         std::to_string(v) + "</i4></value>\r\n</param></params></methodResponse>\r\n";
}

std::string fault(const std::string& text) {
  return "<?xml version=\"1.0\"?>\r\n<methodResponse><fault>\r\n\t<value><struct><member><name>"
         "faultCode</name><value><i4>-1</i4></value></member><member><name>faultString</name>"
         "<value><string>" +
         text + "</string></value></member></struct></value>\r\n</fault></methodResponse>\r\n";
}

}  // namespace

FakeFlrig::FakeFlrig() {
  // The listener has to be there before the thread starts, because serve() polls it at once.
  listener_ = listen_on_loopback(port_, "the fake flrig");
  thread_ = std::thread([this] { serve(); });
}

FakeFlrig::~FakeFlrig() { stop(); }

std::string FakeFlrig::wiring() const { return "flrig:127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> FakeFlrig::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void FakeFlrig::stop() {
  stop_ = true;
  // The accepting thread goes first: after that nobody else adds to connections_, and the listener
  // can be closed with no poll on it. A second call finds nothing left to do, so the destructor
  // may follow an explicit stop().
  if (thread_.joinable()) thread_.join();
  for (Connection& connection : connections_) connection.thread.join();
  connections_.clear();
  if (listener_ >= 0) close(listener_);
  listener_ = -1;
}

void FakeFlrig::serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Each connection on a thread of its own, as flrig serves them: a client
    // that connects and says nothing (another test's poll of a port that
    // was once its server's) must not hold up the next one for a second.
    std::erase_if(connections_, [](Connection& c) {
      // Only threads that have set their flag are joined, so accepting is not held up by a client
      // still being served.
      if (!c.done->load()) return false;
      c.thread.join();
      return true;
    });
    // Shared by the thread and its list entry, so the flag stays valid when the vector moves its
    // entries.
    auto done = std::make_shared<std::atomic<bool>>(false);
    connections_.push_back({std::thread([this, fd, done] {
                              answer(fd);
                              close(fd);
                              done->store(true);
                            }),
                            done});
  }
}

void FakeFlrig::answer(int fd) {
  std::string request;
  char buffer[1024];
  for (;;) {
    const std::size_t head_end = request.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      const std::string length = between(request, "Content-Length: ", "\r\n");
      // The request is whole once the head, its 4 byte blank line and the body are in: a head
      // ending at 100 with a length of 200 needs 304 bytes.
      if (!length.empty() && request.size() >= head_end + 4 + std::stoul(length)) break;
    }
    // As long as the client takes, as flrig waits: a client stopped halfway
    // through its request (SIGSTOP) finishes it once it runs again.
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, 20);
    if (ready < 0 || (ready == 0 && stop_)) return;
    if (ready == 0) continue;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    // A client that closes before its request is whole leaves no entry in the log.
    if (n <= 0) return;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  const std::string method = between(request, "<methodName>", "</methodName>");
  const std::string value = between(request, "<i4>", "</i4>");
  {
    // The lock covers only the entry, so calls() can show a held call while this thread waits
    // below.
    std::lock_guard lock(mutex_);
    calls_.push_back(value.empty() ? method : method + " " + value);
  }
  while (hung_ && !stop_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::string body;
  // Checked after the hold and before the method, so a faulted rig.set_ptt leaves ptt_ as it was.
  if (fault_) {
    body = fault("the rig is not connected");
  } else if (method == "rig.set_ptt" && (value == "0" || value == "1")) {
    ptt_ = value == "1";
    body = int_value(0);
  } else if (method == "rig.get_ptt") {
    body = int_value(ptt_ ? 1 : 0);
  } else {
    body = fault("unknown method " + method);
  }
  const std::string out = response(body);
  // MSG_NOSIGNAL: if the client has gone, send fails instead of raising SIGPIPE, which would end
  // the test process.
  send(fd, out.data(), out.size(), MSG_NOSIGNAL);
}

}  // namespace hell
