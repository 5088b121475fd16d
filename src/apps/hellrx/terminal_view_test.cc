// hellrx's live view in a real terminal (tmux, 80 x 25): the waterfall
// draws, each key changes what the status line says, s writes a PNG, and q
// and SIGTERM both leave the terminal as it was.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "testing/e2e/e2e_support.h"
#include "testing/e2e/temp_dir.h"
#include "testing/e2e/tmux_session.h"

namespace hell::e2e {
namespace {

// The last two rows of the 25-row screen, counted from 1. The help row also carries the message
// that a picture was saved.
constexpr int kStatusRow = 24;
constexpr int kHelpRow = 25;

// What xterm sends for the arrow keys and PgUp.
constexpr char kRight[] = "\x1b[C";
constexpr char kLeft[] = "\x1b[D";
constexpr char kUp[] = "\x1b[A";
constexpr char kDown[] = "\x1b[B";
constexpr char kPageUp[] = "\x1b[5~";

// 60 s of a 1500 Hz tone at half scale, keyed on and off every half second.
void write_tone(const std::filesystem::path& path) {
  // ASSERT_NE below returns from the enclosing function, which it can do because write_tone
  // returns void.
  constexpr int kRate = 48000;
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  // 60 * 48000 is 2,880,000 samples. With one channel a frame is one sample, so s.size() also
  // serves as the frame count sf_writef_float wants.
  std::vector<float> s(60 * kRate);
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Integer division numbers the half seconds: samples 0 to 23999 give 0 and sound, 24000 to
    // 47999 give 1 and are silent.
    const bool on = (i / (kRate / 2)) % 2 == 0;
    s[i] = on ? static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1500 * i / kRate)) : 0;
  }
  sf_writef_float(file, s.data(), static_cast<sf_count_t>(s.size()));
  sf_close(file);
}

class HellrxView : public ::testing::Test {
 protected:
  void SetUp() override {
    HELL_E2E_REQUIRE_TMUX();
    // The tone must exist before the session starts, because the program is told to read it at
    // once, by a name relative to the directory.
    write_tone(dir_ / "tone.wav");
    session_.emplace(dir_.path(),
                     std::vector<std::string>{built_program("hellrx"), "--wav", "tone.wav"});
  }

  // Waits until the status line contains the text, and is false if the wait ends without it. A
  // text already on the line matches at once, so a caller must look for something the key newly
  // brings.
  bool status_says(const std::string& text) {
    return session_->wait_for_screen(
        [&](const ScreenText& s) { return s.row(kStatusRow).find(text) != std::string::npos; });
  }

  std::string status() const { return session_->screen().row(kStatusRow); }

  // Declared before session_, so it is destroyed after it: the program's directory outlasts the
  // program. session_ is optional because it can start only once SetUp has written the tone.
  TempDir dir_;
  std::optional<TmuxSession> session_;
};

