/*
 * Turns the steady-clock time since start() into a count of samples due and appends to the
 * caller's buffer those not yet delivered; before start() and after a short read nothing is added.
 */
#include "rx/wav_playback.h"

#include <filesystem>

namespace hell::rx {

WavPlayback::WavPlayback(const std::string& path)
    : reader_(path), name_(std::filesystem::path(path).filename().string()) {}

void WavPlayback::start() {
  start_ = std::chrono::steady_clock::now();
  started_ = true;
}

void WavPlayback::read(std::vector<float>& out) {
  if (!started_ || ended_) return;
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // At 8000 Hz, 0.5 s makes 4000 samples due; with 3000 delivered, the block is 1000.
  const auto due = static_cast<long long>(elapsed * reader_.sample_rate());
  if (due <= delivered_) return;
  block_.resize(static_cast<std::size_t>(due - delivered_));
  const std::size_t got = reader_.read(block_.data(), block_.size());
  out.insert(out.end(), block_.begin(), block_.begin() + static_cast<std::ptrdiff_t>(got));
  delivered_ += static_cast<long long>(got);
  if (got < block_.size()) ended_ = true;
}

}  // namespace hell::rx
