/*
 * Checks the lead that WakeLatency derives from recorded lateness, mostly by feeding record()
 * fixed figures, so that those results do not depend on how this machine wakes. The cases go from
 * single figures and their limits to the ageing of the windows, then to bounds given in the wrong
 * order. The last test sleeps for real and therefore checks only the count and ranges.
 */
#include "platform/os/wake_latency.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace hell {
namespace {

constexpr double kInitial = 0.0078;
constexpr double kLeast = 0.004;
constexpr double kMost = 0.0233;
// 256 wake-ups in each of 8 windows: 2048 held in all.
constexpr int kHeld = WakeLatency::kWakesPerWindow * WakeLatency::kWindows;

TEST(WakeLatency, LeadFollowsTheWorstLatenessWithHeadroomWithinItsBounds) {
  struct Case {
    const char* name;
    std::vector<double> late;  // s, in order
    double lead;               // s
  };
  const double least = kLeast;
  // For a worst of 0.004 s this gives 1.5 * 0.004 + 0.001 = 0.007 s, inside the bounds; for 0.1 s
  // it gives 0.151 s, which the most cuts to 0.0233 s.
  const auto lead_for = [](double worst) {
    return WakeLatency::kHeadroom * worst + WakeLatency::kMarginSeconds;
  };
  const Case cases[] = {
      {"nothing measured yet: the initial lead", {}, kInitial},
      {"prompt wake-ups: the least lead", {0.00005, 0.0001, 0.00002}, least},
      {"woken early counts as on time", {-0.003, 0.0}, least},
      {"the worst one sets it", {0.0001, 0.004, 0.0002}, lead_for(0.004)},
      {"never above the most", {0.1}, kMost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WakeLatency latency(kInitial, kLeast, kMost);
    for (double late : c.late) latency.record(late);
    EXPECT_NEAR(latency.lead_seconds(), c.lead, 1e-12);
    EXPECT_EQ(latency.recorded(), c.late.size());
  }
}

TEST(WakeLatency, OneLateWakeUpIsHeldForTheWindowsThenForgotten) {
  WakeLatency latency(kInitial, kLeast, kMost);
  // This one and the 2047 prompt ones after it fill the windows exactly; the next record starts
  // over on the window that holds it.
  latency.record(0.020);
  // Held through every window that follows it...
  for (int i = 1; i < kHeld; ++i) latency.record(0.0001);
  EXPECT_DOUBLE_EQ(latency.worst_seconds(), 0.020);
  EXPECT_DOUBLE_EQ(latency.lead_seconds(), kMost);
  // ...and gone once its window is reused.
  latency.record(0.0001);
  EXPECT_DOUBLE_EQ(latency.worst_seconds(), 0.0001);
  EXPECT_DOUBLE_EQ(latency.lead_seconds(), kLeast);
}

TEST(WakeLatency, TheInitialLeadAndTheMostAreKeptWithinTheLeast) {
  // The most lies below the least here, and the least wins: both leads come out at 0.004 s.
  WakeLatency latency(0.001, kLeast, 0.002);
  EXPECT_DOUBLE_EQ(latency.lead_seconds(), kLeast);
  latency.record(0.05);
  EXPECT_DOUBLE_EQ(latency.lead_seconds(), kLeast);
}

TEST(WakeLatency, ProbeRecordsEachSleepWhileAWriterRecordsToo) {
  WakeLatency latency(kInitial, kLeast, kMost);
  std::thread writer([&latency] {
    for (int i = 0; i < 1000; ++i) latency.record(0.0);
  });
  latency.probe(5, 0.001);
  writer.join();
  EXPECT_EQ(latency.recorded(), 1005u);
  EXPECT_GE(latency.worst_seconds(), 0.0);
  EXPECT_LE(latency.lead_seconds(), kMost);
}

}  // namespace
}  // namespace hell
