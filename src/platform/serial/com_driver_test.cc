/*
 * Checks how device strings are parsed, then drives a UartComDriver against a simulated host line.
 * The rig's factory hands the driver that line together with the taps and PTT recorders a test has
 * put in, so those must be filled in before the open. After it, tests act as port code would,
 * through write() and the registers, chiefly COM1's modem control register at 0x3FC, where bit
 * 0x02 is RTS. Recorders sharing one log show the order of bytes, log entries and keying.
 */
#include "platform/serial/com_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/program_end.h"
#include "testing/recording_ptt.h"
#include "testing/virtual_clock.h"
#include "testing/virtual_serial_line.h"

namespace hell {
namespace {

using ::testing::HasSubstr;

// An empty field keeps its default just as a missing one does: ",," leaves parity E in the third
// string. A bare CS there reads as 1000 ms, while CD250 carries its own number.
TEST(DeviceString, FieldsAndOptions) {
  const DeviceString d = parse_device_string("COM1:9600,n,5,1,RS,CS0,DS0");
  EXPECT_EQ(d.port, 1);
  EXPECT_EQ(d.speed, 9600);
  EXPECT_EQ(d.parity, 'N');
  EXPECT_EQ(d.data_bits, 5);
  EXPECT_EQ(d.stop_bits, 1);
  EXPECT_TRUE(d.rts_suppressed);
  EXPECT_EQ(d.cts_timeout_ms, 0);
  EXPECT_EQ(d.dsr_timeout_ms, 0);
  EXPECT_EQ(d.cd_timeout_ms, 0);

  const DeviceString defaults = parse_device_string("com2:");
  EXPECT_EQ(defaults.port, 2);
  EXPECT_EQ(defaults.speed, 300);
  EXPECT_EQ(defaults.parity, 'E');
  EXPECT_EQ(defaults.data_bits, 7);
  EXPECT_EQ(defaults.stop_bits, 1);
  EXPECT_FALSE(defaults.rts_suppressed);
  EXPECT_EQ(defaults.cts_timeout_ms, 1000);
  EXPECT_EQ(defaults.dsr_timeout_ms, 1000);

  const DeviceString mixed = parse_device_string("COM1:115200,,8,2,BIN,CD250,CS");
  EXPECT_EQ(mixed.speed, 115200);
  EXPECT_EQ(mixed.parity, 'E');
  EXPECT_EQ(mixed.data_bits, 8);
  EXPECT_EQ(mixed.stop_bits, 2);
  EXPECT_EQ(mixed.cd_timeout_ms, 250);
  EXPECT_EQ(mixed.cts_timeout_ms, 1000);
}

// Each text must fail in the parser itself, before a port is involved: "COM1" lacks the colon,
// "COMX" a port number, and CSx has something other than digits after the option's letters.
TEST(DeviceString, RefusesWhatTheDriverDoesNotKnow) {
  for (const char* text :
       {"", "COM1", "LPT1:9600", "COMX:9600", "COM1:fast", "COM1:9600,x", "COM1:9600,n,9",
        "COM1:9600,n,5,3", "COM1:9600,n,5,1,XY", "COM1:0", "COM1:-9600", "COM1:9600,n,5,1,CSx"}) {
    EXPECT_THROW(parse_device_string(text), FatalError) << text;
  }
}

// The driver is declared last, so it is destroyed first, while the clock given to its line still
// exists. Its factory captures `this`, so a Rig must stay where it was built. `line` is borrowed
// from the driver, which owns it, and is null until the factory runs; the taps and PTT lines move
// out then, so one rig serves one successful open.
class Rig {
 public:
  Rig()
      : driver([this](const DeviceString& d) {
          opened = d;
          SerialOutputs outputs;
          auto sim = std::make_unique<VirtualSerialLine>(clock);
          line = sim.get();
          outputs.host = std::move(sim);
          for (auto& t : taps) outputs.taps.push_back(std::move(t));
          for (auto& p : ptts) outputs.ptt_lines.push_back(std::move(p));
          return outputs;
        }) {}
  VirtualClock clock;
  DeviceString opened;
  VirtualSerialLine* line = nullptr;
  std::vector<std::unique_ptr<PortTap>> taps;
  std::vector<std::unique_ptr<PttLine>> ptts;
  UartComDriver driver;
};

TEST(UartComDriver, TheOpenProgramsTheUartAsTheDosDriverDid) {
  Rig r;
  r.driver.open("COM1:9600,n,5,1,RS,CS0,DS0");
  const Uart8250& u = *r.driver.uart();
  EXPECT_EQ(u.base(), 0x3F8);
  EXPECT_EQ(u.lcr(), 0x00);
  EXPECT_EQ(u.divisor(), 12);
  EXPECT_EQ(u.mcr(), 0x09);
  EXPECT_EQ(u.ier(), 0x0B);
  EXPECT_EQ(r.line->modem_lines(), (ModemLines{true, false}));
  ASSERT_EQ(r.line->formats().size(), 1u);
  EXPECT_EQ(r.line->formats()[0], (FrameFormat{9600, 5, 'N', 2}));
}

TEST(UartComDriver, WithoutRsTheOpenRaisesRts) {
  Rig r;
  r.driver.open("COM2:1200,e,7,2,CS0,DS0");
  EXPECT_EQ(r.driver.uart()->base(), 0x2F8);
  // 0x0B is the 0x09 of an open with RS plus the RTS bit, 0x02. The divisor is 115200 / 1200 = 96.
  // LCR 0x1E adds up 7 data bits (0x02), 2 stop bits (0x04), parity on (0x08) and even (0x10).
  EXPECT_EQ(r.driver.uart()->mcr(), 0x0B);
  EXPECT_EQ(r.driver.uart()->divisor(), 96);
  EXPECT_EQ(r.driver.uart()->lcr(), 0x1E);
  EXPECT_TRUE(r.line->modem_lines().rts);
}

TEST(UartComDriver, RefusesPortsAndModesItCannotGive) {
  struct Case {
    const char* device;
    const char* says;
  };
  // The second string names neither CS nor DS, so their defaults of 1000 ms count as handshakes
  // asked for. 115200 / 7000 is about 16.46, and the divisor must be whole.
  for (const Case& c : std::vector<Case>{{"COM3:9600,n,5,1,RS,CS0,DS0", "Device unavailable"},
                                         {"COM1:9600,n,5,1,RS", "handshakes"},
                                         {"COM1:9600,n,5,1,RS,CS0,DS0,CD5", "handshakes"},
                                         {"COM1:7000,n,5,1,RS,CS0,DS0", "not a rate"}}) {
    Rig r;
    try {
      r.driver.open(c.device);
      ADD_FAILURE() << c.device;
    } catch (const FatalError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.says)) << c.device;
    }
    EXPECT_FALSE(r.driver.is_open());
    // Still null means the factory never ran: the refusal comes before any device is touched.
    EXPECT_EQ(r.line, nullptr) << "no device opened for " << c.device;
  }
  Rig twice;
  twice.driver.open("COM1:9600,n,5,1,RS,CS0,DS0");
  EXPECT_THROW(twice.driver.open("COM1:9600,n,5,1,RS,CS0,DS0"), FatalError);
}

