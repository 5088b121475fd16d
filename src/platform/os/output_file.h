// Opening a file the program writes (captures, logs, WAV files) so that a
// FIFO nobody reads gives a clear error at once instead of a hung start.
#ifndef HELL_PLATFORM_OS_OUTPUT_FILE_H_
#define HELL_PLATFORM_OS_OUTPUT_FILE_H_

#include <sys/types.h>

#include <string>

namespace hell {

// Creates or truncates `path` for writing (O_CLOEXEC, `mode` for a new
// file) and returns the descriptor, in blocking mode. Throws FatalError
// "cannot create PATH: REASON; choose a file ...", and for a FIFO that no program has open for
// reading "PATH is a FIFO that no program reads: start its reader first".
// `what` names the file in messages, e.g. "the notes log PATH".
int open_output_file(const std::string& path, mode_t mode, const std::string& what = "");

}  // namespace hell

#endif  // HELL_PLATFORM_OS_OUTPUT_FILE_H_
