/*
 * Turns a WAV recording into PNG pages of stacked strips, reading it once or twice. If the view
 * has a preset and a search is asked for, a first read of the opening seconds finds how far the
 * signal lies off, and the view moves there before anything is laid out. The main read resamples
 * block by block, makes columns, undoes their lean where asked and gathers them into a strip,
 * which is drawn once full. The count of strips and pages is fixed beforehand from the WAV's
 * stated length, because a PNG stream needs its height when it opens.
 */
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
  // A failed stat costs only the start time: the header shows "?" and the picture is still made.
  if (stat(path.c_str(), &info) != 0) return "?";
  const std::time_t start = info.st_mtime - static_cast<std::time_t>(std::lround(seconds));
  std::tm utc{};
  gmtime_r(&start, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

// The pattern must hold one floating-point conversion, so callers turn whole numbers into doubles
// for %.0f. Text beyond 95 characters is cut.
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
    // The caller gets a reference to this buffer, so a block is valid only until the next call.
    out_.clear();
    // The resampler may give nothing for a block while its filter fills. Reading on until there is
    // output keeps an empty result for the end alone.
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
  // Declared before resampler_, which takes its input rate from here: members are initialised in
  // the order of declaration.
  WavReader wav_;
  Resampler resampler_;
  std::vector<float> input_, out_;
  long long read_ = 0;
  bool ended_ = false;
};

// Opens the recording for itself, so the main read still starts at the first frame. The caller
// makes sure that there is a preset.
std::optional<double> search(const RecordingPicture& job) {
  WorkingSignal signal(job.wav_path);
  std::vector<float> start;
  const auto wanted = static_cast<std::size_t>(kSearchSeconds * kWorkingRate);
  while (start.size() < wanted) {
    const std::vector<float>& block = signal.next();
    // A recording shorter than the search time is searched with what it has; find_signal gives no
    // offset if that is less than one analysis window.
    if (block.empty()) break;
    start.insert(start.end(), block.begin(), block.end());
  }
  return find_signal(*job.view.preset, start);
}

