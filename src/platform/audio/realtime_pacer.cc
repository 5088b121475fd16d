#include "platform/audio/realtime_pacer.h"

#include <algorithm>
#include <cmath>

namespace hell {
namespace {

using std::chrono::duration_cast;
using std::chrono::nanoseconds;

// Most time between two writes of silence, and the longest wait for a
// starved source before it is asked again.
constexpr std::chrono::seconds kLazyWrite{1};

class SteadyPacerClock : public PacerClock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  bool sleep_until(TimePoint until, std::span<const int> fds) override {
    return wait_for_readable(fds, until) >= 0;
  }
};

std::size_t frames_of(int rate, double seconds) {
  return static_cast<std::size_t>(
      std::nearbyint(static_cast<double>(rate) * std::max(0.0, seconds)));
}

}  // namespace

RealtimePacer::RealtimePacer(PacerOptions options, PacedSink& sink)
    : options_(options), sink_(sink) {}

void RealtimePacer::request_stop() {
  stop_requested_.store(true);
  stop_wake_.notify();
}

void RealtimePacer::run(SampleSource& source) {
  SteadyPacerClock steady;
  clock_ = options_.clock != nullptr ? options_.clock : &steady;
  begin(source);
  while (!stop_requested_.load() && step(source) == Step::kGoOn) {
  }
  end();
  clock_ = nullptr;
}

std::size_t RealtimePacer::block_frames_for(const SampleSource& source) const {
  return std::max(options_.block_frames,
                  frames_of(options_.sample_rate, source.max_pull_seconds()));
}

void RealtimePacer::begin(SampleSource& source) {
  if (options_.paced && options_.realtime != nullptr) options_.realtime->request_for_this_thread();
  const int rate = options_.sample_rate;
  least_block_ = options_.block_frames;
  block_ = block_frames_for(source);
  batch_.assign(std::max(block_, frames_of(rate, kBatchSeconds)), 0.0f);
  batched_ = 0;
  longest_silence_ = frames_of(rate, options_.longest_silence_seconds);
  start_ = clock_->now();
  last_silence_write_ = start_;
  stops_seen_ = options_.stopped_ns();
}

RealtimePacer::Step RealtimePacer::step(SampleSource& source) {
  // The frames of the timeline so far: in the sink, or gathered for it.
  const std::size_t pulled = written_.load() + batched_;
  if (options_.max_frames != 0 && pulled >= options_.max_frames) return Step::kEnd;
  const std::size_t left = options_.max_frames != 0 ? options_.max_frames - pulled : block_;
  std::size_t n = std::min(block_, left);
  SampleSource::Flow flow = options_.paced ? source.flow(n) : SampleSource::Flow::kSound;
  if (flow == SampleSource::Flow::kStarved && n > least_block_) {
    // Not that much ready: as much as an output of the least block would pull.
    n = std::min(least_block_, left);
    flow = source.flow(n);
  }
  const int fds[2] = {stop_wake_.fd(), source.more_fd()};
  if (flow == SampleSource::Flow::kSilence && fds[1] >= 0) return wait_in_silence(fds, pulled);
  if (silent_) {
    // The silence up to now, then the sound from now on.
    silent_ = false;
    if (!silence_until(clock_->now())) return Step::kEnd;
    on_time();
    return Step::kGoOn;
  }
  if (flow == SampleSource::Flow::kStarved && fds[1] >= 0) return wait_while_starved(fds, pulled);
  return sound(source, pulled, n);
}

RealtimePacer::Step RealtimePacer::wait_in_silence(const int (&fds)[2], std::size_t pulled) {
  if (!silent_) {
    last_silence_write_ = clock_->now();
    silence_from_ = pulled;
  }
  silent_ = true;
  sounded_ = false;
  const bool woken = clock_->sleep_until(last_silence_write_ + kLazyWrite, fds);
  if (woken) clear_wake_fd(fds[1]);
  const auto now = clock_->now();
  if (!silence_until(now)) return Step::kEnd;
  on_time();
  last_silence_write_ = now;
  return Step::kGoOn;
}

