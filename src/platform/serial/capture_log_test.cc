#include "platform/serial/capture_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>

#include "core/program_end.h"
#include "core/termination.h"

namespace hell {
namespace {

std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + name + "_" + std::to_string(getpid());
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(CaptureFile, HoldsEveryByteUnchanged) {
  const std::string path = temp_path("capture");
  {
    CaptureFile capture(path);
    capture.on_bytes(std::string("AB\0\r\n", 5));
    capture.on_rts(true, 5);
    capture.on_bytes("\xff");
    capture.flush();
    EXPECT_EQ(contents(path), std::string("AB\0\r\n\xff", 6));
    capture.on_bytes("Z");
  }
  EXPECT_EQ(contents(path), std::string("AB\0\r\n\xffZ", 7)) << "the end writes the rest";
  std::remove(path.c_str());
}

// The capture's bytes reach the file within 100 ms: at a write past that
// moment while sending, at the flush it publishes while the program is idle,
// and at once when a buffer's worth has gathered.
TEST(CaptureFile, BytesReachTheFileWithinTheFlushInterval) {
  using namespace std::chrono_literals;
  const std::string path = temp_path("capture_buffered");
  WakeSource::Clock::time_point now{};
  int writes = 0;
  WriteCall write = [&writes](int fd, const void* data, std::size_t size) {
    ++writes;
    return ::write(fd, data, size);
  };
  CaptureFile capture(path, write, [&now] { return now; });
  EXPECT_FALSE(capture.next_change().has_value()) << "nothing held: nothing to wake for";
  for (int tick = 0; tick < 21; ++tick) {  // 80-byte ticks 4.86 ms apart, as at 115200 bit/s
    capture.on_bytes(std::string(80, '7'));
    now += 4860us;
  }
  EXPECT_EQ(writes, 0) << "97 ms of ticks are held";
  capture.on_bytes(std::string(80, '7'));
  EXPECT_EQ(writes, 1) << "the tick past 100 ms writes them all";
  EXPECT_EQ(contents(path).size(), 22u * 80);

  capture.on_bytes("E");
  ASSERT_TRUE(capture.next_change().has_value());
  EXPECT_EQ(*capture.next_change(), now + CaptureFile::kFlushInterval);
  now += 99ms;
  capture.seen();
  EXPECT_EQ(writes, 1) << "not yet due";
  now += 1ms;
  capture.seen();
  EXPECT_EQ(writes, 2);
  EXPECT_FALSE(capture.next_change().has_value());

  capture.on_bytes(std::string(CaptureFile::kBufferBytes, 'A'));
  EXPECT_EQ(writes, 3) << "a full buffer goes at once";
  EXPECT_EQ(contents(path).size(), 22u * 80 + 1 + CaptureFile::kBufferBytes);
  std::remove(path.c_str());
}

// The bytes of a write the line refused leave the capture, whether they are
// still held or a full buffer already took them to the file.
TEST(CaptureFile, TakesBackTheBytesOfARefusedWrite) {
  const std::string path = temp_path("capture_take_back");
  {
    CaptureFile capture(path);
    capture.on_bytes("ABC");
    capture.on_bytes("DEF");
    capture.take_back(3);
    capture.flush();
    EXPECT_EQ(contents(path), "ABC");
    const std::string full(CaptureFile::kBufferBytes, 'x');
    capture.on_bytes("G");
    capture.on_bytes(full);  // flushes "G" and itself
    EXPECT_EQ(contents(path).size(), 4 + full.size());
    capture.take_back(full.size());
    EXPECT_EQ(contents(path), "ABCG");
    capture.on_bytes("H");
  }
  EXPECT_EQ(contents(path), "ABCGH");
  std::remove(path.c_str());
}

TEST(PttLogFile, OneLinePerChange) {
  const std::string path = temp_path("pttlog");
  {
    PttLogFile log(path);
    log.on_bytes("ABC");
    log.on_rts(true, 0);
    log.on_rts(false, 124800);
  }
  EXPECT_EQ(contents(path), "0 1\n124800 0\n");
  std::remove(path.c_str());
}

// Ctrl+Z while keyed: the drop is in the log while the process is stopped
// (written by the stop's handler once the lines have dropped), and the
// driver's own "drop, key again" at the continue adds only the keying.
TEST(PttLogFile, AStopsDropIsOnDiskBeforeTheProcessStops) {
  const std::string path = temp_path("pttlog_stop");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    install_termination_handlers();
    PttLogFile log(path);
    log.begin();
    log.on_rts(true, 0);
    log.on_bytes(std::string(1300, 'A'));
    std::raise(SIGTSTP);  // returns once continued
    log.on_rts(false, 1300);
    log.on_rts(true, 1300);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_EQ(contents(path), "0 1\n1300 0\n") << "while stopped";
  kill(child, SIGCONT);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(contents(path), "0 1\n1300 0\n1300 1\n");
  std::remove(path.c_str());
}

TEST(CaptureFile, ADiskFullKeepsWhatWasWrittenAndSaysSo) {
  const std::string path = temp_path("capture_full");
  int calls = 0;
  // Room for 7 bytes, written a few at a time, then the disk is full.
  WriteCall write = [&calls](int fd, const void* data, std::size_t size) -> ssize_t {
    ++calls;
    static std::size_t room = 0;
    if (calls == 1) room = 7;
    if (room == 0) {
      errno = ENOSPC;
      return -1;
    }
    const std::size_t n = std::min<std::size_t>({size, room, 3});
    room -= n;
    return ::write(fd, data, n);
  };
  CaptureFile capture(path, write);
  capture.on_bytes("ABCDE");
  capture.flush();
  capture.on_bytes("FGHIJ");
  try {
    capture.flush();
    ADD_FAILURE();
  } catch (const FatalError& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr(path));
    EXPECT_THAT(e.what(), ::testing::HasSubstr("No space left on device"));
  }
  EXPECT_EQ(contents(path), "ABCDEFG");
  std::remove(path.c_str());
}

TEST(CaptureFile, RealDiskFull) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  CaptureFile capture("/dev/full");
  capture.on_bytes("A");
  EXPECT_THROW(capture.flush(), FatalError);
}

TEST(CaptureFile, AFileThatCannotBeCreatedIsAFatalError) {
  EXPECT_THROW(CaptureFile("/nonexistent-dir/capture"), FatalError);
}

}  // namespace
}  // namespace hell
