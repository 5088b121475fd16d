// Tells a terminal that has stopped reading what the program writes while
// its queue still has room: a frozen terminal window, a stalled SSH link, a
// pseudo-terminal nobody reads. Linux queues about 20 kB toward a pty's
// reader, and its TIOCOUTQ says 0 on the program's side, so no write blocks
// and no count tells; only a question the terminal must answer does. The
// program asks for the terminal's status (kRequest, ESC [ 5 n), which xterm
// and its kin, the Linux console, tmux and screen answer with ESC [ 0 n (the
// key decoder counts the answers and drops them).
//
// While the transmitter is keyed, one request is out at a time, kInterval
// after the last answer. The terminal has stalled once it has answered
// before, a request is out, and nothing has answered for kStallLimit of
// keyed time (and at least kAnswerTime since the request, for a request that
// went out late). A terminal that never answers the first request, asked as
// the program starts, is never taken for stalled: it is left to the watch
// of blocked writes (platform/terminal/stalled_output.h).
//
// Pure: the caller writes the request, counts the answers and says the
// time. One thread.
#ifndef HELL_PLATFORM_TERMINAL_STATUS_PROBE_H_
#define HELL_PLATFORM_TERMINAL_STATUS_PROBE_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace hell {

class StatusProbe {
 public:
  using Time = std::chrono::steady_clock::time_point;
  static constexpr std::string_view kRequest = "\x1b[5n";
  static constexpr std::chrono::milliseconds kInterval{250};
  static constexpr std::chrono::milliseconds kStallLimit{2000};
  static constexpr std::chrono::milliseconds kAnswerTime{1000};

  // What the program knows now: whether the transmitter is keyed, and the
  // answers decoded so far (KeyDecoder::status_reports()).
  void update(bool keyed, uint64_t answers, Time now);
  // Whether to write kRequest now: the first one at once, later ones only
  // while keyed.
  bool request_due(Time now) const;
  // kRequest was written at `now`.
  void requested(Time now);
  bool stalled(Time now) const;
  // When request_due() or stalled() may next become true while keyed;
  // nullopt while there is nothing to wait for.
  std::optional<Time> next_look() const;
  // The program was stopped (its terminal given to the shell, which may
  // have read the answer): the request out is forgotten, and the time
  // without an answer counts afresh from `now`.
  void forget_request(Time now);
  // Since when a terminal that has answered before has not answered while
  // keyed, with a request out; nullopt when it is not so.
  std::optional<Time> quiet_since() const;
  bool request_out() const { return request_at_.has_value(); }
  bool ever_answered() const { return answers_ > 0; }

 private:
  std::optional<Time> request_at_;
  std::optional<Time> keyed_since_;
  Time heard_at_{};  // the last answer, or a fresh start after a stop
  uint64_t answers_ = 0;
  bool asked_ = false;
};

}  // namespace hell

#endif  // HELL_PLATFORM_TERMINAL_STATUS_PROBE_H_
