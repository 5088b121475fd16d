/*
 * Puts two servers behind one interface so a test can read the PTT and upset the link without
 * knowing which it has. Rigctld hangs by stopping the process with a signal, while Flrig holds its
 * calls and searches its call log from the mark hang() leaves.
 */
#include "testing/ptt_server.h"

#include <signal.h>

#include <algorithm>
#include <vector>

#include "testing/fake_flrig.h"
#include "testing/rigctld_server.h"

namespace hell {
namespace {

class Rigctld : public PttServer {
 public:
  std::string wiring() const override { return server_.wiring(); }
  std::optional<bool> ptt() const override { return server_.ptt(); }
  void hang() override { server_.signal(SIGSTOP); }
  bool drop_waiting() const override { return server_.request_waiting(); }
  void answer_again() override { server_.signal(SIGCONT); }
  void lose() override { server_.kill(); }

 private:
  RigctldServer server_;
};

class Flrig : public PttServer {
 public:
  std::string wiring() const override { return flrig_.wiring(); }
  std::optional<bool> ptt() const override { return flrig_.ptt(); }
  void hang() override {
    flrig_.hang(true);
    calls_at_hang_ = flrig_.calls().size();
  }
  bool drop_waiting() const override {
    const std::vector<std::string> calls = flrig_.calls();
    // Only calls logged after the mark count: with 5 at the hang and 7 now, the last two are
    // searched. The min keeps the iterator within a shorter list.
    const auto from = calls.begin() + static_cast<long>(std::min(calls_at_hang_, calls.size()));
    return std::find(from, calls.end(), "rig.set_ptt 0") != calls.end();
  }
  void answer_again() override { flrig_.hang(false); }
  void lose() override { flrig_.stop(); }

 private:
  FakeFlrig flrig_;
  std::size_t calls_at_hang_ = 0;
};

}  // namespace

std::unique_ptr<PttServer> make_ptt_server(bool rigctld) {
  if (rigctld) return std::make_unique<Rigctld>();
  return std::make_unique<Flrig>();
}

}  // namespace hell
