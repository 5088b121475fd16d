/*
 * Checks the terminal twice over: in this process on a pseudo-terminal, and as the built
 * terminal_probe run inside tmux. In the first part the test holds the master end, where it types
 * bytes, changes the window size and collects what is sent, while Terminal, Keyboard or CellCanvas
 * works on the slave end. A fixture makes the Terminal but leaves start() to the test, so that
 * size, environment and tty modes can be set beforehand. The second part talks to the probe
 * through tmux commands and through files that the surrounding shell writes, and so sees real
 * window signals and a real exit status.
 */
#include "platform/terminal/terminal.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/key.h"
#include "core/keyboard.h"
#include "core/program_end.h"
#include "core/wake_source.h"
#include "platform/os/wake_fd.h"
#include "platform/terminal/cell_canvas.h"

extern char** environ;

namespace hell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Keys = std::vector<std::string>;

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string because setenv may invalidate the pointer that getenv
    // gave.
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    // A variable that was unset before is removed again, not left behind as an empty string.
    // Nested objects for one name unwind in order, the inner one putting back the outer one's
    // value.
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Polls `done` every 20 ms for up to 10 s, for what another process shows.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  // A last look, for a condition that came true during the final sleep.
  return done();
}

std::string file_text(const fs::path& path) {
  // A file that is missing or cannot be read gives an empty string, not a failure.
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Takes a string rather than a char because a box character such as "─" is several bytes in UTF-8.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// ---------------------------------------------------------------------------
// The Terminal in this process, on a pseudo-terminal of the test's own.

class PtyTerminal : public testing::Test {
 protected:
  void SetUp() override {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    // The size is set as the pair is opened, so a start() without a resize() before it finds 80 x
    // 25.
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    // Without O_NONBLOCK a read on the master with nothing to fetch would hang the test.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    // Taken before any Terminal touches the tty; the restore tests compare against these modes.
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    terminal_ = std::make_unique<Terminal>(screen_, slave_, slave_);
  }
  void TearDown() override {
    // The Terminal goes first: its destructor still writes to the slave and sets its modes, so
    // both descriptors must be open.
    terminal_.reset();
    close(master_);
    close(slave_);
    // start() sets the locale of the whole process, which would otherwise carry over into the next
    // test.
    std::setlocale(LC_ALL, "C");
  }

  void resize(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    // This changes the size but raises no SIGWINCH here, as the pty is not this process's
    // controlling terminal. A test that wants a running Terminal to notice must raise the signal
    // itself.
    ioctl(master_, TIOCSWINSZ, &size);
  }
  void type(std::string_view bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the terminal was sent, once it has been quiet for 100 ms.
  std::string output() {
    std::string out;
    pollfd ready{master_, POLLIN, 0};
    // The 100 ms start anew after each read, so output that comes in bursts is gathered whole.
    // Tests also call this just to discard what start() sent; an expected empty result costs the
    // full 100 ms.
    while (::poll(&ready, 1, 100) > 0) {
      char bytes[4096];
      ssize_t n = read(master_, bytes, sizeof bytes);
      if (n <= 0) break;
      out.append(bytes, static_cast<std::size_t>(n));
    }
    return out;
  }
  // Pumps and waits as the keyboard does until `count` keys have come.
  Keys keys(std::size_t count) {
    Keys got;
    // With waits of at most 20 ms, 500 rounds give up after about 10 s. The caller then gets fewer
    // keys than it asked for, and its comparison fails instead of hanging.
    for (int i = 0; i < 500 && got.size() < count; ++i) {
      terminal_->pump([&](const std::string& k) { got.push_back(k); });
      if (got.size() < count) terminal_->wait({WaitFor::Clock::now() + 20ms, {}});
    }
    return got;
  }

  // The tty's local and input modes are those SetUp found.
  void expect_modes_as_found() {
    termios now{};
    tcgetattr(slave_, &now);
    EXPECT_EQ(now.c_lflag, before_.c_lflag);
    EXPECT_EQ(now.c_iflag, before_.c_iflag);
  }

  // Members are built before SetUp and destroyed in reverse order after TearDown, so both
  // variables hold for the whole life of terminal_.
  ScopedEnv term_{"TERM", "xterm"};
  ScopedEnv locale_{"LC_ALL", "C.UTF-8"};
  int master_ = -1;
  int slave_ = -1;
  termios before_{};
  Screen screen_;
  std::unique_ptr<Terminal> terminal_;
};

TEST_F(PtyTerminal, RawWhileStartedAndAsFoundAfterRestore) {
  terminal_->start();
  termios raw{};
  tcgetattr(slave_, &raw);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | IEXTEN), 0u);
  // With IXON off, Ctrl+S and Ctrl+Q arrive as bytes instead of halting output; with ICRNL off,
  // Enter stays a carriage return.
  EXPECT_EQ(raw.c_iflag & (IXON | ICRNL), 0u);
  // The signal keys raise their signals: Ctrl+C, Ctrl+\ and Ctrl+Z.
  EXPECT_NE(raw.c_lflag & ISIG, 0u);
  EXPECT_EQ(raw.c_cc[VINTR], '\x03');
  EXPECT_EQ(raw.c_cc[VQUIT], '\x1c');
  EXPECT_EQ(raw.c_cc[VSUSP], '\x1a');
  terminal_->restore();
  // The second call must do nothing: the first has moved the state out, so started() is already
  // false.
  terminal_->restore();
  termios after{};
  tcgetattr(slave_, &after);
  EXPECT_EQ(after.c_iflag, before_.c_iflag);
  EXPECT_EQ(after.c_oflag, before_.c_oflag);
  EXPECT_EQ(after.c_cflag, before_.c_cflag);
  EXPECT_EQ(after.c_lflag, before_.c_lflag);
  // Built from iterators so that zero bytes among the control characters are compared too; a C
  // string would end at the first one.
  EXPECT_EQ(std::string(std::begin(after.c_cc), std::end(after.c_cc)),
            std::string(std::begin(before_.c_cc), std::end(before_.c_cc)));
}

