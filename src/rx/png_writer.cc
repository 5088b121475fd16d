/*
 * Writes an 8-bit grey PNG in strips, compressing them on a thread of its own. The constructor
 * writes the header before it starts that thread, write() queues copies of strips for compress(),
 * and finish() joins the thread before it ends the file, so libpng is used by one thread at a time
 * and needs no lock. The mutex guards the queue, the busy and stopping flags and the first
 * failure, and changed_ announces changes to them. A failed strip is therefore reported by a later
 * write() or by finish().
 */
#include "rx/png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>

#include "core/program_end.h"
#include "core/termination.h"

namespace hell::rx {

struct PngStream::Png {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<png_text> chunks;
};

namespace {

// The libpng calls alone: libpng reports its errors by longjmp, so nothing
// here has a destructor or changes after setjmp. False when a call failed.
bool start(png_structp png, png_infop info, std::FILE* out, int width, int height, png_text* chunks,
           int count) {
  // An error in a call below comes back here with a nonzero value. The jump is valid only while
  // this function is running, so each helper sets its own.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, out);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Pictures are mostly black: the fastest compression still shrinks them
  // tenfold, and a 10-minute one is written in a fraction of a second.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  // Set before png_write_info(), so that the texts stand ahead of the pixels in the file.
  if (count > 0) png_set_text(png, info, chunks, count);
  png_write_info(png, info);
  return true;
}

// One byte a pixel and no padding between rows. libpng counts the rows itself, so each call goes
// on where the last strip ended.
bool rows(png_structp png, const uint8_t* pixels, int width, int height) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (int y = 0; y < height; ++y) {
    png_write_row(png, pixels + std::size_t(y) * std::size_t(width));
  }
  return true;
}

bool end(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_end(png, info);
  return true;
}

}  // namespace

PngStream::PngStream(const std::string& path, int width, int height, const PngText& text)
    : path_(path), width_(width), height_(height) {
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) {
    throw FatalError("cannot write the picture " + path + ": " + std::strerror(errno) +
                     "; choose a file in a directory you can write to");
  }
  // From here on the file is open, so every failure must pass through release().
  try {
    png_ = new Png;
    png_->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png_->png != nullptr) png_->info = png_create_info_struct(png_->png);
    // Covers both creations: without a png struct, info is still null.
    if (png_->info == nullptr) fail("libpng could not start");
    png_->chunks.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      png_->chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
      // libpng's fields are not const, hence the casts. The pointers borrow the strings of `text`,
      // which the caller keeps alive during the constructor.
      png_->chunks[i].key = const_cast<char*>(text[i].first.c_str());
      png_->chunks[i].text = const_cast<char*>(text[i].second.c_str());
      png_->chunks[i].text_length = text[i].second.size();
    }
    if (!start(png_->png, png_->info, file_, width, height, png_->chunks.data(),
               static_cast<int>(png_->chunks.size()))) {
      fail("the write failed");
    }
    thread_ = std::thread([this] { compress(); });
  } catch (...) {
    release();  // no destructor runs for an object whose constructor threw
    throw;
  }
}

// The thread must have ended first. Pointers are cleared, so whatever is already released is
// skipped.
void PngStream::release() {
  if (png_ != nullptr) {
    png_destroy_write_struct(&png_->png, &png_->info);
    delete png_;
    png_ = nullptr;
  }
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

void PngStream::compress() {
  block_caught_signals_on_this_thread();
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !parts_.empty(); });
    // Empty here means stopping. Strips queued before stop() are still written, because the queue
    // is looked at before the flag.
    if (parts_.empty()) return;
    const GreyImage part = std::move(parts_.front());
    parts_.pop_front();
    // The strip has left parts_ but still takes memory; busy_ keeps it in write()'s count. The
    // lock is open during compression so that the next strip can be queued meanwhile.
    busy_ = true;
    lock.unlock();
    errno = 0;
    const bool written = rows(png_->png, part.pixels.data(), part.width, part.height);
    // errno belongs to this thread, so its text has to go into failure_ for the caller's thread to
    // see it.
    const int error = errno;
    lock.lock();
    busy_ = false;
    if (!written && failure_.empty()) {
      failure_ = std::string("the write failed") +
                 (error != 0 ? std::string(" (") + std::strerror(error) + ")" : "");
    }
    changed_.notify_all();
  }
}

// May be called twice, by finish() and then the destructor: the second time there is no thread
// left to join.
void PngStream::stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void PngStream::throw_if_failed() {
  std::string failure;
  {
    const std::lock_guard lock(mutex_);
    failure = failure_;
  }
  if (!failure.empty()) {
    // The failure already carries its reason; a leftover errno would add a second one.
    errno = 0;
    fail(failure);
  }
}

// The thread uses png_ and file_, so it is joined before they go.
PngStream::~PngStream() {
  stop();
  release();
}

// Always throws. errno is read first, since building the message may change it; 0 leaves the
// reason out.
void PngStream::fail(const std::string& what) {
  const int error = errno;
  throw FatalError("cannot write the picture " + path_ + ": " + what +
                   (error != 0 ? std::string(" (") + std::strerror(error) + ")" : "") +
                   "; make room on its disk or choose another file");
}

void PngStream::write(const GreyImage& image) {
  throw_if_failed();
  // With a height of 100 and 60 rows written, a strip of 50 is refused.
  if (image.width != width_ || written_ + image.height > height_) fail("a strip does not fit");
  {
    std::unique_lock lock(mutex_);
    // At most two strips are held, one being compressed and one waiting, which bounds the memory.
    // A failure also ends the wait.
    changed_.wait(lock, [&] { return parts_.size() + (busy_ ? 1 : 0) < 2 || !failure_.empty(); });
    parts_.push_back(image);
  }
  changed_.notify_all();
  written_ += image.height;
}

// The order matters: the queue is drained, then failures and missing rows are reported, and only a
// full picture gets its end.
void PngStream::finish() {
  stop();
  throw_if_failed();
  if (written_ != height_) fail("the picture was cut short");
  errno = 0;
  if (!end(png_->png, png_->info)) fail("the write failed");
  const bool flushed = std::fflush(file_) == 0;
  const int flush_error = errno;
  std::FILE* file = file_;
  // Cleared before closing, so that release() cannot close the file a second time if fail()
  // throws.
  file_ = nullptr;
  const bool closed = std::fclose(file) == 0;
  // fclose() may have changed errno; the flush failed first, so its reason is the one given.
  if (!flushed) errno = flush_error;
  if (!flushed || !closed) fail("the last of it could not be written");
}

void write_png(const std::string& path, const GreyImage& image, const PngText& text) {
  PngStream png(path, image.width, image.height, text);
  png.write(image);
  png.finish();
}

}  // namespace hell::rx
