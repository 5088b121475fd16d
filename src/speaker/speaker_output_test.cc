#include "speaker/speaker_output.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/app_runner.h"
#include "core/program_end.h"
#include "core/termination.h"
#include "platform/audio/wav_output.h"
#include "platform/os/wake_fd.h"
#include "platform/serial/rts_ptt_line.h"
#include "platform/serial/tty_serial_line.h"
#include "speaker/notes_log.h"
#include "speaker/speaker_edition.h"
#include "testing/failing_writer.h"
#include "testing/fake_serial_device.h"
#include "testing/recording_ptt.h"
#include "testing/run_deadline.h"
#include "testing/signal_measure.h"
#include "testing/sim_session.h"
#include "testing/speaker_session.h"

namespace hell {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 48000;

// An output that renders one block at every check(), on the program's own
// thread: the session then runs exactly as the sound is made, with no
// output thread and no real time.
class StepOutput : public AudioOutput {
 public:
  static constexpr std::size_t kBlock = 480;
  int sample_rate() const override { return kRate; }
  void start(SampleSource& source) override { source_ = &source; }
  void stop() override { source_ = nullptr; }
  double latency_seconds() const override { return 0; }
  void check() override {
    if (lost_after && blocks >= *lost_after) throw FatalError("the sound device was lost");
    if (signal_after && blocks == signal_after->first) std::raise(signal_after->second);
    if (source_ == nullptr || !render_on_check) return;
    const std::size_t at = samples.size();
    samples.resize(at + kBlock);
    source_->render(samples.data() + at, kBlock);
    ++blocks;
    // A waiting producer sleeps until the output wakes it or for a second;
    // this output moves only here, so it wakes the producer after each block.
    source_->output_stopped();
  }
  std::string description() const override { return "step output"; }
  SampleSource* source() const { return source_; }

  std::vector<float> samples;
  bool render_on_check = true;
  std::size_t blocks = 0;
  std::optional<std::size_t> lost_after;
  std::optional<std::pair<std::size_t, int>> signal_after;  // blocks, signal

 private:
  SampleSource* source_ = nullptr;
};

// Remembers every note on its way to `to`.
class Recorder : public Speaker {
 public:
  explicit Recorder(Speaker& to) : to_(to) {}
  void set_background_mode() override { to_.set_background_mode(); }
  void play_tone(int frequency, float ticks) override {
    to_.play_tone(frequency, ticks);
    notes.push_back({frequency, ticks});
  }
  void set_transmitting(bool on) override { to_.set_transmitting(on); }
  void finish() override { to_.finish(); }
  void emergency_stop() noexcept override { to_.emergency_stop(); }
  std::vector<Note> notes;

