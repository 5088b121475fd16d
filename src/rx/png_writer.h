// Writes a grey picture as an 8-bit greyscale PNG through libpng, with text
// chunks (keyword, text) that say what the picture holds.
#ifndef HELL_RX_PNG_WRITER_H_
#define HELL_RX_PNG_WRITER_H_

#include <string>
#include <utility>
#include <vector>

#include "rx/grey_image.h"

namespace hell::rx {

using PngText = std::vector<std::pair<std::string, std::string>>;

// Creates or replaces `path`. Throws FatalError saying why it could not.
void write_png(const std::string& path, const GreyImage& image, const PngText& text);

}  // namespace hell::rx

#endif  // HELL_RX_PNG_WRITER_H_
