#include "speaker/speaker_output.h"

#include <algorithm>
#include <chrono>

#include "core/program_end.h"
#include "core/termination.h"
#include "platform/os/wake_fd.h"

namespace hell {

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
  notify_ptt();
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
  if (flow == Flow::kSound) {
    queue_.disarm();
  } else if (flow == Flow::kStarved) {
    queue_.call_for_more();
  }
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
    // Keyed now: the PTT thread starts to watch. Keyed already, it looks again
    // at the latest when the notes end or its tail is over, and sees this one.
    if (keyed_now) notify_ptt();
  }
  // A rest first, while a relay or the radio's T/R switch settles.
  if (keyed_now && lead_ticks_ > 0) queue_.play_tone(0, lead_ticks_);
  queue_.play_tone(frequency, ticks);
  if (keyer_) {
    // A look of the PTT thread between the keying and the note in the queue
    // found no notes: the quiet it started then ends only after this note.
    std::lock_guard lock(ptt_mutex_);
    keyer_->note_added();
  }
}

void SpeakerOutput::set_transmitting(bool on) {
  queue_.set_transmitting(on);
  if (keyer_) {
    {
      std::lock_guard lock(ptt_mutex_);
      keyer_->set_indicator(on);
    }
    notify_ptt();  // the tail or the feed guard, whichever now applies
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
  const WakeClock::time_point heard =
      WakeClock::now() + std::chrono::duration_cast<WakeClock::duration>(
                             std::chrono::duration<double>(tail_seconds()));
  // tail_seconds() includes the --ptt-tail: the orderly end holds the PTT as
  // long. One sleep to that moment, ended at once by a termination signal, an
  // output that stops pulling or a failing PTT line (both wake the queue), and
  // at least once per NoteQueue::kWatchdog for an output that fails silently.
  for (check(); WakeClock::now() < heard; check()) {
    if (before_wait_) before_wait_();  // what the screen says meanwhile shows
    const int fds[] = {queue_.wake_fd(), termination_fd()};
    const WakeClock::time_point until =
        std::min(heard, WakeClock::now() +
                            std::chrono::duration_cast<WakeClock::duration>(NoteQueue::kWatchdog));
    if (wait_for_readable(fds, until) == 0) queue_.clear_wake();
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
  notify_ptt();
}

void SpeakerOutput::ptt_loop() {
  std::unique_lock lock(ptt_mutex_);
  while (!ptt_stop_) {
    const bool pending = queue_.size() > 0;
    if (!ptt_error_) {
      try {
        keyer_->update(pending);
        keyer_->watch();
      } catch (const FatalError&) {
        ptt_error_ = std::current_exception();
        keyer_->force_unkeyed();
        // An idle program (the menu after ESC) wakes and says why.
        queue_.wake();
      }
    }
    const bool keyed = !ptt_error_ && keyer_->keyed();
    std::optional<WakeClock::time_point> until;
    if (const std::optional<double> left = keyed ? keyer_->time_to_next_look() : std::nullopt) {
      until = WakeClock::now() +
              std::chrono::duration_cast<WakeClock::duration>(std::chrono::duration<double>(*left));
    }
    lock.unlock();
    // While notes sound, their end is the moment to look again.
    bool watch_end = keyed && pending;
    if (watch_end) {
      queue_.arm_for_empty();
      watch_end = queue_.size() > 0;
    }
    if (!keyed || !pending || watch_end) {
      const int fds[] = {ptt_notice_.fd(), watch_end ? queue_.empty_fd() : -1};
      wait_for_readable(fds, until);
      ptt_notice_.clear();
      queue_.clear_empty();
    }
    lock.lock();
  }
}

}  // namespace hell
