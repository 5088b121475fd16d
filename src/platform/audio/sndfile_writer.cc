#include "platform/audio/sndfile_writer.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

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

}  // namespace hell
