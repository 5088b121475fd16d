#include "speaker/notes_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/program_end.h"
#include "testing/sim_speaker.h"

namespace hell {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A disk that fills up: writes succeed until `g_room` bytes have gone, then
// the write that passes it is cut short and the next one fails.
long g_room = 0;
ssize_t filling_write(int fd, const void* data, size_t size) {
  if (g_room <= 0) {
    errno = ENOSPC;
    return -1;
  }
  const auto n = static_cast<size_t>(std::min<long>(g_room, static_cast<long>(size)));
  g_room -= static_cast<long>(n);
  return ::write(fd, data, n);
}

class NotesLogTest : public ::testing::Test {
 protected:
  NotesLogTest() {
    path = (std::filesystem::temp_directory_path() /
            ("notes_log_test_" + std::to_string(::getpid()) + ".txt"))
               .string();
    speaker.set_background_mode();
  }
  ~NotesLogTest() override { std::filesystem::remove(path); }
  std::string path;
  VirtualClock clock;
  SimSpeaker speaker{clock};
};

TEST_F(NotesLogTest, LinesHoldTheWholeHertzAndNineSignificantDigitsOfTicks) {
  EXPECT_EQ(NotesLog::format_line(700, 18.2f / 2), "700 9.10000038\n");
  EXPECT_EQ(NotesLog::format_line(1850, 18.2f * 0.3f / 2), "1850 2.73000026\n");
  EXPECT_EQ(NotesLog::format_line(900, 9.0f), "900 9\n");
  EXPECT_EQ(NotesLog::format_line(800, 18.2f / 150), "800 0.121333338\n");
}

TEST_F(NotesLogTest, LogsEveryNoteAndPlaysIt) {
  {
    NotesLog log(speaker, path);
    log.set_transmitting(true);
    log.play_tone(700, 18.2f / 2);
    log.play_tone(1750, 18.2f * 0.3f / 2);
    log.finish();
  }
  EXPECT_EQ(read_file(path), "700 9.10000038\n1750 2.73000026\n");
  ASSERT_EQ(speaker.notes().size(), 2u);
  EXPECT_EQ(speaker.notes()[1].note, (Note{1750, 18.2f * 0.3f / 2}));
  EXPECT_TRUE(speaker.transmitting());
  EXPECT_NEAR(clock.now(), (9.1f + static_cast<double>(2.73f)) / kTicksPerSecond, 1e-6);
}

TEST_F(NotesLogTest, ADiskThatFillsUpEndsWithAnErrorAndTheWholeLinesBeforeIt) {
  g_room = 2 * 15 + 6;  // two lines of 15 bytes, then 6 bytes of the third
  NotesLog log(speaker, path, filling_write);
  log.play_tone(700, 9.1f);
  log.play_tone(750, 9.1f);
  try {
    log.play_tone(800, 9.1f);
    FAIL() << "no error";
  } catch (const FatalError& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("No space left"), std::string::npos) << e.what();
  }
  EXPECT_EQ(read_file(path), "700 9.10000038\n750 9.10000038\n");
}

TEST_F(NotesLogTest, AFileThatCannotBeCreatedIsAFatalError) {
  EXPECT_THROW(NotesLog(speaker, "/nonexistent-dir/notes.txt"), FatalError);
}

}  // namespace
}  // namespace hell
