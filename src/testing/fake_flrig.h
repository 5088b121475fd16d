// A small XML-RPC server on 127.0.0.1 that answers the calls flrig answers
// for PTT (rig.set_ptt with an int, rig.get_ptt), for tests of the flrig
// PTT line. It serves each connection on a thread of its own and keeps
// every call it was made.
#ifndef HELL_TESTING_FAKE_FLRIG_H_
#define HELL_TESTING_FAKE_FLRIG_H_

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hell {

class FakeFlrig {
 public:
  FakeFlrig();   // listening on a free port
  ~FakeFlrig();  // stop()
  FakeFlrig(const FakeFlrig&) = delete;
  FakeFlrig& operator=(const FakeFlrig&) = delete;

  int port() const { return port_; }
  std::string wiring() const;  // "flrig:127.0.0.1:PORT"
  bool ptt() const { return ptt_; }
  // "rig.set_ptt 1", "rig.get_ptt", ... in order, held ones too.
  std::vector<std::string> calls() const;
  // Answers every call with an XML-RPC fault from now on.
  void fail_calls() { fault_ = true; }
  // From hang(true) to hang(false) it takes every call and holds it, doing
  // nothing and answering nothing, as a flrig that hangs; then it does them.
  void hang(bool hung) { hung_ = hung; }
  // Stops listening and closes; later calls find nobody there.
  void stop();

 private:
  void serve();
  void answer(int fd);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> ptt_{false};
  std::atomic<bool> fault_{false};
  std::atomic<bool> hung_{false};
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::thread thread_;
  struct Connection {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Connection> connections_;  // touched by thread_ alone until stop()
};

}  // namespace hell

#endif  // HELL_TESTING_FAKE_FLRIG_H_
