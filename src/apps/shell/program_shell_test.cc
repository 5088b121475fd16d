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
    double stopped;  // s of the recording's timeline a Ctrl+Z left out
    EndNotes expected;
  };
  const Case cases[] = {
      {"sound", 0, 0.0004, 0.0004, {}},
      {"sound", 1, 0, 0, {"the sound ran dry 1 time (underruns); the computer was too busy"}},
      {"serial line",
       3,
       0.2,
       0,
       {"the serial line ran dry 3 times (underruns); the computer was too busy",
        "the recording in out.wav fell 0.200 s behind real time while the computer was too "
        "busy; the sound itself has no gap"}},
      // A suspension is no busy computer.
      {"sound",
       0,
       0,
       1.054,
       {"the recording in out.wav leaves out the 1.054 s the program was stopped (Ctrl+Z) while "
        "sending"}},
      // A lag within a wake-up's own lateness is not told.
      {"sound", 0, 0.004, 0, {}},
      {"sound",
       0,
       0.03,
       2.5,
       {"the recording in out.wav fell 0.030 s behind real time while the computer was too busy; "
        "the sound itself has no gap",
        "the recording in out.wav leaves out the 2.500 s the program was stopped (Ctrl+Z) while "
        "sending"}},
  };
  for (const Case& c : cases) {
    EndNotes notes;
    note_dead_air(notes, c.what, c.times);
    note_slip(notes, c.slip, c.stopped, "out.wav");
    EXPECT_EQ(notes, c.expected) << c.what << " " << c.times;
  }
}

}  // namespace
}  // namespace hell
