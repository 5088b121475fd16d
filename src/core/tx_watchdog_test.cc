/*
 * Hands the watchdog invented times in seconds, so nothing waits, and checks both sides of its
 * edges.
 */
#include "core/tx_watchdog.h"

#include <gtest/gtest.h>

namespace hell {
namespace {

TEST(TxWatchdog, ActsAfterTheLimitKeyedWithNoKey) {
  TxWatchdog w(360);
  w.keyed(10);
  w.keyed(200);  // keyed again for the next character: the time runs on
  EXPECT_FALSE(w.expired(369.9));
  // 370 - 10 is exactly the limit, which counts as expired; had the second keying restarted the
  // time, only 170 s would have passed.
  EXPECT_TRUE(w.expired(370));
  EXPECT_EQ(w.warning(), "Tx watchdog: no key for 6 min");
  EXPECT_FALSE(w.expired(371));  // once
  w.key_pressed(400);
  EXPECT_EQ(w.warning(), "");
}

TEST(TxWatchdog, AKeyOrAnUnkeyingStartsTheTimeAgain) {
  TxWatchdog w(360);
  w.keyed(0);
  w.key_pressed(300);
  // 359 s after the key press, though 659 s after the keying.
  EXPECT_FALSE(w.expired(659));
  EXPECT_TRUE(w.expired(660));
  TxWatchdog idle(360);
  idle.keyed(0);
  idle.unkeyed();
  EXPECT_FALSE(idle.expired(1000));  // not keyed
  idle.keyed(1000);
  EXPECT_FALSE(idle.expired(1359));
  EXPECT_TRUE(idle.expired(1360));
}

TEST(TxWatchdog, CountsDownTheLastMinute) {
  TxWatchdog w(360);
  EXPECT_EQ(w.seconds_left(0), std::nullopt);
  w.keyed(0);
  // 60.1 s are left, just outside the countdown.
  EXPECT_EQ(w.seconds_left(299.9), std::nullopt);
  EXPECT_EQ(w.seconds_left(300), 60);
  EXPECT_EQ(w.seconds_left(300.5), 60);
  EXPECT_EQ(w.seconds_left(359.01), 1);
  EXPECT_EQ(w.seconds_left(360), 0);
}

TEST(TxWatchdog, ZeroIsOffAndOtherLimitsNameTheirMinutes) {
  TxWatchdog off(0);
  off.keyed(0);
  EXPECT_FALSE(off.expired(1e6));
  EXPECT_EQ(off.seconds_left(1e6), std::nullopt);
  TxWatchdog half(30);
  half.keyed(0);
  // The limit is shorter than the countdown, so the seconds show from the moment of keying.
  EXPECT_EQ(half.seconds_left(0), 30);
  EXPECT_TRUE(half.expired(30));
  EXPECT_EQ(half.warning(), "Tx watchdog: no key for 0.5 min");
}

}  // namespace
}  // namespace hell
