// Whole hellser sessions in-process: scripted keys, the virtual clock, the
// simulated line (or a fake serial device), and what reached the line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <sstream>

#include "core/app_runner.h"
#include "core/key.h"
#include "core/on_air_line.h"
#include "core/program_end.h"
#include "core/termination.h"
#include "platform/audio/wav_output.h"
#include "platform/serial/capture_log.h"
#include "platform/serial/rts_ptt_line.h"
#include "platform/serial/tty_serial_line.h"
#include "serial/sound_serial_line.h"
#include "testing/failing_writer.h"
#include "testing/fake_serial_device.h"
#include "testing/run_deadline.h"
#include "testing/serial_test_rig.h"

namespace hell {
namespace {

using ::testing::HasSubstr;

// The bytes of one character, worked out from the glyph data and the tone
// set without the sequencer: printed pixels floor(200 / speed) ticks of
// their row's tone, blank and gap pixels floor(200 x non-print / speed)
// ticks of silence.
std::string character_bytes(int code, const ToneSet& tones, float speed, float non_print) {
  if (code < 32 || code > 127) return "";
  const long printed = static_cast<long>(std::floor(static_cast<float>(200.0 / speed)));
  const long blank = static_cast<long>(std::floor(static_cast<float>(200.0 * non_print / speed)));
  std::string out;
  for (int column = 1; column <= 5; ++column) {
    const int v = kSerialGlyphData[(code - 32) * 5 + column - 1];
    if (v == 0 && column != 2 && column != 3) continue;
    for (int row = 1; row <= 7; ++row) {
      out +=
          (v & kRowBit[row - 1]) ? repeat(tones.tone(row), printed) : repeat(tones.silence, blank);
    }
  }
  return out + repeat(tones.silence, 7 * blank);
}

std::string text_bytes(const std::string& text, const ToneSet& tones, float speed,
                       float non_print = 0.3f) {
  std::string out;
  for (char c : text)
    out += character_bytes(static_cast<unsigned char>(c), tones, speed, non_print);
  return out;
}

// Byte streams are long: say where they differ instead of printing them.
::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                       << " were expected; they differ from byte " << i;
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + "hellser_" + name + "_" + std::to_string(getpid());
}

TEST(SerialSession, RtsIsKeyedFromTheFirstByteAndDroppedOnTheFirstIdlePass) {
  SerialRig rig;
  rig.session.keys.type("1HI");  // option 1: speed 20, tone set 3
  EXPECT_EQ(rig.session.run(), std::nullopt);

  const ToneSet set3 = build_tone_set(build_waveform_patterns(), 3);
  EXPECT_TRUE(same_bytes(rig.bytes(), text_bytes("HI", set3, 20)));
  const auto& changes = rig.line->rts_changes();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_TRUE(changes[0].keyed);
  EXPECT_EQ(changes[0].offset, 0u);
  EXPECT_FALSE(changes[1].keyed);
  EXPECT_EQ(changes[1].offset, rig.bytes().size());
  // Still to go when PTT dropped: up to a queue of the closing gap's silence.
  EXPECT_GT(changes[1].pending, 0u);
  EXPECT_LE(changes[1].pending, kTransmitQueueBytes);
  EXPECT_EQ(rig.bytes().substr(rig.bytes().size() - changes[1].pending),
            std::string(changes[1].pending, '7'));
  EXPECT_EQ(rig.line->underruns(), 0);
  EXPECT_LE(rig.line->max_lead(), kTransmitQueueBytes);
}

// The transmit watchdog at 30 s (--tx-watchdog 0.5) on 40 E's at speed 20
// (about 1.1 s each): `key` is typed at `key_time`, or never.
struct WatchdogRun {
  explicit WatchdogRun(const std::string& key = "", double key_time = 0)
      : result(run_watchdog_script(rig.session, 30, '1', 40, key, key_time)) {}
  SerialRig rig;
  std::optional<int> result;
};

TEST(SerialSession, TheTxWatchdogGoesToTheMenuUnkeyedWithTheQueueKept) {
  WatchdogRun run;
  SerialRig& rig = run.rig;
  EXPECT_EQ(run.result, std::nullopt);  // waiting in the menu
  const auto& changes = rig.line->rts_changes();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_FALSE(changes[1].keyed);
  EXPECT_GE(changes[1].time, 30.0);
  EXPECT_LT(changes[1].time, 31.5);  // the character on the air was finished first
  const ToneSet set3 = build_tone_set(build_waveform_patterns(), 3);
  const std::size_t one = text_bytes("E", set3, 20).size();
  EXPECT_EQ(rig.bytes().size() % one, 0u);
  EXPECT_EQ(rig.p().state.queue.text().size(), 40 - rig.bytes().size() / one);
  EXPECT_EQ(rig.session.screen.text(20, 10, 31), "Tx watchdog: no key for 0.5 min");
  EXPECT_EQ(rig.session.screen.text(17, 10, 15), "Choose option: ");
  EXPECT_EQ(rig.p().state.watchdog.warning(), "Tx watchdog: no key for 0.5 min");

  // A key at the menu clears the warning; the queue is sent on.
  rig.session.keys.type("1");
  EXPECT_EQ(rig.session.run_cycles(), std::nullopt);
  EXPECT_EQ(rig.p().state.watchdog.warning(), "");
  EXPECT_EQ(rig.bytes().size(), 40 * one);
}

TEST(SerialSession, AKeyInTimeKeepsTheTxWatchdogQuiet) {
  WatchdogRun run("\x1b", 25);  // ESC at 25 s: the operator is there
  const auto& changes = run.rig.line->rts_changes();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_LT(changes[1].time, 27);  // ESC, not the watchdog, after the next character
  EXPECT_EQ(run.rig.p().state.watchdog.warning(), "");
  EXPECT_EQ(run.rig.session.screen.text(20, 10, 31), std::string(31, ' '));

  WatchdogRun typed("E", 25);  // a letter typed at 25 s puts the watchdog off to 55 s
  const auto& sent = typed.rig.line->rts_changes();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_GE(sent[1].time, 40.0);  // past the first 30 s: all 41 E's went out
  EXPECT_TRUE(typed.rig.p().state.queue.empty());
  EXPECT_EQ(typed.rig.p().state.watchdog.warning(), "");
}

TEST(SerialSession, AfterEscTheSamePortSendsAtTheNewChoice) {
  SerialRig rig;
  // E at option 1, ESC while it is sent; then option 2 (speed 2) and I.
  rig.session.keys.type("1E").key_at(0.01, ordinary_key(27)).key_at(5.0, "2").type("I");
  EXPECT_EQ(rig.session.run(), std::nullopt);

  const ToneSet set3 = build_tone_set(build_waveform_patterns(), 3);
  EXPECT_TRUE(same_bytes(rig.bytes(), text_bytes("E", set3, 20) + text_bytes("I", set3, 2)));
  EXPECT_EQ(rig.opened.size(), 1u);
  EXPECT_EQ(rig.line->formats().size(), 2u);  // the divisor was changed once
  const auto& changes = rig.line->rts_changes();
  ASSERT_EQ(changes.size(), 4u);
  EXPECT_EQ(changes[1].offset, text_bytes("E", set3, 20).size());
  EXPECT_FALSE(changes[1].keyed);
  EXPECT_TRUE(changes[2].keyed);
  EXPECT_EQ(changes[2].offset, changes[1].offset);
}

TEST(SerialSession, TheShiftOfTheOptionChoosesTheToneSet) {
  SerialRig rig;
  rig.session.keys.type("4T");  // option 4: speed 2, tone set 1
  rig.session.run();
  EXPECT_TRUE(
      same_bytes(rig.bytes(), text_bytes("T", build_tone_set(build_waveform_patterns(), 1), 2)));
}

TEST(SerialSession, MorseIdentificationWhileIdleKeysForItAlone) {
  SerialRig rig(serial_settings_text("20,3\r\n2,3\r\n3,3\r\n2,1\r\n2,2\r\n200,3\r\n", "1", "- ."));
  rig.session.keys.type("5").function_key(5);
  rig.session.run();
  const ToneSet set2 = build_tone_set(build_waveform_patterns(), 2);
  const std::string space = repeat(set2.silence, 10);
  EXPECT_TRUE(same_bytes(rig.bytes(), space + repeat(set2.tone(3), 30) + space + space + space +
                                          repeat(set2.tone(4), 10) + space));
  const auto& changes = rig.line->rts_changes();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].offset, 0u);
  EXPECT_EQ(changes[1].offset, rig.bytes().size());
}

