/*
 * Puts a NotesLog in front of a simulated speaker and compares the bytes in the file with the
 * lines expected. Time comes from a lambda reading a local time point, and writes go through plain
 * functions that count them or run out of room. WriteFunction is a bare function pointer and can
 * capture nothing, so those functions keep their state in globals, which a test sets before it
 * builds its log.
 */
#include "speaker/notes_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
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
    // The process id keeps test processes running at once out of each other's files.
    path = (std::filesystem::temp_directory_path() /
            ("notes_log_test_" + std::to_string(::getpid()) + ".txt"))
               .string();
    speaker.set_background_mode();
  }
  ~NotesLogTest() override { std::filesystem::remove(path); }
  std::string path;
  VirtualClock clock;
  // Declared after clock, which it takes at construction: members are initialised in order of
  // declaration.
  SimSpeaker speaker{clock};
};

TEST_F(NotesLogTest, LinesHoldTheWholeHertzAndTheShortestTicksThatReadBack) {
  struct Case {
    int frequency;
    float ticks;
    const char* line;
  };
  // 18.2f * 0.3f / 2 rounds to a float next to 2.73f, so its shortest form is 2.7300003, while the
  // literal 2.73f prints as 2.73.
  for (const Case& c : {Case{700, 18.2f / 2, "700 9.1\n"},
                        Case{1850, 18.2f * 0.3f / 2, "1850 2.7300003\n"},
                        Case{900, 9.0f, "900 9\n"},
                        Case{800, 0.91f, "800 0.91\n"},
                        Case{800, 18.2f / 150, "800 0.12133334\n"},
                        Case{37, 1e-7f, "37 1e-07\n"}}) {
    const std::string line = NotesLog::format_line(c.frequency, c.ticks);
    EXPECT_EQ(line, c.line);
    // What the line says is the float itself.
    EXPECT_EQ(std::strtof(line.c_str() + line.find(' '), nullptr), c.ticks) << line;
  }
}

TEST_F(NotesLogTest, LogsEveryNoteAndPlaysIt) {
  {
    NotesLog log(speaker, path);
    log.set_transmitting(true);
    log.play_tone(700, 18.2f / 2);
    log.play_tone(1750, 18.2f * 0.3f / 2);
    log.finish();
  }
  EXPECT_EQ(read_file(path), "700 9.1\n1750 2.7300003\n");
  ASSERT_EQ(speaker.notes().size(), 2u);
  EXPECT_EQ(speaker.notes()[1].note, (Note{1750, 18.2f * 0.3f / 2}));
  // The indicator was never switched off, and finish() leaves it as it was.
  EXPECT_TRUE(speaker.transmitting());
  // The tolerance absorbs the float rounding between 2.73f and the duration played.
  EXPECT_NEAR(clock.now(), (9.1f + static_cast<double>(2.73f)) / kTicksPerSecond, 1e-6);
}

// write(2), counted.
int g_writes = 0;
ssize_t counted_write(int fd, const void* data, size_t size) {
  ++g_writes;
  return ::write(fd, data, size);
}

TEST_F(NotesLogTest, LinesReachTheFileTogetherWithinTheFlushInterval) {
  using namespace std::chrono_literals;
  g_writes = 0;
  WakeSource::Clock::time_point now{};
  NotesLog log(speaker, path, counted_write, [&now] { return now; });
  log.begin();
  EXPECT_FALSE(log.next_change().has_value()) << "nothing to write";
  std::string expected;
  // The notes come at 0, 9, ... 81 ms and the clock is left at 90 ms, short of the 100 ms counted
  // from the first.
  for (int i = 0; i < 10; ++i) {
    log.play_tone(700 + 50 * i, 9.1f);
    expected += NotesLog::format_line(700 + 50 * i, 9.1f);
    now += 9ms;
  }
  EXPECT_EQ(g_writes, 0) << "90 ms: still gathered";
  ASSERT_TRUE(log.next_change().has_value());
  EXPECT_EQ(*log.next_change(), WakeSource::Clock::time_point{} + NotesLog::kFlushInterval);
  log.seen();
  EXPECT_EQ(g_writes, 0) << "idle before the moment: nothing written";
  now += 10ms;  // 100 ms after the first line
  // The line is added before the age is checked, so this note goes out in the write it sets off.
  log.play_tone(1200, 9.1f);
  expected += NotesLog::format_line(1200, 9.1f);
  EXPECT_EQ(g_writes, 1) << "the note past the moment writes all eleven at once";
  EXPECT_EQ(read_file(path), expected);
  EXPECT_FALSE(log.next_change().has_value());

  // Idle: the program's wait ends at the moment, and seen() writes.
  log.play_tone(1250, 9.1f);
  expected += NotesLog::format_line(1250, 9.1f);
  // The flush emptied the buffer, so the interval counts afresh from this note at 100 ms and ends
  // at 200 ms.
  EXPECT_EQ(*log.next_change(), now + NotesLog::kFlushInterval);
  now += NotesLog::kFlushInterval;
  log.seen();
  EXPECT_EQ(g_writes, 2);
  EXPECT_EQ(read_file(path), expected);
}

