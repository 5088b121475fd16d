#include "rx/png_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/program_end.h"
#include "testing/e2e/temp_dir.h"
#include "testing/waterfall_reader.h"

namespace hell::rx {
namespace {

GreyImage noise(int width, int height) {
  GreyImage image(width, height, 0);
  std::mt19937 random(3);
  for (uint8_t& p : image.pixels) p = static_cast<uint8_t>(random());
  return image;
}

// Written in parts, the picture reads back pixel for pixel with its chunks.
TEST(PngStream, PartsMakeOnePicture) {
  e2e::TempDir dir;
  const GreyImage whole = noise(300, 70);
  {
    PngStream png((dir / "p.png").string(), 300, 70, {{"Plot", "1 2 3 4"}});
    for (int top = 0; top < 70; top += 10) {
      GreyImage part(300, 10, 0);
      std::copy_n(whole.pixels.begin() + top * 300, 3000, part.pixels.begin());
      png.write(part);
    }
    png.finish();
  }
  const testing::PngPicture back = testing::read_png((dir / "p.png").string());
  EXPECT_EQ(back.image.pixels, whole.pixels);
  EXPECT_EQ(back.text.at("Plot"), "1 2 3 4");
}

// A disk that is full: a picture too small to leave the stdio buffer fails
// only at the final flush, a large one while its rows are written; both are
// reported, neither passes for written.
TEST(PngStream, FullDiskIsReported) {
  for (const int height : {4, 2000}) {
    SCOPED_TRACE(height);
    try {
      write_png("/dev/full", noise(400, height), {});
      ADD_FAILURE() << "no error";
    } catch (const FatalError& e) {
      EXPECT_NE(std::string(e.what()).find("/dev/full"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("No space left"), std::string::npos) << e.what();
    }
  }
}

TEST(PngStream, FewerRowsThanPromisedIsAnError) {
  e2e::TempDir dir;
  PngStream png((dir / "p.png").string(), 10, 20, {});
  png.write(GreyImage(10, 10, 0));
  EXPECT_THROW(png.finish(), FatalError);
  EXPECT_THROW(write_png((dir / "none" / "p.png").string(), GreyImage(2, 2, 0), {}), FatalError);
}

}  // namespace
}  // namespace hell::rx