TEST(SerialSession, QuitDrainsTheLineWithRtsDropped) {
  SerialRig rig;
  rig.session.keys.type("1E").key_at(0.01, ordinary_key(27)).key_at(5.0, "Q");
  EXPECT_EQ(rig.session.run(), 0);
  EXPECT_FALSE(rig.line->modem_lines().rts);
  EXPECT_EQ(rig.line->queued(), 0u);  // Edition::finish let the last bytes go out
}

// Q at once after ESC: the menu reads Q the moment the character ESC let
// finish has been handed to the port, with up to a queue of its bytes still
// to go. They go out before the program ends.
TEST(SerialSession, QuitAtOnceAfterEscDrainsTheLine) {
  SerialRig rig;
  // Q is due at the menu's first wait for a key, with no time passing.
  rig.session.keys.type("1E")
      .key_at(0.01, ordinary_key(27))
      .key_after_reads(std::numeric_limits<long>::max(), "Q");
  EXPECT_EQ(rig.session.run(), 0);
  const auto& changes = rig.line->rts_changes();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_GT(changes[1].pending, 0u) << "bytes were still to go when RTS dropped";
  EXPECT_EQ(rig.line->queued(), 0u);
  EXPECT_GE(rig.session.clock.now(), rig.line->idle_at());
  EXPECT_FALSE(rig.line->modem_lines().rts);
}

