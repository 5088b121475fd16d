// `make pictures`: the README's waterfall pictures of "CQ CQ DE TEST" as each
// program sends it, made from the programs' own WAV output by hellrx --png.
//
//   readme_pictures DIR      writes DIR/hellser.png and DIR/hellspk.png (the
//                            letters leaning as sent) and DIR/hellser-upright.png
//                            and DIR/hellspk-upright.png
#include <cstdio>
#include <filesystem>
#include <string>

#include "apps/hellrx/preset_file.h"
#include "testing/closed_loop.h"
#include "testing/e2e/command.h"
#include "testing/e2e/e2e_support.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: readme_pictures DIR\n");
    return 2;
  }
  const std::filesystem::path out = std::filesystem::absolute(argv[1]);
  std::filesystem::create_directories(out);
  const std::filesystem::path work =
      std::filesystem::temp_directory_path() / ("readme_pictures_" + std::to_string(getpid()));
  int status = 0;
  for (const hell::testing::Station station :
       {hell::testing::Station{hell::rx::Transmitter::kSerial, 3},
        hell::testing::Station{hell::rx::Transmitter::kSpeaker, 3}}) {
    try {
      const auto dir = work / station.name();
      std::filesystem::create_directories(dir);
      const hell::testing::Recording rec =
          hell::testing::record_text_whole(dir, station, "CQ CQ DE TEST");
      const std::string preset = (rec.wav.parent_path() / station.preset()).string();
      // One column per pixel, as the live view shows it: the letters lean
      // less than at the four of a default picture.
      const double speed =
          hell::load_preset((rec.wav.parent_path() / station.settings_file()).string(),
                            station.option)
              .pixel_rate();
      for (const bool upright : {false, true}) {
        const std::string png =
            (out / (station.program() + (upright ? "-upright" : "") + ".png")).string();
        const hell::e2e::CommandResult run = hell::e2e::run_command(
            {hell::e2e::built_program("hellrx"), "--wav", rec.wav.string(), "--png", png,
             "--preset", preset, "--speed", std::to_string(speed),
             upright ? "--deslant" : "--no-deslant", "--label",
             station.program() + " option " + std::to_string(station.option) +
                 ", its own WAV output" + (upright ? ", upright" : ", as sent")});
        if (run.status != 0) throw std::runtime_error(run.output);
        std::printf("%s\n", png.c_str());
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "readme_pictures: %s: %s\n", station.name().c_str(), e.what());
      status = 1;
    }
  }
  std::filesystem::remove_all(work);
  return status;
}
