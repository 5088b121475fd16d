#include "platform/ptt/guardian_watch.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace hell {
namespace {

using Clock = std::chrono::steady_clock;

// Reads what the link has within `timeout_ms` (-1: no limit): the bytes
// read, 0 at the link's end, -1 when nothing came in time.
ssize_t receive(int link, char* buffer, std::size_t size, int timeout_ms) {
  for (;;) {
    pollfd p{link, POLLIN, 0};
    const int r = poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) return -1;
    const ssize_t n = recv(link, buffer, size, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return n < 0 ? 0 : n;
  }
}

// After the program was told to end: waits (at most 2 s) until its end of
// the link has closed, which is when its descriptors, a CAT port's among
// them, are closed.
void wait_for_the_end(int link) {
  const Clock::time_point limit = Clock::now() + std::chrono::seconds(2);
  char buffer[256];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now());
    if (left.count() <= 0 || receive(link, buffer, sizeof buffer, left.count()) == 0) return;
  }
}

}  // namespace

int watch_over_ptt(const GuardianWatch& w, GuardedPtt& ptt) {
  const auto stall =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(w.stall_seconds));
  bool keyed = false;
  Clock::time_point due{};
  auto drop = [&](const std::string& cause) {
    if (ptt.needs_program_gone()) {
      if (w.end_program) w.end_program();
      wait_for_the_end(w.link);
    }
    const DropOutcome outcome = ptt.drop();
    // A drop the wiring refused is not told as done: the user must check the radio.
    w.record((outcome.done ? "PTT dropped: " : "PTT NOT dropped: ") + cause + "; " +
             describe_outcome(outcome));
  };
  char buffer[256];
  for (;;) {
    int timeout_ms = -1;
    if (keyed) {
      const auto left = std::chrono::duration<double, std::milli>(due - Clock::now()).count();
      timeout_ms = static_cast<int>(std::max(0.0, std::ceil(left)));
    }
    const ssize_t n = receive(w.link, buffer, sizeof buffer, timeout_ms);
    if (n < 0) {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.1f", w.stall_seconds);
      drop(std::string("no progress for ") + seconds +
           " s while keyed (the program stopped or hung)");
      keyed = false;
      if (ptt.needs_program_gone()) return 1;
      send(w.link, &guardian_message::kDropped, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      continue;
    }
    if (n == 0) {
      if (!keyed) return 0;
      drop("the program ended while keyed");
      return 1;
    }
    for (ssize_t i = 0; i < n; ++i) {
      switch (buffer[i]) {
        case guardian_message::kKeyed:
          keyed = true;
          due = Clock::now() + stall;
          break;
        case guardian_message::kProgress:
          if (keyed) due = Clock::now() + stall;
          break;
        case guardian_message::kUnkeyed:
          keyed = false;
          break;
        case guardian_message::kFinish:
          return 0;
        default:
          break;
      }
    }
  }
}

}  // namespace hell
