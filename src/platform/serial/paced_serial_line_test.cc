#include "platform/serial/paced_serial_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace hell {
namespace {

using namespace std::chrono_literals;

// On the steady clock: a write that finds the line gone idle while keyed is
// dead air; after a stop and continue (the transmitter was off while
// stopped) it is not.
TEST(PacedSerialLine, CountsTheLineRunningDryWhileKeyedButNotAStop) {
  PacedSerialLine line("Simulated line");
  line.apply_format({115200, 5, 'N', 2});
  line.apply_modem_lines({true, true});
  const std::string tick(16, '7');  // 1 ms of the line
  line.transmit(tick);
  std::this_thread::sleep_for(20ms);
  line.reassert_modem_lines();
  line.transmit(tick);
  EXPECT_EQ(line.stats()->underruns, 0u);
  std::this_thread::sleep_for(20ms);
  line.transmit(tick);
  EXPECT_EQ(line.stats()->underruns, 1u);
  line.drop_rts();
  std::this_thread::sleep_for(20ms);
  line.transmit(tick);
  EXPECT_EQ(line.stats()->underruns, 1u) << "unkeyed: nothing on the air";
}

}  // namespace
}  // namespace hell
