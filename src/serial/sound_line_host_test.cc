/*
 * Tests the transmit queue by itself, then the audio line on top of a hand-driven sound output.
 * The line gets a sleep function that only adds up the seconds asked for, so the tests do not wait
 * in real time.
 */
#include "serial/sound_line_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "core/program_end.h"
#include "testing/manual_audio_output.h"

namespace hell {
namespace {

const LineFormat k115200{115200, 5, 'N', 2};

TEST(TransmitQueue, Holds512BytesInOrder) {
  TransmitQueue q;
  EXPECT_EQ(q.push(std::string(500, 'A')), 500u);
  // 500 bytes leave room for 12 of these 16, so N to Q are turned away and B to M are kept.
  EXPECT_EQ(q.push("BCDEFGHIJKLMNOPQ"), 12u);
  EXPECT_EQ(q.room(), 0u);
  std::uint8_t b = 0;
  std::string out;
  while (q.next_byte(b)) out.push_back(static_cast<char>(b));
  EXPECT_EQ(out, std::string(500, 'A') + "BCDEFGHIJKLM");
  EXPECT_EQ(q.size(), 0u);
  EXPECT_EQ(q.bytes_taken(), 512u);
  // The queue is empty both times; what changes the answer is the sending flag.
  EXPECT_FALSE(q.more_coming());
  q.set_sending(true);
  EXPECT_TRUE(q.more_coming());
}

TEST(TransmitQueue, AWriterAndAReaderOnTwoThreads) {
  TransmitQueue q;
  std::string taken;
  std::thread reader([&] {
    std::uint8_t b = 0;
    while (taken.size() < 100000) {
      if (q.next_byte(b)) {
        taken.push_back(static_cast<char>(b));
      } else {
        std::this_thread::yield();
      }
    }
  });
  std::string sent;
  // The pattern repeats every 31 bytes, which does not divide the 80-byte chunks or the 512-byte
  // queue, so a lost, doubled or swapped chunk shows up in the comparison.
  for (int i = 0; i < 100000; ++i) sent.push_back(static_cast<char>('A' + i % 31));
  std::string_view rest = sent;
  while (!rest.empty()) {
    rest.remove_prefix(q.push(rest.substr(0, 80)));
    std::this_thread::yield();
  }
  reader.join();
  EXPECT_EQ(taken, sent);
}

class AudioSerialLineTest : public ::testing::Test {
 protected:
  AudioSerialLineTest() {
    auto out = std::make_unique<ManualAudioOutput>();
    // Borrowed: the line owns the output, so this pointer is good only while the line lives.
    output = out.get();
    line = std::make_unique<AudioSerialLine>(std::move(out), [this](double s) { slept += s; });
  }
  ManualAudioOutput* output;
  std::unique_ptr<AudioSerialLine> line;
  double slept = 0;
};

TEST_F(AudioSerialLineTest, TheOutputsClockDrainsTheQueue) {
  EXPECT_TRUE(output->started());
  // A later format replaces an earlier one; the refusal comes at transmit, not here.
  line->apply_format({9600, 5, 'N', 2});
  line->apply_format(k115200);
  for (int i = 0; i < 100; ++i) {
    line->transmit(std::string(80, '7'));
    ASSERT_LE(line->queued(), kTransmitQueueBytes);
  }
  // 8000 bytes, less the queue still full: the output rendered the rest.
  EXPECT_EQ(line->source().bytes_sent() + line->queued(), 8000u);
  EXPECT_GT(slept, 0);
  line->drain();
  EXPECT_EQ(line->queued(), 0u);
  EXPECT_EQ(line->source().bytes_sent(), 8000u);
  EXPECT_EQ(line->source().underruns(), 0u);
  EXPECT_EQ(line->description(), "Test sound output");
}

TEST_F(AudioSerialLineTest, RefusesBytesInAnotherFormat) {
  line->apply_format({9600, 5, 'N', 2});
  EXPECT_THROW(line->transmit("7"), FatalError);
}

TEST_F(AudioSerialLineTest, ALostSoundDeviceEndsTheWrite) {
  line->apply_format(k115200);
  // 8000 bytes cannot fit in a queue of 512, so transmit has to wait, and each wait checks the
  // device.
  output->fail_after_checks(3);
  try {
    for (int i = 0; i < 100; ++i) line->transmit(std::string(80, '7'));
    ADD_FAILURE();
  } catch (const FatalError& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("sound device lost"));
  }
}

TEST_F(AudioSerialLineTest, AnEmptyQueueWhileKeyedIsAnUnderrun) {
  line->apply_format(k115200);
  line->apply_modem_lines({true, true});
  line->transmit(std::string(80, '7'));
  output->render_more(4800);
  EXPECT_GT(line->source().underruns(), 0u);
  // With RTS down an empty queue is just an idle line, so the count must stand still.
  line->drop_rts();
  const auto before = line->source().underruns();
  output->render_more(4800);
  EXPECT_EQ(line->source().underruns(), before);
}

}  // namespace
}  // namespace hell
