#include "rx/view_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace hell::rx {
namespace {

// Room above and below the row tones, in row spacings.
constexpr double kMarginRows = 2;
// Bins per row spacing: a Hann window of 3 / spacing. Read back by the closed
// loop, 2 / spacing lost characters of hellser at 15 pixels per second on
// 10 Hz rows and at 0 dB SNR on 47 Hz rows; 3 / spacing read every one, and
// its longer smear in time still leaves the pixels of a column apart.
constexpr double kBinsPerRow = 3;
// The FSK band joins the view while the whole fits in this many row bands.
constexpr double kFskBandFactor = 3;

}  // namespace

double ViewSettings::hop_seconds() const {
  const double column = 1.0 / columns_per_second;
  if (pixel_seconds <= 0) return column;
  return std::min(column, pixel_seconds / 4);
}

bool ViewSettings::rows_resolvable() const {
  if (row_spacing_hz <= 0 || pixel_seconds <= 0) return true;
  return row_spacing_hz * pixel_seconds >= 1 - 1e-6;  // hellspk's pixel is a float's 1 / speed
}

void ViewSettings::clamp() {
  span_hz = std::clamp(span_hz, 10.0, kHighestViewHz);
  centre_hz = std::clamp(centre_hz, span_hz / 2, kHighestViewHz - span_hz / 2);
  resolution_hz = std::clamp(resolution_hz, 0.5, 200.0);
  columns_per_second = std::clamp(columns_per_second, 0.1, 1000.0);
  range_db = std::clamp(range_db, 3.0, 120.0);
  black_db = std::clamp(black_db, -200.0, 20.0);
  slant_ppm = std::clamp(slant_ppm, -20000.0, 20000.0);
}

ViewSettings view_for_preset(const Preset& preset) {
  ViewSettings view;
  double low = std::min(preset.lowest_hz(), preset.highest_hz());
  double high = std::max(preset.lowest_hz(), preset.highest_hz());
  const double spacing = std::max(std::fabs(preset.spacing_hz()), 1.0);
  low -= kMarginRows * spacing;
  high += kMarginRows * spacing;
  if (preset.fsk_offset_hz != 0) {
    const double fsk_low = std::min(low, low + preset.fsk_offset_hz);
    const double fsk_high = std::max(high, high + preset.fsk_offset_hz);
    if (fsk_high - fsk_low <= kFskBandFactor * (high - low)) {
      low = fsk_low;
      high = fsk_high;
    }
  }
  view.centre_hz = (low + high) / 2;
  view.span_hz = high - low;
  view.resolution_hz = spacing / kBinsPerRow;
  view.row_spacing_hz = spacing;
  const double rate = preset.pixel_rate();
  if (std::isfinite(rate) && rate > 0) {
    view.pixel_seconds = 1.0 / rate;
    view.columns_per_second = rate;
    view.deslant = true;
  }
  view.preset = preset;
  view.clamp();
  return view;
}

void follow_signal(ViewSettings& view, double offset_hz) {
  view.centre_hz += offset_hz - view.offset_hz;
  view.offset_hz = offset_hz;
  view.clamp();
}

std::string describe(const ViewSettings& view) {
  char text[200];
  std::snprintf(text, sizeof text, "centre %.0f Hz  span %.0f Hz  speed %.3g col/s  res %.3g Hz",
                view.centre_hz, view.span_hz, view.columns_per_second, view.resolution_hz);
  return text;
}

}  // namespace hell::rx
