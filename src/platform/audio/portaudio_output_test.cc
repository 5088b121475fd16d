/*
 * Checks the parts of sound output that need no hardware, then the device code on whatever the
 * machine offers. The feed is driven with a counting source, the watchdog with made-up times
 * instead of a clock, and the device choice with a fixed list. The later tests open real PortAudio
 * sessions, so their expectations are worded to hold with or without a sound card.
 */
#include "platform/audio/portaudio_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/program_end.h"
#include "platform/audio/audio_devices.h"

namespace hell {
namespace {

// Counts up from 1, so that any lost or repeated sample shows.
class RampSource : public SampleSource {
 public:
  void render(float* out, std::size_t n) override {
    // Records each request's size, so the test can check that none exceeds the feed's buffer.
    calls.push_back(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(++next_);
  }
  std::vector<std::size_t> calls;

 private:
  int next_ = 0;
};

TEST(ChannelFeed, PlaysEveryMonoSampleOnEveryChannelInOrder) {
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    RampSource ramp;
    ChannelFeed feed(channels);
    // 1543 frames, no multiple of the chunk: three full chunks and a remainder of 7, so both the
    // loop and its short last round are used.
    const std::size_t frames = 3 * ChannelFeed::kChunk + 7;
    // The ramp never yields -1, so a slot left unwritten shows up.
    std::vector<float> out(frames * channels, -1.0f);
    feed.fill(&ramp, out.data(), frames);
    for (std::size_t i = 0; i < frames; ++i)
      for (int c = 0; c < channels; ++c)
        ASSERT_EQ(out[i * channels + c], static_cast<float>(i + 1)) << i;
    for (std::size_t n : ramp.calls) EXPECT_LE(n, ChannelFeed::kChunk);
  }
}

TEST(ChannelFeed, PlaysSilenceWithoutASource) {
  ChannelFeed feed(2);
  // Filled with ones, so the zeros checked below must have been written by fill().
  std::vector<float> out(200, 1.0f);
  feed.fill(nullptr, out.data(), 100);
  for (float v : out) EXPECT_EQ(v, 0.0f);
}

TEST(StreamWatchdog, BarksOnlyWhenARunningStreamStopsCallingBack) {
  constexpr std::int64_t second = 1'000'000'000;
  StreamWatchdog dog;
  EXPECT_FALSE(dog.stalled(100 * second));  // never started
  dog.started(10 * second);
  // Exactly one second is still within the limit, as the comparison is strict; one nanosecond more
  // is a stall.
  EXPECT_FALSE(dog.stalled(10 * second + second));  // a second's grace before the first call
  EXPECT_TRUE(dog.stalled(10 * second + second + 1));
  dog.called_back(12 * second);
  EXPECT_FALSE(dog.stalled(12 * second + second / 2));
  // Measured from the callback at 12 s and no longer from the start at 10 s.
  EXPECT_TRUE(dog.stalled(13 * second + 1));
  dog.stopped();
  EXPECT_FALSE(dog.stalled(20 * second));
}

// The default is placed last, so picking it for an empty name cannot be confused with picking the
// first entry. Without it, the list has devices but no default.
std::vector<AudioDevice> some_devices(bool with_default = true) {
  std::vector<AudioDevice> d(4);
  d[0].name = "HDA Intel PCH: ALC892 Analog (hw:0,0)";
  d[1].name = "USB Audio CODEC: - (hw:1,0)";
  d[2].name = "pulse";
  d[3].name = "default";
  for (int i = 0; i < 4; ++i) d[i].index = i;
  d[3].is_default = with_default;
  return d;
}

TEST(ChooseOutputDevice, FindsTheDefaultOrAPartOfANameIgnoringCase) {
  struct Case {
    std::string name;
    int index;
  };
  // "a" occurs in several names, and the expected 0 fixes the rule that the first match in list
  // order wins. "hw:0" fits only the first device, since the second has "hw:1,0".
  const Case cases[] = {{"", 3},       {"usb", 1},   {"USB AUDIO", 1}, {"hw:0", 0},
                        {"alc892", 0}, {"Pulse", 2}, {"DEFAULT", 3},   {"a", 0}};
  const auto devices = some_devices();
  for (const Case& c : cases)
    EXPECT_EQ(choose_output_device(devices, c.name).index, c.index) << c.name;
}

TEST(ChooseOutputDevice, SaysWhatToDoWhenThereIsNone) {
  struct Case {
    std::vector<AudioDevice> devices;
    std::string name;
    std::string message;
  };
  // The last two cases expect the same message: with an empty list, the name asked for makes no
  // difference.
  const Case cases[] = {
      {some_devices(), "Scarlett",
       "no sound device matches \"Scarlett\"; --list-audio shows the devices"},
      {some_devices(false), "",
       "there is no default sound device; name one with --audio (--list-audio shows them)"},
      {{}, "", "no sound device found; use --wav FILE to write the sound to a file"},
      {{}, "usb", "no sound device found; use --wav FILE to write the sound to a file"}};
  for (const Case& c : cases) {
    try {
      choose_output_device(c.devices, c.name);
      // Reached only when nothing was thrown; without it, a missing error would pass unnoticed.
      ADD_FAILURE() << c.name;
    } catch (const FatalError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// What follows runs on whatever sound hardware the machine has, or none.

TEST(AudioDevices, ListingMatchesTheDevicesFound) {
  const auto lines = list_audio_devices();
  ASSERT_FALSE(lines.empty());
  std::size_t count = 0;
  bool any_default = false;
  {
    // The inner block ends this session before have_sound_device() is called; the count and the
    // default flag outlive it for the comparisons below.
    const PortAudioSession session;
    const auto devices = output_devices(session);
    count = devices.size();
    for (const AudioDevice& d : devices) {
      EXPECT_GT(d.max_output_channels, 0);
      any_default |= d.is_default;
    }
  }
  if (count == 0) {
    EXPECT_EQ(lines, std::vector<std::string>{"no sound device found"});
  } else {
    EXPECT_EQ(lines.size(), count);
  }
  // Devices alone are not enough: without a default among them, have_sound_device() is expected to
  // be false.
  EXPECT_EQ(have_sound_device(), any_default);
}

TEST(PortAudioOutput, RefusesADeviceThatDoesNotExist) {
  PortAudioOptions options;
  options.device = "no such device 7f3a";
  try {
    PortAudioOutput out(options);
    ADD_FAILURE() << "opened " << out.description();
  } catch (const FatalError& e) {
    const std::string message = e.what();
    // Which message comes depends on the machine: with no devices at all, the name is never looked
    // at. Comparing find() with 0 requires the message to begin with the text.
    EXPECT_TRUE(message.find("no sound device matches \"no such device 7f3a\"") == 0 ||
                message.find("no sound device found") == 0)
        << message;
  }
}

TEST(PortAudioOutput, WithoutASoundDeviceSaysToWriteAFile) {
  // Default options would open a real device here, so the test runs only where have_sound_device()
  // finds none.
  if (have_sound_device()) GTEST_SKIP() << "this machine has a sound device";
  try {
    PortAudioOutput out;
    ADD_FAILURE() << "opened " << out.description();
  } catch (const FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("--wav FILE"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace hell