TEST_F(PtyTerminal, CharactersFromTheEnvironmentNumbersAsInC) {
  terminal_->start();
  // The character type follows LC_ALL, while LC_NUMERIC stays "C", so that numbers keep their
  // decimal point whatever the user's locale.
  EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C.UTF-8");
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

TEST_F(PtyTerminal, DestructionRestoresTheModes) {
  terminal_->start();
  terminal_.reset();
  expect_modes_as_found();
}

TEST_F(PtyTerminal, TypedBytesBecomeKeys) {
  terminal_->start();
  output();
  // In order: Ctrl+S (19), xterm's F5 sequence, a plain a, DEL, which is this tty's Backspace and
  // comes as 8, and the two UTF-8 bytes of é, which come as one plain e.
  type("\x13\x1b[15~a\x7f\xc3\xa9");
  EXPECT_EQ(keys(5), (Keys{ordinary_key(19), extended_key(scan::kF5), ordinary_key('a'),
                           ordinary_key(8), ordinary_key('e')}));
}

TEST_F(PtyTerminal, BackspaceIsTheTtysEraseCharacter) {
  // A terminal whose Backspace sends ^H (its tty's erase is ^H) although
  // terminfo's xterm says ^?: Backspace still erases, and ^? is the other code.
  termios modes = before_;
  modes.c_cc[VERASE] = '\b';
  // Set before start(), which builds its key decoder from the modes it finds on the tty.
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &modes), 0);
  terminal_->start();
  output();
  type("\x08\x7f");
  EXPECT_EQ(keys(2), (Keys{ordinary_key(8), ordinary_key(127)}));
}

TEST_F(PtyTerminal, LoneEscArrivesAfterItsTimeout) {
  terminal_->start();
  // Esc also begins the sequences of the special keys, so the decoder holds it until its deadline.
  // wait() counts that deadline in, and a later pump() delivers the key.
  type("\x1b");
  EXPECT_EQ(keys(1), Keys{ordinary_key(27)});
}

