// The part of a WAV file past 4 GiB, written as RF64 (EBU Tech 3306).
//
// A plain WAV file counts its bytes in 32 bits, so past 4 GiB its sizes wrap
// round and the file is broken. libsndfile, asked for RF64 with its
// auto-downgrade, writes a plain WAV whose header holds a JUNK chunk in room
// for the 64-bit sizes; the writer closes that file before it reaches the
// limit and this class goes on: it writes an RF64 header of the same length
// over the plain one (the samples stay where they are) and appends the
// samples after them, in the file's encoding.
//
// Its 64-bit sizes are brought up to date after every append, so even a
// killed program leaves a file that holds every frame appended. One thread
// at a time; the descriptor stays the caller's.
#ifndef HELL_PLATFORM_AUDIO_RF64_TAIL_H_
#define HELL_PLATFORM_AUDIO_RF64_TAIL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/sndfile_writer.h"

namespace hell {

class Rf64Tail {
 public:
  // The file on `fd` (seekable, open for writing) holds a WAV header of
  // `data_offset` bytes, at least kMinimumHeader, followed by `frames`
  // mono frames of `encoding` at `sample_rate` (frames per second).
  Rf64Tail(int fd, int sample_rate, WavEncoding encoding, std::uint64_t data_offset,
           std::uint64_t frames);

  // The RF64 header before the samples: the RIFF header, ds64, fmt, the JUNK
  // that fills up to the data chunk, the data chunk's own header.
  static constexpr std::uint64_t kMinimumHeader = 12 + 36 + 24 + 8 + 8;  // bytes

  // Writes the RF64 header over the plain one; false (with error()) if the
  // header has no room for it or the write failed.
  bool begin();
  // Appends `n` samples; returns how many frames were written, fewer on a
  // failure (with error()).
  std::size_t append(const float* samples, std::size_t n);
  std::string error() const { return error_; }

  // The RF64 header for the frames so far, data_offset() bytes long.
  std::vector<unsigned char> header() const;
  std::uint64_t data_offset() const { return data_offset_; }

 private:
  bool write_all(const unsigned char* bytes, std::size_t n, std::uint64_t offset,
                 std::size_t* written);
  bool update_sizes();

  int fd_;
  int sample_rate_;
  WavEncoding encoding_;
  std::uint64_t data_offset_;
  std::uint64_t frames_;
  std::vector<unsigned char> bytes_;
  std::string error_;
};

}  // namespace hell

#endif  // HELL_PLATFORM_AUDIO_RF64_TAIL_H_