// Refuses a picture that would replace the recording, and files that are not
// regular files (a FIFO would block without a word).
void check_files(const RecordingPicture& job) {
  // With an error code, status does not throw. A missing recording passes here and is left to the
  // reader, and a missing picture is simply a new file.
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
    // Compares the files and not the names, so another spelling of the path or a link to the
    // recording is caught too.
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

// For example, 100 s in columns of 0.0625 s are 1600 columns; strips of 30 s hold 480, so there
// are 4 strips, the last with 160 columns of signal. The lower bounds of 1 keep the divisors from
// being zero and give even an empty recording one strip.
Plan plan_for(double seconds, double column_seconds, const RecordingPicture& job, int header,
              int strip) {
  Plan plan;
  const long long columns = std::max(1LL, std::llround(std::ceil(seconds / column_seconds)));
  plan.columns = columns;
  plan.per_strip = std::max(1LL, std::llround(job.strip_seconds / column_seconds));
  plan.per_strip = std::min(plan.per_strip, columns);  // a short recording: one strip of its length
  plan.strips = (columns + plan.per_strip - 1) / plan.per_strip;
  // Only whole strips fit under the header: with a header of 100 and strips of 250 pixels, 15900 /
  // 250 gives 63, and a 64th strip starts page 2.
  plan.strips_per_page = std::max(1LL, static_cast<long long>(kPageHeightLimit - header) / strip);
  plan.pages = static_cast<int>((plan.strips + plan.strips_per_page - 1) / plan.strips_per_page);
  return plan;
}

// The header of every page: the label, the file and its start; the view;
// the preset, the offset found and the uprightness; the page (filled in per
// page).
std::vector<std::string> header_of(const RecordingPicture& job, const ViewSettings& view,
                                   double seconds, const RenderStats& stats,
                                   const Deslant* deslant) {
  std::string first = "hellrx  " + std::filesystem::path(job.wav_path).filename().string() +
                      "  start " + start_time(job.wav_path, seconds);
  if (!job.label.empty()) first = job.label + "  " + first;
  std::string second =
      describe(view) +
      (view.auto_black ? std::string("  black auto") : format("  black %.0f dB", view.black_db)) +
      format("  range %.0f dB", view.range_db);
  if (view.slant_ppm != 0) second += format("  slant %+.0f ppm", view.slant_ppm);
  std::string third = job.settings_note;
  // Needs the search to be over, since the offset is read from the stats.
  if (stats.found) third += format("  signal found %+.0f Hz off", stats.offset_hz);
  if (deslant) third += deslant->follows_blanks() ? "  upright (rows followed)" : "  upright";
  // The empty last line is the place start_page fills through header.back().
  return {first, second, third, ""};
}

// The pages of one picture, written strip by strip as the columns come.
class Pages {
 public:
  Pages(const RecordingPicture& job, const ViewSettings& view, PictureLayout layout,
        const Plan& plan, const Deslant* deslant, RenderStats& stats)
      : job_(job),
        view_(view),
        layout_(std::move(layout)),
        plan_(plan),
        deslant_(deslant),
        stats_(stats),
        rows_(static_cast<int>(layout_.row_hz.size())),
        header_(header_height(layout_)),
        strip_(strip_height(rows_)),
        left_(scale_width(layout_)),
        width_(picture_width(layout_, plan.per_strip)),
        store_(rows_),
        image_(width_, strip_, kPaper) {}

  void add(const std::vector<Level>& column) {
    if (index_ >= plan_.strips) return;  // past what the header promised
    store_.add(column);
    // Counts the columns kept, not those dropped above.
    ++stats_.columns;
    if (store_.columns() == plan_.per_strip) write_strip();
  }
  // The last strip, and black ones to the end of what the header promised.
  void finish() {
    while (index_ < plan_.strips) write_strip();
  }

 private:
  double seconds_at(long long strip) const {
    // The half puts the time at the middle of the strip's first column: strip 2 of 480 columns of
    // 0.0625 s gives 960.5 * 0.0625, about 60.03 s.
    return (static_cast<double>(strip * plan_.per_strip) + 0.5) * layout_.column_seconds;
  }

  PngText chunks(long long on_page) const {
    // The chunks are handed over when the page opens, before its strips are measured, so this map
    // takes the view's own black level even when black is automatic.
    const LevelMap any(view_.black_db, view_.range_db);
    PngText text = plot_chunks(left_, header_, plan_.per_strip, rows_, view_, any, layout_);
    // The columns of this page that the plan fills with signal: 4 strips of 480 have room for
    // 1920, but a recording of 1600 columns fills 1600.
    const long long filled =
        std::min(on_page * plan_.per_strip, plan_.columns - index_ * plan_.per_strip);
    text.push_back({"Strips", format("%.0f", static_cast<double>(on_page)) +
                                  format(" %.0f", strip_) +
                                  format(" %.0f", static_cast<double>(plan_.per_strip)) +
                                  format(" %.0f", static_cast<double>(filled))});
    if (deslant_) text.push_back({"Deslant", deslant_->describe()});
    if (stats_.found) text.push_back({"Offset", format("%.6f", stats_.offset_hz)});
    text.push_back({"Software", "hellrx"});
    return text;
  }

  void start_page() {
    const int page = static_cast<int>(index_ / plan_.strips_per_page) + 1;
    // The last page may be shorter: 70 strips at 63 a page leave 7. The height given to the stream
    // must match the strips written later, or its finish() throws.
    const long long on_page = std::min(plan_.strips_per_page, plan_.strips - index_);
    layout_.first_column_seconds = seconds_at(index_);
    layout_.header.back() =
        format("page %.0f", page) + format(" of %.0f", plan_.pages) +
        format("  strips of %.0f s", static_cast<double>(plan_.per_strip) * layout_.column_seconds);
    const std::string path = page_path(job_.png_path, page, plan_.pages);
    png_ = std::make_unique<PngStream>(path, width_, header_ + static_cast<int>(on_page) * strip_,
                                       chunks(on_page));
    stats_.pages.push_back(path);
    GreyImage top(width_, header_, kPaper);
    draw_header(top, layout_);
    // Rows go from the top down, so the header is written before the first strip.
    png_->write(top);
  }

  void write_strip() {
    if (index_ % plan_.strips_per_page == 0) start_page();
    // A new histogram for each strip lets automatic black follow a level that changes during the
    // recording; the stats end up with the last strip's.
    LevelHistogram histogram;
    for (long long i = 0; i < store_.columns(); ++i) {
      histogram.add(std::span<const Level>(store_.column(i), static_cast<std::size_t>(rows_)));
    }
    stats_.black_db = view_.auto_black ? histogram.auto_black_db(view_.range_db) : view_.black_db;
    const LevelMap map(stats_.black_db, view_.range_db);
    layout_.first_column_seconds = seconds_at(index_);
    // The image is reused, so without this a strip that is not full would keep the end of the one
    // before it.
    std::fill(image_.pixels.begin(), image_.pixels.end(), kPaper);
    draw_strip(image_, left_, 0, store_, 0, store_.columns(), plan_.per_strip, view_, map, layout_);
    png_->write(image_);
    store_.clear();
    ++index_;
    // Closes the page when it is full or the plan is done. As index_ has moved on, the next call
    // finds a multiple of strips_per_page and opens a new page.
    if (index_ % plan_.strips_per_page == 0 || index_ == plan_.strips) {
      png_->finish();
      png_.reset();
    }
  }

  // The references and the deslant pointer are borrowed from render_recording, which must keep
  // them alive as long as this object.
  const RecordingPicture& job_;
  const ViewSettings& view_;
  PictureLayout layout_;
  const Plan plan_;
  const Deslant* deslant_;
  RenderStats& stats_;
  // Computed from layout_ in the initialiser list, strip_ from rows_ as well, and used to size
  // store_ and image_: the order of these declarations matters.
  const int rows_, header_, strip_, left_, width_;
  ColumnStore store_;
  GreyImage image_;
  std::unique_ptr<PngStream> png_;
  long long index_ = 0;  // of the next strip
};

// The lean undone where the view asks for it, with the column maker's rows.
std::unique_ptr<Deslant> deslant_for(const ViewSettings& view, const std::vector<double>& row_hz,
                                     double column_seconds) {
  // Takes the view's offset as it is now, so follow_signal must have run before.
  if (!view.preset || !view.deslant) return nullptr;
  return std::make_unique<Deslant>(*view.preset, view.offset_hz, row_hz, column_seconds,
                                   view.follow_blanks);
}

// The columns of the whole recording into `pages`, through `deslant` when
// there is one.
void feed_pages(WorkingSignal& signal, ColumnMaker& maker, Deslant* deslant, Pages& pages) {
  const ColumnMaker::OnColumn keep = [&](const std::vector<Level>& c) { pages.add(c); };
  const ColumnMaker::OnColumn take = [&](const std::vector<Level>& c) {
    if (deslant) {
      deslant->add(c, keep);
    } else {
      keep(c);
    }
  };
  for (const std::vector<float>* block = &signal.next(); !block->empty(); block = &signal.next()) {
    maker.feed(*block, take);
  }
  // The order of the endings matters: the maker's last columns still pass through the deslant,
  // which then gives up what it holds, and only after that is the last strip written.
  maker.finish(take);
  if (deslant) deslant->finish(keep);
  pages.finish();
}

}  // namespace

