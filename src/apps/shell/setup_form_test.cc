#include "apps/shell/setup_form.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/program_end.h"
#include "serial/serial_settings.h"
#include "speaker/speaker_settings.h"
#include "testing/e2e/temp_dir.h"

namespace hell {
namespace {

std::string example(const char* name) {
  return e2e::read_file(std::filesystem::path(HELL_SOURCE_DIR) / "examples" / name).value();
}

// The example files, read into the form's fields and written back
// unchanged, read to the same settings, in the same line ends.
TEST(SetupForm, TheExamplesGoThroughTheFormUnchanged) {
  struct Case {
    const char* file;
    SettingsFormat format;
  };
  for (const Case& c : {Case{"ORRY1_5.CFG", serial_settings_format()},
                        Case{"ORRY1_2.CFG", speaker_settings_format()}}) {
    SCOPED_TRACE(c.file);
    const std::string bytes = example(c.file);
    const std::vector<std::string> values = fields_as_written(c.format, bytes);
    ASSERT_EQ(values.size(), c.format.fields.size());
    const FormCheck check = check_form(c.format, values, line_end_of(bytes), c.file);
    ASSERT_EQ(check.bad_field, 0) << check.message;
    EXPECT_EQ(check.bytes, bytes) << "the example is written as the form writes";
    EXPECT_EQ(c.format.parse(check.bytes, c.file), c.format.parse(bytes, c.file));
    EXPECT_EQ(c.format.values(c.format.parse(bytes, c.file)), values);
  }
}

// Fields as written: numbers as typed, also where they are no number, so
// that a file refused at start-up can be mended in the form.
TEST(SetupForm, FieldsAsWrittenKeepWhatIsNoNumber) {
  const SettingsFormat format = serial_settings_format();
  const std::vector<std::string> values =
      fields_as_written(format, "Q,C,\"R, S\",-,10,1,1e1,2,x,2,25,2,30,3,40,3");
  ASSERT_EQ(values.size(), 17u);
  EXPECT_EQ(values[2], "R, S");
  EXPECT_EQ(values[6], "1e1");
  EXPECT_EQ(values[8], "x");
  EXPECT_EQ(values[16], "") << "past the end";
}

TEST(SetupForm, WritesWithTheFileBeforeKeptAsBak) {
  e2e::TempDir dir;
  const std::string path = (dir / "ORRY1_5.CFG").string();
  dir.write("ORRY1_5.CFG", "before");
  ::chmod(path.c_str(), 0640);
  write_settings_with_backup(path, "before", "after");
  EXPECT_EQ(dir.read("ORRY1_5.CFG"), "after");
  EXPECT_EQ(dir.read("ORRY1_5.CFG.bak"), "before");
  EXPECT_FALSE(dir.read("ORRY1_5.CFG.new"));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u) << "the file's mode kept";

  // A folder that cannot be written to: the file stays as it was.
  const std::string other = (dir / "ro" / "ORRY1_5.CFG").string();
  std::filesystem::create_directory(dir / "ro");
  dir.write("ro/ORRY1_5.CFG", "kept");
  ::chmod((dir / "ro").c_str(), 0555);
  if (::access((dir / "ro").c_str(), W_OK) != 0) {  // root writes anyway
    EXPECT_THROW(write_settings_with_backup(other, "kept", "new"), FatalError);
    EXPECT_EQ(dir.read("ro/ORRY1_5.CFG"), "kept");
  }
  ::chmod((dir / "ro").c_str(), 0755);
}

}  // namespace
}  // namespace hell