TEST_F(NotesLogTest, ABufferFullIsWrittenAtOnce) {
  g_writes = 0;
  WakeSource::Clock::time_point now{};
  // The clock stands still, so only the size can set off a write.
  NotesLog log(speaker, path, counted_write, [&now] { return now; });
  std::size_t bytes = 0;
  int notes = 0;
  // Each line has 9 bytes: 1820 notes make 16380, still under 16384, and the 1821st brings 16389
  // and the write.
  while (bytes < NotesLog::kBufferBytes) {
    EXPECT_EQ(g_writes, 0) << bytes;
    log.play_tone(1000 + notes % 100, 9.1f);
    bytes += NotesLog::format_line(1000 + notes % 100, 9.1f).size();
    ++notes;
  }
  EXPECT_EQ(g_writes, 1);
  EXPECT_EQ(std::filesystem::file_size(path), bytes);
}

// The lines gathered reach the file when the indicator goes off and at
// every end: the orderly one, the wind-down of a fatal error or a
// termination signal, and the destructor.
TEST_F(NotesLogTest, EveryEndWritesTheLinesGathered) {
  struct Case {
    const char* what;
    // Takes the optional itself, so that the last case can destroy the log by resetting it.
    void (*end)(std::optional<NotesLog>& log);
  };
  const Case cases[] = {
      {"the indicator going off",
       [](std::optional<NotesLog>& log) { log->set_transmitting(false); }},
      {"the orderly end", [](std::optional<NotesLog>& log) { log->finish(); }},
      {"a fatal error's or a signal's wind-down",
       [](std::optional<NotesLog>& log) { log->flush_at_end(); }},
      {"the destructor", [](std::optional<NotesLog>& log) { log.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_writes = 0;
    WakeSource::Clock::time_point now{};
    std::optional<NotesLog> log;
    log.emplace(speaker, path, counted_write, [&now] { return now; });
    log->play_tone(700, 9.1f);
    log->play_tone(750, 2.73f);
    // Only switching off flushes: this call must leave both lines gathered.
    log->set_transmitting(true);
    EXPECT_EQ(g_writes, 0);
    c.end(log);
    EXPECT_EQ(g_writes, 1);
    // Each round reuses the path without begin(), so this also shows that the lines of the round
    // before were emptied out.
    EXPECT_EQ(read_file(path), "700 9.1\n750 2.73\n");
  }
}

TEST_F(NotesLogTest, ADiskThatFillsUpEndsWithAnErrorAndTheWholeLinesBeforeIt) {
  // The 32 bytes gathered meet room for 22. The last newline among those 22 is at index 15, so 6
  // bytes are taken back and 16 stay.
  g_room = 2 * 8 + 6;  // two lines of 8 bytes, then 6 bytes of the third
  NotesLog log(speaker, path, filling_write);
  log.play_tone(700, 9.1f);
  log.play_tone(750, 9.1f);
  log.play_tone(800, 9.1f);
  log.play_tone(850, 9.1f);
  try {
    log.flush();
    FAIL() << "no error";
  } catch (const FatalError& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("No space left"), std::string::npos) << e.what();
  }
  EXPECT_EQ(read_file(path), "700 9.1\n750 9.1\n");
  // The lines that did not fit are gone: the end writes nothing more.
  g_room = 1000;
  // flush() moves the lines out of the buffer before it writes, so after the failure there is
  // nothing to retry, even with room again.
  log.flush_at_end();
  EXPECT_EQ(read_file(path), "700 9.1\n750 9.1\n");
}

TEST_F(NotesLogTest, ADiskFullAtTheEndKeepsTheWholeLinesUnsaid) {
  // Of 16 bytes 13 arrive, and the 5 after the first newline are taken back.
  g_room = 13;  // one line of 8 bytes and 5 of the next
  NotesLog log(speaker, path, filling_write);
  log.play_tone(700, 9.1f);
  log.play_tone(750, 9.1f);
  // An exception leaving this noexcept call would end the process, so getting past it shows the
  // failure was swallowed.
  log.flush_at_end();
  EXPECT_EQ(read_file(path), "700 9.1\n");
}

TEST_F(NotesLogTest, AFileThatCannotBeCreatedIsAFatalError) {
  // The constructor opens the file, so the error comes before any note is played.
  EXPECT_THROW(NotesLog(speaker, "/nonexistent-dir/notes.txt"), FatalError);
}

}  // namespace
}  // namespace hell
