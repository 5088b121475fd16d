#include "platform/audio/stderr_capture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace hell {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

ino_t inode_of_fd2() {
  struct stat s {};
  fstat(2, &s);
  return s.st_ino;
}

// Points TMPDIR at a directory of the test's own.
class StderrCaptureTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/stderr_capture_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) old_tmpdir_ = old;
    setenv("TMPDIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (old_tmpdir_) {
      setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    fs::remove_all(dir_);
  }
  fs::path log_path() const { return dir_ / ("hellspk-" + std::to_string(getpid()) + ".log"); }

  fs::path dir_;
  std::optional<std::string> old_tmpdir_;
};

TEST_F(StderrCaptureTest, WhatIsWrittenToFd2GoesToTheLog) {
  ino_t original = inode_of_fd2();
  StderrCapture capture("hellspk");
  capture.start();
  EXPECT_NE(inode_of_fd2(), original);
  ASSERT_EQ(write(2, "ALSA lib: underrun\n", 19), 19);
  std::optional<std::string> kept = capture.stop();
  EXPECT_EQ(inode_of_fd2(), original);
  ASSERT_EQ(kept, log_path().string());
  EXPECT_EQ(contents(log_path()), "ALSA lib: underrun\n");
  EXPECT_EQ(fs::status(log_path()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(capture.stop(), kept) << "a second stop says the same";
}

TEST_F(StderrCaptureTest, AnEmptyLogIsDeleted) {
  StderrCapture capture("hellspk");
  capture.start();
  EXPECT_TRUE(fs::exists(log_path()));
  EXPECT_EQ(capture.stop(), std::nullopt);
  EXPECT_FALSE(fs::exists(log_path()));
}

TEST_F(StderrCaptureTest, StartingTwiceMakesOneLog) {
  ino_t original = inode_of_fd2();
  StderrCapture capture("hellspk");
  capture.start();
  capture.start();
  ASSERT_EQ(write(2, "x", 1), 1);
  EXPECT_EQ(capture.stop(), log_path().string());
  EXPECT_EQ(inode_of_fd2(), original);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(StderrCaptureTest, AnExistingFileIsNeverTouched) {
  std::ofstream(log_path()) << "earlier run";
  StderrCapture capture("hellspk");
  capture.start();
  ASSERT_EQ(write(2, "new", 3), 3);
  std::optional<std::string> kept = capture.stop();
  ASSERT_TRUE(kept);
  EXPECT_NE(*kept, log_path().string());
  EXPECT_EQ(contents(*kept), "new");
  EXPECT_EQ(contents(log_path()), "earlier run");
}

TEST_F(StderrCaptureTest, DestructionPutsFd2Back) {
  ino_t original = inode_of_fd2();
  {
    StderrCapture capture("hellspk");
    capture.start();
  }
  EXPECT_EQ(inode_of_fd2(), original);
  EXPECT_FALSE(fs::exists(log_path()));
}

}  // namespace
}  // namespace hell
