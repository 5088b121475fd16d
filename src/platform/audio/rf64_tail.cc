#include "platform/audio/rf64_tail.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace hell {
namespace {

static_assert(std::endian::native == std::endian::little, "WAV files are little-endian");
static_assert(sizeof(off_t) == 8, "offsets past 4 GiB need _FILE_OFFSET_BITS=64");

// Where the ds64 chunk's three 64-bit sizes lie: RIFF size, data size,
// frame count.
constexpr std::uint64_t kSizesOffset = 20;  // bytes
constexpr std::uint32_t kUnknownSize = 0xFFFFFFFF;

void put(std::vector<unsigned char>& out, const void* value, std::size_t n) {
  const auto* bytes = static_cast<const unsigned char*>(value);
  out.insert(out.end(), bytes, bytes + n);
}

template <typename T>
void put(std::vector<unsigned char>& out, T value) {
  put(out, &value, sizeof value);
}

void put_tag(std::vector<unsigned char>& out, const char (&tag)[5]) { put(out, tag, 4); }

// 16-bit PCM as libsndfile writes it with clipping: positive samples scaled
// by 32767, negative ones by 32768, so that both full scales are reached.
std::int16_t pcm16(float sample) {
  if (std::isnan(sample)) return 0;
  const float scaled = sample >= 0 ? sample * 32767.0f : sample * 32768.0f;
  return static_cast<std::int16_t>(std::clamp(std::nearbyint(scaled), -32768.0f, 32767.0f));
}

}  // namespace

Rf64Tail::Rf64Tail(int fd, int sample_rate, WavEncoding encoding, std::uint64_t data_offset,
                   std::uint64_t frames)
    : fd_(fd),
      sample_rate_(sample_rate),
      encoding_(encoding),
      data_offset_(data_offset),
      frames_(frames) {}

std::vector<unsigned char> Rf64Tail::header() const {
  const std::uint64_t data_bytes = frames_ * wav_frame_bytes(encoding_);
  const auto block_align = static_cast<std::uint16_t>(wav_frame_bytes(encoding_));
  std::vector<unsigned char> h;
  put_tag(h, "RF64");
  put(h, kUnknownSize);
  put_tag(h, "WAVE");
  put_tag(h, "ds64");
  put(h, std::uint32_t{28});
  put(h, data_offset_ + data_bytes - 8);  // the RIFF size
  put(h, data_bytes);
  put(h, frames_);
  put(h, std::uint32_t{0});  // no table of other chunks' sizes
  put_tag(h, "fmt ");
  put(h, std::uint32_t{16});
  put(h, std::uint16_t{encoding_ == WavEncoding::kFloat ? std::uint16_t{3} : std::uint16_t{1}});
  put(h, std::uint16_t{1});  // mono
  put(h, static_cast<std::uint32_t>(sample_rate_));
  put(h, static_cast<std::uint32_t>(sample_rate_) * block_align);
  put(h, block_align);
  put(h, static_cast<std::uint16_t>(8 * block_align));
  put_tag(h, "JUNK");
  put(h, static_cast<std::uint32_t>(data_offset_ - h.size() - 4 - 8));
  h.resize(data_offset_ - 8, 0);
  put_tag(h, "data");
  put(h, kUnknownSize);
  return h;
}

bool Rf64Tail::begin() {
  // The JUNK chunk fills the room between fmt and data; a chunk's length is
  // even.
  if (data_offset_ < kMinimumHeader || data_offset_ % 2 != 0) {
    error_ = "its header leaves no room to go on as RF64";
    return false;
  }
  const std::vector<unsigned char> h = header();
  std::size_t written = 0;
  return write_all(h.data(), h.size(), 0, &written);
}

std::size_t Rf64Tail::append(const float* samples, std::size_t n) {
  const std::size_t width = wav_frame_bytes(encoding_);
  bytes_.resize(n * width);
  if (encoding_ == WavEncoding::kFloat) {
    std::memcpy(bytes_.data(), samples, bytes_.size());
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      const std::int16_t v = pcm16(samples[i]);
      std::memcpy(bytes_.data() + i * width, &v, width);
    }
  }
  std::size_t written = 0;
  const bool whole =
      write_all(bytes_.data(), bytes_.size(), data_offset_ + frames_ * width, &written);
  // A frame cut short by the failure is left out of the sizes; the next
  // append writes over it.
  const std::size_t frames = written / width;
  frames_ += frames;
  if (!update_sizes()) {
    frames_ -= frames;  // the header still counts the frames before these
    return 0;
  }
  return whole ? n : frames;
}

bool Rf64Tail::update_sizes() {
  const std::vector<unsigned char> h = header();
  std::size_t written = 0;
  return write_all(h.data() + kSizesOffset, 24, kSizesOffset, &written);
}

bool Rf64Tail::write_all(const unsigned char* bytes, std::size_t n, std::uint64_t offset,
                         std::size_t* written) {
  while (*written < n) {
    const ssize_t done =
        ::pwrite(fd_, bytes + *written, n - *written, static_cast<off_t>(offset + *written));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      error_ = done < 0 ? std::strerror(errno) : "nothing could be written";
      return false;
    }
    *written += static_cast<std::size_t>(done);
  }
  return true;
}

}  // namespace hell
