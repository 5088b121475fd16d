/*
 * Opens a recording through libsndfile and hands out its first channel as floats. The constructor
 * does all the checking, so a WavReader that exists has a positive frame count and an accepted
 * rate; read() then only moves forward through the open file. Handle keeps the libsndfile types
 * out of the header.
 */
#include "rx/wav_reader.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/program_end.h"

namespace hell::rx {

struct WavReader::Handle {
  SNDFILE* file = nullptr;
  std::vector<float> frames;  // interleaved, for files of several channels
  // Also closes the file when the constructor throws after sf_open: ~WavReader does not run then,
  // but file_ is already built and is destroyed.
  ~Handle() {
    if (file != nullptr) sf_close(file);
  }
};

WavReader::WavReader(const std::string& path) : file_(std::make_unique<Handle>()) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    throw FatalError(path + ": File not found; name a WAV recording with --wav");
  }
  if (!std::filesystem::is_regular_file(path, error)) {
    throw FatalError(path + " is not a regular file; give a WAV recording with --wav");
  }
  SF_INFO info{};
  file_->file = sf_open(path.c_str(), SFM_READ, &info);
  if (file_->file == nullptr) {
    throw FatalError(path + ": not a sound file this program can read (" + sf_strerror(nullptr) +
                     "); give a WAV recording");
  }
  sample_rate_ = info.samplerate;
  channels_ = info.channels;
  frames_ = info.frames;
  // libsndfile reads what the file holds and notes a data chunk that claims
  // more as "data : CLAIMED (should be HELD)".
  std::string log(4096, '\0');
  sf_command(file_->file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
  const std::size_t data = log.find("\ndata :");
  // The mark counts only on the data line itself, before its newline. An absent mark gives npos,
  // which is below no position, so the result is false.
  cut_short_ = data != std::string::npos && log.find("(should be", data) < log.find('\n', data + 1);
  if (frames_ <= 0) {
    throw FatalError(path + ": the recording holds no samples; record some signal first");
  }
  if (sample_rate_ < kLowestInputRate) {
    throw FatalError(path + ": sampled at " + std::to_string(sample_rate_) +
                     " Hz, too slow for tones up to 4 kHz; record at " +
                     std::to_string(kLowestInputRate) + " Hz or more");
  }
}

WavReader::~WavReader() = default;

std::size_t WavReader::read(float* out, std::size_t n) {
  if (channels_ == 1) {
    return static_cast<std::size_t>(sf_readf_float(file_->file, out, static_cast<sf_count_t>(n)));
  }
  // Room for n whole frames: in stereo, n = 4 reads up to 8 floats, and out[3] is frames[6].
  file_->frames.resize(n * static_cast<std::size_t>(channels_));
  const auto got = static_cast<std::size_t>(
      sf_readf_float(file_->file, file_->frames.data(), static_cast<sf_count_t>(n)));
  for (std::size_t i = 0; i < got; ++i)
    out[i] = file_->frames[i * static_cast<std::size_t>(channels_)];
  return got;
}

}  // namespace hell::rx
