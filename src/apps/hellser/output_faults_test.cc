// Faults of hellser's outputs in the middle of a transmission, whole runs
// through the app runner: the sound device lost under --audio, the disk full
// under --wav, --capture and --ptt-log, the PTT adapter pulled out. Each must
// end with RTS and every PTT line dropped, the terminal restored, one clear
// message, status 1, and the files holding everything written before the
// fault.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/app_runner.h"
#include "platform/audio/wav_output.h"
#include "platform/ptt/keying_serial_line.h"
#include "platform/serial/capture_log.h"
#include "platform/serial/rts_ptt_line.h"
#include "serial/sound_serial_line.h"
#include "testing/failing_writer.h"
#include "testing/fake_serial_device.h"
#include "testing/manual_audio_output.h"
#include "testing/recording_ptt.h"
#include "testing/run_deadline.h"
#include "testing/serial_test_rig.h"
#include "testing/virtual_keying_clock.h"

namespace hell {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A hellser run at speed 2 (100 ticks a printed pixel, 30 a blank one)
// sending E, with a PTT line and the run's ending recorded.
class OutputFault : public ::testing::Test {
 protected:
  OutputFault() {
    rig.add_outputs = [this](SerialOutputs& o) {
      o.ptt_lines.push_back(std::make_unique<RecordingPtt>(ptt));
      if (capture_write)
        o.taps.push_back(std::make_unique<CaptureFile>(capture_path, capture_write));
      if (ptt_log_write)
        o.taps.push_back(std::make_unique<PttLogFile>(ptt_log_path, ptt_log_write));
    };
    rig.session.keys.type("2E");
  }
  ~OutputFault() override {
    for (const std::string& p : {capture_path, ptt_log_path, wav_path}) std::remove(p.c_str());
  }

  int run() {
    std::ostringstream out;
    const int status = run_guarded(rig.p(), RunHooks{[this] { ++restores; }, nullptr}, out);
    err = out.str();
    return status;
  }

  // The bytes of E by the rules: columns 31, 21, 21, 21, 17, rows 1..7, then
  // seven gap pixels.
  std::string e_bytes() const {
    const int columns[5] = {31, 21, 21, 21, 17};
    std::string out;
    for (const int v : columns) {
      for (int row = 1; row <= 7; ++row) {
        out += (v & kRowBit[static_cast<std::size_t>(row - 1)]) ? repeat(rig.tone(row), 100)
                                                                : repeat(rig.silence(), 30);
      }
    }
    return out + repeat(rig.silence(), 7 * 30);
  }

  // The run ended as every fault must end it: the PTT line was dropped last
  // (after "U" at the open and "K" for E, when E got that far).
  void expect_orderly_failure(const std::string& message, const std::string& ptt_before) {
    EXPECT_THAT(err, StartsWith("hellser: "));
    EXPECT_THAT(err, HasSubstr(message));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_GE(restores, 1);
    EXPECT_EQ(ptt, ptt_before + "F");
  }

  std::string unique(const std::string& name) const {
    return ::testing::TempDir() + "hellser_fault_" + std::to_string(getpid()) + "_" + name;
  }

  SerialRig rig;
  std::string ptt;
  int restores = 0;
  std::string err;
  std::string capture_path = unique("capture");
  std::string ptt_log_path = unique("ptt.log");
  std::string wav_path = unique("line.wav");
  WriteCall capture_write;
  WriteCall ptt_log_write;
};

TEST_F(OutputFault, TheSoundDeviceLostMidCharacter) {
  ManualAudioOutput* output = nullptr;
  SoundSerialLine* line = nullptr;
  rig.make_host = [&](const DeviceString&) {
    auto out = std::make_unique<ManualAudioOutput>();
    out->fail_after_checks(200);  // 200 blocks of 10 ms: inside the first column of E
    output = out.get();
    auto host = std::make_unique<SoundSerialLine>(std::move(out), [](double) {});
    line = host.get();
    return host;
  };
  capture_write = [](int fd, const void* data, std::size_t size) {
    return ::write(fd, data, size);
  };
  EXPECT_EQ(run(), 1);
  expect_orderly_failure("sound device lost", "UK");
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(output->samples.size(), 200u * 480);
  // What was handed to the port is in the capture, and is the start of E.
  const std::string captured = contents(capture_path);
  EXPECT_GE(captured.size(), line->source().bytes_sent());
  EXPECT_LT(captured.size(), e_bytes().size());
  EXPECT_EQ(captured, e_bytes().substr(0, captured.size()));
}

TEST_F(OutputFault, TheDiskFullUnderTheWavFile) {
  rig.make_host = [&](const DeviceString&) {
    // 0.1 s, inside the first pixel
    return std::make_unique<SoundSerialLine>(wav_output_failing_after(wav_path, 4800 + 17));
  };
  {
    // A failure that went unseen would leave the run waiting for room for ever.
    const RunDeadline deadline(std::chrono::seconds(20), "the run after the disk filled up");
    EXPECT_EQ(run(), 1);
  }
  expect_orderly_failure("writing " + wav_path + " failed", "UK");
  EXPECT_THAT(err, HasSubstr("No space left on device"));

  SF_INFO info{};
  SNDFILE* file = sf_open(wav_path.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.samplerate, 48000);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.frames, 4800 + 17);
  sf_close(file);
}

