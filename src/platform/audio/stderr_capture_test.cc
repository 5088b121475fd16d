/*
 * Exercises the capture on the process's real fd 2, with the log redirected into a temporary
 * directory made for each test. The tests write to the descriptor directly, then look at the kept
 * text, at the files left behind and at which file fd 2 refers to. Environment variables are
 * process-wide, so the fixture saves them before a test and restores them after it. An ASSERT
 * failing in mid-capture returns from the test, and the capture's destructor then puts fd 2 back.
 */
#include "platform/audio/stderr_capture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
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

// The descriptor's number stays 2 throughout, so the inode behind it is what shows whether it was
// redirected.
ino_t inode_of_fd2() {
  struct stat s {};
  fstat(2, &s);
  return s.st_ino;
}

// Points XDG_STATE_HOME and TMPDIR at directories of the test's own.
class StderrCaptureTest : public testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/stderr_capture_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // Only "tmp" is made here; "state" stays absent so that its existence shows that something was
    // saved.
    fs::create_directories(dir_ / "tmp");
    keep("XDG_STATE_HOME", old_state_, (dir_ / "state").string());
    keep("TMPDIR", old_tmpdir_, (dir_ / "tmp").string());
  }
  void TearDown() override {
    restore("XDG_STATE_HOME", old_state_);
    restore("TMPDIR", old_tmpdir_);
    fs::remove_all(dir_);
  }
  // A variable that was not set leaves `old` empty, which tells restore() to unset it rather than
  // set it to an empty string.
  static void keep(const char* name, std::optional<std::string>& old, const std::string& value) {
    if (const char* was = std::getenv(name)) old = was;
    setenv(name, value.c_str(), 1);
  }
  static void restore(const char* name, const std::optional<std::string>& old) {
    if (old) {
      setenv(name, old->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  fs::path log_path() const { return dir_ / "state" / "hellspk.log"; }
  bool nothing_on_disk() const { return !fs::exists(dir_ / "state") && fs::is_empty(dir_ / "tmp"); }

  fs::path dir_;
  std::optional<std::string> old_state_, old_tmpdir_;
};

TEST_F(StderrCaptureTest, WhatIsWrittenToFd2IsKeptInMemory) {
  ino_t original = inode_of_fd2();
  StderrCapture capture("hellspk");
  capture.start();
  EXPECT_NE(inode_of_fd2(), original);
  ASSERT_EQ(write(2, "ALSA lib: underrun\n", 19), 19);
  capture.stop();
  EXPECT_EQ(inode_of_fd2(), original);
  EXPECT_EQ(capture.text(), "ALSA lib: underrun\n");
  EXPECT_TRUE(nothing_on_disk()) << "a run leaves no file";
  capture.stop();
  EXPECT_EQ(capture.text(), "ALSA lib: underrun\n") << "a second stop changes nothing";
}

TEST_F(StderrCaptureTest, AnErrorSavesItToTheOneLogOfTheUser) {
  std::ofstream(dir_ / "earlier") << "";
  fs::create_directories(log_path().parent_path());
  // The longer old text would leave its tail behind if save() did not truncate. The file also
  // exists before save() opens it, so the mode checked below depends on fchmod, not on the mode
  // given to open().
  std::ofstream(log_path()) << "an earlier run's text, longer than this one's";
  StderrCapture capture("hellspk");
  capture.start();
  ASSERT_EQ(write(2, "PortAudio: no device\n", 21), 21);
  capture.stop();
  const std::optional<std::string> saved = capture.save();
  ASSERT_EQ(saved, log_path().string());
  EXPECT_EQ(contents(log_path()), "PortAudio: no device\n") << "overwritten";
  EXPECT_EQ(fs::status(log_path()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(StderrCaptureTest, NothingWrittenSavesNothing) {
  StderrCapture capture("hellspk");
  capture.start();
  capture.stop();
  EXPECT_EQ(capture.save(), std::nullopt);
  EXPECT_TRUE(nothing_on_disk());
}

TEST_F(StderrCaptureTest, WithoutXdgStateHomeTheLogIsUnderHome) {
  // Only the path is computed here; save() is not called, so the real home directory is not
  // touched. TearDown() brings the variable back.
  unsetenv("XDG_STATE_HOME");
  StderrCapture capture("hellspk");
  const char* home = std::getenv("HOME");
  EXPECT_EQ(capture.log_path(), std::string(home ? home : "") + "/.local/state/hellspk.log");
}

TEST_F(StderrCaptureTest, OnlyTheLastPartOfALongOutputIsKept) {
  StderrCapture capture("hellspk");
  capture.start();
  const std::string chunk(4096, 'x');
  // 64 chunks of 4096 bytes fill the limit of 262144 exactly, so the three bytes of "END" push out
  // the first three x's.
  for (std::size_t n = 0; n < StderrCapture::kKeptBytes; n += chunk.size()) {
    ASSERT_EQ(write(2, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
  }
  ASSERT_EQ(write(2, "END", 3), 3);
  capture.stop();
  EXPECT_EQ(capture.text().size(), StderrCapture::kKeptBytes);
  EXPECT_EQ(capture.text().substr(capture.text().size() - 3), "END");
}

TEST_F(StderrCaptureTest, StartingTwiceCapturesOnce) {
  ino_t original = inode_of_fd2();
  StderrCapture capture("hellspk");
  capture.start();
  // Without the early return in start(), this call would save the memfd as the original fd 2, and
  // stop() would "restore" the wrong file.
  capture.start();
  ASSERT_EQ(write(2, "x", 1), 1);
  capture.stop();
  EXPECT_EQ(capture.text(), "x");
  EXPECT_EQ(inode_of_fd2(), original);
}

TEST_F(StderrCaptureTest, DestructionPutsFd2Back) {
  ino_t original = inode_of_fd2();
  {
    // The inner scope ends the capture without a call to stop(), leaving the restoring to the
    // destructor.
    StderrCapture capture("hellspk");
    capture.start();
  }
  EXPECT_EQ(inode_of_fd2(), original);
  EXPECT_TRUE(nothing_on_disk());
}

}  // namespace
}  // namespace hell