// A program that is late once: before its `late_at`-th write the device's
// clock jumps `seconds`, as when the machine did not run it for that long.
class LateProgramLine : public TtySerialLine {
 public:
  LateProgramLine(FakeSerialDevice& dev, int late_at, double seconds)
      : TtySerialLine(TtySerialOptions{dev.path, "COM1", false}, dev),
        dev_(dev),
        late_at_(late_at),
        seconds_(seconds) {}
  void transmit(std::string_view bytes) override {
    if (++writes_ == late_at_) dev_.clock += seconds_;
    TtySerialLine::transmit(bytes);
    if (after_write) after_write(writes_);
  }
  std::function<void(int writes)> after_write;

 private:
  FakeSerialDevice& dev_;
  int late_at_;
  double seconds_;
  int writes_ = 0;
};

// Dead air shows on the on-air line while sending, a few pumps after the
// line ran dry, and stays on once the transmission has ended.
TEST(SerialSession, TheOnAirLineSaysWhenTheLineRanDryWhileSending) {
  FakeSerialDevice dev;
  SerialRig rig;
  constexpr int kLateAt = 200;
  std::vector<std::string> after_late;  // row 24 at each write after the late one
  rig.make_host = [&](const DeviceString&) {
    auto host = std::make_unique<LateProgramLine>(dev, kLateAt, 0.1);
    host->after_write = [&](int writes) {
      if (writes >= kLateAt) after_late.push_back(rig.session.screen.text(kOnAirRow, 1));
    };
    return host;
  };
  rig.session.keys.type("2E");  // speed 2: 100 ticks a printed pixel
  EXPECT_EQ(rig.session.run(), std::nullopt);
  EXPECT_EQ(rig.driver.underruns(), 1u);
  ASSERT_GT(after_late.size(), 2u * kOnAirDetailPumps);
  EXPECT_EQ(after_late.front().find("ran dry"), std::string::npos) << "before it was looked at";
  const std::string sending = after_late[2 * kOnAirDetailPumps];
  EXPECT_EQ(sending.substr(0, 6), "ON AIR");
  EXPECT_NE(sending.find("ran dry 1 time  Serial port /dev/ttyFAKE0"), std::string::npos)
      << sending;
  const std::string after = rig.session.screen.text(kOnAirRow, 1);
  EXPECT_EQ(after.substr(0, 6), "      ");
  EXPECT_NE(after.find("ran dry 1 time  "), std::string::npos) << after;
}

// A session on a fake serial device behind the real host, with a capture
// file; `fault` makes one of the device's calls fail.
class FaultSession : public ::testing::Test {
 protected:
  FaultSession() {
    rig.make_host = [this](const DeviceString&) {
      return std::make_unique<TtySerialLine>(TtySerialOptions{dev.path, "COM1", false}, dev);
    };
    rig.add_outputs = [this](SerialOutputs& o) {
      o.taps.push_back(std::make_unique<CaptureFile>(capture_path));
    };
  }
  ~FaultSession() override { std::remove(capture_path.c_str()); }

