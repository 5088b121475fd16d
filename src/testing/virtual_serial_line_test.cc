/*
 * Checks the queue arithmetic first on a bare pacer with round numbers, then through the simulated
 * line, where the clock moves by itself when a write has to wait. The last test runs the paced
 * line against the real steady clock, so it takes about 50 ms.
 */
#include "testing/virtual_serial_line.h"

#include <gtest/gtest.h>

#include <chrono>

namespace hell {
namespace {

// A character of this format lasts 7 bit times: a start bit, 5 data bits and one stop bit (2 half
// bits). That gives about 16457 characters a second.
constexpr double kRate = 115200.0 / 7;
const FrameFormat k115200{115200, 5, 'N', 2};

TEST(LinePacer, QueuesDrainBackToBackAtTheRate) {
  LinePacer p;
  p.set_rate(0, 1000);
  EXPECT_FALSE(p.add(0, 100).has_value());
  EXPECT_EQ(p.queued(0), 100u);
  // After 30.5 byte times 69.5 bytes remain; the one being sent still counts as whole.
  EXPECT_EQ(p.queued(0.0305), 70u);
  // 500 bytes fit into 512 once 12 are left, which is after 88 of the 100 have gone.
  EXPECT_EQ(p.room_at(0, 500, 512), 0.088);
  EXPECT_FALSE(p.add(0.05, 10).has_value());  // 50 still queued: no gap
  EXPECT_DOUBLE_EQ(p.idle_at(), 0.11);
  EXPECT_EQ(p.queued(0.2), 0u);
  const std::optional<double> gap = p.add(0.2, 5);
  ASSERT_TRUE(gap.has_value());
  EXPECT_DOUBLE_EQ(*gap, 0.11);
  EXPECT_DOUBLE_EQ(p.idle_at(), 0.205);
}

TEST(VirtualSerialLine, RunsTheProgramAtMost512BytesAhead) {
  VirtualClock clock;
  VirtualSerialLine line(clock);
  line.apply_format(k115200);
  line.transmit(std::string(512, '7'));
  EXPECT_EQ(clock.now(), 0);
  line.transmit(std::string(80, '7'));
  EXPECT_NEAR(clock.now(), 80 / kRate, 1e-12);
  EXPECT_EQ(line.queued(), 512u);
  for (int i = 0; i < 1000; ++i) line.transmit(std::string(80, 'A'));
  EXPECT_EQ(line.max_lead(), 512u);
  EXPECT_NEAR(clock.now(), (512 + 80 * 1001 - 512) / kRate, 1e-9);
  EXPECT_NEAR(line.idle_at(), (512 + 80 * 1001) / kRate, 1e-9);
  // A write of more than the queue holds goes in as the queue empties.
  line.transmit(std::string(2000, 'B'));
  EXPECT_EQ(line.queued(), 512u);
  EXPECT_EQ(line.bytes().size(), 512u + 80 * 1001 + 2000);
}

TEST(VirtualSerialLine, RecordsRtsChangesWithTheBytesStillToGo) {
  VirtualClock clock;
  VirtualSerialLine line(clock);
  line.apply_format(k115200);
  // The second field is RTS, so this call records no change and the next one records the first.
  line.apply_modem_lines({true, false});
  line.apply_modem_lines({true, true});
  line.transmit(std::string(1000, 'A'));
  line.apply_modem_lines({true, false});
  clock.advance(1);
  line.apply_modem_lines({true, true});
  line.drop_rts();
  ASSERT_EQ(line.rts_changes().size(), 4u);
  EXPECT_EQ(line.rts_changes()[0].offset, 0u);
  EXPECT_EQ(line.rts_changes()[1].offset, 1000u);
  EXPECT_EQ(line.rts_changes()[1].pending, 512u);
  EXPECT_FALSE(line.rts_changes()[1].keyed);
  EXPECT_EQ(line.rts_changes()[2].pending, 0u);
  EXPECT_TRUE(line.rts_changes()[2].keyed);
  EXPECT_FALSE(line.rts_changes()[3].keyed);
  // The 1000-byte write waited for 1000 - 512 = 488 bytes to leave, and the test then added one
  // second.
  EXPECT_DOUBLE_EQ(line.rts_changes()[3].time, 1.0 + 488 / kRate);
  EXPECT_EQ(line.underruns(), 0);
}

TEST(VirtualSerialLine, CountsAQueueRunningDryWhileKeyed) {
  VirtualClock clock;
  VirtualSerialLine line(clock);
  line.apply_format(k115200);
  line.apply_modem_lines({true, true});
  line.transmit(std::string(80, 'A'));
  clock.advance(0.1);  // the program stalled: the line fell idle while keyed
  line.transmit(std::string(80, 'A'));
  EXPECT_EQ(line.underruns(), 1);
  // The line fell idle at about 0.105 s and RTS rises again at 0.2 s, so the count stays at 1.
  line.apply_modem_lines({true, false});
  clock.advance(0.1);
  line.apply_modem_lines({true, true});
  line.transmit(std::string(80, 'A'));  // keyed after the gap: a new transmission
  EXPECT_EQ(line.underruns(), 1);
}

TEST(PacedSerialLine, AWriteWaitsForRoomInRealTime) {
  PacedSerialLine line("test line");
  line.apply_format(k115200);
  const auto start = std::chrono::steady_clock::now();
  line.transmit(std::string(512 + 823, '7'));  // 823 bytes: 50 ms
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A lower bound alone, less 1 ms of slack, so a busy machine cannot fail the test by being slow.
  EXPECT_GE(took, 823 / kRate - 0.001);
  EXPECT_EQ(line.description(), "test line");
}

}  // namespace
}  // namespace hell
