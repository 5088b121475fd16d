// The fastest speed each program's settings check accepts is a speed it
// runs at: hellser at 200 px/s sends every byte the rules give (a printed
// pixel is one tone string), hellspk at 10000 px/s plays every note (a
// printed pixel of 4.8 samples) and ends at Q, unkeyed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/serial_settings.h"
#include "speaker/speaker_settings.h"
#include "testing/e2e/e2e_support.h"
#include "testing/e2e/reference.h"
#include "testing/e2e/temp_dir.h"
#include "testing/e2e/tmux_session.h"

namespace hell::e2e {
namespace {

TEST(FastestSpeed, HellserSendsEveryByteAt200PixelsPerSecond) {
  HELL_E2E_REQUIRE_TMUX();
  ASSERT_EQ(kSerialSpeeds.fastest, 200);
  TempDir dir;
  dir.write("ORRY1_5.CFG", crlf_lines({"TE", "I", "L", "-. -", "200,3", "100,1", "40,2", "25,2",
                                       "8,1", "120,3", "1"}));
  TmuxSession session(
      dir.path(), {built_program("hellser"), "--capture", "capture.bin", "--ptt-log", "ptt.log"});
  ASSERT_TRUE(choose_option(session, 10, '1', 9, "ESC = Menu   F2 = QBF    F3 = CQ"))
      << session.screen().dump();
  const std::string text = "THE QUICK BROWN FOX";
  session.type(text);
  const std::string expected = ref::serial_bytes(text, 200, ref::kNonPrint30, 3);
  ASSERT_GT(expected.size(), 0u);
  EXPECT_TRUE(settle([&] { return dir.read("capture.bin").value_or("").size() >= expected.size(); },
                     [&] { return dir.read("capture.bin").value_or("").size(); }));
  EXPECT_EQ(dir.read("capture.bin").value_or(""), expected);
  EXPECT_TRUE(quit_from_operating_screen(session, 10));
  EXPECT_TRUE(exits_with(session, 0)) << session.stderr_text();
  const std::vector<ref::PttChange> log = ref::parse_ptt_log(dir.read("ptt.log").value_or(""));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), (ref::PttChange{expected.size(), 0}));
}

TEST(FastestSpeed, HellspkPlaysEveryNoteAt10000PixelsPerSecond) {
  HELL_E2E_REQUIRE_TMUX();
  ASSERT_EQ(kSpeakerSpeeds.fastest, 10000);
  TempDir dir;
  dir.write("ORRY1_2.CFG", crlf_lines({"TE", "I", "L", "-. -", "HI", "10000,50", "100,20", "8,30",
                                       "120,40", "25,10", "40,12.5", "800", "1000"}));
  TmuxSession session(dir.path(),
                      {built_program("hellspk"), "--wav", "out.wav", "--notes", "notes.txt"});
  ASSERT_TRUE(choose_option(session, 15, '1', 5, "F1 = Clear  F2 = QBF"))
      << session.screen().dump();
  // Long enough for many blocks of the WAV writer: 140 characters (typing
  // takes up to 155) of about 24 notes, 0.4 s of sound.
  std::string text;
  for (int i = 0; i < 7; ++i) text += "THE QUICK BROWN FOX ";
  session.type(text);
  const std::vector<ref::Note> expected =
      ref::speaker_notes(text, 10000, ref::kNonPrint30, ref::Tones{800, 50, 1000});
  auto notes = [&] { return ref::parse_notes(dir.read("notes.txt").value_or("")); };
  EXPECT_TRUE(
      settle([&] { return notes().size() >= expected.size(); }, [&] { return notes().size(); }))
      << notes().size() << " notes of " << expected.size() << "\n"
      << session.screen().dump();
  EXPECT_EQ(notes(), expected);
  EXPECT_TRUE(quit_from_operating_screen(session, 15)) << session.screen().dump();
  EXPECT_TRUE(exits_with(session, 0)) << session.stderr_text();
  EXPECT_TRUE(terminal_restored(session));
}

}  // namespace
}  // namespace hell::e2e