TEST_F(HellrxView, KeysChangeTheStatusLineAndQRestores) {
  // The steps below count from these starting values, so the test stops here if they never appear.
  ASSERT_TRUE(status_says("1500Hz span 2000 20c/s res 5Hz")) << session_->screen().dump();
  EXPECT_TRUE(session_->screen().row(kHelpRow).find("q quit") != std::string::npos);
  // The waterfall: half blocks above the status line, the tone among them.
  EXPECT_TRUE(session_->wait_for_screen([](const ScreenText& s) { return s.contains("▀"); }));
  EXPECT_TRUE(status_says("wav tone.wav"));

  struct Step {
    const char* keys;
    const char* shows;
  };
  // Order matters, since each step starts where the one before left off: right moves 1500 Hz to
  // 1700 and left brings it back, and span, speed, resolution and range are changed and undone the
  // same way. PgUp needs the pause before it, and the second space ends the pause, which brings
  // the source's name back.
  for (const Step& step : std::vector<Step>{{kRight, "1700Hz"},
                                            {kLeft, "1500Hz"},
                                            {kUp, "span 2500"},
                                            {kDown, "span 2000"},
                                            {"+", "25c/s"},
                                            {"-", "20c/s"},
                                            {"]", "res 6.25Hz"},
                                            {"[", "res 5Hz"},
                                            {"c", "rng 33"},
                                            {"C", "rng 35"},
                                            {"P", "slant +10ppm"},
                                            {"p", "rng 35 in"},
                                            {" ", "PAUSED"},
                                            {kPageUp, "PAUSED -"},
                                            {" ", "wav tone.wav"}}) {
    session_->send(step.keys);
    // Waiting here before the next key ties each change to its own key. EXPECT lets the remaining
    // keys be tried after a failure.
    EXPECT_TRUE(status_says(step.shows))
        << "after " << testing::PrintToString(step.keys) << ": " << status();
  }
  // Black level by hand: the "a" of automatic goes.
  session_->type("b");
  // status_says can wait only for a text to appear; this waits for one to go.
  EXPECT_TRUE(session_->wait_for_screen([](const ScreenText& s) {
    return s.row(kStatusRow).find("a rng") == std::string::npos;
  })) << status();
  session_->type("a");
  EXPECT_TRUE(status_says("a rng 35"));

  session_->type("s");
  // The message has to appear before the directory is searched, or the file might not be there
  // yet.
  ASSERT_TRUE(session_->wait_for_screen([](const ScreenText& s) {
    return s.row(kHelpRow).find("saved ./hellrx-") != std::string::npos;
  })) << session_->screen().dump();
  bool png = false;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("hellrx-", 0) == 0 && entry.path().extension() == ".png") {
      // Compares the first four bytes of the PNG signature. A file that cannot be read becomes an
      // empty string and counts as no PNG.
      png = read_file(entry.path()).value_or("").rfind("\x89PNG", 0) == 0;
    }
  }
  EXPECT_TRUE(png);

  session_->type("q");
  EXPECT_TRUE(exits_with(*session_, 0));
  EXPECT_TRUE(terminal_restored(*session_));
}

TEST_F(HellrxView, SigtermRestoresTheTerminal) {
  // Waits for the view to be drawn, so that the signal meets a terminal already in use.
  ASSERT_TRUE(status_says("1500Hz"));
  ASSERT_TRUE(session_->send_signal(SIGTERM));
  // SIGTERM is 15, so the status is 143, as a shell reports a program ended by that signal.
  EXPECT_EQ(session_->wait_exit(), 128 + SIGTERM);
  EXPECT_TRUE(terminal_restored(*session_));
}

// Whether `out` holds a select graphic rendition that sets a colour (a
// parameter 30..49: a foreground or background, of 8, 256 or 24-bit).
bool sets_colours(const std::string& out) {
  for (std::size_t at = out.find("\x1b["); at != std::string::npos;
       at = out.find("\x1b[", at + 1)) {
    const std::size_t end = out.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || out[end] != 'm') continue;
    std::size_t from = at + 2;
    while (from < end) {
      const std::size_t stop = std::min(out.find(';', from), end);
      const std::string p = out.substr(from, stop - from);
      if (p.size() == 2 && (p[0] == '3' || p[0] == '4')) return true;
      from = stop + 1;
    }
  }
  return false;
}

// NO_COLOR set: the waterfall in shades of block characters, no colour
// sent; unset, the same terminal gets colours.
TEST(HellrxColours, NoColorDrawsShades) {
  HELL_E2E_REQUIRE_TMUX();
  for (const bool no_colour : {false, true}) {
    SCOPED_TRACE(no_colour);
    TempDir dir;
    write_tone(dir / "tone.wav");
    std::vector<std::string> argv = {built_program("hellrx"), "--wav", "tone.wav"};
    if (no_colour) argv.insert(argv.begin(), {"env", "NO_COLOR=1"});
    TmuxSession session(dir.path(), argv);
    ASSERT_TRUE(session.wait_for_screen([](const ScreenText& s) {
      return s.row(kStatusRow).find("1500Hz") != std::string::npos;
    })) << session.screen().dump();
    session.record_output();
    session.type("i");  // the whole plot drawn again
    ASSERT_TRUE(session.wait_for_screen(
        [](const ScreenText& s) { return s.row(kStatusRow).find(" INV") != std::string::npos; }));
    ASSERT_TRUE(wait_until([&] { return session.output().size() > 2000; }));
    const std::string out = session.output();
    EXPECT_EQ(sets_colours(out), !no_colour);
    if (no_colour) {
      EXPECT_EQ(out.find("▀"), std::string::npos);
    }
    session.type("q");
    EXPECT_TRUE(exits_with(session, 0));
  }
}

}  // namespace
}  // namespace hell::e2e
