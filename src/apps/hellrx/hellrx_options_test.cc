/*
 * Tests the command line from argument lists to finished options, and then the view that
 * initial_view builds from such options. Accepted lines are compared field by field, refused ones
 * need only throw UsageError. The view test also reads an example settings file from the source
 * tree, so it depends on that file's contents.
 */
#include "apps/hellrx/hellrx_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/hellrx/hellrx_app.h"

namespace hell {
namespace {

TEST(HellrxOptions, ReadsEveryOption) {
  // Mixes "--png=out.png" with the two-word form to cover both. The negative values show that a
  // word starting with a dash can still be a value. Centre 1000 and span 300 give 850 to 1150 Hz,
  // which passes the band check.
  const HellrxOptions o = parse_hellrx_options({"--wav",
                                                "in.wav",
                                                "--png=out.png",
                                                "--preset",
                                                "ORRY1_2.CFG:3",
                                                "--label",
                                                "DL0XX 14.0 MHz",
                                                "--centre",
                                                "1000",
                                                "--span",
                                                "300",
                                                "--speed",
                                                "12.5",
                                                "--resolution",
                                                "4",
                                                "--black",
                                                "-70",
                                                "--range",
                                                "40",
                                                "--slant",
                                                "-12",
                                                "--invert",
                                                "--reverse",
                                                "--autosave",
                                                "pics",
                                                "--autosave-minutes",
                                                "2",
                                                "--no-deslant",
                                                "--no-search",
                                                "--strip-seconds",
                                                "12"});
  EXPECT_EQ(o.wav_file, "in.wav");
  EXPECT_EQ(o.png_file, "out.png");
  EXPECT_EQ(o.preset, "ORRY1_2.CFG");
  EXPECT_EQ(o.preset_option, 3);
  EXPECT_EQ(o.label, "DL0XX 14.0 MHz");
  EXPECT_EQ(o.centre_hz, 1000);
  EXPECT_EQ(o.span_hz, 300);
  EXPECT_EQ(o.speed, 12.5);
  EXPECT_EQ(o.resolution_hz, 4);
  EXPECT_EQ(o.black_db, -70);
  EXPECT_EQ(o.range_db, 40);
  EXPECT_EQ(o.slant_ppm, -12);
  EXPECT_TRUE(o.invert);
  EXPECT_TRUE(o.reverse);
  EXPECT_EQ(o.autosave_dir, "pics");
  EXPECT_EQ(o.autosave_minutes, 2);
  // Compares the optional itself, so a value left empty would fail: --no-deslant has to store
  // false.
  EXPECT_EQ(o.deslant, false);
  EXPECT_FALSE(o.search);
  EXPECT_EQ(o.strip_seconds, 12);
  EXPECT_EQ(parse_hellrx_options({"--deslant=rows"}).deslant_rows, true);
  EXPECT_EQ(parse_hellrx_options({"--deslant=mean"}).deslant_rows, false);
  // The last colon is followed by more than digits, so nothing is split off as an option number.
  EXPECT_EQ(parse_hellrx_options({"--preset", "a:b/ORRY1_2.CFG"}).preset, "a:b/ORRY1_2.CFG");
}

TEST(HellrxOptions, AudioTakesAnOptionalName) {
  EXPECT_EQ(parse_hellrx_options({"--audio"}).audio_device, "");
  EXPECT_EQ(parse_hellrx_options({"--audio=usb"}).audio_device, "usb");
}

TEST(HellrxOptions, RefusesWrongCommandLines) {
  // Several lines sit right at a limit: centre 4000 and span 4001 are the first whole numbers
  // refused, and options 0 and 7 lie just outside 1 to 6. Centre 100 with span 300 fails only as a
  // pair, by reaching down to -50 Hz.
  const std::vector<std::vector<std::string>> wrong = {
      {"--png", "x.png"},
      {"--wav", "a.wav", "--audio"},
      {"--speed", "fast"},
      {"--span", "0"},
      {"--range", "-3"},
      {"--bogus"},
      {"--autosave-minutes", "0"},
      {"--centre"},
      {"--preset", "X.CFG:7"},
      {"--preset", "X.CFG:0"},
      {"--preset", "X.CFG:12"},
      {"--centre", "4000"},
      {"--span", "4001"},
      {"--centre", "100", "--span", "300"},
      {"--deslant=sideways"},
      {"--strip-seconds", "0"},
      {"--wav", "a.wav", "--png", "a.wav"},
  };
  for (const auto& args : wrong) {
    EXPECT_THROW(parse_hellrx_options(args), UsageError) << args[0];
  }
}

TEST(InitialView, DefaultsThenPresetThenOptions) {
  const rx::ViewSettings plain = initial_view(HellrxOptions{}, false);
  EXPECT_DOUBLE_EQ(plain.low_hz(), 500);
  EXPECT_DOUBLE_EQ(plain.high_hz(), 2500);
  EXPECT_DOUBLE_EQ(plain.range_db, 35);
  EXPECT_TRUE(plain.auto_black);

  HellrxOptions o;
  o.preset = std::string(HELL_SOURCE_DIR) + "/examples/ORRY1_2.CFG";
  o.preset_option = 6;
  EXPECT_NEAR(initial_view(o, false).columns_per_second, 40, 1e-5);
  // Four columns per pixel in a picture: 4 x 40 = 160.
  EXPECT_NEAR(initial_view(o, true).columns_per_second, 160, 1e-5);
  o.speed = 7;
  o.black_db = -50;
  const rx::ViewSettings given = initial_view(o, true);
  // The given speed is used as it is; multiplied like the preset's it would be 28.
  EXPECT_DOUBLE_EQ(given.columns_per_second, 7);
  EXPECT_DOUBLE_EQ(given.black_db, -50);
  EXPECT_FALSE(given.auto_black);
  // No centre was given, so this is the preset's and not the default 1500: options replace only
  // what they name.
  EXPECT_DOUBLE_EQ(given.centre_hz, 900);
}

}  // namespace
}  // namespace hell
