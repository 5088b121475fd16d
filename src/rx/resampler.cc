/*
 * Streams one channel of float samples through libsoxr, or copies them when both rates are equal,
 * a case marked by a null state_. Both calls append to the caller's vector: they grow it by an
 * upper estimate, let soxr write into the new part and cut it back to what was produced. Call
 * flush once, after the last process.
 */
#include "rx/resampler.h"

#include <soxr.h>

#include <cmath>
#include <string>

#include "core/program_end.h"

namespace hell::rx {

struct Resampler::State {
  soxr_t soxr = nullptr;
};

Resampler::Resampler(double input_rate, double output_rate) : ratio_(output_rate / input_rate) {
  if (input_rate == output_rate) return;
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_MQ, 0);
  soxr_t soxr = soxr_create(input_rate, output_rate, 1, &error, &io, &quality, nullptr);
  if (soxr == nullptr || error != nullptr) {
    // Throwing here leaves state_ unset; the destructor does not run for an object whose
    // constructor threw.
    throw FatalError(std::string("cannot convert the sample rate: ") + (error ? error : "soxr"));
  }
  state_ = new State{soxr};
}

Resampler::~Resampler() {
  if (state_ != nullptr) soxr_delete(state_->soxr);
  delete state_;
}

void Resampler::process(std::span<const float> in, std::vector<float>& out) {
  if (state_ == nullptr) {
    out.insert(out.end(), in.begin(), in.end());
    return;
  }
  // For 65536 samples from 48000 to 8000 per second this is 10923 + 64 = 10987 places; the extra
  // 64 leave room for output delayed from earlier calls.
  const std::size_t room = static_cast<std::size_t>(std::ceil(in.size() * ratio_)) + 64;
  const std::size_t before = out.size();
  out.resize(before + room);
  std::size_t done = 0;
  soxr_process(state_->soxr, in.data(), in.size(), nullptr, out.data() + before, room, &done);
  out.resize(before + done);
}

void Resampler::flush(std::vector<float>& out) {
  if (state_ == nullptr) return;
  for (;;) {
    const std::size_t before = out.size();
    out.resize(before + 4096);
    std::size_t done = 0;
    // Null input tells soxr that the signal has ended. The tail may exceed one 4096-sample piece,
    // so the loop runs until nothing more comes.
    soxr_process(state_->soxr, nullptr, 0, nullptr, out.data() + before, 4096, &done);
    out.resize(before + done);
    if (done == 0) return;
  }
}

}  // namespace hell::rx
