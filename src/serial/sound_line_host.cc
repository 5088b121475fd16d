/*
 * Plays a simulated serial line through a sound output. transmit fills a bounded queue, and the
 * source, which the output pulls from, empties it, so the output's pace sets the writer's. While
 * waiting for that, both transmit and drain look for a lost device or a termination signal before
 * they sleep.
 */
#include "serial/sound_line_host.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/program_end.h"
#include "core/termination.h"

namespace hell {
namespace {

constexpr double kMinSleep = 0.0005;   // s
constexpr double kMaxSleep = 0.005;    // s; a termination signal is seen within this
constexpr double kDrainTimeout = 2.0;  // s; an output that stopped pulling is not waited for

void real_sleep(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

bool carries_the_line(const LineFormat& f) {
  return f.bit_rate == LineAudioSource::kBitRate && f.data_bits == 5 && f.parity == 'N' &&
         f.stop_half_bits == 2;
}

}  // namespace

AudioSerialLine::AudioSerialLine(std::unique_ptr<AudioOutput> output, Sleep sleep,
                                 std::string description, LineSignalOptions line)
    : output_(std::move(output)),
      sleep_(sleep ? std::move(sleep) : Sleep(real_sleep)),
      source_(queue_, output_->sample_rate(), line),
      description_(std::move(description)) {
  // Started last, because the output may pull from source_ at once.
  output_->start(source_);
}

// The output must stop pulling before source_ and queue_ are destroyed.
AudioSerialLine::~AudioSerialLine() { output_->stop(); }

void AudioSerialLine::apply_modem_lines(ModemLines lines) { queue_.set_sending(lines.rts); }

void AudioSerialLine::wait_a_little(std::size_t bytes_short) {
  output_->check();
  throw_if_terminated();
  sleep_(std::clamp(static_cast<double>(bytes_short) / LineAudioSource::kSlotRate, kMinSleep,
                    kMaxSleep));
}

void AudioSerialLine::transmit(std::string_view bytes) {
  if (!carries_the_line(format_)) {
    throw FatalError("the simulated interface sends only 5-bit frames at 115200 bit/s");
  }
  while (!bytes.empty()) {
    // push takes what fits, possibly nothing; the rest is offered again after a wait.
    const std::size_t n = queue_.push(bytes);
    bytes.remove_prefix(n);
    if (!bytes.empty()) wait_a_little(std::min(bytes.size(), TransmitQueue::kCapacity));
  }
}

void AudioSerialLine::drain() {
  double waited = 0;
  while (queue_.size() > 0 && waited < kDrainTimeout) {
    // Repeats the sleep asked for in wait_a_little, so the timeout counts requested seconds, not
    // measured ones.
    const double step = std::clamp(static_cast<double>(queue_.size()) / LineAudioSource::kSlotRate,
                                   kMinSleep, kMaxSleep);
    wait_a_little(queue_.size());
    waited += step;
  }
  // An empty queue is not yet silence: the last bytes are still inside the source and the output.
  sleep_(std::min(output_->latency_seconds() + source_.delay_seconds(), kDrainTimeout));
}

std::string AudioSerialLine::description() const {
  return description_.empty() ? output_->description() : description_;
}

std::optional<LineStats> AudioSerialLine::stats() const {
  return LineStats{source_.underruns(), queue_.size(), 0, output_->stats().frames_written};
}

}  // namespace hell