RealtimePacer::Step RealtimePacer::wait_while_starved(const int (&fds)[2], std::size_t pulled) {
  // The sink is not left behind for the length of the wait.
  if (!put_batch()) return Step::kEnd;
  const auto asked = clock_->now();
  if (clock_->sleep_until(asked + kLazyWrite, fds)) clear_wake_fd(fds[1]);
  const auto now = clock_->now();
  if (!sounded_) {
    if (!put_silence_up_to(frames_at(now))) return Step::kEnd;
    on_time();
    return Step::kGoOn;
  }
  // Waited past the next block's moment: the timeline slips by as much.
  const auto due = due_of(pulled);
  if (now > due) slip(duration_cast<nanoseconds>(now - due));
  return Step::kGoOn;
}

RealtimePacer::Step RealtimePacer::sound(SampleSource& source, std::size_t pulled, std::size_t n) {
  if (batched_ + n > batch_.size() && !put_batch()) return Step::kEnd;
  source.render(batch_.data() + batched_, n);
  if (options_.gain != 1) {
    for (std::size_t i = batched_; i < batched_ + n; ++i) batch_[i] *= options_.gain;
  }
  batched_ += n;
  sounded_ = true;
  if (batched_ == batch_.size() && !put_batch()) return Step::kEnd;
  if (!options_.paced) return Step::kGoOn;
  auto due = due_of(pulled + n);
  // Woken more than a block late, the timeline slips rather than catching
  // up: a burst of blocks would pull the source faster than real time and
  // run a producer's short queue dry, a gap in the recorded sound.
  const auto now = clock_->now();
  if (due < now) {
    slip(duration_cast<nanoseconds>(now - due) + duration_cast<nanoseconds>(due_of(n) - start_));
    due = due_of(pulled + n);
  } else {
    on_time();
  }
  const int stop_only[] = {stop_wake_.fd()};
  clock_->sleep_until(due, stop_only);
  return Step::kGoOn;
}

void RealtimePacer::end() {
  // The sound gathered, and the silence up to the end, belong to the
  // sink's timeline too.
  if (!failed_ && put_batch() && silent_) silence_until(clock_->now());
}

RealtimePacer::TimePoint RealtimePacer::due_of(std::size_t frames) const {
  const auto rate = static_cast<long long>(options_.sample_rate);
  const auto f = static_cast<long long>(frames);
  return start_ + std::chrono::seconds(f / rate) + nanoseconds((f % rate) * 1'000'000'000 / rate);
}

std::size_t RealtimePacer::frames_at(TimePoint t) const {
  const auto rate = static_cast<long long>(options_.sample_rate);
  const long long ns = duration_cast<nanoseconds>(t - start_).count();
  return ns <= 0 ? std::size_t{0}
                 : static_cast<std::size_t>(ns / 1'000'000'000 * rate +
                                            ns % 1'000'000'000 * rate / 1'000'000'000);
}

void RealtimePacer::slip(nanoseconds by) {
  start_ += by;
  const int64_t stops = options_.stopped_ns();
  const long long in_stops = std::clamp<long long>(stops - stops_seen_, 0, by.count());
  stops_seen_ = stops;
  stopped_ns_.fetch_add(in_stops);
  slip_ns_.fetch_add(by.count() - in_stops);
}

bool RealtimePacer::put(const float* data, std::size_t n) {
  const std::size_t done = sink_.write(data, n);
  writes_.fetch_add(1);
  written_.store(written_.load() + done);
  if (done < n) {
    failed_ = true;
    sink_.write_failed();
    return false;
  }
  return true;
}

bool RealtimePacer::put_batch() {
  const std::size_t n = batched_;
  batched_ = 0;
  return n == 0 || put(batch_.data(), n);
}

bool RealtimePacer::put_silence_up_to(std::size_t frames) {
  if (!put_batch()) return false;
  if (options_.max_frames != 0) frames = std::min(frames, options_.max_frames);
  while (written_.load() < frames) {
    if (silence_.empty()) silence_.assign(static_cast<std::size_t>(options_.sample_rate), 0.0f);
    if (!put(silence_.data(), std::min(silence_.size(), frames - written_.load()))) return false;
  }
  return true;
}

bool RealtimePacer::silence_until(TimePoint now) {
  std::size_t frames = frames_at(now);
  if (longest_silence_ != 0 && frames > silence_from_ + longest_silence_) {
    frames = silence_from_ + longest_silence_;
    start_ += duration_cast<nanoseconds>(now - due_of(frames));
  }
  return put_silence_up_to(frames);
}

}  // namespace hell
