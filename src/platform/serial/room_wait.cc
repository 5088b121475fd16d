/*
 * Turns a low-water mark from seconds into bytes and runs the loop in which a write sleeps until
 * its queue has room. Each pass asks the host whether the wanted units fit, and the way its sleep
 * ended decides whether to go on waiting for the mark, to settle for the write's own bytes, or to
 * give up.
 */
#include "platform/serial/room_wait.h"

#include <algorithm>
#include <cmath>

#include "core/termination.h"
#include "platform/serial/com_driver.h"
#include "platform/serial/uart8250.h"

namespace hell {

double default_low_water_seconds(bool realtime_granted) {
  const std::size_t bytes =
      realtime_granted ? kTransmitLowWaterBytes : kTransmitLowWaterUngrantedBytes;
  return static_cast<double>(bytes) / kLineByteRate;
}

std::size_t low_water_bytes(const RoomWaitHooks& hooks, double bytes_per_second,
                            std::size_t capacity) {
  const double seconds =
      hooks.low_water_seconds ? hooks.low_water_seconds() : default_low_water_seconds(true);
  // With 0.0 as the first argument, std::max also turns a NaN into 0. The capacity check below
  // compares doubles, so an oversized value never reaches the cast.
  const double bytes = std::nearbyint(std::max(0.0, seconds) * bytes_per_second);
  return bytes >= static_cast<double>(capacity) ? capacity : static_cast<std::size_t>(bytes);
}

bool wait_for_room(RoomWaitQueue& host, std::size_t n, std::size_t mark, const RoomWaitHooks& hooks,
                   bool* key_came) {
  bool key = key_came != nullptr && *key_came;
  std::size_t wanted = n;
  bool room = true;
  while (!host.has_room(wanted)) {
    // The loop's first test is for n alone, so a write that already fits skips the mark.
    if (!key) wanted = std::max(n, mark);
    if (hooks.before_sleep) hooks.before_sleep();
    throw_if_terminated();
    // The input stays readable until the program reads it: watched once.
    const int watched = key ? -1 : hooks.input_fd;
    const RoomWaitQueue::Woken woken = host.sleep_for_room(wanted, watched);
    if (woken == RoomWaitQueue::Woken::kInput) {
      key = true;
      wanted = n;
    } else if (woken == RoomWaitQueue::Woken::kNow) {
      room = false;
      break;
    } else {
      if (watched >= 0 && hooks.input_quiet) hooks.input_quiet();
      // Only a sleep for the mark tells how much lead the mark needs.
      if (!key && hooks.woke_late) {
        if (const std::optional<double> late = host.woke_late()) hooks.woke_late(*late);
      }
    }
  }
  if (key_came != nullptr) *key_came = key;
  return room;
}

}  // namespace hell
