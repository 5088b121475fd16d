// hellrx's command line: the input, the picture, the preset and the view's
// starting settings.
#ifndef HELL_APPS_HELLRX_HELLRX_OPTIONS_H_
#define HELL_APPS_HELLRX_HELLRX_OPTIONS_H_

#include <optional>
#include <string>
#include <vector>

#include "core/command_line.h"

namespace hell {

struct HellrxOptions {
  std::optional<std::string> audio_device;  // --audio: a part of the device's name
  bool list_audio = false;                  // --list-audio
  std::optional<std::string> wav_file;      // --wav
  std::optional<std::string> png_file;      // --png: render the whole --wav and exit
  std::optional<std::string> preset;        // --preset FILE[:OPTION]: the file
  int preset_option = 1;                    // and its option, 1..6
  std::string label;                        // --label: a header line of pictures
  std::optional<std::string> autosave_dir;  // --autosave DIR
  double autosave_minutes = 10;             // --autosave-minutes
  // The view's settings where given; otherwise the preset's or the defaults.
  std::optional<double> centre_hz, span_hz, speed, resolution_hz, black_db, range_db, slant_ppm;
  bool invert = false;   // --invert: the lowest frequency at the top
  bool reverse = false;  // --reverse: time runs left to right
  // --deslant / --no-deslant: letters upright (default: where a preset is)
  std::optional<bool> deslant;
  bool deslant_rows = false;  // --deslant=rows: each row followed where blanks sound
  bool search = true;         // --no-search: the band where the preset puts it
  double strip_seconds = 30;  // --strip-seconds: the signal in a strip of a picture
  bool help = false;
  bool version = false;
};

// Options as "--name VALUE" or "--name=VALUE"; throws UsageError for an
// unknown option, a value that is not a number, a preset option that is not
// 1..6, a band outside 0..4000 Hz, --png without --wav, or --wav and --audio
// together.
HellrxOptions parse_hellrx_options(const std::vector<std::string>& args);

// The text of --help.
std::string hellrx_usage();

}  // namespace hell

#endif  // HELL_APPS_HELLRX_HELLRX_OPTIONS_H_
