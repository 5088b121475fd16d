// The readers of the files the programs write.
#include <gtest/gtest.h>

#include <vector>

#include "testing/e2e/reference.h"

namespace hell::e2e::ref {
namespace {

TEST(Reference, ReadsTheOutputFiles) {
  EXPECT_EQ(parse_notes("700 9.10000038\n650 2.73000002\n"),
            (std::vector<Note>{{700, 18.2f / 2}, {650, 2.73000002f}}));
  EXPECT_EQ(parse_notes("700\n"), (std::vector<Note>{{-1, 0}}));
  EXPECT_EQ(parse_ptt_log("0 1\n12480 0\n"), (std::vector<PttChange>{{0, 1}, {12480, 0}}));
  EXPECT_EQ(parse_ptt_log("x\n"), (std::vector<PttChange>{{0, -1}}));
}

}  // namespace
}  // namespace hell::e2e::ref
