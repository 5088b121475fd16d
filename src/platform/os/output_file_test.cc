/*
 * Runs OutputFile and open_output_file against real files and FIFOs, checking when an existing
 * file is emptied, what a failed write leaves behind and how a blocked write ends. Failures come
 * from a write function handed to the constructor, from a lowered RLIMIT_FSIZE, or from a FIFO
 * that nobody drains. The fixture gives each test its own directory and clears the recorded
 * termination signal before and after it, because two tests end a write by a real signal that the
 * next test would otherwise still see.
 */
#include "platform/os/output_file.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/program_end.h"
#include "core/termination.h"
#include "testing/failing_writer.h"

namespace hell {
namespace {

using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_termination_handlers();
    clear_termination_for_test();
    // The process id and the test's name keep directories apart when several test processes run at
    // once.
    dir_ = ::testing::TempDir() + "output_file_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    mkdir(dir_.c_str(), 0700);
  }
  void TearDown() override {
    clear_termination_for_test();
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // A FIFO named `name` whose reader (the descriptor returned) never reads.
  int fifo_with_a_stopped_reader(const std::string& name) const {
    const std::string fifo = path(name);
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // O_NONBLOCK lets the read end open before there is a writer; a blocking open would wait
    // forever, as the same thread opens the write end only afterwards.
    return ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  }
  static std::string contents(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static bool exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }
  static void write_file(const std::string& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  // Raises `signal` on another thread after `delay`, as a signal from outside comes.
  static std::thread signal_later(int signal, std::chrono::milliseconds delay) {
    return std::thread([=] {
      std::this_thread::sleep_for(delay);
      // raise() signals the calling thread, so the handler runs on this helper thread and a write
      // blocked on the test's thread gets no EINTR from it.
      raise(signal);
    });
  }
  std::string dir_;
};

TEST_F(OutputFileTest, AnEarlierRecordingStaysUntilTheRecordingBegins) {
  const std::string keep = path("keep.log");
  write_file(keep, "an earlier recording\n");
  { OutputFile file(keep); }  // a start refused after the open
  EXPECT_EQ(contents(keep), "an earlier recording\n");
  {
    OutputFile file(keep);
    // Opening alone left the old text in place above; begin() empties the file before a byte of
    // the new recording is written.
    file.begin();
    EXPECT_EQ(contents(keep), "");
    file.write_all("new");
  }
  EXPECT_EQ(contents(keep), "new");
}

// The PTT guardian appends its line to the PTT log between the program's:
// neither overwrites the other, and a failed line is cut back to the end
// the write found, the other process's line kept.
TEST_F(OutputFileTest, LinesOfAnotherAppenderBetweenOursStayWhole) {
  const std::string log = path("ptt.log");
  int fail_after = -1;  // writes left before the writer fails; -1: never
  OutputFile file(log, [&](int fd, const void* data, std::size_t size) -> ssize_t {
    if (fail_after == 0) {
      errno = ENOSPC;
      return -1;
    }
    if (fail_after > 0) --fail_after;
    return ::write(fd, data, size);
  });
  file.share_with_appenders();
  file.write_line("0 1\n");
  // O_APPEND places each write of this second descriptor at the file's current end, as another
  // process's would be.
  const int other = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::write(other, "# dropped\n", 10), 10);
  file.write_line("120 0\n");
  EXPECT_EQ(contents(log), "0 1\n# dropped\n120 0\n");
  ASSERT_EQ(::write(other, "# again\n", 8), 8);
  // From here the writer fails with ENOSPC before it writes a byte.
  fail_after = 0;
  EXPECT_THROW(file.write_line("240 1\n"), FatalError);
  // The file holds 4 + 10 + 6 + 8 = 28 bytes when the write fails. Cutting back to the end of our
  // own last line, byte 20, would lose "# again".
  EXPECT_EQ(contents(log), "0 1\n# dropped\n120 0\n# again\n");
  ::close(other);
}

TEST_F(OutputFileTest, AFileCreatedForARefusedStartIsRemoved) {
  const std::string fresh = path("fresh.log");
  { OutputFile file(fresh); }
  // Nothing was begun, so the destructor takes away the file that the constructor created; a file
  // that was there before stays, as the first test shows.
  EXPECT_FALSE(exists(fresh));
  {
    OutputFile file(fresh);
    file.write_line("1 0\n");  // the first write begins by itself
  }
  EXPECT_EQ(contents(fresh), "1 0\n");
}

TEST_F(OutputFileTest, AFileThatCannotBeCreatedSaysWhy) {
  try {
    OutputFile file(path("no/such/dir"));
    ADD_FAILURE();
  } catch (const FatalError& e) {
    EXPECT_THAT(e.what(), HasSubstr("cannot create"));
    EXPECT_THAT(e.what(), HasSubstr("No such file or directory"));
  }
}

TEST_F(OutputFileTest, AWriteInterruptedOnceStillWritesEveryByte) {
  const std::string p = path("eintr");
  int calls = 0;
  OutputFile file(p, [&calls](int fd, const void* data, std::size_t size) -> ssize_t {
    // With at most 2 bytes a call, the calls go AB, EINTR, CD, EF, G: five in all, hence more than
    // 4 below. The failed call must be repeated with the same bytes, or "CD" would be missing.
    if (++calls == 2) {
      errno = EINTR;
      return -1;
    }
    return ::write(fd, data, std::min<std::size_t>(size, 2));
  });
  file.write_all("ABCDEFG");
  EXPECT_EQ(contents(p), "ABCDEFG");
  EXPECT_GT(calls, 4);
}

TEST_F(OutputFileTest, ADiskFullTakesBackThePartLineAndKeepsTheWholeOnes) {
  const std::string p = path("ptt.log");
  bool full = true;
  const WriteCall disk = disk_with_room(10);  // "0 1\n" fits, "1200 0\n" only in part
  OutputFile file(p, [&](int fd, const void* data, std::size_t size) -> ssize_t {
    return full ? disk(fd, data, size) : ::write(fd, data, size);
  });
  file.write_line("0 1\n");
  try {
    // The first line took 4 of the 10 bytes, so 6 are left for these 7.
    file.write_line("1200 0\n");
    ADD_FAILURE();
  } catch (const FatalError& e) {
    EXPECT_THAT(e.what(), HasSubstr(p));
    EXPECT_THAT(e.what(), HasSubstr("No space left on device"));
  }
  // No piece of the failed line remains, so a reader of the log meets whole lines only.
  EXPECT_EQ(contents(p), "0 1\n");
  full = false;  // space again: the next line follows the whole ones
  // The same object goes on after the throw; its next line must start at byte 4, with no gap where
  // the cut part was.
  file.write_line("1300 0\n");
  EXPECT_EQ(contents(p), "0 1\n1300 0\n");
}

TEST_F(OutputFileTest, AFifoWhoseReaderStopsGivesWayToASignal) {
  const std::string fifo = path("capture.fifo");
  const int reader = fifo_with_a_stopped_reader("capture.fifo");
  ASSERT_GE(reader, 0);
  // The reader has to be open before this line, since a FIFO without one is refused.
  OutputFile file(fifo);
  const std::string block(65536, 'x');
  std::thread later = signal_later(SIGTERM, std::chrono::milliseconds(100));
  const auto start = Clock::now();
  try {
    for (int i = 0; i < 64; ++i) file.write_all(block);  // far more than the pipe holds
    ADD_FAILURE() << "the writes never blocked";
  } catch (const Terminated& t) {
    EXPECT_EQ(t.signal, SIGTERM);
  }
  // Joined before anything else can leave the test: destroying a joinable std::thread ends the
  // process.
  later.join();
  // Ended within a slice of the signal.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100) + 5 * OutputFile::kWriteSlice);
  ::close(reader);
}

// A reader that keeps the FIFO open but stops reading: the write gives up
// after OutputFile::kStallSeconds and says why, so that the run ends (and the
// PTT drops) instead of waiting, keyed, for as long as the reader sleeps.
TEST_F(OutputFileTest, AFifoWhoseReaderStopsEndsTheWriteWithAMessage) {
  const std::string fifo = path("notes.fifo");
  const int reader = fifo_with_a_stopped_reader("notes.fifo");
  ASSERT_GE(reader, 0);
  OutputFile file(fifo);
  const std::string block(65536, 'x');
  const auto start = Clock::now();
  try {
    // No signal comes in this test, so the stall limit alone can end the loop.
    for (int i = 0; i < 64; ++i) file.write_all(block);
    ADD_FAILURE() << "the writes never blocked";
  } catch (const FatalError& e) {
    // The 1.5 s is spelled out here, so a change of kStallSeconds needs this text changed too.
    EXPECT_THAT(e.what(), HasSubstr(fifo + " stopped taking what is written (nothing taken for "
                                           "1.5 s): its reader has stopped reading"));
  }
  const auto took = Clock::now() - start;
  // The lower bound shows that a slow reader gets the full time; the upper one allows 300 ms for
  // filling the pipe and for scheduling.
  EXPECT_GE(took, OutputFile::kStallSeconds);
  EXPECT_LT(took, OutputFile::kStallSeconds + std::chrono::milliseconds(300));
  ::close(reader);
}

// Both ways of opening: the WAV file's and the recordings'.
std::string open_error(const std::string& path, bool recording) {
  try {
    if (recording) {
      OutputFile file(path, nullptr, "the capture " + path);
    } else {
      ::close(open_output_file(path, 0644, "the capture " + path));
    }
  } catch (const FatalError& e) {
    return e.what();
  }
  // Matches none of the expected messages, so an open that succeeds fails the caller's check.
  return "(opened)";
}

TEST_F(OutputFileTest, AFifoWithoutAReaderIsAClearErrorAtOnce) {
  const std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const bool recording : {false, true}) {
    // No reader ever comes in this test, so an open that waited for one would hang here instead of
    // returning the message.
    EXPECT_EQ(open_error(fifo, recording),
              "the capture " + fifo +
                  " is a FIFO that no program reads: start its reader first, then this program")
        << recording;
  }
}

