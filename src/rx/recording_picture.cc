#include "rx/recording_picture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "core/program_end.h"
#include "rx/column_maker.h"
#include "rx/deslant.h"
#include "rx/level_map.h"
#include "rx/png_writer.h"
#include "rx/resampler.h"
#include "rx/signal_search.h"
#include "rx/waterfall_picture.h"
#include "rx/wav_reader.h"

namespace hell::rx {
namespace {

constexpr std::size_t kBlock = 1 << 16;  // input frames per read
constexpr uint8_t kPaper = 255;

// The recording's start: its file's modification time less its length,
// which is when a program writing it in real time began.
std::string start_time(const std::string& path, double seconds) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return "?";
  const std::time_t start = info.st_mtime - static_cast<std::time_t>(std::lround(seconds));
  std::tm utc{};
  gmtime_r(&start, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

std::string format(const char* pattern, double value) {
  char text[96];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// Reads a recording at the working rate, block by block.
class WorkingSignal {
 public:
  explicit WorkingSignal(const std::string& path)
      : wav_(path), resampler_(wav_.sample_rate(), kWorkingRate), input_(kBlock) {}
  const WavReader& wav() const { return wav_; }
  long long frames_read() const { return read_; }
  // The next block; empty at the end.
  const std::vector<float>& next() {
    out_.clear();
    while (out_.empty() && !ended_) {
      const std::size_t got = wav_.read(input_.data(), kBlock);
      read_ += static_cast<long long>(got);
      if (got == 0) {
        resampler_.flush(out_);
        ended_ = true;
      } else {
        resampler_.process(std::span<const float>(input_.data(), got), out_);
      }
    }
    return out_;
  }

 private:
  WavReader wav_;
  Resampler resampler_;
  std::vector<float> input_, out_;
  long long read_ = 0;
  bool ended_ = false;
};

std::optional<double> search(const RecordingPicture& job) {
  WorkingSignal signal(job.wav_path);
  std::vector<float> start;
  const auto wanted = static_cast<std::size_t>(kSearchSeconds * kWorkingRate);
  while (start.size() < wanted) {
    const std::vector<float>& block = signal.next();
    if (block.empty()) break;
    start.insert(start.end(), block.begin(), block.end());
  }
  return find_signal(*job.view.preset, start);
}

// Refuses a picture that would replace the recording, and files that are not
// regular files (a FIFO would block without a word).
void check_files(const RecordingPicture& job) {
  std::error_code error;
  const auto wav = std::filesystem::status(job.wav_path, error);
  if (std::filesystem::exists(wav) && !std::filesystem::is_regular_file(wav)) {
    throw FatalError(job.wav_path + " is not a regular file; give a WAV recording with --wav");
  }
  const auto png = std::filesystem::status(job.png_path, error);
  if (std::filesystem::exists(png)) {
    if (!std::filesystem::is_regular_file(png)) {
      throw FatalError(job.png_path + " is not a regular file; give --png a picture file's name");
    }
    if (std::filesystem::equivalent(job.wav_path, job.png_path, error)) {
      throw FatalError("--png " + job.png_path +
                       " is the recording itself; name another file for the picture");
    }
  }
}

// The columns, strips and pages of a picture.
struct Plan {
  long long columns = 1;    // of the whole recording
  long long per_strip = 1;  // columns
  long long strips = 1;
  long long strips_per_page = 1;
  int pages = 1;
};

Plan plan_for(double seconds, double column_seconds, const RecordingPicture& job, int header,
              int strip) {
  Plan plan;
  const long long columns = std::max(1LL, std::llround(std::ceil(seconds / column_seconds)));
  plan.columns = columns;
  plan.per_strip = std::max(1LL, std::llround(job.strip_seconds / column_seconds));
  plan.per_strip = std::min(plan.per_strip, columns);  // a short recording: one strip of its length
  plan.strips = (columns + plan.per_strip - 1) / plan.per_strip;
  plan.strips_per_page = std::max(1LL, static_cast<long long>(kPageHeightLimit - header) / strip);
  plan.pages = static_cast<int>((plan.strips + plan.strips_per_page - 1) / plan.strips_per_page);
  return plan;
}

}  // namespace

std::string page_path(const std::string& png_path, int page, int pages) {
  if (pages <= 1) return png_path;
  const std::filesystem::path path(png_path);
  char number[16];
  std::snprintf(number, sizeof number, "-%03d", page);
  std::filesystem::path named = path;
  named.replace_filename(path.stem().string() + number + path.extension().string());
  return named.string();
}

RenderStats render_recording(const RecordingPicture& job) {
  check_files(job);
  RenderStats stats;
  ViewSettings view = job.view;
  const bool preset = view.preset.has_value();
  if (preset && job.search) {
    if (const std::optional<double> offset = search(job)) {
      follow_signal(view, *offset);
      stats.offset_hz = *offset;
      stats.found = true;
    }
  }
  WorkingSignal signal(job.wav_path);
  const WavReader& wav = signal.wav();

  const int rows = picture_rows(view);
  std::unique_ptr<Deslant> deslant;
  std::vector<double> row_hz;
  {
    const ColumnMaker probe(view, rows);
    for (int r = 0; r < rows; ++r) row_hz.push_back(probe.row_hz(r));
    if (preset && view.deslant) {
      deslant = std::make_unique<Deslant>(*view.preset, view.offset_hz, row_hz,
                                          probe.column_seconds(), view.follow_blanks);
    }
  }
  ColumnMaker maker(view, rows, deslant ? deslant->probe_hz() : std::vector<double>{});

  PictureLayout layout;
  layout.row_hz = row_hz;
  layout.column_seconds = maker.column_seconds();
  std::string first_line = "hellrx  " + std::filesystem::path(job.wav_path).filename().string() +
                           "  start " + start_time(job.wav_path, wav.seconds());
  if (!job.label.empty()) first_line = job.label + "  " + first_line;
  std::string second_line =
      describe(view) +
      (view.auto_black ? std::string("  black auto") : format("  black %.0f dB", view.black_db)) +
      format("  range %.0f dB", view.range_db);
  if (view.slant_ppm != 0) second_line += format("  slant %+.0f ppm", view.slant_ppm);
  std::string third_line = job.settings_note;
  if (stats.found) third_line += format("  signal found %+.0f Hz off", stats.offset_hz);
  if (deslant) third_line += deslant->follows_blanks() ? "  upright (rows followed)" : "  upright";
  layout.header = {first_line, second_line, third_line, ""};

  const int header = header_height(layout);
  const int strip = strip_height(rows);
  const Plan plan = plan_for(wav.seconds(), maker.column_seconds(), job, header, strip);
  const int left = scale_width(layout);
  const int width = picture_width(layout, plan.per_strip);

  ColumnStore store(rows);
  GreyImage strip_image(width, strip, kPaper);
  std::unique_ptr<PngStream> png;
  long long strip_index = 0;
  auto write_strip = [&] {
    const long long page_strip = strip_index % plan.strips_per_page;
    const int page = static_cast<int>(strip_index / plan.strips_per_page) + 1;
    if (page_strip == 0) {
      const long long on_page = std::min(plan.strips_per_page, plan.strips - strip_index);
      layout.first_column_seconds =
          (static_cast<double>(strip_index * plan.per_strip) + 0.5) * layout.column_seconds;
      layout.header.back() =
          format("page %.0f", page) + format(" of %.0f", plan.pages) +
          format("  strips of %.0f s", static_cast<double>(plan.per_strip) * layout.column_seconds);
      const LevelMap any(view.black_db, view.range_db);
      PngText text = plot_chunks(left, header, plan.per_strip, rows, view, any, layout);
      text.push_back(
          {"Strips", format("%.0f", static_cast<double>(on_page)) + format(" %.0f", strip) +
                         format(" %.0f", static_cast<double>(plan.per_strip)) +
                         format(" %.0f", static_cast<double>(std::min(
                                             on_page * plan.per_strip,
                                             plan.columns - strip_index * plan.per_strip)))});
      if (deslant) text.push_back({"Deslant", deslant->describe()});
      if (stats.found) text.push_back({"Offset", format("%.6f", stats.offset_hz)});
      text.push_back({"Software", "hellrx"});
      const std::string path = page_path(job.png_path, page, plan.pages);
      png = std::make_unique<PngStream>(path, width, header + static_cast<int>(on_page) * strip,
                                        text);
      stats.pages.push_back(path);
      GreyImage top(width, header, kPaper);
      draw_header(top, layout);
      png->write(top);
    }
    LevelHistogram histogram;
    for (long long i = 0; i < store.columns(); ++i) {
      histogram.add(std::span<const Level>(store.column(i), static_cast<std::size_t>(rows)));
    }
    stats.black_db = view.auto_black ? histogram.auto_black_db(view.range_db) : view.black_db;
    const LevelMap map(stats.black_db, view.range_db);
    layout.first_column_seconds =
        (static_cast<double>(strip_index * plan.per_strip) + 0.5) * layout.column_seconds;
    std::fill(strip_image.pixels.begin(), strip_image.pixels.end(), kPaper);
    draw_strip(strip_image, left, 0, store, 0, store.columns(), plan.per_strip, view, map, layout);
    png->write(strip_image);
    store.clear();
    ++strip_index;
    if (strip_index % plan.strips_per_page == 0 || strip_index == plan.strips) {
      png->finish();
      png.reset();
    }
  };
  const ColumnMaker::OnColumn keep = [&](const std::vector<Level>& column) {
    if (strip_index >= plan.strips) return;  // past what the header promised
    store.add(column);
    ++stats.columns;
    if (store.columns() == plan.per_strip) write_strip();
  };
  const ColumnMaker::OnColumn take = [&](const std::vector<Level>& column) {
    if (deslant) {
      deslant->add(column, keep);
    } else {
      keep(column);
    }
  };
  for (;;) {
    const std::vector<float>& block = signal.next();
    if (block.empty()) break;
    maker.feed(block, take);
  }
  maker.finish(take);
  if (deslant) deslant->finish(keep);
  while (strip_index < plan.strips) write_strip();
  stats.seconds = static_cast<double>(signal.frames_read()) / wav.sample_rate();
  stats.cut_short = wav.cut_short() || signal.frames_read() < wav.frames();
  return stats;
}

}  // namespace hell::rx
