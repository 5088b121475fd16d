// Installing: both programs, their manual pages and the example settings
// files land under the prefix, and the manual pages describe what the
// programs accept.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "testing/e2e/command.h"
#include "testing/e2e/e2e_support.h"
#include "testing/e2e/temp_dir.h"

namespace hell::e2e {
namespace {

// Installs from the build tree into a temporary prefix, so the system's own directories stay
// untouched.
TEST(Install, PutsProgramsManualPagesAndExamplesUnderThePrefix) {
  TempDir prefix;
  CommandResult install = run_command(
      {cmake_command(), "--install", binary_dir().string(), "--prefix", prefix.path().string()});
  ASSERT_EQ(install.status, 0) << install.output;
  for (const char* program : {"hellser", "hellspk"}) {
    std::filesystem::path installed = prefix / "bin" / program;
    // The execute permission is checked first; running the copy then shows that it also starts
    // from its installed place.
    EXPECT_EQ(access(installed.c_str(), X_OK), 0) << installed;
    CommandResult version = run_command({installed.string(), "--version"});
    EXPECT_EQ(version.status, 0) << version.output;
    EXPECT_NE(version.output.find(program), std::string::npos) << version.output;
  }
  // Each pair is a path under the prefix and the path of its original in the source tree.
  const std::vector<std::pair<std::string, std::string>> copies = {
      {"share/man/man1/hellser.1", "docs/hellser.1"},
      {"share/man/man1/hellspk.1", "docs/hellspk.1"},
      {"share/doc/orrery/examples/ORRY1_5.CFG", "examples/ORRY1_5.CFG"},
      {"share/doc/orrery/examples/ORRY1_2.CFG", "examples/ORRY1_2.CFG"}};
  for (const auto& [installed, source] : copies) {
    std::optional<std::string> got = read_file(prefix / installed);
    // Needed before the comparison, as two files that are both absent would compare equal.
    ASSERT_TRUE(got) << installed << " is not installed";
    EXPECT_EQ(got, read_file(source_dir() / source)) << installed;
  }
}

// The page as a reader sees it: plain text, no hyphenation, long lines.
std::string rendered(const std::string& page, std::string* warnings) {
  // With -z groff formats the page but prints nothing, and -ww turns on every warning, so what is
  // captured is diagnostics alone.
  CommandResult check =
      run_command({"groff", "-man", "-Tutf8", "-ww", "-z", (source_dir() / page).string()});
  *warnings = check.output;
  // The output must be searchable: -cbou removes colour, overstriking and underlining, and the
  // 300-character lines keep an option or key from being split by a line break.
  return run_command({"groff", "-man", "-Tascii", "-P-cbou", "-rLL=300n", "-rHY=0",
                      (source_dir() / page).string()})
      .output;
}

// A name ends at the first character that is neither a lower-case letter nor a hyphen, so "--wav
// FILE" gives "--wav". The set merges repeated mentions.
std::set<std::string> options_in(const std::string& text) {
  std::set<std::string> options;
  static const std::regex option("--[a-z][a-z-]*");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
       it != std::sregex_iterator(); ++it) {
    options.insert(it->str());
  }
  return options;
}

TEST(ManualPages, RenderCleanlyAndNameEveryOptionOfHelp) {
  if (!on_path("groff")) GTEST_SKIP() << "groff is not installed";
  for (const char* program : {"hellser", "hellspk"}) {
    std::string warnings;
    const std::string page = rendered("docs/" + std::string(program) + ".1", &warnings);
    EXPECT_EQ(warnings, "") << program;
    for (const char* section :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "KEYS", "FILES", "EXIT STATUS"}) {
      // The newlines on both sides demand a heading alone on its line at the left margin; the same
      // word in running text does not count.
      EXPECT_TRUE(std::regex_search(page, std::regex("\n" + std::string(section) + "\n")))
          << program << " has no section " << section;
    }
    for (const char* key : {"Alt+1", "Alt+0", "F5", "Backspace", "Esc"}) {
      EXPECT_NE(page.find(key), std::string::npos) << program << " does not name " << key;
    }
    CommandResult help = run_command({built_program(program), "--help"});
    EXPECT_EQ(help.status, 0) << help.output;
    std::set<std::string> offered = options_in(help.output);
    // Without this an empty help text would pass, as the loop below would have nothing to check.
    EXPECT_FALSE(offered.empty()) << help.output;
    // Works one way: what the help lists must be in the page, while an option named only in the
    // page goes unnoticed.
    for (const std::string& option : offered) {
      EXPECT_NE(page.find(option), std::string::npos)
          << program << ".1 does not describe " << option;
    }
  }
}

}  // namespace
}  // namespace hell::e2e
