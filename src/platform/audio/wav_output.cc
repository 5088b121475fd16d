#include "platform/audio/wav_output.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "core/program_end.h"
#include "platform/audio/rf64_tail.h"
#include "platform/os/output_file.h"

namespace hell {

struct SndfileWriter::Handle {
  SNDFILE* file = nullptr;
  int fd = -1;
  int sample_rate = 0;
  WavEncoding encoding = WavEncoding::kPcm16;
  // Past this length (bytes) the file goes on as RF64.
  std::uint64_t plain_limit = kPlainWavLimit;
  std::uint64_t frames = 0;
  // Bytes in front of the samples, learnt from the file's size after the
  // first write (the header keeps its size from there on): the file's length
  // is then known without asking the system at every write.
  std::optional<std::uint64_t> header_bytes;
  std::unique_ptr<Rf64Tail> tail;
  // The payload of the padding chunk in the plain header: room for RF64's
  // ds64 chunk when the file goes on as RF64, and a 16-bit header of 112
  // bytes as before. Must live until the file closes.
  std::array<char, 60> room{};
};

SndfileWriter::SndfileWriter(const std::string& path, int sample_rate, WavEncoding encoding,
                             std::uint64_t plain_limit)
    : file_(std::make_unique<Handle>()) {
  file_->fd = open_output_file(path, 0666);
  file_->sample_rate = sample_rate;
  file_->encoding = encoding;
  file_->plain_limit = plain_limit;
  SF_INFO info{};
  info.samplerate = sample_rate;
  info.channels = 1;
  // A plain WAV (format tag 1 for 16-bit PCM, which every reader takes;
  // libsndfile's RF64 downgraded to WAV would be WAVE_FORMAT_EXTENSIBLE,
  // which simple readers refuse), with a padding chunk that leaves room in
  // the header for the sizes of RF64 (see rf64_tail.h).
  info.format =
      SF_FORMAT_WAV | (encoding == WavEncoding::kFloat ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
  errno = 0;
  file_->file = sf_open_fd(file_->fd, SFM_WRITE, &info, SF_FALSE);
  SF_CHUNK_INFO room{};
  std::memcpy(room.id, "JUNK", 4);
  room.id_size = 4;
  room.datalen = static_cast<unsigned>(file_->room.size());
  room.data = file_->room.data();
  if (!file_->file || sf_set_chunk(file_->file, &room) != SF_ERR_NO_ERROR) {
    const std::string reason = errno != 0 ? std::strerror(errno) : sf_strerror(file_->file);
    if (file_->file) sf_close(file_->file);
    ::close(file_->fd);
    throw FatalError("cannot create " + path + ": " + reason +
                     "; choose a file in a directory you can write to");
  }
  // Out-of-range samples clip instead of wrapping round in 16-bit PCM.
  sf_command(file_->file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  sf_command(file_->file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
}

SndfileWriter::~SndfileWriter() { close(); }

bool SndfileWriter::go_on_as_rf64() {
  errno = 0;
  const int result = sf_close(file_->file);
  file_->file = nullptr;
  struct stat st {};
  if (result != 0 || ::fstat(file_->fd, &st) != 0) {
    error_ = errno != 0 ? std::strerror(errno) : sf_error_number(result);
    return false;
  }
  const std::uint64_t data_bytes = file_->frames * wav_frame_bytes(file_->encoding);
  const auto length = static_cast<std::uint64_t>(st.st_size);
  file_->tail = std::make_unique<Rf64Tail>(file_->fd, file_->sample_rate, file_->encoding,
                                           length - std::min(length, data_bytes), file_->frames);
  if (!file_->tail->begin()) {
    error_ = file_->tail->error();
    file_->tail.reset();  // closed: every later write fails
    return false;
  }
  return true;
}

std::size_t SndfileWriter::write(const float* samples, std::size_t n) {
  if (!file_->tail && !file_->file) {
    error_ = "the file is closed";
    return 0;
  }
  const std::uint64_t frame_bytes = wav_frame_bytes(file_->encoding);
  if (!file_->tail) {
    std::optional<std::uint64_t> length;
    if (file_->header_bytes) {
      length = *file_->header_bytes + file_->frames * frame_bytes;
    } else if (struct stat st{}; ::fstat(file_->fd, &st) == 0) {
      length = static_cast<std::uint64_t>(st.st_size);
    }
    if (length && *length + n * frame_bytes >= file_->plain_limit && !go_on_as_rf64()) return 0;
  }
  if (file_->tail) {
    const std::size_t done = file_->tail->append(samples, n);
    if (done < n) error_ = file_->tail->error();
    file_->frames += done;
    return done;
  }
  errno = 0;
  const sf_count_t done = sf_writef_float(file_->file, samples, static_cast<sf_count_t>(n));
  if (done < static_cast<sf_count_t>(n)) {
    error_ = errno != 0 ? std::strerror(errno) : sf_strerror(file_->file);
  }
  if (done > 0) file_->frames += static_cast<std::uint64_t>(done);
  if (done > 0 && !file_->header_bytes) {
    if (struct stat st{}; ::fstat(file_->fd, &st) == 0) {
      const auto length = static_cast<std::uint64_t>(st.st_size);
      file_->header_bytes = length - std::min(length, file_->frames * frame_bytes);
    }
  }
  return done > 0 ? static_cast<std::size_t>(done) : 0;
}

bool SndfileWriter::close() {
  if (file_->fd < 0) return true;
  errno = 0;
  const int result = file_->file ? sf_close(file_->file) : 0;
  file_->file = nullptr;
  if (result != 0) error_ = errno != 0 ? std::strerror(errno) : sf_error_number(result);
  const int fd = file_->fd;
  file_->fd = -1;
  if (::close(fd) != 0 && result == 0) {
    error_ = std::strerror(errno);
    return false;
  }
  return result == 0;
}

namespace {

std::unique_ptr<SampleFileWriter> open_writer(const std::string& path, const WavOptions& options) {
  return std::make_unique<SndfileWriter>(path, options.sample_rate, options.encoding);
}

}  // namespace

WavOutput::WavOutput(std::string path, WavOptions options)
    : WavOutput(path, options.create_at_start ? nullptr : open_writer(path, options), options) {}

WavOutput::WavOutput(std::string path, std::unique_ptr<SampleFileWriter> writer, WavOptions options)
    : path_(std::move(path)), options_(options), writer_(std::move(writer)) {
  if (!options_.paced && options_.max_frames == 0) {
    throw std::invalid_argument("an unpaced WAV output needs max_frames");
  }
  if (options_.block_frames == 0 || options_.sample_rate <= 0) {
    throw std::invalid_argument("a WAV output needs a block size and a sample rate");
  }
}

WavOutput::~WavOutput() { stop(); }

void WavOutput::start(SampleSource& source) {
  std::lock_guard lock(mutex_);
  if (thread_.joinable() || closed_) return;  // one run per output
  if (!writer_) writer_ = open_writer(path_, options_);
  running_ = true;
  stop_requested_ = false;
  source_.store(&source);
  thread_ = std::thread([this, &source] { run(&source); });
}

namespace {

// Most time between two writes of silence, and the longest wait for a
// starved source before it is asked again.
constexpr std::chrono::seconds kLazyWrite{1};

class SteadyWavClock : public WavClock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  bool sleep_until(TimePoint until, std::span<const int> fds) override {
    return wait_for_readable(fds, until) >= 0;
  }
};

}  // namespace

bool WavOutput::put(const float* data, std::size_t n) {
  const std::size_t done = writer_->write(data, n);
  writes_.fetch_add(1);
  written_.store(written_.load() + done);
  if (done < n) {
    fail(writer_->error());
    return false;
  }
  return true;
}

bool WavOutput::put_batch() {
  const std::size_t n = batched_;
  batched_ = 0;
  return n == 0 || put(batch_.data(), n);
}

bool WavOutput::put_silence_up_to(std::size_t frames) {
  if (!put_batch()) return false;
  if (options_.max_frames != 0) frames = std::min(frames, options_.max_frames);
  while (written_.load() < frames) {
    if (silence_.empty()) silence_.assign(static_cast<std::size_t>(options_.sample_rate), 0.0f);
    if (!put(silence_.data(), std::min(silence_.size(), frames - written_.load()))) return false;
  }
  return true;
}

void WavOutput::run(SampleSource* source) {
  using namespace std::chrono;
  if (options_.paced && options_.realtime != nullptr) options_.realtime->request_for_this_thread();
  SteadyWavClock steady;
  WavClock& clock = options_.clock != nullptr ? *options_.clock : steady;
  const auto rate = static_cast<long long>(options_.sample_rate);
  // The block asked for first, and the least one, asked for when the source
  // has not the larger one ready.
  const std::size_t least_block = options_.block_frames;
  const std::size_t block = std::max(
      least_block, static_cast<std::size_t>(std::nearbyint(
                       static_cast<double>(rate) * std::max(0.0, source->max_pull_seconds()))));
  batch_.assign(std::max(block, static_cast<std::size_t>(
                                    std::nearbyint(static_cast<double>(rate) * kBatchSeconds))),
                0.0f);
  batched_ = 0;
  auto start = clock.now();
  // When frame `frames` is due, from whole frames: no drift.
  auto due_of = [&](std::size_t frames) {
    const auto f = static_cast<long long>(frames);
    return start + seconds(f / rate) + nanoseconds((f % rate) * 1'000'000'000 / rate);
  };
  // The frames due by `t`.
  auto frames_at = [&](WavClock::TimePoint t) {
    const long long ns = duration_cast<nanoseconds>(t - start).count();
    return ns <= 0 ? std::size_t{0}
                   : static_cast<std::size_t>(ns / 1'000'000'000 * rate +
                                              ns % 1'000'000'000 * rate / 1'000'000'000);
  };
  // The stops by Ctrl+Z up to the last moment the timeline was found on
  // time: lateness that a later one explains is the suspension's, not the
  // machine's.
  int64_t (*const stopped)() = options_.stopped_ns;
  int64_t stops_seen = stopped();
  auto on_time = [&] { stops_seen = stopped(); };
  auto slip = [&](nanoseconds by) {
    start += by;
    const int64_t stops = stopped();
    const long long in_stops = std::clamp<long long>(stops - stops_seen, 0, by.count());
    stops_seen = stops;
    stopped_ns_.fetch_add(in_stops);
    slip_ns_.fetch_add(by.count() - in_stops);
  };
  const int stop_fd = stop_wake_.fd();
  bool silent = false;  // the last look found silence, maybe not yet written
  // Sound rendered since the last silence: a source starved before it is a
  // transmission whose first samples have not come yet (the PTT keyed
  // first), which a sound card plays as silence too; that is no slip.
  bool sounded = false;
  auto last_silence_write = start;
  std::size_t silence_from = 0;  // the frame the silence began at
  const auto longest_silence = static_cast<std::size_t>(
      std::nearbyint(static_cast<double>(rate) * std::max(0.0, options_.longest_silence_seconds)));
  // Writes the silence due by `now`; past the longest kept, the timeline
  // skips the rest (no slip: nothing was late).
  auto silence_until = [&](WavClock::TimePoint now) {
    std::size_t frames = frames_at(now);
    if (longest_silence != 0 && frames > silence_from + longest_silence) {
      frames = silence_from + longest_silence;
      start += duration_cast<nanoseconds>(now - due_of(frames));
    }
    return put_silence_up_to(frames);
  };
  while (true) {
    {
      std::unique_lock lock(mutex_);
      if (stop_requested_) break;
    }
    // The frames of the timeline so far: in the file, or gathered for it.
    const std::size_t pulled = written_.load() + batched_;
    if (options_.max_frames != 0 && pulled >= options_.max_frames) break;
    const std::size_t left =
        options_.max_frames != 0 ? options_.max_frames - pulled : std::size_t{block};
    std::size_t n = std::min(block, left);
    SampleSource::Flow flow = options_.paced ? source->flow(n) : SampleSource::Flow::kSound;
    if (flow == SampleSource::Flow::kStarved && n > least_block) {
      // Not that much ready: as much as an output of the least block would pull.
      n = std::min(least_block, left);
      flow = source->flow(n);
    }
    const int fds[] = {stop_fd, source->more_fd()};
    if (flow == SampleSource::Flow::kSilence && fds[1] >= 0) {
      if (!silent) {
        last_silence_write = clock.now();
        silence_from = pulled;
      }
      silent = true;
      sounded = false;
      const bool woken = clock.sleep_until(last_silence_write + kLazyWrite, fds);
      if (woken) clear_wake_fd(fds[1]);
      const auto now = clock.now();
      if (!silence_until(now)) break;
      on_time();
      last_silence_write = now;
      continue;
    }
    if (silent) {
      // The silence up to now, then the sound from now on.
      silent = false;
      if (!silence_until(clock.now())) break;
      on_time();
      continue;
    }
    if (flow == SampleSource::Flow::kStarved && fds[1] >= 0) {
      // The file is not left behind for the length of the wait.
      if (!put_batch()) break;
      const auto asked = clock.now();
      if (clock.sleep_until(asked + kLazyWrite, fds)) clear_wake_fd(fds[1]);
      const auto now = clock.now();
      if (!sounded) {
        if (!put_silence_up_to(frames_at(now))) break;
        on_time();
        continue;
      }
      // Waited past the next block's moment: the timeline slips by as much.
      const auto due = due_of(pulled);
      if (now > due) slip(duration_cast<nanoseconds>(now - due));
      continue;
    }
    if (batched_ + n > batch_.size() && !put_batch()) break;
    source->render(batch_.data() + batched_, n);
    if (options_.gain != 1) {
      for (std::size_t i = batched_; i < batched_ + n; ++i) batch_[i] *= options_.gain;
    }
    batched_ += n;
    sounded = true;
    if (batched_ == batch_.size() && !put_batch()) break;
    if (options_.paced) {
      auto due = due_of(pulled + n);
      // Woken more than a block late, the timeline slips rather than catching
      // up: a burst of blocks would pull the source faster than real time and
      // run a producer's short queue dry, a gap in the recorded sound.
      const auto now = clock.now();
      if (due < now) {
        slip(duration_cast<nanoseconds>(now - due) + duration_cast<nanoseconds>(due_of(n) - start));
        due = due_of(pulled + n);
      } else {
        on_time();
      }
      const int stop_only[] = {stop_fd};
      clock.sleep_until(due, stop_only);
    }
  }
  // The sound gathered, and the silence up to the end, belong to the file's
  // timeline too.
  if (failure_text().empty() && put_batch() && silent) silence_until(clock.now());
  std::lock_guard lock(mutex_);
  running_ = false;
  wake_.notify_all();
}

std::string WavOutput::failure_text() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

void WavOutput::fail(const std::string& reason) {
  if (SampleSource* source = source_.load()) source->output_stopped();
  const bool closed = writer_->close();
  std::lock_guard lock(mutex_);
  closed_ = true;
  if (failure_.empty()) {
    failure_ = "writing " + path_ + " failed: " + reason + "; the sound up to here is kept";
    if (!closed) failure_ += " (but the file could not be closed: " + writer_->error() + ")";
  }
}

void WavOutput::stop() {
  {
    std::lock_guard lock(mutex_);
    stop_requested_ = true;
    stop_wake_.notify();
  }
  if (thread_.joinable()) thread_.join();
  bool close_now = false;
  {
    std::lock_guard lock(mutex_);
    close_now = !closed_;
    closed_ = true;
  }
  if (close_now && writer_ && !writer_->close()) {
    std::lock_guard lock(mutex_);
    if (failure_.empty()) failure_ = "closing " + path_ + " failed: " + writer_->error();
  }
}

double WavOutput::latency_seconds() const {
  return static_cast<double>(options_.block_frames) / options_.sample_rate;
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