 private:
  Speaker& to_;
};

class TempDir {
 public:
  TempDir()
      : path_(std::filesystem::temp_directory_path() /
              ("speaker_output_test_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// hellspk in-process on `speaker`, with the test settings (option 2: 10 px/s,
// rows 650 ... 950 Hz, blanks 1000 Hz higher).
class Hellspk {
 public:
  Hellspk(Speaker& speaker, const TempDir& dir)
      : recorder(speaker), edition(recorder, "test"), session(edition) {
    session.program.settings_path = dir.file("ORRY1_2.CFG");
    std::ofstream(session.program.settings_path, std::ios::binary) << kSpeakerTestSettings;
  }
  int guarded(std::ostream& err) { return run_guarded(session.program, {}, err); }

  Recorder recorder;
  SpeakerEdition edition;
  SimSession session;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SpeakerOutputTest, TheSoundOfTypedTextHasEveryNoteAtItsPitchAndTime) {
  TempDir dir;
  StepOutput out;
  SpeakerOutput speaker(out, Waveform::kSine, nullptr);
  speaker.start();
  Hellspk run(speaker, dir);
  run.session.keys.type("2HI");
  EXPECT_FALSE(run.session.run().has_value());
  speaker.finish();
  EXPECT_EQ(speaker.underruns(), 0u);

  // Notes of one pitch in a row sound as one tone.
  struct Expected {
    int frequency;
    double begin_ticks, end_ticks;
  };
  std::vector<Expected> tones;
  double ticks = 0;
  for (const Note& n : run.recorder.notes) {
    if (!tones.empty() && tones.back().frequency == n.frequency) {
      tones.back().end_ticks += n.ticks;
    } else {
      tones.push_back({n.frequency, ticks, ticks + n.ticks});
    }
    ticks += n.ticks;
  }
  ASSERT_GT(tones.size(), 30u);

  // The edges of the sound, straight from the samples: the sine starts at
  // phase 0, so the first sample of the first note is 0 and the next is not.
  const auto first =
      std::find_if(out.samples.begin(), out.samples.end(), [](float s) { return s != 0.0f; });
  const auto last =
      std::find_if(out.samples.rbegin(), out.samples.rend(), [](float s) { return s != 0.0f; });
  ASSERT_NE(first, out.samples.end());
  const double origin = static_cast<double>(first - out.samples.begin()) - 1;
  auto at = [origin](double ticks) { return origin + ticks * kRate / kTicksPerSecond; };
  EXPECT_NEAR(static_cast<double>(out.samples.rend() - last), at(ticks), 1.0);

  // Every change of note, measured.
  std::vector<ToneSegment> sounding;
  for (const ToneSegment& s : segment_tones(out.samples, kRate)) {
    if (s.frequency != 0) sounding.push_back(s);
  }
  ASSERT_EQ(sounding.size(), tones.size());
  for (std::size_t i = 0; i < tones.size(); ++i) {
    EXPECT_NEAR(sounding[i].frequency, tones[i].frequency, 0.5) << "tone " << i;
    if (i > 0) {
      EXPECT_NEAR(sounding[i].begin, at(tones[i].begin_ticks), 1.0) << "tone " << i;
      EXPECT_EQ(sounding[i].begin, sounding[i - 1].end) << "a gap before tone " << i;
    }
  }
}

TEST(SpeakerOutputTest, AtQTheQueuedNotesPlayOutBeforeThePttDrops) {
  TempDir dir;
  StepOutput out;
  RecordingPtt ptt;
  SpeakerOutput speaker(out, Waveform::kSquare, borrowed(ptt));
  speaker.start();
  Hellspk run(speaker, dir);
  // ESC during the L; Q once the menu waits (the virtual clock moves only there).
  run.session.keys.type("2L\x1b").key_at(1.0, "Q");
  std::ostringstream err;
  EXPECT_EQ(run.guarded(err), 0) << err.str();
  // Dropped in order once the sound has ended; the runner's forced drop may follow.
  EXPECT_EQ(ptt.seen().substr(0, 2), "KU");
  EXPECT_EQ(ptt.seen().find('K', 1), std::string::npos);
  ASSERT_EQ(run.recorder.notes.size(), 23u);
  double ticks = 0;
  for (const Note& n : run.recorder.notes) ticks += n.ticks;
  const auto first =
      std::find_if(out.samples.begin(), out.samples.end(), [](float s) { return s != 0.0f; });
  const auto last =
      std::find_if(out.samples.rbegin(), out.samples.rend(), [](float s) { return s != 0.0f; });
  const double sounded =
      static_cast<double>(out.samples.rend() - last - (first - out.samples.begin()));
  EXPECT_NEAR(sounded, ticks * kRate / kTicksPerSecond, 1.0);
}

TEST(SpeakerOutputTest, APttLeadIsARestBeforeTheFirstNoteOfEachTransmission) {
  // The first sounding sample of "2L", ESC, Q: without a lead and with 0.5 s.
  auto first_sound = [](double lead) {
    TempDir dir;
    StepOutput out;
    RecordingPtt ptt;
    SpeakerOutput speaker(out, Waveform::kSquare, borrowed(ptt));
    speaker.set_ptt_timing(lead, 0);
    speaker.start();
    Hellspk run(speaker, dir);
    run.session.keys.type("2L\x1b").key_at(2.0, "Q");
    std::ostringstream err;
    EXPECT_EQ(run.guarded(err), 0) << err.str();
    EXPECT_EQ(ptt.seen().substr(0, 2), "KU");
    const auto first =
        std::find_if(out.samples.begin(), out.samples.end(), [](float s) { return s != 0.0f; });
    return static_cast<double>(first - out.samples.begin());
  };
  EXPECT_NEAR(first_sound(0.5) - first_sound(0), 0.5 * kRate, 2.0);
}

TEST(SpeakerOutputTest, ThePttDropsOnlyAfterTheLastNoteHasBeenRendered) {
  StepOutput out;
  RecordingPtt ptt;
  SpeakerOutput speaker(out, Waveform::kSine, borrowed(ptt));
  speaker.set_background_mode();
  speaker.start();
  speaker.set_transmitting(true);
  for (int i = 0; i < 3; ++i) speaker.play_tone(700, 1.0f);  // 3 x 55 ms
  EXPECT_EQ(ptt.seen(), "K");
  speaker.set_transmitting(false);  // the indicator is off, the notes are still to play
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(ptt.seen(), "K");

  const auto rendering = Clock::now();
  for (int i = 0; i < 20; ++i) out.check();  // 9600 samples: all three notes
  auto dropped = Clock::now();
  while (ptt.seen() == "K" && Clock::now() - rendering < 5s) {
    std::this_thread::sleep_for(1ms);
    dropped = Clock::now();
  }
  EXPECT_EQ(ptt.seen(), "KU");
  EXPECT_GE(std::chrono::duration<double>(dropped - rendering).count(), SpeakerOutput::kPttMargin);
}

// An output that stops pulling (a WAV file on a FIFO no longer read) while
// notes wait: they no longer hold the PTT. Sent (the indicator off), it drops
// at the tail; while sending, the feed guard drops it and says so.
TEST(SpeakerOutputTest, NotesThatAStalledOutputNeverPlaysDoNotHoldThePtt) {
  for (const bool sending : {false, true}) {
    StepOutput out;
    out.render_on_check = false;  // the output never pulls
    RecordingPtt ptt;
    SpeakerOutput speaker(out, Waveform::kSine, borrowed(ptt));
    speaker.set_background_mode();
    speaker.start();
    speaker.set_transmitting(true);
    for (int i = 0; i < 10; ++i) speaker.play_tone(700, 1.0f);
    if (!sending) speaker.set_transmitting(false);
    const auto start = Clock::now();
    while (ptt.seen() == "K" && Clock::now() - start < 8s) std::this_thread::sleep_for(5ms);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    if (sending) {
      EXPECT_EQ(ptt.seen(), "KF");
      EXPECT_NEAR(took, 0.5 + 0.05 + 5, 0.6) << "the feed guard";
      try {
        speaker.check();
        ADD_FAILURE() << "the guard's failure was lost";
      } catch (const FatalError& e) {
        EXPECT_NE(std::string(e.what()).find("nothing was sent for 5 s"), std::string::npos);
      }
    } else {
      EXPECT_EQ(ptt.seen(), "KU");
      EXPECT_LT(took, 1.2) << "held by notes that were never played";
    }
  }
}

// What a WAV file is told of the next block: silence before and after a
// transmission, starved while the indicator is on and the notes behind the
// playing one do not fill a block, sound otherwise; a note queued or the
// indicator switched while it waits makes its descriptor readable.
TEST(SpeakerOutputTest, TheFeedTellsAWavFileWhatComes) {
  using Flow = SampleSource::Flow;
  StepOutput out;
  out.render_on_check = false;
  SpeakerOutput speaker(out, Waveform::kSine, nullptr);
  speaker.set_background_mode();
  speaker.start();
  SampleSource& feed = *out.source();
  auto readable = [&feed] {
    pollfd p{feed.more_fd(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  };
  EXPECT_EQ(feed.flow(480), Flow::kSilence);
  EXPECT_FALSE(readable());
  speaker.set_transmitting(true);
  EXPECT_TRUE(readable()) << "the transmission's start wakes a waiting file";
  clear_wake_fd(feed.more_fd());
  EXPECT_EQ(feed.flow(480), Flow::kStarved);
  speaker.play_tone(700, 0.1f);  // 264 samples: the note playing, nothing behind it
  EXPECT_TRUE(readable());
  clear_wake_fd(feed.more_fd());
  EXPECT_EQ(feed.flow(480), Flow::kStarved);
  speaker.play_tone(700, 0.1f);
  EXPECT_EQ(feed.flow(480), Flow::kStarved) << "264 samples behind the first do not fill a block";
  speaker.play_tone(700, 0.1f);
  EXPECT_TRUE(readable());
  clear_wake_fd(feed.more_fd());
  EXPECT_EQ(feed.flow(480), Flow::kSound);
  speaker.play_tone(700, 0.1f);
  EXPECT_EQ(feed.flow(480), Flow::kSound);
  speaker.play_tone(700, 0.1f);
  EXPECT_FALSE(readable()) << "a look that finds sound arms nothing";
  speaker.set_transmitting(false);
  EXPECT_EQ(feed.flow(480), Flow::kSound) << "the notes queued still play out";
  std::vector<float> block(480);
  for (int i = 0; i < 3; ++i) feed.render(block.data(), block.size());
  EXPECT_EQ(feed.flow(480), Flow::kSilence);
}

// --ptt on a USB adapter's RTS, pulled out at the second read-back, 1 s into
// the sound (a WAV file, paced in real time): from then on every modem ioctl
// fails with EIO. The run ends at once, within 1.5 s of the keying (the
// read-backs half a second apart, then at most half a second more), the
// terminal restored, long before the text is through.
TEST(SpeakerOutputTest, APttAdapterUnpluggedWhileKeyedEndsTheRunWithinASecond) {
  TempDir dir;
  const std::string path = dir.file("hellspk.wav");
  FakeSerialDevice adapter;
  int restores = 0;
  std::ostringstream err;
  {
    RtsPttLine ptt(adapter.path, adapter);
    adapter.unplug_at("get_modem_bits", 2);
    WavOutput wav(path);
    {
      SpeakerOutput speaker(wav, Waveform::kSine, borrowed(ptt));
      speaker.start();
      Hellspk run(speaker, dir);
      run.session.keys.type("2HELLO HELLO");
      EXPECT_EQ(run_guarded(run.session.program, RunHooks{[&] { ++restores; }, nullptr}, err), 1);
    }  // the PTT thread has ended
    wav.stop();
  }
  EXPECT_EQ(err.str(),
            "hellspk: /dev/ttyFAKE0 (PTT): reading RTS back failed: Input/output "
            "error; " +
                unplugged_advice(adapter.path) + "\n");
  EXPECT_GE(restores, 1);
  // Keyed, read back once, then the failed read-back and the drop tried all the
  // same (each forced drop is read back too: it fails as well).
  const auto read = std::find(adapter.calls.begin(), adapter.calls.end(), "get_modem_bits");
  ASSERT_NE(read, adapter.calls.end());
  const auto failed = std::find(read + 1, adapter.calls.end(), "get_modem_bits");
  ASSERT_NE(failed, adapter.calls.end());
  EXPECT_NE(std::find(failed, adapter.calls.end(), "clear_modem_bits"), adapter.calls.end());

  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  EXPECT_LT(info.frames, 3 * kRate / 2);
  sf_close(file);
}

// At 5000 px/s a note lasts 0.2 ms: 32 of them hold less than one block of a
// WAV file (40 ms). A queue sized in notes left the file's writer waiting for
// a block and the producer for room, keyed, for ever; sized in time too, the
// notes flow and the PTT drops at the end.
TEST(SpeakerOutputTest, AtFiveThousandPixelsASecondTheNotesFlowIntoAWavFile) {
  TempDir dir;
  const std::string path = dir.file("fast.wav");
  constexpr int kNotes = 2000;
  constexpr float kTicks = 18.2f / 5000;
  RecordingPtt ptt;
  {
    WavOutput wav(path);
    SpeakerOutput speaker(wav, Waveform::kSine, borrowed(ptt));
    speaker.set_background_mode();
    speaker.start();
    {
      const RunDeadline deadline(std::chrono::seconds(20), "2000 notes at 5000 px/s");
      speaker.set_transmitting(true);
      for (int i = 0; i < kNotes; ++i) speaker.play_tone(700 + i % 2 * 100, kTicks);
      speaker.finish();
    }
    wav.stop();
  }
  EXPECT_EQ(ptt.seen().substr(0, 2), "KU");
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  EXPECT_GE(info.frames, static_cast<sf_count_t>(kNotes * kTicks / kTicksPerSecond * kRate) - 1);
  sf_close(file);
}

TEST(SpeakerOutputTest, ALostSoundDeviceEndsTheRunWithThePttDropped) {
  TempDir dir;
  StepOutput out;
  out.lost_after = 40;  // 0.4 s into the sound
  RecordingPtt ptt;
  SpeakerOutput speaker(out, Waveform::kSine, borrowed(ptt));
  speaker.start();
  Hellspk run(speaker, dir);
  run.session.keys.type("2HELLO HELLO");
  std::ostringstream err;
  EXPECT_EQ(run.guarded(err), 1);
  EXPECT_EQ(err.str(), "hellspk: the sound device was lost\n");
  EXPECT_EQ(ptt.seen(), "KF");
  EXPECT_EQ(out.samples.size(), 40 * StepOutput::kBlock);
}

TEST(SpeakerOutputTest, APttLineFailingInItsOwnThreadEndsTheRunForcedDown) {
  // The drop after the sound fails on the PTT thread while the menu waits
  // after ESC: forced down there, and the program ends saying why.
  TempDir dir;
  StepOutput out;
  RecordingPtt ptt;
  ptt.fail_drop = true;
  SpeakerOutput speaker(out, Waveform::kSquare, borrowed(ptt));
  speaker.start();
  Hellspk run(speaker, dir);
  run.session.keyboard.watch(speaker);  // as the program watches it
  run.session.keys.type("2L\x1b").key_at(30.0, "Q");
  std::ostringstream err;
  EXPECT_EQ(run.guarded(err), 1);
  EXPECT_EQ(err.str(), "hellspk: PTT adapter unplugged\n");
  EXPECT_EQ(ptt.seen().substr(0, 2), "KF");
  EXPECT_EQ(ptt.seen().find('U'), std::string::npos);
}

// The notes log's disk fills up after 300 bytes, in the middle of a line
// (lines are 6 to 16 bytes): the write that passes it is cut short there.
long g_room = 0;
ssize_t filling_write(int fd, const void* data, size_t size) {
  if (g_room <= 0) {
    errno = ENOSPC;
    return -1;
  }
  const auto n = static_cast<size_t>(std::min<long>(g_room, static_cast<long>(size)));
  g_room -= static_cast<long>(n);
  return ::write(fd, data, n);
}

TEST(SpeakerOutputTest, AFullDiskUnderTheNotesLogEndsTheRunWithEveryWholeLineKept) {
  TempDir dir;
  StepOutput out;
  RecordingPtt ptt;
  SpeakerOutput speaker(out, Waveform::kSine, borrowed(ptt));
  speaker.start();
  const std::string path = dir.file("notes.txt");
  Recorder played(speaker);
  g_room = 305;
  // 10 ms a note: the log writes every tenth note, while the run sends.
  NotesLog log(played, path, filling_write, [t = WakeSource::Clock::time_point{}]() mutable {
    return t += std::chrono::milliseconds(10);
  });
  Hellspk run(log, dir);
  run.session.keys.type("2HELLO");
  std::ostringstream err;
  EXPECT_EQ(run.guarded(err), 1);
  EXPECT_NE(err.str().find("hellspk: cannot write the notes log " + path), std::string::npos)
      << err.str();
  EXPECT_EQ(ptt.seen(), "KF");
  std::string all;
  for (const auto& note : played.notes) all += NotesLog::format_line(note.frequency, note.ticks);
  ASSERT_GT(all.size(), 305u);
  ASSERT_NE(all[304], '\n') << "the fixture cuts a line";
  EXPECT_EQ(read_file(path), all.substr(0, all.rfind('\n', 304) + 1));
}

TEST(SpeakerOutputTest, AFullDiskUnderTheWavFileEndsTheRunWithAValidFile) {
  TempDir dir;
  const std::string path = dir.file("hellspk.wav");
  auto failing = wav_output_failing_after(path, 4800);  // 0.1 s, paced in real time
  WavOutput& wav = *failing;
  RecordingPtt ptt;
  SpeakerOutput speaker(wav, Waveform::kSine, borrowed(ptt));
  speaker.start();
  Hellspk run(speaker, dir);
  run.session.keys.type("2HELLO");
  std::ostringstream err;
  {
    // A failure that went unseen would leave the run waiting for room for ever.
    const RunDeadline deadline(std::chrono::seconds(20), "the run after the disk filled up");
    EXPECT_EQ(run.guarded(err), 1);
  }
  EXPECT_NE(err.str().find("hellspk: writing " + path + " failed"), std::string::npos) << err.str();
  EXPECT_EQ(ptt.seen(), "KF");
  speaker.stop();

  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.samplerate, kRate);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.frames, 4800);
  sf_close(file);
}

// Says on stderr what happens to the line, for a test in a child process.
class ReportingPtt : public PttLine {
 public:
  void set_keyed(bool keyed) override { std::fputs(keyed ? "PTT keyed\n" : "PTT up\n", stderr); }
  void force_unkeyed() noexcept override { std::fputs("PTT dropped\n", stderr); }
};

// hellspk sending, until `signal` arrives 0.2 s into the sound; the runner
// raises it again, so this never returns.
void send_until(int signal) {
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  install_termination_handlers();
  TempDir dir;
  StepOutput out;
  out.signal_after = {{20, signal}};
  ReportingPtt ptt;
  SpeakerOutput speaker(out, Waveform::kSine, borrowed(ptt));
  speaker.start();
  Hellspk run(speaker, dir);
  run.session.keys.type("2HELLO HELLO");
  run.guarded(std::cerr);
  std::fputs("the run went on\n", stderr);
}

TEST(SpeakerOutputDeathTest, ATerminationSignalWhileKeyedDropsThePttBeforeTheEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    EXPECT_EXIT(send_until(signal), ::testing::KilledBySignal(signal),
                "^PTT keyed\nPTT dropped\nhellspk: stopped by signal")
        << strsignal(signal);
  }
}

}  // namespace
}  // namespace hell
