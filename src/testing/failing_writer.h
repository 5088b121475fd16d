// Outputs whose disk fills up: fault injection through the writer seams.
#ifndef HELL_TESTING_FAILING_WRITER_H_
#define HELL_TESTING_FAILING_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/wav_output.h"
#include "platform/os/output_file.h"

namespace hell {

// Passes the first `limit` samples on, then fails each write as a full disk
// does (fault injection). The inner writer is closed normally.
class FailingWriter : public SampleFileWriter {
 public:
  FailingWriter(std::unique_ptr<SampleFileWriter> inner, std::size_t limit, int error_number);
  std::size_t write(const float* samples, std::size_t n) override;
  std::string error() const override;
  bool close() override { return inner_->close(); }

 private:
  std::unique_ptr<SampleFileWriter> inner_;
  std::size_t left_;
  int error_number_;
  bool failed_ = false;
};

// A WAV file at `path` whose disk is full (ENOSPC) after `frames` frames;
// past `plain_limit` bytes it goes on as RF64.
std::unique_ptr<WavOutput> wav_output_failing_after(const std::string& path, std::size_t frames,
                                                    WavOptions options = {},
                                                    std::uint64_t plain_limit = kPlainWavLimit);

// A write(2) for an OutputFile whose disk fills up once `room` more bytes
// have gone in: the write that passes it is cut short, every later one
// fails with ENOSPC.
WriteCall disk_with_room(std::size_t room);

}  // namespace hell

#endif  // HELL_TESTING_FAILING_WRITER_H_
