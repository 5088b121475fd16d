#include "platform/serial/capture_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "core/program_end.h"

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
    // On disk at once, before the file is closed.
    EXPECT_EQ(contents(path), std::string("AB\0\r\n\xff", 6));
  }
  EXPECT_EQ(contents(path), std::string("AB\0\r\n\xff", 6));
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
  try {
    capture.on_bytes("FGHIJ");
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
  EXPECT_THROW(capture.on_bytes("A"), FatalError);
}

TEST(CaptureFile, AFileThatCannotBeCreatedIsAFatalError) {
  EXPECT_THROW(CaptureFile("/nonexistent-dir/capture"), FatalError);
}

}  // namespace
}  // namespace hell
