#include "platform/terminal/status_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace hell {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;
constexpr StatusProbe::Time kStart{};

// A keyed program that looks every 10 ms, and a terminal that answers each request
// `latency` after it while it reads (before `stops_at`).
struct TerminalRun {
  explicit TerminalRun(Ms latency, std::optional<Ms> stops_at = std::nullopt)
      : latency(latency), stops_at(stops_at) {}

  Ms latency;
  std::optional<Ms> stops_at;
  std::optional<Ms> stalled_at;  // when the probe first said so
  Ms last_answer_at{0};
  int requests = 0;

  void until(StatusProbe& probe, Ms end) {
    uint64_t answers = 0;
    std::vector<Ms> answers_due;
    for (Ms t = 0ms; t <= end && !stalled_at; t += 10ms) {
      const StatusProbe::Time now = kStart + t;
      while (!answers_due.empty() && answers_due.front() <= t) {
        ++answers;
        last_answer_at = answers_due.front();
        answers_due.erase(answers_due.begin());
      }
      probe.update(true, answers, now);
      if (probe.stalled(now)) stalled_at = t;
      if (probe.request_due(now)) {
        probe.requested(now);
        ++requests;
        if (!stops_at || t < *stops_at) answers_due.push_back(t + latency);
      }
    }
  }
};

TEST(StatusProbe, ATerminalThatAnswersIsNeverStalledAndIsAskedAtAModestRate) {
  for (Ms latency : {1ms, 100ms, 900ms}) {
    StatusProbe probe;
    TerminalRun run(latency);
    run.until(probe, 20s);
    EXPECT_FALSE(run.stalled_at) << latency.count() << " ms";
    // One request per answer and interval: at most 4 a second.
    EXPECT_LE(run.requests, 20 * 4 + 1) << latency.count() << " ms";
    EXPECT_GE(run.requests, 20 * 1000 / (latency + StatusProbe::kInterval + 10ms).count())
        << latency.count() << " ms";
  }
}

// Whatever the moment the terminal stops reading, relative to the requests,
// the stall is seen within the limit of it (or of the last answer, to a
// request read just before), and not much sooner.
TEST(StatusProbe, AStopAtAnyMomentIsSeenWithinTheStallLimit) {
  for (Ms stop = 3000ms; stop < 3300ms; stop += 20ms) {
    for (Ms latency : {1ms, 50ms}) {
      StatusProbe probe;
      TerminalRun run(latency, stop);
      run.until(probe, 10s);
      ASSERT_TRUE(run.stalled_at) << stop.count() << " ms";
      EXPECT_LE(*run.stalled_at,
                std::max(stop, run.last_answer_at) + StatusProbe::kStallLimit + 10ms)
          << stop.count() << " ms";
      EXPECT_GE(*run.stalled_at, stop + StatusProbe::kStallLimit - StatusProbe::kInterval - 10ms)
          << stop.count() << " ms";
    }
  }
}

TEST(StatusProbe, ATerminalThatNeverAnswersIsAskedOnceAndNeverStalled) {
  StatusProbe probe;
  TerminalRun run(5ms, 0ms);
  run.until(probe, 30s);
  EXPECT_FALSE(run.stalled_at);
  EXPECT_EQ(run.requests, 1);
  EXPECT_FALSE(probe.ever_answered());
  EXPECT_EQ(probe.next_look(), std::nullopt);  // nothing to wake for
}

// Time unkeyed is not counted: the terminal may be slow to answer then,
// and the program may not look at its input.
TEST(StatusProbe, OnlyKeyedTimeCounts) {
  StatusProbe probe;
  probe.update(false, 0, kStart);
  ASSERT_TRUE(probe.request_due(kStart));
  probe.requested(kStart);
  probe.update(false, 1, kStart + 5ms);
  EXPECT_FALSE(probe.request_due(kStart + 10s)) << "asked again while unkeyed";
  EXPECT_EQ(probe.next_look(), std::nullopt);
  // Keyed at 60 s, and the terminal has stopped meanwhile.
  const StatusProbe::Time keyed = kStart + 60s;
  probe.update(true, 1, keyed);
  ASSERT_TRUE(probe.request_due(keyed));
  probe.requested(keyed);
  EXPECT_EQ(probe.next_look(), keyed + StatusProbe::kStallLimit);
  probe.update(true, 1, keyed + 1990ms);
  EXPECT_FALSE(probe.stalled(keyed + 1990ms));
  probe.update(true, 1, keyed + 2s);
  EXPECT_TRUE(probe.stalled(keyed + 2s));
  // Unkeyed again, it is no stall.
  probe.update(false, 1, keyed + 3s);
  EXPECT_FALSE(probe.stalled(keyed + 3s));
}

// A request that went out late (the program was busy) gets its own time to
// be answered.
TEST(StatusProbe, ALateRequestHasTimeToBeAnswered) {
  StatusProbe probe;
  probe.update(true, 0, kStart);
  probe.requested(kStart);
  probe.update(true, 1, kStart + 5ms);
  const StatusProbe::Time late = kStart + 1900ms;
  probe.update(true, 1, late);
  ASSERT_TRUE(probe.request_due(late));
  probe.requested(late);
  probe.update(true, 1, late + 500ms);
  EXPECT_FALSE(probe.stalled(late + 500ms));
  EXPECT_EQ(probe.next_look(), late + StatusProbe::kAnswerTime);
  probe.update(true, 1, late + StatusProbe::kAnswerTime);
  EXPECT_TRUE(probe.stalled(late + StatusProbe::kAnswerTime));
}

// After a stop, the shell may have read the answer: the request out is
// forgotten and the time counts afresh.
TEST(StatusProbe, AStopForgetsTheRequestOut) {
  StatusProbe probe;
  probe.update(true, 0, kStart);
  probe.requested(kStart);
  probe.update(true, 1, kStart + 5ms);
  probe.update(true, 1, kStart + 300ms);
  probe.requested(kStart + 300ms);
  const StatusProbe::Time continued = kStart + 30s;
  probe.forget_request(continued);
  probe.update(true, 1, continued);
  EXPECT_FALSE(probe.stalled(continued));
  EXPECT_FALSE(probe.request_out());
  EXPECT_FALSE(probe.request_due(continued));
  EXPECT_TRUE(probe.request_due(continued + StatusProbe::kInterval));
  probe.requested(continued + StatusProbe::kInterval);
  probe.update(true, 1, continued + 1990ms);
  EXPECT_FALSE(probe.stalled(continued + 1990ms));
  probe.update(true, 1, continued + 2s);
  EXPECT_TRUE(probe.stalled(continued + 2s));
}

}  // namespace
}  // namespace hell
