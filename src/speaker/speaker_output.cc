#include "speaker/speaker_output.h"

#include <algorithm>
#include <chrono>

#include "core/program_end.h"
#include "core/termination.h"
#include "platform/os/wake_fd.h"

namespace hell {

SpeakerOutput::SpeakerOutput(AudioOutput& output, Waveform waveform, std::shared_ptr<PttLine> ptt,
                             std::function<void()> before_wait, NoteShaping shaping,
                             GuardianLink* guardian)
    : output_(output),
      before_wait_(std::move(before_wait)),
      queue_([this] {
        if (before_wait_) before_wait_();
        check();
      }),
      synth_(queue_, output.sample_rate(), waveform, shaping),
      feed_(queue_, synth_, output.sample_rate()) {
  if (ptt != nullptr) {
    KeyerTiming timing;
    timing.tail = tail_seconds();
    timing.held = tail_seconds();
    timing.own_thread = false;  // the PTT thread below runs its looks
    timing.output = "the sound";
    keyer_ = std::make_unique<Keyer>(std::move(ptt), timing, steady_keying_clock(), guardian);
    // An idle program (the menu after ESC) wakes and says why.
    keyer_->set_on_failure([this] { queue_.wake(); });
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
  if (keyer_) keyer_->check();
}

void SpeakerOutput::set_ptt_timing(double lead_seconds, double tail_seconds) {
  lead_ticks_ = static_cast<float>(lead_seconds * kTicksPerSecond);
  extra_tail_ = tail_seconds;
  if (keyer_) keyer_->set_tail(this->tail_seconds(), this->tail_seconds());
}

void SpeakerOutput::play_tone(int frequency, float ticks) {
  if (continued_seen_ != continued_count()) key_again_after_stop();
  check();
  bool keyed_now = false;
  if (keyer_) {
    // Progress first: a tail's drop due meanwhile waits for the note, or has
    // begun, and then the PTT keys again below.
    keyer_->progress();
    keyed_now = !keyer_->keyed();
    if (keyed_now) {
      keyer_->key();
      // Queued with the indicator off: held until it has sounded.
      if (!indicator_) keyer_->release();
      notify_ptt();  // the PTT thread starts to watch
    }
  }
  // A rest first, while a relay or the radio's T/R switch settles.
  if (keyed_now && lead_ticks_ > 0) queue_.play_tone(0, lead_ticks_);
  queue_.play_tone(frequency, ticks);
  // A look of the PTT thread between the keying and the note in the queue
  // found no notes: the quiet it started then ends only after this note.
  if (keyer_) keyer_->progress();
}

void SpeakerOutput::set_transmitting(bool on) {
  queue_.set_transmitting(on);
  indicator_ = on;
  if (keyer_) {
    if (on) {
      keyer_->cancel_release();
    } else {
      keyer_->release();
    }
    notify_ptt();  // the tail or the feed guard, whichever now applies
  }
  check();
}

bool SpeakerOutput::on_air() {
  if (keyer_) return keyer_->keyed();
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
  indicator_ = false;
  if (keyer_) keyer_->finish();
  // A failure of the PTT thread during the tail is reported, not lost.
  check();
}

void SpeakerOutput::key_again_after_stop() {
  if (continued_seen_ == continued_count()) return;
  continued_seen_ = continued_count();
  if (keyer_) keyer_->key_again();
}

void SpeakerOutput::emergency_stop() noexcept {
  if (!keyer_) return;
  {
    std::lock_guard lock(ptt_mutex_);
    ptt_stop_ = true;
  }
  keyer_->force_drop();
  notify_ptt();
}

void SpeakerOutput::ptt_loop() {
  block_caught_signals_on_this_thread();
  uint64_t rendered = feed_.rendered();
  WakeClock::time_point moved_at = WakeClock::now();
  std::unique_lock lock(ptt_mutex_);
  while (!ptt_stop_) {
    lock.unlock();
    const bool pending = queue_.size() > 0;
    // Progress is sound that reached the output, not notes that wait for
    // it: an output that has pulled nothing for kStalledOutput (a WAV file
    // on a FIFO no longer read) holds nothing, and the feed guard or the
    // tail drops the PTT.
    const uint64_t now_rendered = feed_.rendered();
    const WakeClock::time_point now = WakeClock::now();
    if (now_rendered != rendered || !pending) moved_at = now;
    rendered = now_rendered;
    keyer_->output_holding(pending && now - moved_at < kStalledOutput);
    keyer_->tick();
    const bool keyed = keyer_->keyed();
    std::optional<WakeClock::time_point> until;
    if (const std::optional<double> left = keyer_->time_to_next_tick()) {
      until = WakeClock::now() +
              std::chrono::duration_cast<WakeClock::duration>(std::chrono::duration<double>(*left));
    }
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
