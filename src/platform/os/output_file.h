// Opening and writing the files the programs record into (captures, logs,
// WAV files).
//
// A FIFO that no program reads is a clear error at once, never a hung
// start: every open is non-blocking.
//
// An OutputFile (--capture, --ptt-log, --notes) is created at the open if it
// is missing but never emptied there: begin() does, once nothing can refuse
// the start any more, so that a start that fails leaves an earlier recording
// byte for byte as it was (and removes a file it created).
//
// Each write goes straight to the file with write(2), so that whatever was
// handed over is in the file however the program ends. A reader that stops
// reading (a FIFO) never holds the program: the descriptor stays
// non-blocking, and a write that is not taken waits in slices of
// kWriteSlice, looking at the termination flag, so a signal ends it
// (Terminated) within one slice; a reader that takes nothing for
// kStallSeconds has stopped, and the write throws FatalError saying so (the
// run ends unkeyed rather than sending dead air while the program waits). A write that fails (disk
// full, the file-size limit) throws FatalError naming the file; write_line() then takes back any
// part of its line, so the file holds whole lines only. Single-threaded.
#ifndef HELL_PLATFORM_OS_OUTPUT_FILE_H_
#define HELL_PLATFORM_OS_OUTPUT_FILE_H_

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hell {

// Creates or truncates `path` for writing (O_CLOEXEC, `mode` for a new
// file) and returns the descriptor, in blocking mode. Throws FatalError
// "cannot create PATH: REASON; choose a file ...", and for a FIFO that no program has open for
// reading "PATH is a FIFO that no program reads: start its reader first".
// `what` names the file in messages, e.g. "the notes log PATH".
int open_output_file(const std::string& path, mode_t mode, const std::string& what = "");

// A file named on the command line, e.g. {"--capture", "capture.bin"}.
struct NamedFile {
  std::string option;
  std::string path;
};

// Throws UsageError, naming both options, when two of `outputs` are one file
// (the same device and inode, or the same path once resolved) or one of them
// is the settings file, which is never written.
void refuse_shared_files(const std::vector<NamedFile>& outputs, const NamedFile& settings);

// write(2), or a stand-in that fails on purpose.
using WriteCall = std::function<ssize_t(int fd, const void* data, std::size_t size)>;

class OutputFile {
 public:
  static constexpr std::chrono::milliseconds kWriteSlice{20};
  static constexpr std::chrono::milliseconds kStallSeconds{1500};

  // Opens (creating) `path` for writing; "-" is not special. `what` names
  // the file in messages ("the notes log PATH"; PATH when empty). Throws
  // FatalError as open_output_file() does.
  explicit OutputFile(const std::string& path, WriteCall write = nullptr,
                      const std::string& what = "");
  // Closes; removes the file if it was created and begin() never ran.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Empties the file: the recording starts. Idempotent; the first write
  // begins by itself.
  void begin();
  bool begun() const { return begun_; }

  // Writes all of `bytes` or throws.
  void write_all(std::string_view bytes);
  // Writes `line` whole or, on a failure, not at all (where the file can be
  // cut back), then throws.
  void write_line(std::string_view line);
  // Another process may append whole lines to the file (the PTT guardian's):
  // every write goes to the file's end (O_APPEND), and a failed line is cut
  // back to the end it found.
  void share_with_appenders();

  // Cuts the last `bytes` written off again where the file can be cut
  // (a regular file). Never throws.
  void take_back(std::size_t bytes) noexcept;

  const std::string& path() const { return path_; }
  // For a signal handler's own write(2) of a whole line (-1 once closed).
  int fd() const { return fd_; }
  // Bytes written since begin().
  off_t size() const { return size_; }
  // The errno of the failure last thrown as FatalError.
  int last_error() const { return last_error_; }

 private:
  std::size_t write_some(std::string_view bytes);
  [[noreturn]] void failed(int error, std::size_t part);

  std::string path_;
  WriteCall write_;
  int fd_ = -1;
  bool created_ = false;
  bool begun_ = false;
  bool shared_ = false;
  off_t size_ = 0;  // bytes of whole writes
  int last_error_ = 0;
};

}  // namespace hell

#endif  // HELL_PLATFORM_OS_OUTPUT_FILE_H_
