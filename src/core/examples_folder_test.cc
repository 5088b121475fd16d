#include "core/examples_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace hell {
namespace {

namespace fs = std::filesystem;

class ExamplesFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "examples_folder_XXXXXX").string();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    root_ = fs::canonical(name);
  }
  void TearDown() override { fs::remove_all(root_); }
  // A folder of example settings files, as the install puts it.
  void examples_at(const fs::path& folder) {
    fs::create_directories(root_ / folder);
    std::ofstream(root_ / folder / "ORRY1_5.CFG") << "x";
    std::ofstream(root_ / folder / "ORRY1_2.CFG") << "x";
  }

  fs::path root_;
};

// A program installed under any prefix, and one run from its build folder,
// each find their own examples; a file where the folder should be, or a
// folder of that name without the settings files, is not taken; with none
// there is nothing to name.
TEST_F(ExamplesFolderTest, FindsTheFirstFolderOfExamplesFromTheProgramsFolder) {
  fs::create_directories(root_ / "opt/p/bin");
  examples_at("opt/p/share/doc/orrery/examples");
  fs::create_directories(root_ / "checkout/build");
  examples_at("checkout/examples");
  fs::create_directories(root_ / "plain/bin");
  fs::create_directories(root_ / "plain/share/doc");
  std::ofstream(root_ / "plain/share/doc/orrery");
  fs::create_directories(root_ / "other/bin");
  fs::create_directories(root_ / "other/examples");
  std::ofstream(root_ / "other/examples/ORRY1_5.CFG") << "x";

  const auto found = [&](const char* program_folder) {
    return first_examples_folder(root_ / program_folder,
                                 {"../share/doc/orrery/examples", "../examples"});
  };
  EXPECT_EQ(found("opt/p/bin"), (root_ / "opt/p/share/doc/orrery/examples").string());
  EXPECT_EQ(found("checkout/build"), (root_ / "checkout/examples").string());
  EXPECT_EQ(found("plain/bin"), "");
  EXPECT_EQ(found("other/bin"), "");
  EXPECT_EQ(found("nowhere/bin"), "");
}

TEST_F(ExamplesFolderTest, AnInstalledFolderComesBeforeTheCheckoutsAndIsNamedPlain) {
  fs::create_directories(root_ / "p/bin");
  examples_at("p/share/doc/orrery/examples");
  examples_at("p/examples");
  fs::create_directory_symlink(root_ / "p/bin", root_ / "link");
  EXPECT_EQ(first_examples_folder(root_ / "link", {"../share/doc/orrery/examples", "../examples"}),
            (root_ / "p/share/doc/orrery/examples").string());
}

// The test binaries sit in the build folder beside the programs: they find
// the checkout's examples, which hold both settings files.
TEST(ExamplesFolder, TheRunningProgramFindsTheCheckoutsExamples) {
  const std::string folder = examples_folder();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(fs::exists(fs::path(folder) / "ORRY1_5.CFG"));
  EXPECT_TRUE(fs::exists(fs::path(folder) / "ORRY1_2.CFG"));
}

}  // namespace
}  // namespace hell