std::string page_path(const std::string& png_path, int page, int pages) {
  // With several pages, page 2 of "out.png" becomes "out-002.png" in the same directory; a page
  // number above 999 just takes more digits.
  if (pages <= 1) return png_path;
  const std::filesystem::path path(png_path);
  char number[16];
  std::snprintf(number, sizeof number, "-%03d", page);
  std::filesystem::path named = path;
  named.replace_filename(path.stem().string() + number + path.extension().string());
  return named.string();
}

RenderStats render_recording(const RecordingPicture& job) {
  // Comes before any page is opened, since opening one replaces the file at that path.
  check_files(job);
  RenderStats stats;
  // A copy, because a signal found moves the view while the job stays as given.
  ViewSettings view = job.view;
  if (view.preset && job.search) {
    if (const std::optional<double> offset = search(job)) {
      follow_signal(view, *offset);
      stats.offset_hz = *offset;
      stats.found = true;
    }
  }
  WorkingSignal signal(job.wav_path);
  const int rows = picture_rows(view);
  PictureLayout layout;
  // Serves only to tell the row tones and the column length. The deslant is built from these, and
  // the maker that does the work needs the deslant's probe tones in turn.
  const ColumnMaker plain(view, rows);
  for (int r = 0; r < rows; ++r) layout.row_hz.push_back(plain.row_hz(r));
  layout.column_seconds = plain.column_seconds();
  const std::unique_ptr<Deslant> deslant = deslant_for(view, layout.row_hz, layout.column_seconds);
  ColumnMaker maker(view, rows, deslant ? deslant->probe_hz() : std::vector<double>{});
  layout.header = header_of(job, view, signal.wav().seconds(), stats, deslant.get());
  const Plan plan = plan_for(signal.wav().seconds(), layout.column_seconds, job,
                             header_height(layout), strip_height(rows));

  Pages pages(job, view, layout, plan, deslant.get(), stats);
  feed_pages(signal, maker, deslant.get(), pages);
  // Uses the frames read and not the stated length, so a recording that ends early reports its
  // true duration; both numbers are at the input rate.
  stats.seconds = static_cast<double>(signal.frames_read()) / signal.wav().sample_rate();
  stats.cut_short = signal.wav().cut_short() || signal.frames_read() < signal.wav().frames();
  return stats;
}

}  // namespace hell::rx
