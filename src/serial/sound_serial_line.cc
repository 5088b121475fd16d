#include "serial/sound_serial_line.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "core/program_end.h"
#include "core/termination.h"

namespace hell {
namespace {

constexpr double kMinSleep = 0.0005;   // s
constexpr double kMaxSleep = 0.005;    // s; a termination signal is seen within this
constexpr double kDrainTimeout = 2.0;  // s; an output that stopped pulling is not waited for
// Longest wait for room before the output is looked at again, for one that
// fails without saying so; a termination signal ends the wait at once.
constexpr std::chrono::milliseconds kWatchdog{1000};

void real_sleep(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

bool carries_the_line(const FrameFormat& f) {
  return f.bit_rate == LineAudioSource::kBitRate && f.data_bits == 5 && f.parity == 'N' &&
         f.stop_half_bits == 2;
}

}  // namespace

SoundSerialLine::SoundSerialLine(std::unique_ptr<AudioOutput> output, Sleep sleep,
                                 std::string description, LineSignalOptions line,
                                 RoomWaitHooks hooks)
    : output_(std::move(output)),
      sleep_(std::move(sleep)),
      hooks_(std::move(hooks)),
      source_(queue_, output_->sample_rate(), line),
      feed_(queue_, source_),
      description_(std::move(description)) {
  output_->start(feed_);
}

SoundSerialLine::Feed::Feed(TransmitQueue& queue, LineAudioSource& source)
    : queue_(queue),
      source_(source),
      tail_samples_(
          static_cast<std::size_t>(std::ceil(source.response_seconds() * source.sample_rate())) +
          1),
      quiet_samples_(tail_samples_) {}

void SoundSerialLine::Feed::render(float* out, std::size_t n) {
  const bool idle_before = queue_.size() == 0 && !queue_.more_coming();
  source_.render(out, n);
  if (idle_before && queue_.size() == 0 && !queue_.more_coming()) {
    quiet_samples_.store(
        std::min(quiet_samples_.load(std::memory_order_relaxed) + n, tail_samples_),
        std::memory_order_release);
  } else {
    quiet_samples_.store(0, std::memory_order_release);
  }
}

std::size_t SoundSerialLine::Feed::bytes_for(std::size_t n) const {
  return static_cast<std::size_t>(std::ceil(static_cast<double>(n) * LineAudioSource::kSlotRate /
                                            source_.sample_rate())) +
         1;
}

SampleSource::Flow SoundSerialLine::Feed::look(std::size_t n, std::size_t queued) const {
  if (queue_.more_coming()) {
    return queued >= std::min(bytes_for(n), TransmitQueue::kCapacity) ? Flow::kSound
                                                                      : Flow::kStarved;
  }
  return queued == 0 && sounded_out() ? Flow::kSilence : Flow::kSound;
}

SampleSource::Flow SoundSerialLine::Feed::flow(std::size_t n) {
  if (look(n, queue_.size()) == Flow::kSound) return Flow::kSound;
  // Armed before the second look, so that a byte pushed in between wakes the output.
  const Flow flow = look(n, queue_.arm_for_more());
  if (flow == Flow::kSound) queue_.disarm();
  return flow;
}

SoundSerialLine::~SoundSerialLine() { output_->stop(); }

void SoundSerialLine::apply_modem_lines(ModemLines lines) {
  rts_ = lines.rts;
  queue_.set_sending(lines.rts);
}

void SoundSerialLine::reassert_modem_lines() {
  if (!rts_) return;
  queue_.set_sending(false);
  queue_.set_sending(true);
}

// The line's queue for the one wait: asleep on the queue until its reader
// has made the room; the output short of bytes wants what fits now.
class SoundSerialLine::LineRoom : public RoomWaitQueue {
 public:
  explicit LineRoom(SoundSerialLine& line) : line_(line) {}
  bool has_room(std::size_t units) override { return line_.queue_.room() >= units; }
  Woken sleep_for_room(std::size_t units, int input_fd) override {
    switch (line_.wait_for_room(units, input_fd)) {
      case RoomWait::kRoom:
        return Woken::kTime;
      case RoomWait::kInput:
        return Woken::kInput;
      case RoomWait::kEnded:
        // A test's short step, or the output's call for more.
        return line_.sleep_ ? Woken::kTime : Woken::kNow;
    }
    return Woken::kNow;
  }