  int run(std::string& err) {
    std::ostringstream out;
    const int status = run_guarded(rig.p(), RunHooks{[this] { ++restores; }, nullptr}, out);
    err = out.str();
    return status;
  }

  std::string capture_path = temp_path("capture");
  FakeSerialDevice dev;
  SerialRig rig;
  int restores = 0;
};

// The failing write of the first character: a tick goes in whole, or, where
// the queue is nearly full, what fits and then the rest after the wait.
class FaultSessionAtWrite : public FaultSession, public ::testing::WithParamInterface<int> {};

TEST_P(FaultSessionAtWrite, AWriteFailingMidCharacterEndsUnkeyedWithWhatTheLineTookCaptured) {
  rig.session.keys.type("2E");  // speed 2: 100 ticks a printed pixel
  const int failing = GetParam();
  dev.fail("write", failing, EIO);
  std::string err;
  EXPECT_EQ(run(err), 1);
  EXPECT_THAT(err, HasSubstr("hellser: /dev/ttyFAKE0 (COM1): writing failed"));
  EXPECT_THAT(err, HasSubstr("unplugged"));
  EXPECT_EQ(dev.modem_bits & TIOCM_RTS, 0);
  EXPECT_GE(restores, 1);
  // E begins with a blank pixel of 80-byte silence ticks, each in one or two writes.
  const std::size_t before = static_cast<std::size_t>(failing - 1);
  EXPECT_GE(dev.written.size(), before / 2 * 80);
  EXPECT_LE(dev.written.size(), before * 80);
  // The capture holds what the line accepted, not the failed write.
  EXPECT_EQ(contents(capture_path), dev.written);
}

INSTANTIATE_TEST_SUITE_P(FirstCharacter, FaultSessionAtWrite, ::testing::Range(36, 42));

TEST_F(FaultSession, AModemControlFailureEndsUnkeyed) {
  rig.session.keys.type("1E");
  // The open's DTR is the first set; keying RTS for E the second.
  dev.fail("set_modem_bits", 2, ENODEV);
  std::string err;
  EXPECT_EQ(run(err), 1);
  EXPECT_THAT(err, HasSubstr("keying RTS failed"));
  EXPECT_EQ(dev.modem_bits & TIOCM_RTS, 0);
  EXPECT_EQ(dev.written, "");
  EXPECT_EQ(contents(capture_path), "");
}

TEST_F(FaultSession, AMissingPortSaysDeviceUnavailable) {
  dev.open_error = ENOENT;
  std::string err;
  EXPECT_EQ(run(err), 1);
  EXPECT_THAT(err, HasSubstr("hellser: Device unavailable: /dev/ttyFAKE0 (COM1)"));
}

TEST_F(FaultSession, ADiskFullUnderCaptureEndsUnkeyedKeepingWhatWasWritten) {
  constexpr std::size_t kRoom = 10000;  // bytes the disk takes
  std::size_t taken = 0;
  rig.add_outputs = [&](SerialOutputs& o) {
    o.taps.push_back(std::make_unique<CaptureFile>(
        capture_path, [&taken](int fd, const void* data, std::size_t size) -> ssize_t {
          if (taken >= kRoom) {
            errno = ENOSPC;
            return -1;
          }
          const std::size_t n = std::min(size, kRoom - taken);
          taken += n;
          return ::write(fd, data, n);
        }));
  };
  rig.session.keys.type("2E");
  std::string err;
  EXPECT_EQ(run(err), 1);
  EXPECT_THAT(err, HasSubstr("No space left on device"));
  EXPECT_EQ(dev.modem_bits & TIOCM_RTS, 0);
  const std::string captured = contents(capture_path);
  EXPECT_EQ(captured.size(), kRoom);
  EXPECT_EQ(captured, dev.written.substr(0, kRoom));
}

