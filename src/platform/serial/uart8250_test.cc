#include "platform/serial/uart8250.h"

#include <gtest/gtest.h>

#include <vector>

namespace hell {
namespace {

class RecordingLine : public UartPins {
 public:
  void apply_format(const FrameFormat& f) override { formats.push_back(f); }
  void apply_modem_lines(ModemLines l) override { lines.push_back(l); }
  void transmit_byte(uint8_t b) override { bytes.push_back(b); }
  std::vector<FrameFormat> formats;
  std::vector<ModemLines> lines;
  std::vector<uint8_t> bytes;
};

// Gives each test a UART in its reset state. The line is declared before the UART, which holds a
// reference to it.
class Uart8250Test : public ::testing::Test {
 protected:
  static constexpr uint16_t kBase = 0x3F8;
  RecordingLine line;
  Uart8250 uart{kBase, line};
};

TEST_F(Uart8250Test, DlabSwitchesOffsetsZeroAndOneToTheDivisorLatch) {
  uart.write(kBase + 1, 0x0B);  // IER
  uart.write(kBase + 3, 0x80);
  uart.write(kBase + 0, 0x34);  // DLL
  uart.write(kBase + 1, 0x12);  // DLM
  EXPECT_EQ(uart.read(kBase + 0), 0x34);
  EXPECT_EQ(uart.read(kBase + 1), 0x12);
  EXPECT_EQ(uart.ier(), 0x0B);
  // The write of 0x34 to offset 0 went to the divisor latch, so no byte may have been sent.
  EXPECT_TRUE(line.bytes.empty());
  uart.write(kBase + 3, 0x00);
  EXPECT_EQ(uart.divisor(), 0x1234);
  EXPECT_EQ(uart.read(kBase + 1), 0x0B);
  uart.write(kBase + 0, 'A');  // THR
  EXPECT_EQ(line.bytes, std::vector<uint8_t>{'A'});
}

TEST_F(Uart8250Test, TheFormatReachesTheLineWhenDlabGoesOff) {
  uart.write(kBase + 3, 0x80);
  uart.write(kBase + 0, 12);
  uart.write(kBase + 1, 0);
  EXPECT_TRUE(line.formats.empty());
  uart.write(kBase + 3, 0x00);
  ASSERT_EQ(line.formats.size(), 1u);
  EXPECT_EQ(line.formats[0], (FrameFormat{9600, 5, 'N', 2}));
  uart.write(kBase + 3, 0x00);  // unchanged: not applied again
  EXPECT_EQ(line.formats.size(), 1u);
  uart.write(kBase + 3, 0x80);
  uart.write(kBase + 0, 1);
  uart.write(kBase + 3, 0x00);
  ASSERT_EQ(line.formats.size(), 2u);
  EXPECT_EQ(line.formats[1].bit_rate, 115200);
  EXPECT_NEAR(line.formats[1].character_rate(), 115200.0 / 7, 1e-9);
}

TEST_F(Uart8250Test, FrameBitsOfTheLineControlRegister) {
  struct Case {
    uint8_t lcr;
    FrameFormat format;
    double frame_bits;
  };
  for (const Case& c : std::vector<Case>{{0x00, {115200, 5, 'N', 2}, 7},
                                         {0x03, {115200, 8, 'N', 2}, 10},
                                         {0x04, {115200, 5, 'N', 3}, 7.5},
                                         {0x07, {115200, 8, 'N', 4}, 11},
                                         {0x0A, {115200, 7, 'O', 2}, 10},
                                         {0x1A, {115200, 7, 'E', 2}, 10},
                                         {0x2B, {115200, 8, 'M', 2}, 11},
                                         {0x3B, {115200, 8, 'S', 2}, 11}}) {
    RecordingLine l;
    Uart8250 u(0x2F8, l);
    u.write(0x2F8 + 3, 0x80);
    u.write(0x2F8 + 0, 1);
    u.write(0x2F8 + 3, c.lcr);
    ASSERT_EQ(l.formats.size(), 1u) << int(c.lcr);
    EXPECT_EQ(l.formats[0], c.format) << int(c.lcr);
    EXPECT_EQ(l.formats[0].frame_bits(), c.frame_bits) << int(c.lcr);
  }
}

TEST_F(Uart8250Test, ADivisorOfZeroGivesNoClockAndNothingIsApplied) {
  // DLAB is off, so this write does try to apply a format, and only the missing clock stops it.
  uart.write(kBase + 3, 0x03);
  EXPECT_TRUE(line.formats.empty());
  EXPECT_EQ(uart.format().bit_rate, 0);
}

TEST_F(Uart8250Test, ModemLinesReachTheLineOnlyWhenDtrOrRtsChange) {
  // Five writes, three calls: DTR on, RTS on, no change, only OUT2 off, RTS off.
  uart.write(kBase + 4, 0x09);
  uart.write(kBase + 4, 0x0B);
  uart.write(kBase + 4, 0x0B);
  uart.write(kBase + 4, 0x03);  // OUT2 off: not a line of the connector
  uart.write(kBase + 4, 0x01);
  ASSERT_EQ(line.lines.size(), 3u);
  EXPECT_EQ(line.lines[0], (ModemLines{true, false}));
  EXPECT_EQ(line.lines[1], (ModemLines{true, true}));
  EXPECT_EQ(line.lines[2], (ModemLines{true, false}));
  EXPECT_EQ(uart.read(kBase + 4), 0x01);
}

TEST_F(Uart8250Test, StatusRegistersSayNothingArrivedAndTheTransmitterIsEmpty) {
  // The mask picks the data-ready bit, which must be 0, and the two transmitter-empty bits, which
  // must be 1.
  EXPECT_EQ(uart.read(kBase + 5) & 0x61, 0x60);
  EXPECT_EQ(uart.read(kBase + 2), 0x01);
  EXPECT_EQ(uart.read(kBase + 0), 0);
  uart.write(kBase + 7, 0x5A);
  EXPECT_EQ(uart.read(kBase + 7), 0x5A);
  EXPECT_TRUE(uart.decodes(kBase + 7));
  EXPECT_FALSE(uart.decodes(kBase + 8));
  EXPECT_FALSE(uart.decodes(kBase - 1));
}

}  // namespace
}  // namespace hell
