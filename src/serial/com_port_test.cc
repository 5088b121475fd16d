/*
 * Checks the register traffic of the serial port code against a simulated UART. RecordingDriver
 * notes each open, in, out and write as text and passes it on to a UartComDriver, whose output is
 * a VirtualSerialLine. The tests can therefore compare the exact order of calls, the UART's
 * registers afterwards, and what reached the line.
 */
#include "serial/com_port.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testing/virtual_clock.h"
#include "testing/virtual_serial_line.h"

namespace hell {
namespace {

// Records every driver call in order, passing each on to a real driver over
// a simulated line.
class RecordingDriver : public ComDriver {
 public:
  RecordingDriver()
      : driver_([this](const DeviceString&) {
          SerialOutputs outputs;
          auto sim = std::make_unique<VirtualSerialLine>(clock_);
          // Ownership moves into outputs on the next line, so the plain pointer has to be taken
          // first.
          line = sim.get();
          outputs.host = std::move(sim);
          return outputs;
        }) {}

  void open(std::string_view device_string) override {
    log.push_back("open " + std::string(device_string));
    driver_.open(device_string);
  }
  uint8_t in(uint16_t address) override {
    const uint8_t value = driver_.in(address);
    log.push_back("in " + hex(address) + " " + hex(value));
    return value;
  }
  void out(uint16_t address, uint8_t value) override {
    log.push_back("out " + hex(address) + " " + hex(value));
    driver_.out(address, value);
  }
  void write(std::string_view bytes) override {
    log.push_back("write " + std::string(bytes));
    driver_.write(bytes);
  }
  // The four calls from here on are passed on without an entry, so they do not show up when a test
  // compares the log.
  void drain() override { driver_.drain(); }
  void emergency_rts_off() noexcept override { driver_.emergency_rts_off(); }
  std::string description() const override { return driver_.description(); }
  bool rts_keyed() const override { return driver_.rts_keyed(); }

  const Uart8250& uart() const { return *driver_.uart(); }

  std::vector<std::string> log;
  VirtualSerialLine* line = nullptr;

