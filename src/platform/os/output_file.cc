#include "platform/os/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/program_end.h"

namespace hell {

int open_output_file(const std::string& path, mode_t mode, const std::string& what) {
  const std::string named = what.empty() ? path : what;
  // Without O_NONBLOCK opening a FIFO waits for a reader, for ever.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, mode);
  if (fd < 0 && errno == ENXIO) {
    throw FatalError(named +
                     " is a FIFO that no program reads: start its reader first, then "
                     "this program");
  }
  if (fd < 0) {
    throw FatalError("cannot create " + named + ": " + std::strerror(errno) +
                     "; choose a file in a directory you can write to");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace hell
