#include "rx/png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "core/program_end.h"

namespace hell::rx {
namespace {

struct File {
  std::FILE* f = nullptr;
  ~File() {
    if (f != nullptr) std::fclose(f);
  }
};

// The libpng part alone: libpng reports its errors by longjmp, so nothing
// here has a destructor or changes after setjmp. False when the write failed.
bool write_image(std::FILE* out, const GreyImage& image, png_text* chunks, int chunk_count) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Pictures are mostly black: the fastest compression still shrinks them
  // tenfold, and a 10-minute one is written in a fraction of a second.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  if (chunk_count > 0) png_set_text(png, info, chunks, chunk_count);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    png_write_row(png, image.pixels.data() + std::size_t(y) * std::size_t(image.width));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

void write_png(const std::string& path, const GreyImage& image, const PngText& text) {
  File file;
  file.f = std::fopen(path.c_str(), "wb");
  if (file.f == nullptr) {
    throw FatalError("cannot write the picture " + path + ": " + std::strerror(errno) +
                     "; choose a file in a directory you can write to");
  }
  std::vector<png_text> chunks(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
    chunks[i].key = const_cast<char*>(text[i].first.c_str());
    chunks[i].text = const_cast<char*>(text[i].second.c_str());
    chunks[i].text_length = text[i].second.size();
  }
  if (!write_image(file.f, image, chunks.data(), static_cast<int>(chunks.size())) ||
      std::fflush(file.f) != 0) {
    throw FatalError("cannot write the picture " + path + ": the write failed (" +
                     std::strerror(errno) + ")");
  }
}

}  // namespace hell::rx
