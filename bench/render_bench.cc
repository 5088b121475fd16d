// What the sending path costs, piece by piece (Google Benchmark): the line
// audio renderer and the tone synth per second of sound at 48 kHz, and the
// program's own work per pixel, on outputs that cost nothing. Together they
// say where the CPU of a sending program goes.
//
//   bench_render [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/keyboard.h"
#include "core/program.h"
#include "core/program_flow.h"
#include "platform/serial/com_driver.h"
#include "serial/line_signal.h"
#include "serial/serial_edition.h"
#include "speaker/note_queue.h"
#include "speaker/speaker.h"
#include "speaker/speaker_edition.h"
#include "speaker/tone_synth.h"

namespace hell::bench {
namespace {

constexpr int kRate = 48000;

// A tone string of 80 bytes over and over: the line always busy.
class BusyLine : public ByteSource {
 public:
  bool next_byte(std::uint8_t& b) override {
    b = static_cast<std::uint8_t>(kTone[pos_]);
    pos_ = (pos_ + 1) % 20;
    return true;
  }

 private:
  static constexpr char kTone[] = "RVZ]__]ZVRNIECAACEIN";
  std::size_t pos_ = 0;
};

void LineAudioSecond(benchmark::State& state) {
  BusyLine line;
  LineAudioSource audio(line, kRate);
  std::vector<float> block(480);
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) audio.render(block.data(), block.size());
    benchmark::DoNotOptimize(block.data());
  }
  state.SetLabel("one second of the line's sound");
}
BENCHMARK(LineAudioSecond)->Unit(benchmark::kMillisecond);

void LineAudioFilteredSecond(benchmark::State& state) {
  BusyLine line;
  LineAudioSource audio(line, kRate, LineSignalOptions{.filter = true});
  std::vector<float> block(480);
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) audio.render(block.data(), block.size());
    benchmark::DoNotOptimize(block.data());
  }
  state.SetLabel("one second of the line's sound, --filter");
}
BENCHMARK(LineAudioFilteredSecond)->Unit(benchmark::kMillisecond);

// Nothing queued: the line idles at mark, its filters skipped.
class IdleLine : public ByteSource {
 public:
  bool next_byte(std::uint8_t&) override { return false; }
};

void LineAudioIdleSecond(benchmark::State& state) {
  IdleLine line;
  LineAudioSource audio(line, kRate, LineSignalOptions{.filter = state.range(0) != 0});
  std::vector<float> block(480);
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) audio.render(block.data(), block.size());
    benchmark::DoNotOptimize(block.data());
  }
  state.SetLabel(state.range(0) ? "one second of idle line, --filter" : "one second of idle line");
}
BENCHMARK(LineAudioIdleSecond)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void ToneSynthSecond(benchmark::State& state) {
  NoteQueue queue;
  queue.set_background_mode();
  ToneSynth synth(queue, kRate);
  std::vector<float> block(480);
  int k = 0;
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      // Notes of 10 ms (speed 100), the queue kept full.
      while (queue.size() < NoteQueue::kCapacity) queue.play_tone(700 + 50 * (k++ % 7), 0.182f);
      synth.render(block.data(), block.size());
    }
    benchmark::DoNotOptimize(block.data());
  }
  state.SetLabel("one second of notes");
}
BENCHMARK(ToneSynthSecond)->Unit(benchmark::kMillisecond);

class NoKeys : public KeyInput {
 public:
  void pump(const Deliver&) override {}
  void wait(const WaitFor&) override {}
};

// A line that takes every byte at once.
class FreeLine : public SerialLine {
 public:
  void apply_format(const FrameFormat&) override {}
  void apply_modem_lines(ModemLines) override {}
  void transmit(std::string_view bytes) override { benchmark::DoNotOptimize(bytes.data()); }
  void drop_rts() noexcept override {}
  std::string description() const override { return "free"; }
};

// One printed pixel at speed 200 (one tick of 64 to 88 bytes), through the
// serial edition, the driver and the UART model: the heaviest case per byte.
void SerialPrintedPixel(benchmark::State& state) {
  const std::string path = "/tmp/hell-render-" + std::to_string(getpid()) + ".CFG";
  std::ofstream(path, std::ios::binary)
      << "Q\r\nC\r\nR\r\n-\r\n200,3\r\n10,3\r\n2,3\r\n100,1\r\n25,2\r\n40,3\r\n1\r\n";
  UartComDriver driver([](const DeviceString&) {
    SerialOutputs o;
    o.host = std::make_unique<FreeLine>();
    return o;
  });
  SerialEdition edition(driver);
  Screen screen;
  NoKeys keys;
  Keyboard keyboard(keys);
  Program p(edition, screen, keyboard);
  p.settings_path = path;
  start_up(p);
  p.state.speed = 200;
  p.state.shift = 3;
  edition.prepare_tones(p);
  std::remove(path.c_str());
  int row = 1;
  for (auto _ : state) {
    edition.send_printed_pixel(p, row);
    row = row % 7 + 1;
  }
  state.SetLabel("~5 ms of the line");
}
BENCHMARK(SerialPrintedPixel);

// A speaker that takes every note at once.
class FreeSpeaker : public Speaker {
 public:
  void set_background_mode() override {}
  void play_tone(int frequency, float ticks) override {
    benchmark::DoNotOptimize(frequency);
    benchmark::DoNotOptimize(ticks);
  }
  void set_transmitting(bool) override {}
  void finish() override {}
  void emergency_stop() noexcept override {}
};

// One printed pixel at speed 100 (one note of 10 ms) through the speaker
// edition, its tone table and its pixel scope (shown once per character).
void SpeakerPrintedPixel(benchmark::State& state) {
  FreeSpeaker speaker;
  SpeakerEdition edition(speaker, "bench");
  Screen screen;
  NoKeys keys;
  Keyboard keyboard(keys);
  Program p(edition, screen, keyboard);
  p.state.settings.centre_frequency = 800;
  p.state.settings.fsk_offset = 1000;
  p.state.speed = 100;
  p.state.shift = 50;
  edition.prepare_tones(p);
  int pixel = 0;
  for (auto _ : state) {
    edition.send_printed_pixel(p, pixel % 7 + 1);
    // The scope scrolls once per character, of up to 35 pixels.
    if (++pixel == 35) {
      edition.after_character(p);
      pixel = 0;
    }
  }
  state.SetLabel("10 ms of sound");
}
BENCHMARK(SpeakerPrintedPixel);

}  // namespace
}  // namespace hell::bench

BENCHMARK_MAIN();
