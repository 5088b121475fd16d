// A mono WAV file written through libsndfile: a plain WAV with 16-bit PCM
// (or float) samples, going on as RF64 past 4 GiB (rf64_tail.h).
#ifndef HELL_PLATFORM_AUDIO_SNDFILE_WRITER_H_
#define HELL_PLATFORM_AUDIO_SNDFILE_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace hell {

enum class WavEncoding { kPcm16, kFloat };

// Bytes a mono frame takes in the file.
inline std::size_t wav_frame_bytes(WavEncoding encoding) {
  return encoding == WavEncoding::kFloat ? 4 : 2;
}

// A plain WAV file stays below this many bytes: its RIFF size, the file's
// length less 8, must fit 32 bits, and libsndfile downgrades RF64 only below it.
inline constexpr std::uint64_t kPlainWavLimit = 0xFFFFFFFF;

// Where the samples of a WAV output go.
class SampleFileWriter {
 public:
  virtual ~SampleFileWriter() = default;
  // Appends samples; returns how many were written, fewer on a failure.
  virtual std::size_t write(const float* samples, std::size_t n) = 0;
  // Why the last write fell short, e.g. "No space left on device".
  virtual std::string error() const = 0;
  // Completes the header and closes; false (with error()) if that failed.
  // Idempotent.
  virtual bool close() = 0;
};

// A mono WAV file through libsndfile. Its header is brought up to date after
// every write, so that even a killed program leaves a playable file (short
// of the batch not yet written, at most WavOutput::kBatchSeconds). The
// write that would take the file to `plain_limit` bytes (4 GiB, where a plain
// WAV's sizes end) and every later one go on as RF64 (rf64_tail.h); a file
// that stays shorter is a plain WAV.
class SndfileWriter : public SampleFileWriter {
 public:
  // Creates or truncates `path`; throws FatalError when it cannot.
  SndfileWriter(const std::string& path, int sample_rate, WavEncoding encoding,
                std::uint64_t plain_limit = kPlainWavLimit);
  ~SndfileWriter() override;
  std::size_t write(const float* samples, std::size_t n) override;
  std::string error() const override { return error_; }
  bool close() override;

 private:
  // Closes libsndfile's plain WAV and writes its header over as RF64.
  bool go_on_as_rf64();

  struct Handle;
  std::unique_ptr<Handle> file_;
  std::string error_;
};

}  // namespace hell

#endif  // HELL_PLATFORM_AUDIO_SNDFILE_WRITER_H_