// An output as the keyboard sees it: a descriptor and a published deadline.
class TestOutput : public WakeSource {
 public:
  int wake_fd() const override { return wake.fd(); }
  std::optional<Clock::time_point> next_change() const override { return deadline; }
  void seen() override {
    // Both must be cleared here: a wake-up left pending or a deadline left in the past would end
    // the next sleep at once as well.
    wake.clear();
    ++seen_count;
    if (deadline && Clock::now() >= *deadline) deadline.reset();
  }

  WakeFd wake;
  std::optional<Clock::time_point> deadline;
  int seen_count = 0;
};

// The keyboard of an idle program on the terminal: empty reads until the
// next one may sleep.
class IdleKeyboard : public PtyTerminal {
 protected:
  void SetUp() override {
    PtyTerminal::SetUp();
    // The base class does not start the terminal; what start() sends is drained here so that the
    // tests begin with a quiet pty.
    terminal_->start();
    output();
    keyboard_ = std::make_unique<Keyboard>(*terminal_);
    keyboard_->watch(output_);
    // Every read of these returns at once, since the idle count is not yet reached.
    for (int i = 0; i < Keyboard::kIdleReads - 1; ++i) ASSERT_EQ(keyboard_->read_nowait(), "");
  }
  void TearDown() override {
    // The keyboard works on *terminal_, which the base TearDown destroys, so it has to go first.
    keyboard_.reset();
    PtyTerminal::TearDown();
  }
  // One read, and the seconds it took.
  std::pair<std::string, double> timed_read() {
    const auto start = std::chrono::steady_clock::now();
    std::string key = keyboard_->read_nowait();
    return {key, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
  }

  TestOutput output_;
  std::unique_ptr<Keyboard> keyboard_;
};

TEST_F(IdleKeyboard, AnOutputEventAlreadyPendingEndsTheSleepAtOnce) {
  // Notified before the read begins: the descriptor stays readable until it is cleared, so a
  // change that comes just ahead of the sleep is not lost.
  output_.wake.notify();
  auto [key, seconds] = timed_read();
  EXPECT_EQ(key, "");
  EXPECT_LT(seconds, 5.0);
  EXPECT_EQ(output_.seen_count, 1) << "the output takes in its change after the sleep";
  output_.deadline = std::chrono::steady_clock::now() - 1ms;
  std::tie(key, seconds) = timed_read();
  EXPECT_EQ(output_.seen_count, 2) << "a deadline already passed ends it at once too";
  EXPECT_FALSE(output_.deadline.has_value());
}

TEST_F(IdleKeyboard, NothingPendingSleepsUntilTheDeadline) {
  output_.deadline = std::chrono::steady_clock::now() + 200ms;
  // Copied, because seen() resets the deadline once it has passed, before the comparison below.
  const auto until = *output_.deadline;
  auto [key, seconds] = timed_read();
  EXPECT_EQ(key, "");
  EXPECT_GE(std::chrono::steady_clock::now(), until);
  EXPECT_EQ(output_.seen_count, 1);
}

TEST_F(IdleKeyboard, NothingPendingSleepsUntilInputArrives) {
  std::thread typist([this] {
    std::this_thread::sleep_for(150ms);
    type("k");
  });
  auto [key, seconds] = timed_read();
  typist.join();
  EXPECT_EQ(key, "") << "the sleeping read itself returns empty";
  // A little under the 150 ms, since the thread may start its sleep before timed_read() starts its
  // clock.
  EXPECT_GE(seconds, 0.14);
  EXPECT_EQ(keyboard_->read_nowait(), ordinary_key('k')) << "the next read has the key";
}

TEST_F(IdleKeyboard, AnOutputOnAnotherThreadEndsTheSleep) {
  std::thread writer([this] {
    std::this_thread::sleep_for(100ms);
    // From a second thread, as an output working in the background would do it; the 0.09 s below
    // leaves the same kind of slack for the 100 ms here.
    output_.wake.notify();
  });
  auto [key, seconds] = timed_read();
  writer.join();
  EXPECT_GE(seconds, 0.09);
  EXPECT_EQ(output_.seen_count, 1);
}

TEST_F(IdleKeyboard, AFunctionKeyWaitingForItsCommandDoesNotSleep) {
  int runs = 0;
  keyboard_->events().trap(scan::kF2);
  keyboard_->events().bind(scan::kF2, [&runs] { ++runs; });
  // xterm's F2. The key is trapped, so the read returns empty and the press waits as an event
  // instead of coming as a key.
  type("\x1bOQ");
  // This read takes the press in (sleeping at most until the bytes arrive).
  EXPECT_EQ(keyboard_->read_nowait(), "");
  ASSERT_TRUE(keyboard_->events().has_runnable());
  // A far deadline makes a wrong sleep visible: it would last about 10 s, well over the 5 s
  // allowed, yet still end.
  output_.deadline = std::chrono::steady_clock::now() + 10s;
  auto [key, seconds] = timed_read();
  EXPECT_LT(seconds, 5.0) << "the press is served by the next event check, not after a sleep";
  keyboard_->check_events();
  EXPECT_EQ(runs, 1);
}

TEST_F(PtyTerminal, CellsAreDrawnAsTheirCharacters) {
  terminal_->start();
  output();
  screen_.locate(2, 1);
  // CP437 codes for a corner, a line, a corner, a face, a note, a house and a full block. Codes 1,
  // 13 and 127 count as characters here: 13 must show as ♪ and not return the cursor.
  screen_.write("\xda\xc4\xbf\x01\x0d\x7f\xdb");
  terminal_->flush();
  std::string shown = output();
  EXPECT_NE(shown.find("┌─┐☺♪⌂█"), std::string::npos) << shown;
}

TEST_F(PtyTerminal, OnlyChangesAreSent) {
  terminal_->start();
  screen_.locate(5, 10);
  screen_.write("HELLO WORLD");
  terminal_->flush();
  output();
  // Each round leaves the same cells and the same cursor, column 10 + 11 = 21, so neither text nor
  // a cursor move is due.
  for (int i = 0; i < 1000; ++i) {
    screen_.locate(5, 10);
    screen_.write("HELLO WORLD");
    terminal_->pump([](const std::string&) {});
  }
  // pump() holds a redraw back until the flush interval has passed, so a direct flush() makes sure
  // that nothing is still waiting to be sent.
  terminal_->flush();
  EXPECT_EQ(output(), "") << "rewriting the same cells sends nothing";
  screen_.locate(5, 10);
  screen_.write("J");
  terminal_->flush();
  std::string sent = output();
  EXPECT_NE(sent.find('J'), std::string::npos);
  EXPECT_EQ(sent.find("ELLO"), std::string::npos) << "unchanged cells are not sent again";
}

TEST_F(PtyTerminal, WaitFlushes) {
  terminal_->start();
  output();
  screen_.locate(1, 1);
  screen_.write("READY");
  // The deadline is already reached, so the wait itself is over at once; the text can come out
  // because wait() flushes before it looks at the time.
  terminal_->wait({WaitFor::Clock::now(), {}});
  EXPECT_NE(output().find("READY"), std::string::npos);
}

TEST_F(PtyTerminal, BeforeWaitHookFlushes) {
  terminal_->start();
  output();
  std::function<void()> hook = terminal_->before_wait_hook();
  screen_.locate(1, 1);
  screen_.write("BLOCKING");
  hook();
  EXPECT_NE(output().find("BLOCKING"), std::string::npos);
}

TEST_F(PtyTerminal, SmallWindowAsksForALargerOneAndIsRedrawnWhenLarger) {
  // Sized before start(), whose own first flush() must already choose the notice.
  resize(20, 70);
  screen_.locate(3, 1);
  screen_.write("\xda\xc4\xc4\xbf");
  terminal_->start();
  std::string small = output();
  EXPECT_NE(small.find("Please make this window at least 80 x 24 (it is 70 x 20)."),
            std::string::npos)
      << small;
  EXPECT_NE(small.find("Ctrl+C quits"), std::string::npos) << small;
  EXPECT_TRUE(terminal_->holding_keys());
  EXPECT_EQ(small.find("┌"), std::string::npos);
  screen_.locate(4, 1);
  screen_.write("X");
  // The notice is up and nothing about the window changed, so flush() returns without drawing. The
  // X stays in the Screen and appears after the enlargement below.
  terminal_->flush();
  EXPECT_EQ(output().find('X'), std::string::npos) << "nothing of the screen while too small";
  resize(25, 80);
  // Stands in for the signal a real window would send. The handler sets the resize flag, and
  // pump() then flushes without waiting for the flush interval.
  raise(SIGWINCH);
  terminal_->pump([](const std::string&) {});
  std::string large = output();
  EXPECT_NE(large.find("┌──┐"), std::string::npos) << large;
  EXPECT_NE(large.find('X'), std::string::npos);
  EXPECT_FALSE(terminal_->holding_keys());
}

// 80 x 24 is the most common size; every screen leaves row 1 blank, so the
// Screen's rows 2 to 25 fill it.
TEST_F(PtyTerminal, TwentyFourRowsShowRowsTwoToTwentyFive) {
  resize(24, 80);
  screen_.locate(2, 1);
  screen_.write("SECOND");
  screen_.locate(25, 1);
  screen_.write("LAST");
  terminal_->start();
  std::string shown = output();
  EXPECT_EQ(shown.find("Please make"), std::string::npos) << shown;
  // xterm's "clear, home" then the text; "move to row 24" then the text.
  EXPECT_NE(shown.find("\x1b[H\x1b[2JSECOND"), std::string::npos) << "row 2 on top: " << shown;
  // The window's rows are the Screen's less one, so row 25 lands on row 24, counted from 1 as in
  // the sequence.
  EXPECT_NE(shown.find("\x1b[24dLAST"), std::string::npos) << "row 25 at the bottom: " << shown;
  EXPECT_FALSE(terminal_->holding_keys());

  // Row 1 is the one left out at this size. Once it holds text, hiding it would lose something, so
  // the same window now counts as too small.
  screen_.locate(1, 1);
  screen_.write("FIRST");
  terminal_->flush();
  EXPECT_NE(output().find("Please make this window at least 80 x 24 (it is 80 x 24)."),
            std::string::npos)
      << "row 1 holds something: 24 rows are too few";
  EXPECT_TRUE(terminal_->holding_keys());
}

TEST_F(PtyTerminal, TwentyThreeRowsAreTooFew) {
  // Just under the limit: 24 rows can leave out the blank row 1, but 23 would lose a row that is
  // in use.
  resize(23, 80);
  terminal_->start();
  EXPECT_NE(output().find("Please make this window at least 80 x 24 (it is 80 x 23)."),
            std::string::npos);
  EXPECT_TRUE(terminal_->holding_keys());
}

TEST_F(PtyTerminal, RingsTheBellOncePerRing) {
  terminal_->start();
  output();
  screen_.ring_bell();
  terminal_->flush();
  std::string rung = output();
  // flush() compares the Screen's count of bells with the count it last rang for, so the second
  // flush() below, with no new ring, stays silent.
  EXPECT_EQ(std::count(rung.begin(), rung.end(), '\a'), 1) << rung;
  terminal_->flush();
  EXPECT_EQ(output().find('\a'), std::string::npos);
}

TEST_F(PtyTerminal, BracketedPasteIsOnWhileStarted) {
  terminal_->start();
  EXPECT_NE(output().find("\x1b[?2004h"), std::string::npos);
  terminal_->restore();
  EXPECT_NE(output().find("\x1b[?2004l"), std::string::npos);
}

TEST_F(PtyTerminal, WithoutAUtf8LocaleBoxesUseTheLineDrawingSet) {
  // Hides the fixture's C.UTF-8 and has to be set before start(). In this locale wcwidth() does
  // not give 1 for box characters, so the cells are drawn from the ACS set.
  ScopedEnv c_locale("LC_ALL", "C");
  screen_.locate(3, 1);
  screen_.write("\xda\xc4\xbf");
  // Every other box piece, the shade, the bullets and the signs with one.
  screen_.locate(5, 1);
  screen_.write("\xc0\xd9\xb3\xc5\xc3\xb4\xc1\xc2\xb1\xf9\xfa\x9c\xe3\xf1\xf2\xf3\xf8");
  terminal_->start();
  std::string shown = output();
  EXPECT_EQ(shown.find("┌"), std::string::npos);
  EXPECT_NE(shown.find("lqk"), std::string::npos) << shown;  // xterm's ACS letters
  // One letter for each of the 17 codes above, in order: \xc0 gives m and \xd9 gives j, for
  // example. The two bullets, \xf9 and \xfa, share the ~.
  EXPECT_NE(shown.find("mjxntuvwa~~}{gzyf"), std::string::npos) << shown;
}

TEST_F(PtyTerminal, RefusesAnUnknownTerminalType) {
  ScopedEnv unknown("TERM", "no-such-terminal");
  EXPECT_THROW(terminal_->start(), FatalError);
  // start() takes its state over only near its end, so a throw on the way leaves the Terminal
  // unstarted, and a later restore() does nothing.
  EXPECT_FALSE(terminal_->started());
  termios after{};
  tcgetattr(slave_, &after);
  EXPECT_EQ(after.c_lflag, before_.c_lflag);
}

TEST_F(PtyTerminal, RefusesATerminalThatCannotPlaceTheCursor) {
  // Unlike the made-up name above, "dumb" is a type that terminfo knows; it is refused because it
  // has no way to move the cursor, with a message of its own.
  ScopedEnv dumb("TERM", "dumb");
  try {
    terminal_->start();
    // FAIL() leaves the test at once; reaching this line means that start() did not throw.
    FAIL() << "started on TERM=dumb";
  } catch (const FatalError& e) {
    EXPECT_THAT(std::string(e.what()), testing::HasSubstr("\"dumb\" cannot place the cursor"));
  }
  EXPECT_FALSE(terminal_->started());
  termios after{};
  tcgetattr(slave_, &after);
  EXPECT_EQ(after.c_lflag, before_.c_lflag);
}

// The waterfall's canvas takes the terminal over the same way, except that
// Ctrl+C is a key there, not a signal.
TEST_F(PtyTerminal, CanvasRawWhileStartedCtrlCAKeyAndAsFoundAfterRestore) {
  CellCanvas canvas(slave_, slave_);
  canvas.start();
  termios raw{};
  tcgetattr(slave_, &raw);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | IEXTEN | ISIG), 0u);
  EXPECT_EQ(raw.c_iflag & (IXON | ICRNL), 0u);
  EXPECT_EQ(canvas.height(), 25);
  EXPECT_EQ(canvas.width(), 80);
  output();
  // With ISIG off, byte 3 is not turned into SIGINT but arrives as ordinary_key(3).
  type("a\x03");
  Keys got;
  for (int i = 0; i < 500 && got.size() < 2; ++i) {
    canvas.pump([&](const std::string& k) { got.push_back(k); });
    if (got.size() < 2) canvas.wait(20);
  }
  EXPECT_EQ(got, (Keys{ordinary_key('a'), ordinary_key(3)}));
  canvas.restore();
  expect_modes_as_found();
}