TEST(UartComDriver, AddressesNoPortDecodesAreAnEmptyBus) {
  Rig r;
  EXPECT_EQ(r.driver.in(0x3FC), 0xFF);
  r.driver.out(0x3FC, 0x0B);
  EXPECT_THROW(r.driver.write("A"), FatalError);
  r.driver.open("COM1:9600,n,5,1,RS,CS0,DS0");
  EXPECT_EQ(r.driver.in(0x2FC), 0xFF);
  // 0x2FC is COM2's modem control register. With COM1 open the write must vanish and leave COM1's
  // 0x09 alone.
  r.driver.out(0x2FC, 0x0B);
  EXPECT_EQ(r.driver.uart()->mcr(), 0x09);
  EXPECT_EQ(r.driver.in(0x3FC), 0x09);
}

class RecordingTap : public PortTap {
 public:
  explicit RecordingTap(std::vector<std::string>& log) : log_(log) {}
  void on_bytes(std::string_view b) override { log_.push_back("bytes " + std::string(b)); }
  void on_rts(bool keyed, uint64_t offset) override {
    log_.push_back("rts " + std::to_string(keyed) + " at " + std::to_string(offset));
  }

 private:
  std::vector<std::string>& log_;
};

// The PTT line's calls as entries of `log`: "ptt 1", "ptt 0", "ptt forced off".
std::function<void(char)> ptt_notes(std::vector<std::string>& log) {
  return [&log](char c) {
    log.push_back(c == 'K' ? "ptt 1" : c == 'U' ? "ptt 0" : "ptt forced off");
  };
}

