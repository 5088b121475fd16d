// A whole recording rendered as waterfall pictures, as fast as the machine
// goes (hellrx --png): a page of strips stacked top to bottom like lines of
// text, each strip `strip_seconds` of the signal, and as many numbered pages
// as keep each picture within kPageHeightLimit. Drawn strip by strip and
// written row by row: memory stays flat whatever the length.
#ifndef HELL_RX_RECORDING_PICTURE_H_
#define HELL_RX_RECORDING_PICTURE_H_

#include <string>
#include <vector>

#include "rx/view_settings.h"

namespace hell::rx {

// The tallest page, in pixels: what common viewers and image libraries open.
inline constexpr int kPageHeightLimit = 16000;
inline constexpr double kDefaultStripSeconds = 30;

struct RecordingPicture {
  std::string wav_path;
  std::string png_path;
  ViewSettings view;
  std::string label;  // an optional line of the header (call sign, dial frequency)
  // What the header says of the settings, e.g. "preset ORRY1_2.CFG:3".
  std::string settings_note;
  double strip_seconds = kDefaultStripSeconds;
  // Look for the preset's signal around its tones (rx/signal_search.h)
  // and centre the band on it.
  bool search = true;
};

struct RenderStats {
  double seconds = 0;  // of signal read
  long long columns = 0;
  double black_db = 0;   // the black level of the last strip
  double offset_hz = 0;  // where the signal was found, off the preset
  bool found = false;
  bool cut_short = false;          // the recording held less than its header said
  std::vector<std::string> pages;  // the files written
};

// The file of page `page` (1..pages) of `png_path`: the path itself for a
// single page, else "NAME-001.png" and so on.
std::string page_path(const std::string& png_path, int page, int pages);

// Reads, analyses and writes. Throws FatalError for an unreadable recording,
// a picture file that cannot be written, or a picture that would replace the
// recording.
RenderStats render_recording(const RecordingPicture& job);

}  // namespace hell::rx

#endif  // HELL_RX_RECORDING_PICTURE_H_
