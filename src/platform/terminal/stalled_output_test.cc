#include "platform/terminal/stalled_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <thread>

#include "core/termination.h"

namespace hell {
namespace {

extern "C" void ignore_resize(int) {}

// A pipe that nobody reads, filled to the brim: the next write blocks, as a
// write to a terminal that stopped reading does.
class StalledPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    // curses' SIGWINCH handler, without SA_RESTART: the watch's interrupt
    // makes a blocked write return.
    struct sigaction resize {};
    resize.sa_handler = ignore_resize;
    sigemptyset(&resize.sa_mask);
    sigaction(SIGWINCH, &resize, &previous_);
    install_termination_handlers();
    clear_termination_for_test();
    ASSERT_EQ(pipe2(fds_, O_CLOEXEC), 0);
    fcntl(fds_[1], F_SETFL, O_NONBLOCK);
    const std::string block(4096, 'x');
    while (write(fds_[1], block.data(), block.size()) > 0) {
    }
    fcntl(fds_[1], F_SETFL, 0);
  }
  void TearDown() override {
    clear_termination_for_test();
    close(fds_[0]);
    close(fds_[1]);
    sigaction(SIGWINCH, &previous_, nullptr);
  }
  // Writes `bytes` whole, as curses does: again after EINTR.
  void write_as_curses(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(fds_[1], bytes.data() + done, bytes.size() - done);
      if (n > 0) done += static_cast<std::size_t>(n);
      if (n < 0 && errno != EINTR) break;
    }
  }
  int fds_[2] = {-1, -1};
  struct sigaction previous_ {};
};

TEST_F(StalledPipe, AWriteBegunWhileKeyedThatTakesNothingFor2sIsDiverted) {
  StalledOutputWatch watch(fds_[1]);
  watch.begin(true);
  write_as_curses(std::string(65536, 'y'));  // returns once diverted
  watch.end();
  EXPECT_TRUE(watch.diverted());
  EXPECT_TRUE(watch.stalled());
  EXPECT_EQ(write(fds_[1], "z", 1), 1) << "later writes go to /dev/null";
}

TEST_F(StalledPipe, ATerminationSignalEndsAWriteThatTakesNothing) {
  StalledOutputWatch watch(fds_[1]);
  const pthread_t self = pthread_self();
  std::thread signal_later([self] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pthread_kill(self, SIGTERM);
  });
  watch.begin(false);  // unkeyed: only the signal ends it
  write_as_curses(std::string(65536, 'y'));
  watch.end();
  signal_later.join();
  EXPECT_EQ(termination_signal(), SIGTERM);
  EXPECT_TRUE(watch.diverted());
  EXPECT_FALSE(watch.stalled());
}

TEST_F(StalledPipe, AWriteThatEndsIsLeftAlone) {
  StalledOutputWatch watch(fds_[1]);
  fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  char drained[65536];
  while (read(fds_[0], drained, sizeof drained) > 0) {
  }
  watch.begin(true);
  EXPECT_EQ(write(fds_[1], "abc", 3), 3);
  watch.end();
  EXPECT_FALSE(watch.diverted());
  EXPECT_EQ(read(fds_[0], drained, sizeof drained), 3);
}

}  // namespace
}  // namespace hell
