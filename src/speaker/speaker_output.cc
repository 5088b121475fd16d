#include "speaker/speaker_output.h"

#include <chrono>

#include "core/program_end.h"
#include "core/termination.h"

namespace hell {
namespace {

constexpr std::chrono::milliseconds kPttPoll{5};
// The sleeps of finish() while the last notes leave the device.
constexpr std::chrono::milliseconds kFinishSlice{5};

}  // namespace

double SpeakerOutput::SteadyClock::now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

SpeakerOutput::SpeakerOutput(AudioOutput& output, Waveform waveform, PttLine* ptt,
                             std::function<void()> before_wait, NoteShaping shaping)
    : output_(output),
      before_wait_(std::move(before_wait)),
      queue_([this] {
        if (before_wait_) before_wait_();
        check();
      }),
      synth_(queue_, output.sample_rate(), waveform, shaping),
      feed_(queue_, synth_, output.sample_rate()) {
  if (ptt != nullptr) {
    keyer_.emplace(*ptt, clock_, tail_seconds());
    ptt_thread_ = std::thread([this] { ptt_loop(); });
  }
}

SpeakerOutput::~SpeakerOutput() {
  {
    std::lock_guard lock(ptt_mutex_);
    ptt_stop_ = true;
  }
  ptt_wake_.notify_one();
  if (ptt_thread_.joinable()) ptt_thread_.join();
  stop();
}

void SpeakerOutput::start() {
  output_.start(feed_);
  started_ = true;
}

SampleSource::Flow SpeakerOutput::Feed::look(std::size_t n) const {
  if (NoteQueue::is_on(queue_.transmission())) {
    // The note playing may end within the block: only those behind it count.
    return queue_.ticks_behind_front() * samples_per_tick_ >= static_cast<double>(n)
               ? Flow::kSound
               : Flow::kStarved;
  }
  return queue_.size() == 0 ? Flow::kSilence : Flow::kSound;
}

SampleSource::Flow SpeakerOutput::Feed::flow(std::size_t n) {
  if (look(n) == Flow::kSound) return Flow::kSound;
  // Armed before the second look, so that a note queued in between wakes the output.
  queue_.arm_for_more();
  const Flow flow = look(n);
  if (flow == Flow::kSound) queue_.disarm();
  return flow;
}

void SpeakerOutput::stop() {
  if (started_) output_.stop();
  started_ = false;
}

void SpeakerOutput::check() {
  throw_if_terminated();
  output_.check();
  if (keyer_) {
    std::lock_guard lock(ptt_mutex_);
    if (ptt_error_) std::rethrow_exception(ptt_error_);
  }
}

void SpeakerOutput::set_ptt_timing(double lead_seconds, double tail_seconds) {
  lead_ticks_ = static_cast<float>(lead_seconds * kTicksPerSecond);
  extra_tail_ = tail_seconds;
  if (keyer_) {
    std::lock_guard lock(ptt_mutex_);
    keyer_->set_tail(this->tail_seconds());
  }
}

void SpeakerOutput::play_tone(int frequency, float ticks) {
  if (continued_seen_ != continued_count()) key_again_after_stop();
  check();
  bool keyed_now = false;
  if (keyer_) {
    {
      std::lock_guard lock(ptt_mutex_);
      keyed_now = !keyer_->keyed();
      keyer_->note_queued();
    }
    ptt_wake_.notify_one();
  }
  // A rest first, while a relay or the radio's T/R switch settles.
  if (keyed_now && lead_ticks_ > 0) queue_.play_tone(0, lead_ticks_);
  queue_.play_tone(frequency, ticks);
}

void SpeakerOutput::set_transmitting(bool on) {
  queue_.set_transmitting(on);
  if (keyer_) {
    std::lock_guard lock(ptt_mutex_);
    keyer_->set_indicator(on);
  }
  check();
}

bool SpeakerOutput::on_air() {
  if (keyer_) {
    std::lock_guard lock(ptt_mutex_);
    return keyer_->keyed();
  }
  return NoteQueue::is_on(queue_.transmission()) || queue_.size() > 0;
}

void SpeakerOutput::finish() {
  queue_.set_transmitting(false);
  queue_.drain();
  const auto heard =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(tail_seconds());
  // tail_seconds() includes the --ptt-tail: the orderly end holds the PTT as long.
  while (std::chrono::steady_clock::now() < heard) {
    if (before_wait_) before_wait_();  // what the screen says meanwhile shows
    check();
    std::this_thread::sleep_for(kFinishSlice);
  }
  if (keyer_) {
    std::lock_guard lock(ptt_mutex_);
    keyer_->set_indicator(false);
    keyer_->drop();
  }
  // A failure of the PTT thread during the tail is reported, not lost.
  check();
}

void SpeakerOutput::key_again_after_stop() {
  if (continued_seen_ == continued_count()) return;
  continued_seen_ = continued_count();
  if (!keyer_) return;
  std::lock_guard lock(ptt_mutex_);
  keyer_->reassert();
}

void SpeakerOutput::emergency_stop() noexcept {
  if (!keyer_) return;
  {
    std::lock_guard lock(ptt_mutex_);
    ptt_stop_ = true;
    keyer_->force_unkeyed();
  }
  ptt_wake_.notify_one();
}

void SpeakerOutput::ptt_loop() {
  std::unique_lock lock(ptt_mutex_);
  while (!ptt_stop_) {
    if (!ptt_error_) {
      try {
        keyer_->update(queue_.size() > 0);
        keyer_->watch();
      } catch (const FatalError&) {
        ptt_error_ = std::current_exception();
        keyer_->force_unkeyed();
        // An idle program (the menu after ESC) wakes and says why.
        queue_.wake();
      }
    }
    if (keyer_->keyed()) {
      ptt_wake_.wait_for(lock, kPttPoll);
    } else {
      ptt_wake_.wait(lock);
    }
  }
}

}  // namespace hell
