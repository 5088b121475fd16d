// A whole recording rendered as one waterfall picture, as fast as the
// machine goes (hellrx --png).
#ifndef HELL_RX_RECORDING_PICTURE_H_
#define HELL_RX_RECORDING_PICTURE_H_

#include <string>

#include "rx/view_settings.h"

namespace hell::rx {

struct RecordingPicture {
  std::string wav_path;
  std::string png_path;
  ViewSettings view;
  std::string label;  // an optional line of the header (call sign, dial frequency)
  // What the header says of the settings, e.g. "preset ORRY1_2.CFG:3".
  std::string settings_note;
};

struct RenderStats {
  double seconds = 0;  // of signal
  long long columns = 0;
  double black_db = 0;  // the black level used
};

// Reads, analyses and writes. Throws FatalError for an unreadable recording
// or picture file.
RenderStats render_recording(const RecordingPicture& job);

}  // namespace hell::rx

#endif  // HELL_RX_RECORDING_PICTURE_H_
