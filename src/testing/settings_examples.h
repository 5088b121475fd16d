// The worked examples of both settings files, as lines and as the settings
// they hold, and the ways of writing them out that the tests of each format
// use.
#ifndef HELL_TESTING_SETTINGS_EXAMPLES_H_
#define HELL_TESTING_SETTINGS_EXAMPLES_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/program_end.h"
#include "core/settings.h"

namespace hell::settings_examples {

using Lines = std::vector<std::string>;

inline const Lines kSerialLines = {
    "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG",
    "CQ CQ CQ DE TEST TEST TEST K",
    "NAME PAT QTH NOWHERE",
    "- . ... -",
    "10,1",
    "15,1",
    "20,2",
    "25,2",
    "30,3",
    "40,3",
    "1",
};

inline const Lines kSpeakerLines = {
    "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG",
    "CQ CQ CQ DE TEST TEST TEST K",
    "NAME PAT QTH NOWHERE",
    "- . ... -",
    "73 DE TEST SK",
    "10,20",
    "15,20",
    "20,30",
    "25,30",
    "30,40",
    "40,40",
    "900",
    "1000",
};

inline Settings serial_example() {
  Settings s;
  s.qbf_text = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG";
  s.cq_text = "CQ CQ CQ DE TEST TEST TEST K";
  s.qra_text = "NAME PAT QTH NOWHERE";
  s.cw_id_text = "- . ... -";
  s.options = {{{10, 1}, {15, 1}, {20, 2}, {25, 2}, {30, 3}, {40, 3}}};
  s.port_number = 1;
  return s;
}

inline Settings speaker_example() {
  Settings s = serial_example();
  s.f6_text = "73 DE TEST SK";
  s.options = {{{10, 20}, {15, 20}, {20, 30}, {25, 30}, {30, 40}, {40, 40}}};
  s.centre_frequency = 900;
  s.fsk_offset = 1000;
  return s;
}

// Every line followed by `end`.
inline std::string join(const Lines& lines, const std::string& end = "\r\n") {
  std::string out;
  for (const std::string& l : lines) out += l + end;
  return out;
}

// `lines` with line `number` (from 1) replaced.
inline Lines with(Lines lines, int number, const std::string& line) {
  lines.at(static_cast<std::size_t>(number - 1)) = line;
  return lines;
}

inline Lines without_last(Lines lines) {
  lines.pop_back();
  return lines;
}

inline Lines one_field_per_line(const Lines& lines) {
  Lines out;
  for (const std::string& l : lines) {
    const auto comma = l.find(',');
    if (l[0] >= '0' && l[0] <= '9' && comma != std::string::npos) {
      out.push_back(l.substr(0, comma));
      out.push_back(l.substr(comma + 1));
    } else {
      out.push_back(l);
    }
  }
  return out;
}

inline std::string all_on_one_line(const Lines& lines) {
  std::string out;
  for (const std::string& l : lines) out += (out.empty() ? "" : ",") + l;
  return out + "\r\n";
}

// The message `parse` refuses `bytes` with, or "(accepted)".
template <typename Parse>
std::string refusal(Parse parse, const std::string& bytes, const std::string& name) {
  try {
    parse(bytes, name);
  } catch (const FatalError& e) {
    return e.what();
  }
  return "(accepted)";
}

// A directory of its own for each test, removed after it.
class SettingsDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "settings_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
};

}  // namespace hell::settings_examples

#endif  // HELL_TESTING_SETTINGS_EXAMPLES_H_
