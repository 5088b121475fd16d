// A console on the fake edition for tests of what the screens draw, with a
// helper for box lines.
#ifndef HELL_TESTING_SCREEN_FIXTURE_H_
#define HELL_TESTING_SCREEN_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "core/screens.h"
#include "testing/fake_edition.h"
#include "testing/sim_session.h"

namespace hell {

class ScreenFixture : public ::testing::Test {
 protected:
  ScreenFixture() : session(fake), s(session.screen) {}
  Program& p() { return session.program; }
  // What the menu leaves behind for option `key`.
  void choose(const std::string& key, float speed, float shift) {
    p().state.last_key = key;
    p().state.speed = speed;
    p().state.shift = shift;
  }
  // A box line: `left`, `inner` horizontal lines, `right`.
  static std::string box(char left, int inner, char right) {
    return std::string(1, left) + std::string(static_cast<std::size_t>(inner), cp437::kHorizontal) +
           right;
  }

  FakeEdition fake;
  SimSession session;
  Screen& s;
};

}  // namespace hell

#endif  // HELL_TESTING_SCREEN_FIXTURE_H_
