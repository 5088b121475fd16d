/*
 * Checks the call sign from the form typed to the texts it ends up in: which calls are accepted,
 * their Morse pattern, and how the settings change with and without a call. The settings come from
 * texts(), whose CQ text holds the placeholder unless a test overwrites it.
 */
#include "core/call_sign.h"

#include <gtest/gtest.h>

#include "core/program_end.h"

namespace hell {
namespace {

TEST(CallSignTest, NormalFormOrRefusal) {
  struct Case {
    const char* given;
    std::optional<std::string> normal;
  };
  // The last call has 17 characters, one more than allowed. The placeholder itself is refused as a
  // call because of its "%".
  for (const Case& c : {Case{"dl1abc", "DL1ABC"}, Case{"DL1ABC/P", "DL1ABC/P"},
                        Case{"g4xyz/m", "G4XYZ/M"}, Case{"", std::nullopt}, Case{"/", std::nullopt},
                        Case{"DL1 ABC", std::nullopt}, Case{"DL1-ABC", std::nullopt},
                        Case{"%CALL%", std::nullopt}, Case{"ABCDEFGHIJKLMNOPQ", std::nullopt}}) {
    EXPECT_EQ(normal_call_sign(c.given), c.normal) << c.given;
  }
}

TEST(CallSignTest, PatternIsTheHandWrittenForm) {
  EXPECT_EQ(morse_pattern("TEST"), "- . ... -");  // the example files' CW ID
  EXPECT_EQ(morse_pattern("DL1ABC/P"), "-.. .-.. .---- .- -... -.-. -..-. .--.");
  EXPECT_EQ(morse_pattern("0579"), "----- ..... --... ----.");
}

// The CQ text holds the placeholder twice and the QRA text not at all, so one call of
// apply_call_sign shows both a repeated replacement and a text left alone.
Settings texts(std::string qbf, std::string cw_id, std::string f6 = "") {
  Settings s;
  s.qbf_text = std::move(qbf);
  s.cq_text = "CQ CQ DE %CALL% %CALL% K";
  s.qra_text = "NAME PAT";
  s.cw_id_text = std::move(cw_id);
  s.f6_text = std::move(f6);
  return s;
}

TEST(CallSignTest, PlaceholderAndMorseId) {
  struct Case {
    const char* name;
    std::string cw_id;
    std::string expected_cw_id;
  };
  // The third case keeps the two blanks before the placeholder: the text around it is not tidied.
  // The fourth has a pattern of its own and must not gain the call's.
  for (const Case& c :
       {Case{"Placeholder", "%CALL%", "- . ... -"}, Case{"EmptyField", "", "- . ... -"},
        Case{"PlaceholderAfterOwnPattern", "-.-. --.-  %CALL%", "-.-. --.-  - . ... -"},
        Case{"OwnPatternStays", ".-.. ..", ".-.. .."}}) {
    Settings s = texts("QBF DE %CALL%", c.cw_id, "73 %CALL% SK");
    apply_call_sign(s, "TEST", "ORRY1_2.CFG");
    EXPECT_EQ(s.cw_id_text, c.expected_cw_id) << c.name;
    // The macro texts are checked in each case, since they must come out the same whichever way
    // the CW ID is filled.
    EXPECT_EQ(s.qbf_text, "QBF DE TEST") << c.name;
    EXPECT_EQ(s.cq_text, "CQ CQ DE TEST TEST K") << c.name;
    EXPECT_EQ(s.qra_text, "NAME PAT") << c.name;
    EXPECT_EQ(s.f6_text, "73 TEST SK") << c.name;
  }
}

TEST(CallSignTest, FileWithoutPlaceholderIsLeftAsItIs) {
  Settings s = texts("THE QUICK BROWN FOX", "- . ... -");
  // Removes the placeholders that texts() put here; with them, the empty call below would be
  // refused.
  s.cq_text = "CQ CQ DE TEST K";
  const Settings before = s;
  apply_call_sign(s, "", "ORRY1_5.CFG");
  EXPECT_EQ(s, before);
  // A call changes nothing either: no text holds the placeholder, and the CW ID is not empty.
  apply_call_sign(s, "DL1ABC", "ORRY1_5.CFG");
  EXPECT_EQ(s, before);
}

TEST(CallSignTest, PlaceholderWithoutCallIsRefused) {
  // In the second case only the CQ text from texts() still holds the placeholder, and that alone
  // must be refused.
  for (const std::string& cw_id : {std::string("%CALL%"), std::string("- . ... -")}) {
    Settings s = texts("QBF", cw_id);
    try {
      apply_call_sign(s, "", "my.cfg");
      ADD_FAILURE() << "accepted " << cw_id;
    } catch (const FatalError& e) {
      const std::string message = e.what();
      // Searching backwards from position 0 can match only at the start, so the message must begin
      // with the file's name.
      EXPECT_EQ(message.rfind("my.cfg: ", 0), 0u) << message;
      EXPECT_NE(message.find("--call CALL"), std::string::npos) << message;
      EXPECT_NE(message.find("station file"), std::string::npos) << message;
    }
  }
}

}  // namespace
}  // namespace hell