TEST_F(OutputFileTest, AFileThatCannotBeCreatedNamesItsOption) {
  for (const bool recording : {false, true}) {
    EXPECT_THAT(open_error(path("no/such"), recording), HasSubstr("cannot create the capture"))
        << recording;
  }
}

TEST_F(OutputFileTest, TheWavFileOfAFifoWithAReaderIsWrittenBlocking) {
  const std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int fd = open_output_file(fifo, 0644);
  // With O_NONBLOCK set, a write to a full pipe would fail with EAGAIN instead of waiting for the
  // reader. The reader's own flag has no effect on this descriptor.
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(::write(fd, "x", 1), 1);
  ::close(fd);
  ::close(reader);
}

// Unlike OutputFile, which keeps the old contents until it begins, open_output_file empties the
// file at the open.
TEST_F(OutputFileTest, TheWavFileIsCreatedOrTruncated) {
  const std::string file = path("out");
  write_file(file, "an earlier take");
  ::close(open_output_file(file, 0644));
  EXPECT_TRUE(exists(file));
  EXPECT_EQ(contents(file), "");
}

TEST_F(OutputFileTest, TheFileSizeLimitEndsTheRunAsItsSignal) {
  const std::string p = path("big");
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // Lowers the soft limit only; with the hard limit kept, the old value can be restored without
  // privilege.
  const rlimit small{8, old.rlim_max};
  OutputFile file(p);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  try {
    file.write_line("0 1\n");
    // The first line fills 4 of the 8 bytes allowed, and these 7 would reach 11. The end must be
    // reported as SIGXFSZ, not as an ordinary write error.
    file.write_line("1200 0\n");
    ADD_FAILURE();
  } catch (const Terminated& t) {
    EXPECT_EQ(t.signal, SIGXFSZ);
  } catch (const FatalError& e) {
    ADD_FAILURE() << e.what();
  }
  // The limit holds for the whole process, so it is put back before later tests write their files.
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(contents(p), "0 1\n");  // line-whole
}

}  // namespace
}  // namespace hell