TEST_F(PtyTerminal, CanvasRefusesATerminalItCannotDrawOn) {
  const std::pair<const char*, const char*> cases[] = {
      {"no-such-terminal", "cannot drive a terminal of type \"no-such-terminal\""},
      {"dumb", "\"dumb\" cannot place the cursor"},
  };
  for (const auto& [type, says] : cases) {
    SCOPED_TRACE(type);
    ScopedEnv term("TERM", type);
    CellCanvas canvas(slave_, slave_);
    try {
      canvas.start();
      // Records the failure and goes on, so that the other terminal type is still tried; FAIL()
      // would end the whole test.
      ADD_FAILURE() << "started";
    } catch (const FatalError& e) {
      EXPECT_THAT(std::string(e.what()), testing::HasSubstr(says));
    }
    EXPECT_FALSE(canvas.started());
    expect_modes_as_found();
  }
}

TEST(Terminal, RefusesWhatIsNotATerminal) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  Screen screen;
  // A pipe's two ends are valid descriptors but no ttys, so start() must refuse them before it
  // changes anything.
  Terminal terminal(screen, pipe_fds[0], pipe_fds[1]);
  EXPECT_THROW(terminal.start(), FatalError);
  EXPECT_FALSE(terminal.started());
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

// ---------------------------------------------------------------------------
// The built terminal_probe in tmux, as an operator would run it.