TEST(SerialFaults, ADiskFullUnderWavEndsUnkeyedWithAValidFile) {
  const std::string wav_path = temp_path("full.wav");
  SerialRig rig;
  std::vector<std::string> ptt;
  class StatePtt : public PttLine {
   public:
    explicit StatePtt(std::vector<std::string>& log) : log_(log) {}
    void set_keyed(bool keyed) override { log_.push_back(keyed ? "1" : "0"); }
    void force_unkeyed() noexcept override { log_.push_back("forced 0"); }

   private:
    std::vector<std::string>& log_;
  };
  rig.make_host = [&](const DeviceString&) {
    // 0.1 s of sound, then the disk is full
    return std::make_unique<SoundSerialLine>(wav_output_failing_after(wav_path, 4800));
  };
  rig.add_outputs = [&](SerialOutputs& o) {
    o.ptt_lines.push_back(std::make_unique<StatePtt>(ptt));
  };
  rig.session.keys.type("2E");
  std::ostringstream err;
  {
    // A failure that went unseen would leave the run waiting for room for ever.
    const RunDeadline deadline(std::chrono::seconds(20), "the run after the disk filled up");
    EXPECT_EQ(run_guarded(rig.p(), RunHooks{}, err), 1);
  }
  EXPECT_THAT(err.str(), HasSubstr("hellser: writing " + wav_path + " failed"));
  EXPECT_THAT(ptt, ::testing::ElementsAre("0", "1", "forced 0"));
  rig.driver.emergency_rts_off();
  const std::string wav = contents(wav_path);
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  SF_INFO info{};
  SNDFILE* file = sf_open(wav_path.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  sf_close(file);
  EXPECT_EQ(info.frames, 4800) << "every frame written before the disk filled";
  std::remove(wav_path.c_str());
}

// Records every state of a PTT line in a file, so that a test can see it
// after the process has died. Without a handler drop, it is also dropped by
// the guard thread: force_unkeyed() may come from two threads.
class FilePttLine : public PttLine {
 public:
  explicit FilePttLine(const std::string& path) : file_(path, nullptr) {}
  void set_keyed(bool keyed) override {
    std::lock_guard lock(mutex_);
    file_.write_all(keyed ? "1" : "0");
  }
  void force_unkeyed() noexcept override {
    std::lock_guard lock(mutex_);
    try {
      file_.write_all("0");
    } catch (...) {
    }
  }

 private:
  std::mutex mutex_;
  OutputFile file_;
};

// A tap that raises a signal once so many bytes have been handed over.
class SignalTap : public PortTap {
 public:
  SignalTap(int signal, std::size_t after) : signal_(signal), after_(after) {}
  void on_bytes(std::string_view bytes) override {
    seen_ += bytes.size();
    if (!raised_ && seen_ >= after_) {
      raised_ = true;
      raise(signal_);
    }
  }
  void on_rts(bool, uint64_t) override {}

 private:
  int signal_;
  std::size_t after_;
  std::size_t seen_ = 0;
  bool raised_ = false;
};

[[noreturn]] void session_killed_by(int signal, const std::string& ptt_log,
                                    const std::string& ptt_states) {
  install_termination_handlers();
  SerialRig rig;
  rig.add_outputs = [&](SerialOutputs& o) {
    o.taps.push_back(std::make_unique<PttLogFile>(ptt_log));
    o.taps.push_back(std::make_unique<SignalTap>(signal, 5000));
    o.ptt_lines.push_back(std::make_unique<FilePttLine>(ptt_states));
  };
  rig.session.keys.type("2HELLO");
  std::ostringstream err;
  run_guarded(rig.p(), RunHooks{}, err);
  std::_Exit(3);  // not reached: the signal ends the process
}

TEST(SerialSignals, EveryTerminationSignalWhileKeyedDropsRtsFirst) {
  for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal));
    const std::string log = temp_path("ptt_log_" + std::to_string(signal));
    const std::string states = temp_path("ptt_states_" + std::to_string(signal));
    EXPECT_EXIT(session_killed_by(signal, log, states), ::testing::KilledBySignal(signal), "");
    // Keyed at the first byte, dropped before the end, at the bytes handed over by then.
    const std::string lines = contents(log);
    EXPECT_THAT(lines, ::testing::StartsWith("0 1\n"));
    EXPECT_THAT(lines, ::testing::EndsWith(" 0\n"));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2);
    // The open, the key, the drop (by the guard thread and the orderly end).
    EXPECT_THAT(contents(states), ::testing::MatchesRegex("010+"));
    std::remove(log.c_str());
    std::remove(states.c_str());
  }
}

}  // namespace
}  // namespace hell
