#include "apps/shell/program_shell.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace hell {
namespace {

// The notes of a run's end, as both programs print them: nothing for a run
// that kept time and never ran dry.
TEST(EndNotes, SayWhatRanDryAndHowFarARecordingFellBehind) {
  struct Case {
    const char* what;
    uint64_t times;
    double slip;
    EndNotes expected;
  };
  const Case cases[] = {
      {"sound", 0, 0.0004, {}},
      {"sound", 1, 0, {"the sound ran dry 1 time (underruns); the computer was too busy"}},
      {"serial line",
       3,
       0.2,
       {"the serial line ran dry 3 times (underruns); the computer was too busy",
        "the recording in out.wav fell 0.200 s behind real time while the computer was too "
        "busy; the sound itself has no gap"}},
  };
  for (const Case& c : cases) {
    EndNotes notes;
    note_dead_air(notes, c.what, c.times);
    note_slip(notes, c.slip, "out.wav");
    EXPECT_EQ(notes, c.expected) << c.what << " " << c.times;
  }
}

}  // namespace
}  // namespace hell