struct RunResult {
  int status = -1;  // -1: could not be started
  std::string out;
};

// Runs a command found through PATH, collects its standard output and waits for its end. Its
// standard error is not captured and goes where the test's own goes.
RunResult run(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  // Close-on-exec keeps both pipe ends out of the new program; the copy made on descriptor 1 does
  // not inherit the flag and stays open.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  // An empty standard input keeps the command from reading the terminal the tests were started
  // from.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Our copy of the write end must be closed before the reading loop, or read() would never report
  // the end of the output.
  close(pipe_fds[1]);
  RunResult result;
  if (spawned == 0) {
    char bytes[4096];
    ssize_t n;
    // Read to the end before waitpid(): a command that fills the pipe blocks until it is read, so
    // waiting first could hang both.
    while ((n = read(pipe_fds[0], bytes, sizeof bytes)) > 0) {
      result.out.append(bytes, static_cast<std::size_t>(n));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal gives 128, whichever signal it was, so it never looks like success.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }
  close(pipe_fds[0]);
  return result;
}

class TmuxProbe : public testing::Test {
 protected:
  void SetUp() override {
    // Without tmux the status is not 0 and the tests are skipped. TearDown still runs then, so it
    // looks at which members were filled in.
    if (run({"tmux", "-V"}).status != 0) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(fs::exists(probe_)) << probe_ << " is not built";
    // A writable array, because mkdtemp() puts the name it chose over the X's.
    char pattern[] = "/tmp/terminal_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    socket_ = (dir_ / "tmux").string();  // our own server, gone with the directory
  }
  void TearDown() override {
    if (!socket_.empty()) tmux({"kill-server"});
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  RunResult tmux(std::vector<std::string> args) {
    // Server options belong before the tmux command, hence the insertion at the front. /dev/null
    // as the configuration keeps the user's own tmux settings out of the test.
    args.insert(args.begin(), {"tmux", "-u", "-S", socket_, "-f", "/dev/null"});
    return run(args);
  }
  std::vector<std::string> pane() {
    std::vector<std::string> lines;
    std::istringstream text(tmux({"capture-pane", "-p", "-t", "probe"}).out);
    for (std::string line; std::getline(text, line);) {
      // In an all-blank line nothing is found, and npos + 1 wraps to 0, so the whole line is
      // erased.
      line.erase(line.find_last_not_of(' ') + 1);
      lines.push_back(line);
    }
    // Always 25 entries, so that row(1) to row(25) stay in range even if the capture failed or the
    // window is smaller.
    lines.resize(25);
    return lines;
  }
  std::string row(int r) { return pane()[r - 1]; }

  // Starts the probe in a shell that notes the terminal modes before and
  // after it; returns the probe's pid once it is up (0 if it never is).
  pid_t start_probe() {
    const std::string d = dir_.string();
    // The order matters: the exit status goes to status.new, and the rename to status comes last,
    // so whoever sees status can rely on both the number and the modes in after being written. The
    // final sleep keeps the pane open once the probe has ended.
    const std::string command = "stty -g >'" + d + "/before'; LC_ALL=C.UTF-8 '" + probe_ +
                                "'; echo $? >'" + d + "/status.new'; stty -g >'" + d +
                                "/after'; mv '" + d + "/status.new' '" + d +
                                "/status'; exec sleep 600";
    if (tmux({"new-session", "-d", "-s", "probe", "-x", "80", "-y", "25", command}).status != 0) {
      return 0;
    }
    pid_t pid = 0;
    // The pid is read off the probe's own first row, since the probe is started by the shell in
    // tmux and is no child of the test.
    eventually([&] { return std::sscanf(row(1).c_str(), "terminal_probe (pid %d)", &pid) == 1; });
    return pid;
  }
  // The probe's exit status as the shell saw it, once it has ended.
  std::string exit_status() {
    // This text matches no expected status, so a probe that hangs shows up as such in the failed
    // comparison.
    if (!eventually([&] { return fs::exists(dir_ / "status"); })) return "still running";
    std::string status = file_text(dir_ / "status");
    return status.substr(0, status.find('\n'));
  }
  void expect_modes_as_found() {
    // Two missing files would compare equal, so the first must hold something. Call exit_status()
    // beforehand: it waits until after has been written.
    EXPECT_FALSE(file_text(dir_ / "before").empty());
    EXPECT_EQ(file_text(dir_ / "after"), file_text(dir_ / "before"));
  }

  const std::string probe_ = HELL_BINARY_DIR "/terminal_probe";
  fs::path dir_;
  std::string socket_;
};

TEST_F(TmuxProbe, DrawsBoxesTakesKeysAndLeavesTheTerminalAsFound) {
  pid_t probe = start_probe();
  ASSERT_GT(probe, 0);

  // The box: rows 3..7, columns 5..34.
  const std::string indent(4, ' ');
  const std::string side = indent + "│" + std::string(28, ' ') + "│";
  std::vector<std::string> shown = pane();
  EXPECT_EQ(shown[2], indent + "┌" + repeat("─", 28) + "┐");
  EXPECT_EQ(shown[3], side);
  EXPECT_EQ(shown[4], side);
  EXPECT_EQ(shown[5], side);
  EXPECT_EQ(shown[6], indent + "└" + repeat("─", 28) + "┘");

  tmux({"send-keys", "-t", "probe", "-H", "1b", "5b", "31", "35", "7e"});  // F5
  tmux({"send-keys", "-t", "probe", "-H", "1b", "5b", "41"});              // Up
  tmux({"send-keys", "-t", "probe", "-H", "7f"});  // Backspace (kbs is ^? in tmux's terminfo)
  // F5 and Up are extended keys, shown as 0 and their scan codes 63 and 72; Backspace is the
  // single code 8.
  EXPECT_TRUE(eventually([&] { return row(10) == "Keys: 0;63 0;72 8"; })) << row(10);

  // Here tmux resizes the probe's real terminal, so the size signal comes from the system and not
  // from raise().
  tmux({"resize-window", "-t", "probe", "-x", "70", "-y", "20"});
  EXPECT_TRUE(eventually([&] {
    return row(1) == "Please make this window at least 80 x 24 (it is 70 x 20).";
  })) << row(1);
  tmux({"resize-window", "-t", "probe", "-x", "80", "-y", "25"});
  EXPECT_TRUE(eventually([&] { return pane()[2] == shown[2]; })) << row(3);
  EXPECT_EQ(row(10), "Keys: 0;63 0;72 8");

  tmux({"send-keys", "-t", "probe", "q"});
  EXPECT_EQ(exit_status(), "0");
  expect_modes_as_found();
}

TEST_F(TmuxProbe, TerminationSignalLeavesTheTerminalAsFound) {
  pid_t probe = start_probe();
  ASSERT_GT(probe, 0);
  ASSERT_EQ(kill(probe, SIGTERM), 0);
  // The shell reports a program killed by SIGTERM, number 15, as 128 + 15 = 143.
  EXPECT_EQ(exit_status(), std::to_string(128 + SIGTERM)) << "ended by the signal itself";
  expect_modes_as_found();
}

}  // namespace
}  // namespace hell