TEST_F(OutputFault, TheDiskFullUnderTheCapture) {
  const std::size_t room = 3 * 80 + 17;  // E begins with silence ticks; the 4th is cut short
  capture_write = disk_with_room(room);
  EXPECT_EQ(run(), 1);
  expect_orderly_failure(capture_path, "UK");
  EXPECT_FALSE(rig.line->modem_lines().rts);
  // Every byte up to the fault, the start of E; the line got the ticks
  // handed over before the capture's flush that failed.
  const std::string captured = contents(capture_path);
  EXPECT_EQ(captured, e_bytes().substr(0, room));
  EXPECT_GE(rig.bytes().size(), room);
  EXPECT_EQ(rig.bytes(), e_bytes().substr(0, rig.bytes().size()));
}

TEST_F(OutputFault, TheDiskFullUnderThePttLog) {
  ptt_log_write = disk_with_room(0);  // the first change, the keying for E, cannot be logged
  EXPECT_EQ(run(), 1);
  expect_orderly_failure(ptt_log_path, "U");  // the line was never keyed
  EXPECT_FALSE(rig.line->modem_lines().rts);
  EXPECT_EQ(contents(ptt_log_path), "");
}

// The keying thread's work done on the line's own beat, on the session's
// virtual clock: after every write to the line, `after_write` runs.
class BeatLine : public VirtualSerialLine {
 public:
  using VirtualSerialLine::VirtualSerialLine;
  void transmit(std::string_view bytes) override {
    VirtualSerialLine::transmit(bytes);
    if (after_write) after_write();
  }
  std::function<void()> after_write;
};

// --ptt on a USB adapter's RTS, pulled out 1.01 s into a transmission: from
// then on every modem ioctl fails with EIO, and nothing changes RTS until the
// text ends. The read-back, every 0.3 s, finds it at 1.2 s; after it the
// line carries at most those 0.19 s and the write that saw it.
TEST_F(OutputFault, ThePttAdapterUnpluggedWhileKeyed) {
  rig.session.keys.type("EEEEEEEE");
  FakeSerialDevice adapter;
  VirtualKeyingClock clock(rig.session.clock);
  BeatLine* line = nullptr;
  std::optional<double> keyed_at;
  std::size_t bytes_at_unplug = 0;
  // The rig keeps the port open past the test's body: it closes before the adapter goes.
  const std::unique_ptr<UartComDriver, void (*)(UartComDriver*)> closing(
      &rig.driver, [](UartComDriver* driver) { driver->close(); });
  rig.make_host = [&](const DeviceString&) {
    auto own = std::make_unique<BeatLine>(rig.session.clock);
    line = own.get();
    KeyingTiming timing;
    timing.own_thread = false;
    auto host = std::make_unique<KeyingSerialLine>(
        std::move(own), std::make_unique<RtsPttLine>(adapter.path, adapter), timing, clock);
    line->after_write = [&, keying = host.get()] {
      const double now = rig.session.clock.now();
      if (!keyed_at && keying->keyed()) keyed_at = now;
      if (keyed_at && !adapter.unplugged && now >= *keyed_at + 1.01) {
        adapter.unplugged = true;
        bytes_at_unplug = line->bytes().size();
      }
      keying->tick();
    };
    return host;
  };
  EXPECT_EQ(run(), 1);
  expect_orderly_failure(
      "hellser: /dev/ttyFAKE0 (PTT): reading RTS back failed: "
      "Input/output error; the adapter may have been unplugged",
      "UK");
  ASSERT_TRUE(adapter.unplugged);
  ASSERT_NE(line, nullptr);
  const double after = static_cast<double>(line->bytes().size() - bytes_at_unplug) / kLineByteRate;
  EXPECT_GT(after, 0.15);
  EXPECT_LT(after, 0.3);
  // The read-back that failed, then the drop that was tried all the same.
  const auto read = std::find(adapter.calls.begin(), adapter.calls.end(), "get_modem_bits");
  ASSERT_NE(read, adapter.calls.end());
  EXPECT_NE(std::find(read, adapter.calls.end(), "clear_modem_bits"), adapter.calls.end());
}

}  // namespace
}  // namespace hell