  // How late the reader's wake-up came after it made the room; a test's
  // short steps tell nothing.
  std::optional<double> woke_late() const override {
    return line_.sleep_ ? std::nullopt : line_.queue_.woke_late();
  }

 private:
  SoundSerialLine& line_;
};

RoomWait SoundSerialLine::wait_for_room(std::size_t bytes, int input_fd) {
  output_->check();
  throw_if_terminated();
  if (!sleep_) return queue_.wait_for_room(bytes, WakeClock::now() + kWatchdog, input_fd);
  const std::size_t missing = bytes - std::min(bytes, queue_.room());
  sleep_(
      std::clamp(static_cast<double>(missing) / LineAudioSource::kSlotRate, kMinSleep, kMaxSleep));
  return queue_.room() >= bytes ? RoomWait::kRoom : RoomWait::kEnded;
}

void SoundSerialLine::transmit(std::string_view bytes) {
  if (!carries_the_line(format_)) {
    throw FatalError("the simulated interface sends only 5-bit frames at 115200 bit/s");
  }
  bytes.remove_prefix(queue_.push(bytes));
  bool key_came = false;
  while (!bytes.empty()) {
    // Once asleep, until the low-water mark: the writes after this one fit.
    // The queue's wait lasts until then in one sleep, unless the output asks
    // for more bytes than are queued (then what fits goes in now) or a key
    // comes first (then only room for these bytes, so that the key is read
    // within a tick); a test's sleep is short steps.
    LineRoom room(*this);
    const std::size_t n = std::min(bytes.size(), TransmitQueue::kCapacity);
    hell::wait_for_room(
        room, n,
        room_to_wait_for(bytes.size(), low_water_bytes(hooks_, LineAudioSource::kSlotRate,
                                                       TransmitQueue::kCapacity)),
        hooks_, &key_came);
    bytes.remove_prefix(queue_.push(bytes));
  }
}

void SoundSerialLine::drain() {
  // Nothing more comes: an output that waits for a whole block of bytes
  // while keyed takes what is left instead.
  struct Draining {
    TransmitQueue& queue;
    ~Draining() { queue.set_draining(false); }
  } draining{queue_};
  queue_.set_draining(true);
  const auto give_up = WakeClock::now() + std::chrono::duration<double>(kDrainTimeout);
  double waited = 0;
  const auto in_time = [&] { return waited < kDrainTimeout && WakeClock::now() < give_up; };
  while (queue_.size() > 0 && in_time()) {
    waited += std::clamp(static_cast<double>(queue_.size()) / LineAudioSource::kSlotRate, kMinSleep,
                         kMaxSleep);
    wait_for_room(TransmitQueue::kCapacity);
  }
  // The last byte's sound rendered to its end (the filters' delay and
  // spread, the thump's decay), so that a WAV file closed after this holds
  // all of it, however late the output's thread woke.
  while (!feed_.sounded_out() && in_time()) {
    waited += kMaxSleep;
    output_->check();
    throw_if_terminated();
    pause(kMaxSleep);
  }
  // Then the time the output takes to play what it rendered.
  pause(std::min(output_->latency_seconds(), kDrainTimeout));
}

void SoundSerialLine::pause(double seconds) {
  if (sleep_) {
    sleep_(seconds);
  } else {
    real_sleep(seconds);
  }
}

std::string SoundSerialLine::description() const {
  return description_.empty() ? output_->description() : description_;
}

std::optional<SerialLineStats> SoundSerialLine::stats() const {
  SerialLineStats s;
  const OutputStats sound = output_->stats();
  s.underruns = source_.dry_spells();
  s.queued = queue_.size();
  s.frames_written = sound.frames_written;
  s.slip_seconds = sound.slip_seconds;
  s.stopped_seconds = sound.stopped_seconds;
  s.idle_slots = source_.underruns();
  return s;
}

}  // namespace hell
