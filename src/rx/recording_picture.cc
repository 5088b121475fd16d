/*
 * Renders a recording in one pass over its samples and one drawing step at the end. Blocks go from
 * the WAV reader through the resampler into the column maker, whose callback puts each finished
 * column in both a store and a level histogram. Drawing has to wait until the input has ended,
 * because the automatic black level comes from the histogram of all columns. The store therefore
 * holds the whole waterfall in memory.
 */
#include "rx/recording_picture.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <vector>

#include "rx/column_maker.h"
#include "rx/level_map.h"
#include "rx/resampler.h"
#include "rx/waterfall_picture.h"
#include "rx/wav_reader.h"

namespace hell::rx {
namespace {

constexpr std::size_t kBlock = 1 << 16;  // input frames per read

// The recording's start: its file's modification time less its length,
// which is when a program writing it in real time began.
std::string start_time(const std::string& path, double seconds) {
  struct stat info {};
  // A failed stat only costs the header its start time; the picture is still made.
  if (stat(path.c_str(), &info) != 0) return "?";
  const std::time_t start = info.st_mtime - static_cast<std::time_t>(std::lround(seconds));
  std::tm utc{};
  gmtime_r(&start, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

}  // namespace

RenderStats render_recording(const RecordingPicture& job) {
  WavReader wav(job.wav_path);
  Resampler resampler(wav.sample_rate(), kWorkingRate);
  const ViewSettings& view = job.view;
  ColumnMaker maker(view, picture_rows(view));
  ColumnStore store(maker.rows());
  LevelHistogram histogram;
  const ColumnMaker::OnColumn keep = [&](const std::vector<Level>& column) {
    store.add(column);
    histogram.add(column);
  };

  std::vector<float> input(kBlock);
  std::vector<float> working;
  for (;;) {
    const std::size_t got = wav.read(input.data(), kBlock);
    // The resampler appends, so without this the previous block would be fed to the maker again.
    working.clear();
    // Zero frames mean the end. The resampler's held-back tail must reach the maker before
    // maker.finish, or the last moments of signal would be lost.
    if (got == 0) {
      resampler.flush(working);
      maker.feed(working, keep);
      break;
    }
    resampler.process(std::span<const float>(input.data(), got), working);
    maker.feed(working, keep);
  }
  // This can still hand over columns, so the column count and the black level are taken only
  // afterwards.
  maker.finish(keep);

  RenderStats stats;
  stats.seconds = wav.seconds();
  stats.columns = store.columns();
  stats.black_db = view.auto_black ? histogram.auto_black_db(view.range_db) : view.black_db;
  const LevelMap map(stats.black_db, view.range_db);

  PictureLayout layout;
  // Row 0 goes in first, as compose_picture takes the front as the lowest frequency and the back
  // as the highest.
  for (int r = 0; r < maker.rows(); ++r) layout.row_hz.push_back(maker.row_hz(r));
  layout.column_seconds = maker.column_seconds();
  // A column is labelled by the middle of its time: at 0.1 s per column the first stands at 0.05
  // s.
  layout.first_column_seconds = maker.column_seconds() / 2;
  std::string first_line = "hellrx  " + std::filesystem::path(job.wav_path).filename().string() +
                           "  start " + start_time(job.wav_path, wav.seconds());
  if (!job.label.empty()) first_line = job.label + "  " + first_line;
  char levels[128];
  std::snprintf(levels, sizeof levels, "  black %.0f dB%s  range %.0f dB", stats.black_db,
                view.auto_black ? " (auto)" : "", view.range_db);
  std::string second_line = describe(view) + levels;
  if (view.slant_ppm != 0) {
    char slant[48];
    std::snprintf(slant, sizeof slant, "  slant %+.0f ppm", view.slant_ppm);
    second_line += slant;
  }
  layout.header = {first_line, second_line};
  if (!job.settings_note.empty()) layout.header.push_back(job.settings_note);

  PngText text;
  const GreyImage image = compose_picture(store, 0, store.columns(), view, map, layout, text);
  // compose_picture replaces the whole of `text`, so this entry has to be added after the call.
  text.push_back({"Software", "hellrx"});
  write_png(job.png_path, image, text);
  return stats;
}

}  // namespace hell::rx
