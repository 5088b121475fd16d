// Writes 8-bit greyscale PNG pictures through libpng, with text chunks
// (keyword, text) that say what the picture holds: whole, or row by row for a
// picture too big to hold in memory.
#ifndef HELL_RX_PNG_WRITER_H_
#define HELL_RX_PNG_WRITER_H_

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "rx/grey_image.h"

namespace hell::rx {

using PngText = std::vector<std::pair<std::string, std::string>>;

// A picture of a known size written from the top down. Every failure throws
// FatalError naming the file and what to do; so does finish() when the last
// bytes cannot be flushed or the file closed. The rows are compressed on a
// thread of the stream's own while the caller draws the next ones (a
// failure there is thrown by the next write() or by finish()); every call
// comes from one thread.
class PngStream {
 public:
  // Creates or replaces `path`.
  PngStream(const std::string& path, int width, int height, const PngText& text);
  ~PngStream();
  PngStream(const PngStream&) = delete;
  PngStream& operator=(const PngStream&) = delete;

  // The next image.height rows (image.width == the picture's width); waits
  // while two such parts are still being compressed.
  void write(const GreyImage& image);
  // After the last row: the end of the file, flushed and closed.
  void finish();

 private:
  [[noreturn]] void fail(const std::string& what);
  void compress();  // the thread's loop
  void stop();
  void throw_if_failed();
  void release();  // libpng's state and the file

  std::string path_;
  std::FILE* file_ = nullptr;
  struct Png;
  Png* png_ = nullptr;
  int width_, height_, written_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<GreyImage> parts_;  // waiting for the thread
  bool busy_ = false;            // the thread is compressing a part
  bool stopping_ = false;
  std::string failure_;  // what went wrong on the thread, with errno's text
  std::thread thread_;
};

// Creates or replaces `path` with `image`. Throws FatalError saying why it
// could not.
void write_png(const std::string& path, const GreyImage& image, const PngText& text);

}  // namespace hell::rx

#endif  // HELL_RX_PNG_WRITER_H_
