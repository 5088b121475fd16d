#include "apps/hellrx/hellrx_app.h"

#include <iostream>
#include <string>
#include <vector>

#include "apps/shell/program_shell.h"
#include "core/program_end.h"
#include "rx/preset.h"
#include "rx/recording_picture.h"

namespace hell {
namespace {

const ProgramIdentity kHellrx{"hellrx", "Rev 1.0"};
// Columns per pixel of a preset's signal in a picture: a hop of a quarter
// pixel, so that every pixel shows whole.
constexpr double kPictureColumnsPerPixel = 4;

int render_picture(const HellrxOptions& o) {
  try {
    rx::RecordingPicture job;
    job.wav_path = *o.wav_file;
    job.png_path = *o.png_file;
    job.view = initial_view(o, true);
    job.label = o.label;
    if (o.preset) job.settings_note = "preset " + *o.preset;
    rx::render_recording(job);
    return kExitOk;
  } catch (const FatalError& e) {
    print_error(kHellrx, e.what());
    return kExitError;
  }
}

}  // namespace

rx::ViewSettings initial_view(const HellrxOptions& o, bool for_picture) {
  rx::ViewSettings view;
  if (o.preset) {
    view = rx::view_for_preset(rx::load_preset(*o.preset));
    if (for_picture) view.columns_per_second *= kPictureColumnsPerPixel;
  }
  if (o.centre_hz) view.centre_hz = *o.centre_hz;
  if (o.span_hz) view.span_hz = *o.span_hz;
  if (o.speed) view.columns_per_second = *o.speed;
  if (o.resolution_hz) view.resolution_hz = *o.resolution_hz;
  if (o.black_db) {
    view.black_db = *o.black_db;
    view.auto_black = false;
  }
  if (o.range_db) view.range_db = *o.range_db;
  if (o.slant_ppm) view.slant_ppm = *o.slant_ppm;
  view.invert_frequency = o.invert;
  view.reverse_time = o.reverse;
  view.clamp();
  return view;
}

namespace {

int run(const HellrxOptions& o) {
  if (o.png_file) return render_picture(o);
  print_error(kHellrx, "the live view is not built yet; use --wav FILE --png PICTURE");
  return kExitError;
}

}  // namespace

int run_hellrx(int argc, char** argv) {
  return program_main<HellrxOptions>(kHellrx, argc, argv, parse_hellrx_options, hellrx_usage, run);
}

}  // namespace hell