// A rise and a drop run in opposite orders: the taps hear of a rise before the PTT line is keyed,
// but of a drop only after it is released. Offsets count the bytes handed over before the change:
// 2 after "AB", then 2 + 3 + 1 = 6 after "CDE" and the single 'F'.
TEST(UartComDriver, TapsAndPttLinesFollowTheBytesAndRts) {
  Rig r;
  std::vector<std::string> log;
  r.taps.push_back(std::make_unique<RecordingTap>(log));
  r.ptts.push_back(std::make_unique<RecordingPtt>(ptt_notes(log)));
  r.driver.open("COM1:9600,n,5,1,RS,CS0,DS0");
  r.driver.write("AB");
  r.driver.out(0x3FC, 0x0B);
  r.driver.write("CDE");
  r.driver.out(0x3F8, 'F');  // THR: one byte into the same stream
  r.driver.out(0x3FC, 0x09);
  r.driver.out(0x3FC, 0x0B);
  r.driver.emergency_rts_off();
  // The repeat forces the PTT line off again but logs no second "rts 0", since the taps have
  // already seen RTS low.
  r.driver.emergency_rts_off();
  EXPECT_THAT(log, ::testing::ElementsAre("ptt 0",  // the open: DTR raised, RTS not
                                          "bytes AB", "rts 1 at 2", "ptt 1", "bytes CDE", "bytes F",
                                          "ptt 0", "rts 0 at 6", "rts 1 at 6", "ptt 1",
                                          "ptt forced off", "rts 0 at 6", "ptt forced off"));
  EXPECT_EQ(r.line->bytes(), "ABCDEF");
  EXPECT_EQ(r.driver.bytes_written(), 6u);
  EXPECT_FALSE(r.line->modem_lines().rts);
  EXPECT_EQ(r.driver.uart()->mcr(), 0x09);
}

// The PTT log never says a drop that the radio did not see: a drop is logged
// once the wiring has made it, and a failed one only once forced down.
TEST(UartComDriver, ADropIsLoggedOnceTheWiringHasMadeIt) {
  Rig r;
  std::vector<std::string> log;
  r.taps.push_back(std::make_unique<RecordingTap>(log));
  auto ptt = std::make_unique<RecordingPtt>(ptt_notes(log));
  // Taken before the move, because the rig and then the driver own the line afterwards.
  RecordingPtt& line = *ptt;
  r.ptts.push_back(std::move(ptt));
  r.driver.open("COM1:9600,n,5,1,RS,CS0,DS0");
  r.driver.out(0x3FC, 0x0B);
  r.driver.write("AB");
  line.fail_drop = true;  // unplugged while keyed
  // The error reaches whoever wrote the register. For the taps the port stays keyed until
  // emergency_rts_off() forces the line down, still at offset 2.
  EXPECT_THROW(r.driver.out(0x3FC, 0x09), FatalError);
  EXPECT_EQ(log.back(), "bytes AB") << "the failed drop was logged";
  r.driver.emergency_rts_off();
  EXPECT_THAT(log, ::testing::ElementsAre("ptt 0", "rts 1 at 0", "ptt 1", "bytes AB",
                                          "ptt forced off", "rts 0 at 2"));
}

TEST(UartComDriver, CloseDropsRtsAndReleasesTheOutputs) {
  Rig r;
  std::vector<std::string> log;
  r.ptts.push_back(std::make_unique<RecordingPtt>(ptt_notes(log)));
  // Without RS the open keys the line, so close() has something to drop.
  r.driver.open("COM1:9600,n,5,1,CS0,DS0");
  r.driver.close();
  EXPECT_THAT(log, ::testing::ElementsAre("ptt 1", "ptt forced off"));
  EXPECT_FALSE(r.driver.is_open());
  EXPECT_EQ(r.driver.in(0x3FC), 0xFF);
  EXPECT_THROW(r.driver.write("A"), FatalError);
  r.driver.close();
}

// The tap throws only on a drop, so the open and the keying succeed. emergency_rts_off() is
// noexcept: an exception that got out of it would end the process.
TEST(UartComDriver, AFailingTapDoesNotKeepRtsUpInAnEmergency) {
  class FailingTap : public PortTap {
   public:
    void on_bytes(std::string_view) override {}
    void on_rts(bool keyed, uint64_t) override {
      if (!keyed) throw FatalError("disk full");
    }
  };
  Rig r;
  r.taps.push_back(std::make_unique<FailingTap>());
  r.driver.open("COM1:9600,n,5,1,RS,CS0,DS0");
  r.driver.out(0x3FC, 0x0B);
  r.driver.emergency_rts_off();
  EXPECT_FALSE(r.line->modem_lines().rts);
}

}  // namespace
}  // namespace hell
