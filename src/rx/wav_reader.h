// A recording read through libsndfile: any sample rate, mono or the first
// (left) channel of several, as floats in [-1, 1].
#ifndef HELL_RX_WAV_READER_H_
#define HELL_RX_WAV_READER_H_

#include <cstddef>
#include <memory>
#include <string>

namespace hell::rx {

// Below this rate a recording cannot hold the band the waterfall shows.
inline constexpr int kLowestInputRate = 8000;  // samples per second

class WavReader {
 public:
  // Opens `path`. Throws FatalError, saying what to do, when it is missing,
  // not a regular file (a FIFO would block), not a sound file libsndfile
  // reads, empty, or sampled below kLowestInputRate.
  explicit WavReader(const std::string& path);
  ~WavReader();
  WavReader(const WavReader&) = delete;
  WavReader& operator=(const WavReader&) = delete;

  int sample_rate() const { return sample_rate_; }
  int channels() const { return channels_; }
  long long frames() const { return frames_; }
  double seconds() const { return static_cast<double>(frames_) / sample_rate_; }
  // The header gives more data than the file holds (a copy cut short, a disk
  // that filled): frames() is what there is.
  bool cut_short() const { return cut_short_; }

  // Reads up to `n` frames of the first channel into out[0 .. n); returns
  // how many, 0 at the end.
  std::size_t read(float* out, std::size_t n);

 private:
  struct Handle;
  std::unique_ptr<Handle> file_;
  int sample_rate_ = 0;
  int channels_ = 0;
  long long frames_ = 0;
  bool cut_short_ = false;
};

}  // namespace hell::rx

#endif  // HELL_RX_WAV_READER_H_
