// The low-water rule of SerialLine::transmit, checked alike on every host
// with a fake clock: a write into a full queue sleeps once, until the
// low-water mark (or, once a key has been typed, until its bytes fit); the
// writes after it fit without a sleep until the queue is full again.
#ifndef HELL_TESTING_LOW_WATER_CHECK_H_
#define HELL_TESTING_LOW_WATER_CHECK_H_

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>

#include "platform/serial/com_driver.h"

namespace hell {

inline constexpr std::size_t kLowWaterTick = 66;  // bytes: one tick at 40 px/s

struct LowWaterCase {
  const char* what;
  bool key_typed;                // the input is readable from the start
  int sleeps;                    // for the first write that waits
  std::size_t queued;            // after it
  int writes_that_fit;           // after it, without a sleep
  int quiet_sleeps;              // of its sleeps, those that watched the input and found none
  bool realtime_granted = true;  // the mark is default_low_water_seconds() of this
  double measured_lead = 0;      // s; > 0: the mark is this lead instead
  // The marks the composition root gives, in seconds: for the grant or
  // without it, or the lead measured on the machine.
  std::function<double()> low_water_seconds() const {
    if (measured_lead > 0) return [lead = measured_lead] { return lead; };
    return [granted = realtime_granted] { return default_low_water_seconds(granted); };
  }
};

inline const LowWaterCase kLowWaterCases[] = {
    {"no key", false, 1, kTransmitLowWaterBytes + kLowWaterTick, 4, 1},
    {"a key typed", true, 2, kTransmitQueueBytes, 0, 0},
    // 384 bytes left when the writer wakes, not 128.
    {"no key, without the real-time grant", false, 1,
     kTransmitLowWaterUngrantedBytes + kLowWaterTick, 0, 1, false},
    // 3 ms of the line is 49.4 bytes: 49 left when the writer wakes.
    {"no key, a measured lead of 3 ms", false, 1, 49 + kLowWaterTick, 6, 1, true, 0.003},
};

// What a host under test shows of itself.
struct LowWaterProbe {
  std::function<int()> sleeps;
  std::function<std::size_t()> queued;
  const int* served;  // calls of RoomWaitHooks::before_sleep
  const int* quiet;   // calls of RoomWaitHooks::input_quiet
};

// Writes a full queue, then ticks; returns the bytes written, in order.
inline std::string expect_low_water(const LowWaterCase& c, SerialLine& host,
                                    const LowWaterProbe& probe) {
  std::string sent;
  auto write = [&](std::size_t n, char c) {
    host.transmit(std::string(n, c));
    sent += std::string(n, c);
  };
  write(kTransmitQueueBytes, 'A');
  EXPECT_EQ(probe.sleeps(), 0);
  write(kLowWaterTick, 'B');
  EXPECT_EQ(probe.sleeps(), c.sleeps);
  EXPECT_EQ(*probe.served, c.sleeps) << "the display is brought up to date before each sleep";
  EXPECT_EQ(*probe.quiet, c.quiet_sleeps);
  EXPECT_EQ(probe.queued(), c.queued);
  for (int i = 0; i < c.writes_that_fit; ++i) write(kLowWaterTick, static_cast<char>('C' + i));
  EXPECT_EQ(probe.sleeps(), c.sleeps);
  const std::size_t before_z = probe.queued();
  write(kLowWaterTick, 'Z');
  EXPECT_GT(probe.sleeps(), c.sleeps) << "the queue is full again";
  if (!c.key_typed) {
    // What fitted went in before the sleep, so the writer slept on a full
    // queue: woken at the mark, it put only the rest.
    const std::size_t mark = c.queued - kLowWaterTick;
    const std::size_t rest = kLowWaterTick - (kTransmitQueueBytes - before_z);
    EXPECT_EQ(probe.queued(), mark + rest);
  }
  return sent;
}

}  // namespace hell

#endif  // HELL_TESTING_LOW_WATER_CHECK_H_
