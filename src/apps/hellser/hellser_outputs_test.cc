#include "apps/hellser/hellser_outputs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sndfile.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "core/program_end.h"
#include "platform/serial/room_wait.h"
#include "platform/serial/tty_serial_line.h"
#include "platform/serial/uart8250.h"
#include "serial/com_port.h"

namespace hell {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + "hellser_outputs_" + name + "_" + std::to_string(getpid());
}

// Reads in binary, so bytes come back unchanged. A file that cannot be opened gives an empty
// string.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string error_of(const HellserOptions& o) {
  try {
    UartComDriver driver([&o](const DeviceString& d) { return open_hellser_outputs(o, d); });
    driver.open(kCom1DeviceString);
  } catch (const FatalError& e) {
    return e.what();
  }
  return "";
}

// A port without modem lines (here a pseudo-terminal) under --ptt naming
// another wiring: the outputs open, with the title screen's warning.
TEST(HellserOutputs, APortWithoutModemLinesIsAWarningWhenAnotherLineIsPtt) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) GTEST_SKIP() << "no pty";
  HellserOptions o;
  o.port_device = ttyname(slave);
  o.ptt.wiring = parse_ptt_wiring("rig:1:/dev/null");  // hamlib's dummy rig
  const DeviceString com1 = parse_device_string(kCom1DeviceString);
  EXPECT_EQ(open_hellser_outputs(o, com1).warning, kNoModemLinesWarning);
  o.ptt.wiring.reset();
  EXPECT_THAT(error_of(o), HasSubstr("cannot drop RTS"));
  close(slave);
  close(master);
}

TEST(HellserOutputs, ComPortsAreTheFirstTwoSerialDevices) {
  EXPECT_EQ(com_device_path(1), "/dev/ttyS0");
  EXPECT_EQ(com_device_path(2), "/dev/ttyS1");
}

TEST(HellserOutputs, CaptureAloneSimulatesTheLineAndRecordsIt) {
  HellserOptions o;
  o.capture_file = temp_path("capture");
  o.ptt_log_file = temp_path("ptt");
  ASSERT_EQ(line_kind(o), LineKind::kSimulated);
  {
    UartComDriver driver([&o](const DeviceString& d) { return open_hellser_outputs(o, d); });
    ComPort port(driver);
    open_serial_port(port, 1);
    EXPECT_EQ(driver.description(),
              "Simulated line at 115200 bit/s, captured to " + *o.capture_file);
    key_transmitter(port);
    write_serial_port(port, std::string(600, '7'));  // more than the queue: paced
    unkey_transmitter(port);
  }
  EXPECT_EQ(contents(*o.capture_file), std::string(600, '7'));
  EXPECT_EQ(contents(*o.ptt_log_file), "0 1\n600 0\n");
  std::remove(o.capture_file->c_str());
  std::remove(o.ptt_log_file->c_str());
}

TEST(HellserOutputs, WavWritesTheLinesSound) {
  HellserOptions o;
  o.wav_file = temp_path("line.wav");
  {
    UartComDriver driver([&o](const DeviceString& d) { return open_hellser_outputs(o, d); });
    ComPort port(driver);
    open_serial_port(port, 2);
    EXPECT_EQ(driver.description(), "Writing the line to " + *o.wav_file);
    write_serial_port(port, std::string(1646, 'A'));  // 0.1 s of the line
    driver.drain();
  }
  const std::string wav = contents(*o.wav_file);
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 4), "WAVE");
  // At least the 0.1 s written, 16-bit mono at 48 kHz.
  SF_INFO info{};
  SNDFILE* file = sf_open(o.wav_file->c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  sf_close(file);
  EXPECT_EQ(info.samplerate, 48000);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
  EXPECT_GE(info.frames, 4800);
  std::remove(o.wav_file->c_str());
}

TEST(HellserOutputs, DevicesThatAreNotThereSayWhich) {
  HellserOptions port;
  port.port_device = "/dev/hellser-no-such-port";
  // Named by --port: no "(COM1)", which only the settings file's port number gives.
  EXPECT_THAT(error_of(port), HasSubstr("Device unavailable: /dev/hellser-no-such-port: "));
  EXPECT_THAT(error_of(port), Not(HasSubstr("COM1")));

  HellserOptions ptt;
  // A capture file makes the line a simulated one, leaving the PTT device as the part that fails.
  ptt.capture_file = temp_path("unused");
  ptt.ptt.wiring = parse_ptt_wiring("dtr:/dev/hellser-no-such-ptt");
  EXPECT_THAT(error_of(ptt), HasSubstr("--ptt dtr:/dev/hellser-no-such-ptt: Device unavailable: "
                                       "/dev/hellser-no-such-ptt (PTT)"));
  // Recording files are opened before the PTT line, so this one may exist although the opening
  // failed.
  std::remove(ptt.capture_file->c_str());

  HellserOptions file;
  file.capture_file = "/hellser-no-such-dir/capture.bin";
  EXPECT_THAT(error_of(file), HasSubstr("cannot create /hellser-no-such-dir/capture.bin"));
}

// The mark a writer gets follows its grant until its own wake-ups are
// measured, then what they measure, within the least and the most lead.
TEST(HellserOutputs, TheLowWaterMarkFollowsTheGrantThenTheMeasuredWakeUps) {
  struct Case {
    const char* what;
    bool granted;
    std::size_t before;  // bytes, nothing measured yet
    std::size_t prompt;  // bytes, after wake-ups 0.1 ms late
    std::size_t late;    // bytes, after one 6 ms late
  };
  // lead x 16457.14 bytes/s, rounded: 8 ms 132, 1.5 x 6 + 1 = 10 ms 165. The
  // fixed mark with the grant (128 bytes, 7.8 ms) is below the least lead.
  const Case cases[] = {
      {"with the grant", true, 132, 132, 165},
      {"without the grant", false, kTransmitLowWaterUngrantedBytes, 132, 165},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WakeLatency latency = hellser_wake_latency(c.granted);
    const RoomWaitHooks hooks = with_measured_lead({}, latency);
    auto mark = [&] { return low_water_bytes(hooks, kLineByteRate, kTransmitQueueBytes); };
    EXPECT_EQ(mark(), c.before);
    for (int i = 0; i < 10; ++i) hooks.woke_late(0.0001);
    EXPECT_EQ(latency.recorded(), 10u) << "the wait's reports reach the measure";
    EXPECT_EQ(mark(), c.prompt);
    hooks.woke_late(0.006);
    EXPECT_EQ(mark(), c.late);
    hooks.woke_late(1.0);
    EXPECT_EQ(mark(), kTransmitLowWaterUngrantedBytes)
        << "never more than the mark without the grant";
  }
}

}  // namespace
}  // namespace hell
