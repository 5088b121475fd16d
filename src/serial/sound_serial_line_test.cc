#include "serial/sound_serial_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sndfile.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/program_end.h"
#include "platform/audio/wav_output.h"
#include "testing/low_water_check.h"
#include "testing/manual_audio_output.h"

namespace hell {
namespace {

const FrameFormat k115200{115200, 5, 'N', 2};

TEST(TransmitQueue, Holds512BytesInOrder) {
  TransmitQueue q;
  EXPECT_EQ(q.push(std::string(500, 'A')), 500u);
  EXPECT_EQ(q.push("BCDEFGHIJKLMNOPQ"), 12u);
  EXPECT_EQ(q.room(), 0u);
  std::uint8_t b = 0;
  std::string out;
  while (q.next_byte(b)) out.push_back(static_cast<char>(b));
  EXPECT_EQ(out, std::string(500, 'A') + "BCDEFGHIJKLM");
  EXPECT_EQ(q.size(), 0u);
  EXPECT_EQ(q.bytes_taken(), 512u);
  EXPECT_FALSE(q.more_coming());
  q.set_sending(true);
  EXPECT_TRUE(q.more_coming());
  EXPECT_FALSE(q.starved()) << "keyed, the first byte not yet written";
  q.push("A");
  EXPECT_TRUE(q.next_byte(b));
  EXPECT_TRUE(q.starved());
  q.set_sending(true);  // still the same transmission
  EXPECT_TRUE(q.starved());
  q.set_sending(false);
  EXPECT_FALSE(q.starved());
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
  for (int i = 0; i < 100000; ++i) sent.push_back(static_cast<char>('A' + i % 31));
  std::string_view rest = sent;
  while (!rest.empty()) {
    rest.remove_prefix(q.push(rest.substr(0, 80)));
    std::this_thread::yield();
  }
  reader.join();
  EXPECT_EQ(taken, sent);
}

TEST(TransmitQueue, AWriterWaitingForRoomIsWokenByTheReaderOnceItFits) {
  TransmitQueue q;
  ASSERT_EQ(q.push(std::string(512, 'A')), 512u);
  std::atomic<int> taken{0};
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::uint8_t b = 0;
    for (int i = 0; i < 100 && q.next_byte(b); ++i) {
      ++taken;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  const auto start = WakeClock::now();
  EXPECT_EQ(q.wait_for_room(80, start + std::chrono::seconds(10)), RoomWait::kRoom);
  // The 80th byte's next_byte() wakes the writer before the reader counts it.
  EXPECT_GE(taken.load(), 79) << "not woken before the room is there";
  EXPECT_LT(WakeClock::now() - start, std::chrono::seconds(5));
  reader.join();
  EXPECT_EQ(q.wait_for_room(513 - 100 + 100, WakeClock::now() + std::chrono::milliseconds(20)),
            RoomWait::kEnded)
      << "more than the queue holds never fits";
}

// A writer waiting for the low-water mark gives way to a reader short of
// bytes (it may want more than the mark leaves) and to a key typed.
TEST(TransmitQueue, AWaitForRoomEndsWhenTheReaderWantsMoreOrAKeyComes) {
  TransmitQueue q;
  ASSERT_EQ(q.push(std::string(kTransmitQueueBytes, 'A')), kTransmitQueueBytes);
  std::uint8_t b = 0;
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(q.next_byte(b));
  const std::size_t mark = room_to_wait_for(66);
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    q.arm_for_more();
  });
  EXPECT_EQ(q.wait_for_room(mark, WakeClock::now() + std::chrono::seconds(10)), RoomWait::kEnded);
  reader.join();
  EXPECT_EQ(q.wait_for_room(mark, WakeClock::now() + std::chrono::seconds(10)), RoomWait::kEnded)
      << "the reader still waits: no sleep";
  q.disarm();
  int keys[2];
  ASSERT_EQ(::pipe(keys), 0);
  ASSERT_EQ(::write(keys[1], "k", 1), 1);
  EXPECT_EQ(q.wait_for_room(mark, WakeClock::now() + std::chrono::seconds(10), keys[0]),
            RoomWait::kInput);
  EXPECT_EQ(q.wait_for_room(200, WakeClock::now() + std::chrono::seconds(10), keys[0]),
            RoomWait::kRoom);
  ::close(keys[0]);
  ::close(keys[1]);
}

TEST(TransmitQueue, AReaderArmedForMoreIsToldOfBytesAndOfTheTransmission) {
  TransmitQueue q;
  auto readable = [&q] {
    pollfd p{q.more_fd(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  };
  q.push("A");
  EXPECT_FALSE(readable()) << "nobody waits: no wake-up";
  std::uint8_t b = 0;
  q.next_byte(b);
  EXPECT_EQ(q.arm_for_more(), 0u);
  q.push("B");
  EXPECT_TRUE(readable());
  q.clear_more();
  q.push("C");
  EXPECT_FALSE(readable()) << "one wake-up per arming";
  q.arm_for_more();
  q.set_sending(true);
  EXPECT_TRUE(readable());
  q.clear_more();
  q.arm_for_more();
  q.disarm();
  q.set_sending(false);
  EXPECT_FALSE(readable());
}

class SoundSerialLineTest : public ::testing::Test {
 protected:
  SoundSerialLineTest() {
    auto out = std::make_unique<ManualAudioOutput>();
    output = out.get();
    line = std::make_unique<SoundSerialLine>(std::move(out), [this](double s) { slept += s; });
  }
  ManualAudioOutput* output;
  std::unique_ptr<SoundSerialLine> line;
  double slept = 0;
};

TEST_F(SoundSerialLineTest, TheOutputsClockDrainsTheQueue) {
  EXPECT_TRUE(output->started());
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

// A write into a full queue waits until the low-water mark; the writes
// after it fit without waiting.
TEST_F(SoundSerialLineTest, AWriteThatWaitsWaitsUntilTheLowWaterMark) {
  line->apply_format(k115200);
  line->transmit(std::string(kTransmitQueueBytes, '7'));
  EXPECT_EQ(slept, 0);
  line->transmit(std::string(66, '7'));
  EXPECT_GT(slept, 0);
  EXPECT_LE(line->queued(), kTransmitLowWaterBytes + 66);
  const double slept_before = slept;
  for (int i = 0; i < 4; ++i) line->transmit(std::string(66, '7'));
  EXPECT_EQ(slept, slept_before);
  line->drain();
  EXPECT_EQ(line->source().bytes_sent(), kTransmitQueueBytes + 5 * 66);
}

// On the sound card's own clock (no test sleep): a key typed while a write
// waits for the low-water mark ends that wait; the write then takes only
// the room for its bytes, so that the key is read within a tick.
TEST(SoundSerialLineKeys, AKeyTypedEndsTheWaitForTheLowWaterMark) {
  for (const bool typed : {false, true}) {
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    if (typed) {
      ASSERT_EQ(write(keys[1], "k", 1), 1);
    }
    int served = 0;
    auto out = std::make_unique<ManualAudioOutput>();
    SoundSerialLine line(std::move(out), nullptr, "", {},
                         {keys[0], [&served] { ++served; }, {}, {}, {}});
    line.apply_format(k115200);
    line.transmit(std::string(kTransmitQueueBytes, '7'));
    const auto start = std::chrono::steady_clock::now();
    line.transmit(std::string(66, '7'));  // each look renders one block: 165 bytes
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(served, 1) << "typed: " << typed;
    if (typed) {
      EXPECT_LT(took, 0.5) << "the key did not end the wait";
      EXPECT_GT(line.queued(), kTransmitLowWaterBytes + 66) << "it waited for the mark";
    } else {
      EXPECT_GE(took, 0.9) << "asleep for the mark until the output's watchdog";
    }
    close(keys[0]);
    close(keys[1]);
  }
}

TEST_F(SoundSerialLineTest, RefusesBytesInAnotherFormat) {
  line->apply_format({9600, 5, 'N', 2});
  EXPECT_THROW(line->transmit("7"), FatalError);
}

TEST_F(SoundSerialLineTest, ALostSoundDeviceEndsTheWrite) {
  line->apply_format(k115200);
  output->fail_after_checks(3);
  try {
    for (int i = 0; i < 100; ++i) line->transmit(std::string(80, '7'));
    ADD_FAILURE();
  } catch (const FatalError& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("sound device lost"));
  }
}

TEST_F(SoundSerialLineTest, TheFeedTellsAWavFileWhatComes) {
  using Flow = SampleSource::Flow;
  SampleSource& feed = line->feed();
  line->apply_format(k115200);
  EXPECT_EQ(feed.flow(480), Flow::kSilence) << "a line idle for ever";
  line->apply_modem_lines({true, true});
  EXPECT_EQ(feed.flow(480), Flow::kStarved) << "keyed, and no bytes yet";
  line->transmit(std::string(160, '7'));
  EXPECT_EQ(feed.flow(480), Flow::kStarved) << "160 bytes do not fill 10 ms";
  line->transmit(std::string(80, '7'));
  EXPECT_EQ(feed.flow(480), Flow::kSound);
  line->apply_modem_lines({true, false});
  EXPECT_EQ(feed.flow(480), Flow::kSound) << "unkeyed, the bytes queued still go out";
  output->render_more(960);
  EXPECT_EQ(line->queued(), 0u);
  EXPECT_EQ(feed.flow(480), Flow::kSound) << "the filters still ring";
  output->render_more(4800);
  EXPECT_EQ(feed.flow(480), Flow::kSilence);
}

// Silence is told only once the line's sound has ended: the coupling
// capacitor's thump after the last byte, 20 ms long, is heard to its end.
TEST_F(SoundSerialLineTest, TheFeedTellsSilenceOnlyOnceTheLastThumpHasDecayed) {
  using Flow = SampleSource::Flow;
  SampleSource& feed = line->feed();
  line->apply_format(k115200);
  line->apply_modem_lines({true, true});
  line->transmit(std::string(480, '\0'));  // a step of the mean level, and back to mark
  line->apply_modem_lines({true, false});
  std::vector<float> block(48);
  int blocks = 0;
  for (; feed.flow(block.size()) == Flow::kSound && blocks < 1000; ++blocks)
    feed.render(block.data(), block.size());
  ASSERT_EQ(feed.flow(block.size()), Flow::kSilence);
  EXPECT_GT(blocks, 20);
  feed.render(block.data(), block.size());
  for (const float v : block) EXPECT_EQ(v, 0.0f);
}

// A drain ends only once a WAV file holds every byte's sound to its end,
// keyed or not: keyed, the writer waits for a whole block of bytes, which
// the end of a transmission does not give it, so it takes what is left; the
// idle line after the last byte is no underrun. Run on the real clock.
TEST(SoundSerialLineDrain, AWavFileHoldsEveryBytesSoundToItsEnd) {
  for (const bool keyed : {true, false}) {
    SCOPED_TRACE(keyed ? "keyed through the drain" : "unkeyed before it");
    const std::string path = ::testing::TempDir() + "hellser_drain_" + std::to_string(keyed) + "_" +
                             std::to_string(getpid()) + ".wav";
    // 0.1 s of tone strings ending in the silence string, as a character ends.
    std::string bytes;
    while (bytes.size() < 1600) bytes += std::string(16, '\x15') + std::string(16, '\x0a');
    bytes += std::string(40, '7');
    double sound_seconds = 0;
    {
      SoundSerialLine line(std::make_unique<WavOutput>(path));
      line.apply_format(k115200);
      line.apply_modem_lines({true, true});
      line.transmit(bytes);
      if (!keyed) line.apply_modem_lines({true, false});
      line.drain();
      EXPECT_EQ(line.queued(), 0u);
      EXPECT_EQ(line.source().bytes_sent(), bytes.size());
      EXPECT_EQ(line.source().underruns(), 0u);
      sound_seconds = static_cast<double>(bytes.size()) / LineAudioSource::kSlotRate +
                      line.source().response_seconds();
    }
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<float> x(static_cast<std::size_t>(info.frames));
    sf_readf_float(file, x.data(), info.frames);
    sf_close(file);
    std::remove(path.c_str());
    // From the first sound, which comes after the first byte is on the line.
    std::size_t first = 0;
    while (first < x.size() && x[first] == 0.0f) ++first;
    ASSERT_LT(first, x.size());
    EXPECT_GE(static_cast<double>(x.size() - first), sound_seconds * info.samplerate);
  }
}

// A WAV file pulls as much as the full queue holds at once: the block it
// asks for is sound as soon as the queue is full, and no sooner.
TEST_F(SoundSerialLineTest, AWavFilePullsAFullQueueAtOnce) {
  using Flow = SampleSource::Flow;
  SampleSource& feed = line->feed();
  const auto block =
      static_cast<std::size_t>(std::nearbyint(output->sample_rate() * feed.max_pull_seconds()));
  EXPECT_GT(block, 3 * 480u) << "three times the 10 ms of a line fed just in time";
  line->apply_format(k115200);
  line->apply_modem_lines({true, true});
  line->transmit(std::string(kTransmitQueueBytes - kLowWaterTick, '7'));
  EXPECT_EQ(feed.flow(block), Flow::kStarved);
  line->transmit(std::string(kLowWaterTick, '7'));
  EXPECT_EQ(feed.flow(block), Flow::kSound);
}

// The sound of the line is the same whatever the blocks it is pulled in:
// a WAV file of larger pulls holds the samples it held before, the end of
// the bytes inside a block and the idle line after them too.
TEST(LineAudioBlocks, LargerPullsRenderTheSameSamples) {
  const std::size_t kFrames = 4 * 1482 + 77;
  std::string bytes;
  for (std::size_t i = 0; i < 500; ++i) bytes += static_cast<char>("\x1f\x0e\x15\x03"[i % 4]);
  auto render_in = [&](std::size_t block, bool filter) {
    TransmitQueue queue;
    LineSignalOptions options;
    options.filter = filter;
    LineAudioSource source(queue, 48000, options);
    queue.set_sending(true);
    queue.push(bytes);
    std::vector<float> out(kFrames);
    for (std::size_t at = 0; at < kFrames; at += block) {
      source.render(out.data() + at, std::min(block, kFrames - at));
    }
    return out;
  };
  for (const bool filter : {false, true}) {
    SCOPED_TRACE(filter ? "--filter" : "the interface's line");
    const std::vector<float> before = render_in(480, filter);
    EXPECT_EQ(render_in(1482, filter), before);
    EXPECT_EQ(render_in(1481, filter), before);
  }
}

TEST_F(SoundSerialLineTest, AnEmptyQueueWhileKeyedIsAnUnderrun) {
  line->apply_format(k115200);
  line->apply_modem_lines({true, true});
  line->transmit(std::string(80, '7'));
  output->render_more(4800);
  EXPECT_GT(line->source().underruns(), 0u);
  line->drop_rts();
  const auto before = line->source().underruns();
  output->render_more(4800);
  EXPECT_EQ(line->source().underruns(), before);
}

// The dead air the line reports: each time the queue ran dry while keyed
// counts once, however many idle slots and renders it lasted; the idle
// slots are kept beside it. Keyed with nothing written yet is no dead air.
TEST_F(SoundSerialLineTest, StatsCountTheTimesTheLineRanDryWhileKeyed) {
  line->apply_format(k115200);
  auto stats = [&] { return line->stats().value(); };
  line->apply_modem_lines({true, true});
  output->render_more(4800);  // 0.1 s keyed before the first byte
  EXPECT_EQ(stats().underruns, 0u);
  EXPECT_EQ(stats().idle_slots, 0u);
  for (int spell = 1; spell <= 2; ++spell) {
    line->transmit(std::string(80, '7'));
    for (int look = 0; look < 5; ++look) output->render_more(960);  // 0.1 s in five renders
    EXPECT_EQ(stats().underruns, static_cast<uint64_t>(spell));
  }
  EXPECT_GT(stats().idle_slots.value(), 2000u);
  line->drop_rts();
  output->render_more(4800);
  EXPECT_EQ(stats().underruns, 2u);
}

// Stopped (SIGTSTP) and keyed again: the line idled while the program was
// stopped, with the transmitter off; dead air again only after a new byte.
TEST_F(SoundSerialLineTest, AStopAndContinueIsNoDeadAir) {
  line->apply_format(k115200);
  line->apply_modem_lines({true, true});
  line->transmit(std::string(80, '7'));
  line->reassert_modem_lines();
  output->render_more(4800);
  EXPECT_EQ(line->stats()->underruns, 0u);
  line->transmit(std::string(80, '7'));
  output->render_more(4800);
  EXPECT_EQ(line->stats()->underruns, 1u);
}

}  // namespace
}  // namespace hell
