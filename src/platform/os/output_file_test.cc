#include "platform/os/output_file.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/program_end.h"

namespace hell {
namespace {

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/output_file_test.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string error_of(const std::string& path) {
    try {
      ::close(open_output_file(path, 0644, "the capture " + path));
    } catch (const FatalError& e) {
      return e.what();
    }
    return "(opened)";
  }
  std::filesystem::path dir_;
};

TEST_F(OutputFileTest, AFifoWithoutAReaderIsAClearErrorAtOnce) {
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(error_of(fifo), "the capture " + fifo +
                                " is a FIFO that no program reads: start its reader first, then "
                                "this program");
}

TEST_F(OutputFileTest, AFifoWithAReaderIsWrittenBlocking) {
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int fd = open_output_file(fifo, 0644);
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(::write(fd, "x", 1), 1);
  ::close(fd);
  ::close(reader);
}

TEST_F(OutputFileTest, AFileIsCreatedOrTruncated) {
  const std::string file = (dir_ / "out").string();
  EXPECT_EQ(error_of(file), "(opened)");
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_THAT(error_of((dir_ / "no" / "such").string()),
              ::testing::HasSubstr("cannot create the capture"));
}

}  // namespace
}  // namespace hell
