/*
 * Drives a pacer on a thread of its own and passes the samples it hands back through write() to
 * the writer. The mutex guards running_, closed_ and failure_, which the pacer's thread and the
 * callers share; the block size and the source pointer are atomics. A failure is only recorded on
 * the way, and check() throws it later in the caller's thread. An output that ends by itself at
 * max_frames still has its file open until stop() closes it.
 */
#include "platform/audio/wav_output.h"

#include <stdexcept>

#include "core/program_end.h"
#include "core/termination.h"

namespace hell {
namespace {

std::unique_ptr<SampleFileWriter> open_writer(const std::string& path, const WavOptions& options) {
  return std::make_unique<SndfileWriter>(path, options.sample_rate, options.encoding);
}

PacerOptions pacer_options(const WavOptions& options) {
  return {.sample_rate = options.sample_rate,
          .paced = options.paced,
          .block_frames = options.block_frames,
          .max_frames = options.max_frames,
          .clock = options.clock,
          .realtime = options.realtime,
          .stopped_ns = options.stopped_ns,
          .gain = options.gain,
          .longest_silence_seconds = options.longest_silence_seconds};
}

}  // namespace

// The path is copied, not moved, since open_writer() reads it in the same call.
WavOutput::WavOutput(std::string path, WavOptions options)
    : WavOutput(path, options.create_at_start ? nullptr : open_writer(path, options), options) {}

WavOutput::WavOutput(std::string path, std::unique_ptr<SampleFileWriter> writer, WavOptions options)
    : path_(std::move(path)),
      options_(options),
      writer_(std::move(writer)),
      pacer_(pacer_options(options), *this) {
  if (!options_.paced && options_.max_frames == 0) {
    throw std::invalid_argument("an unpaced WAV output needs max_frames");
  }
  if (options_.block_frames == 0 || options_.sample_rate <= 0) {
    throw std::invalid_argument("a WAV output needs a block size and a sample rate");
  }
  block_frames_.store(options_.block_frames);
}

WavOutput::~WavOutput() { stop(); }

void WavOutput::start(SampleSource& source) {
  std::lock_guard lock(mutex_);
  // A finished thread stays joinable until stop(), which sets closed_, so a second start() does
  // nothing at either stage.
  if (thread_.joinable() || closed_) return;  // one run per output
  if (!writer_) writer_ = open_writer(path_, options_);
  // Set before the thread exists, so that wait_until_done() cannot return early.
  running_ = true;
  source_.store(&source);
  block_frames_.store(pacer_.block_frames_for(source));
  thread_ = std::thread([this, &source] { run(&source); });
}

std::size_t WavOutput::write(const float* samples, std::size_t n) {
  return writer_->write(samples, n);
}

void WavOutput::write_failed() { fail(writer_->error()); }

void WavOutput::run(SampleSource* source) {
  block_caught_signals_on_this_thread();
  pacer_.run(*source);
  std::lock_guard lock(mutex_);
  running_ = false;
  wake_.notify_all();
}

void WavOutput::fail(const std::string& reason) {
  if (SampleSource* source = source_.load()) source->output_stopped();
  const bool closed = writer_->close();
  std::lock_guard lock(mutex_);
  closed_ = true;
  // The first failure is kept; later ones don't replace it.
  if (failure_.empty()) {
    failure_ = "writing " + path_ + " failed: " + reason + "; the sound up to here is kept";
    if (!closed) failure_ += " (but the file could not be closed: " + writer_->error() + ")";
  }
}

void WavOutput::stop() {
  pacer_.request_stop();
  // Joined without the mutex, which run() takes as it ends: holding it here would deadlock.
  if (thread_.joinable()) thread_.join();
  bool close_now = false;
  {
    std::lock_guard lock(mutex_);
    // False after fail(), which has closed the writer already.
    close_now = !closed_;
    closed_ = true;
  }
  // The writer is null if create_at_start was set and start() never opened it.
  if (close_now && writer_ && !writer_->close()) {
    std::lock_guard lock(mutex_);
    if (failure_.empty()) failure_ = "closing " + path_ + " failed: " + writer_->error();
  }
}

double WavOutput::latency_seconds() const {
  // For example, 480 frames at 48000 Hz give 0.01 s.
  return static_cast<double>(block_frames_.load()) / options_.sample_rate;
}

void WavOutput::check() {
  std::lock_guard lock(mutex_);
  if (!failure_.empty()) throw FatalError(failure_);
}

std::string WavOutput::description() const { return "WAV file " + path_; }

void WavOutput::wait_until_done() {
  std::unique_lock lock(mutex_);
  wake_.wait(lock, [this] { return !running_; });
}

}  // namespace hell