 private:
  // Takes unsigned so that a uint8_t prints as a number, not as a character. There is no padding:
  // 0x0B becomes B, which is how the expected entries are written.
  static std::string hex(unsigned value) {
    std::ostringstream s;
    s << std::hex << std::uppercase << value;
    return s.str();
  }
  VirtualClock clock_;
  UartComDriver driver_;
};

TEST(OpenSerialPort, ChangesTheDivisorInSevenStepsInThisOrder) {
  RecordingDriver d;
  ComPort port(d);
  open_serial_port(port, 1);
  EXPECT_THAT(d.log, ::testing::ElementsAre("open COM1:9600,n,5,1,RS,CS0,DS0",  //
                                            "in 3F9 B",                         // saved IER
                                            "out 3F9 0",                        // interrupts off
                                            "in 3FB 0",                         //
                                            "out 3FB 80",                       // DLAB on
                                            "out 3F8 1",                        // DLL
                                            "out 3F9 0",                        // DLM
                                            "in 3FB 80",                        //
                                            "out 3FB 0",    // DLAB off, 5N1 kept
                                            "out 3F9 B"));  // interrupts back
  EXPECT_EQ(port.base, 0x3F8);
  EXPECT_EQ(port.saved_interrupt_enable, 0x0B);
  EXPECT_EQ(d.uart().divisor(), 1);
  EXPECT_EQ(d.uart().lcr(), 0x00);
  EXPECT_EQ(d.uart().ier(), 0x0B);
  // 0x09 is DTR (0x01) and OUT2 (0x08); RTS (0x02) is clear.
  EXPECT_EQ(d.uart().mcr(), 0x09);
  // The host was set to 9600 by the open, then to 115200; RTS never raised.
  ASSERT_EQ(d.line->formats().size(), 2u);
  EXPECT_EQ(d.line->formats()[0].bit_rate, 9600);
  EXPECT_EQ(d.line->formats()[1].bit_rate, 115200);
  EXPECT_EQ(d.line->formats()[1].data_bits, 5);
  EXPECT_EQ(d.line->formats()[1].parity, 'N');
  EXPECT_EQ(d.line->formats()[1].stop_half_bits, 2);
  // One start bit, 5 data bits, no parity and one stop bit (two halves) make 7 bits: 115200 / 7 =
  // 16457.14 characters per second.
  EXPECT_NEAR(d.line->formats()[1].character_rate(), 16457.14, 0.005);
  EXPECT_TRUE(d.line->rts_changes().empty());
  EXPECT_EQ(d.line->modem_lines(), (ModemLines{true, false}));
}

// The comparison is exact: even the largest float below 2, given by nextafter, falls to COM1, as
// do 0, 2.5 and 3.
TEST(OpenSerialPort, OnlyPortNumberTwoSelectsCom2) {
  struct Case {
    float number;
    const char* device;
    uint16_t base;
  };
  for (const Case& c :
       std::vector<Case>{{2.0f, "COM2:9600,n,5,1,RS,CS0,DS0", 0x2F8},
                         {1.0f, "COM1:9600,n,5,1,RS,CS0,DS0", 0x3F8},
                         {0.0f, "COM1:9600,n,5,1,RS,CS0,DS0", 0x3F8},
                         {3.0f, "COM1:9600,n,5,1,RS,CS0,DS0", 0x3F8},
                         {2.5f, "COM1:9600,n,5,1,RS,CS0,DS0", 0x3F8},
                         {std::nextafter(2.0f, 0.0f), "COM1:9600,n,5,1,RS,CS0,DS0", 0x3F8}}) {
    RecordingDriver d;
    ComPort port(d);
    open_serial_port(port, c.number);
    EXPECT_EQ(d.log.front(), std::string("open ") + c.device) << c.number;
    EXPECT_EQ(port.base, c.base) << c.number;
    EXPECT_EQ(d.uart().base(), c.base) << c.number;
    EXPECT_EQ(d.uart().divisor(), 1) << c.number;
  }
}

TEST(KeyTransmitter, ChangesRtsOnlyByReadModifyWrite) {
  RecordingDriver d;
  ComPort port(d);
  open_serial_port(port, 2);
  // OUT1 and loop-back set behind the program's back stay as they are.
  d.out(0x2FC, 0x1D);
  d.log.clear();
  key_transmitter(port);
  // The second call finds RTS already up and writes 1F again: the register access is repeated, but
  // the line sees no further change.
  key_transmitter(port);
  EXPECT_EQ(d.uart().mcr(), 0x1F);
  unkey_transmitter(port);
  unkey_transmitter(port);
  EXPECT_EQ(d.uart().mcr(), 0x1D);
  EXPECT_THAT(d.log, ::testing::ElementsAre("in 2FC 1D", "out 2FC 1F", "in 2FC 1F", "out 2FC 1F",
                                            "in 2FC 1F", "out 2FC 1D", "in 2FC 1D", "out 2FC 1D"));
  // The field holds the value read, not the one written; the last call read a register already at
  // 1D.
  EXPECT_EQ(port.modem_control, 0x1D);
  // One change of RTS each way reached the line; DTR stayed asserted.
  ASSERT_EQ(d.line->rts_changes().size(), 2u);
  EXPECT_TRUE(d.line->rts_changes()[0].keyed);
  EXPECT_FALSE(d.line->rts_changes()[1].keyed);
  EXPECT_TRUE(d.line->modem_lines().dtr);
}

TEST(KeyTransmitter, LeavesDtrAndOut2AssertedFromTheOpen) {
  RecordingDriver d;
  ComPort port(d);
  open_serial_port(port, 1);
  key_transmitter(port);
  EXPECT_EQ(d.uart().mcr(), 0x0B);
  unkey_transmitter(port);
  EXPECT_EQ(d.uart().mcr(), 0x09);
}

TEST(WriteSerialPort, HandsTheBytesOverUnchanged) {
  RecordingDriver d;
  ComPort port(d);
  open_serial_port(port, 1);
  // Carriage return, line feed, 1A and FF are bytes that a text layer might translate. The space
  // after \xff ends the escape, which would otherwise take in the A as a hex digit.
  const std::string bytes = "7\r\n\x1a\xff A";
  write_serial_port(port, bytes);
  EXPECT_EQ(d.line->bytes(), bytes);
}

}  // namespace
}  // namespace hell
