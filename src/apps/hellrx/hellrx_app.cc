/*
 * Runs hellrx in one of three ways: it lists the sound devices, renders a recording to PNG pages,
 * or shows a live waterfall in the terminal. The last two take their starting view from
 * initial_view, which lays the command line's settings over a preset or the defaults. In the live
 * loop, keys, samples, resizes and autosaves all act on one LiveWaterfall, which is drawn once a
 * turn. Quitting, a FatalError and a Terminated all restore the canvas first, then drop the input,
 * then end the stderr capture.
 */
#include "apps/hellrx/hellrx_app.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/hellrx/preset_file.h"
#include "apps/shell/program_shell.h"
#include "apps/shell/run_start.h"
#include "core/key_input.h"
#include "core/program_end.h"
#include "core/termination.h"
#include "platform/audio/audio_input.h"
#include "platform/audio/portaudio_input.h"
#include "platform/audio/stderr_capture.h"
#include "platform/terminal/cell_canvas.h"
#include "rx/cell_surface.h"
#include "rx/live_waterfall.h"
#include "rx/png_writer.h"
#include "rx/recording_picture.h"
#include "rx/waterfall_keys.h"
#include "rx/waterfall_view.h"
#include "rx/wav_playback.h"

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
    job.strip_seconds = o.strip_seconds;
    // An explicit centre wins: a search could move the band away from the frequency the user
    // named.
    job.search = o.search && !o.centre_hz;
    if (o.preset) {
      // Only the file's name goes into the note, without its folder: "cfg/ORRY1_2.CFG" with option
      // 3 gives "preset ORRY1_2.CFG:3".
      job.settings_note = "preset " + std::filesystem::path(*o.preset).filename().string() + ":" +
                          std::to_string(o.preset_option);
    }
    const rx::RenderStats stats = rx::render_recording(job);
    // A truncated recording is reported but still ends in kExitOk, because the picture of what was
    // there has been rendered.
    if (stats.cut_short) {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.1f", stats.seconds);
      print_error(kHellrx, *o.wav_file + ": the recording ends after " + seconds +
                               " s, before the length its header gives (the file was cut "
                               "short); the picture shows what there is");
    }
    if (stats.pages.size() > 1) {
      std::cout << "hellrx: " << stats.pages.size() << " pages, " << stats.pages.front() << " to "
                << stats.pages.back() << "\n";
    }
    return kExitOk;
  } catch (const FatalError& e) {
    print_error(kHellrx, e.what());
    return kExitError;
  }
}

}  // namespace

// The order of the assignments is the order of precedence: a later one replaces an earlier one,
// and clamp() comes last so that it sees the final combination of values.
rx::ViewSettings initial_view(const HellrxOptions& o, bool for_picture) {
  rx::ViewSettings view;
  if (o.preset) {
    view = rx::view_for_preset(load_preset(*o.preset, o.preset_option));
    // Only the preset's own speed is multiplied: 40 columns a second become 160 for a picture,
    // while a --speed of 7 replaces that further down and stays 7.
    if (for_picture) view.columns_per_second *= kPictureColumnsPerPixel;
  }
  // Asking for --deslant has no effect unless the view has a preset; with neither --deslant nor
  // --no-deslant given, the value the view came with stands.
  if (o.deslant) view.deslant = *o.deslant && view.preset.has_value();
  view.follow_blanks = o.deslant_rows;
  if (o.centre_hz) view.centre_hz = *o.centre_hz;
  if (o.span_hz) view.span_hz = *o.span_hz;
  if (o.speed) view.columns_per_second = *o.speed;
  if (o.resolution_hz) view.resolution_hz = *o.resolution_hz;
  // The two fields change together: a fixed black level holds only with the automatic one switched
  // off.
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

using Clock = std::chrono::steady_clock;

// Milliseconds between reads of the input when no key comes (a key wakes the
// loop at once): quick enough for an eye following a waterfall, at under
// 7 wake-ups a second (each costs about 0.1 ms of a core here, bench/notes.md).
constexpr int kReadInterval = 150;
constexpr auto kMessageShown = std::chrono::seconds(4);

// The pattern must expand to fewer than 64 characters, since strftime leaves the buffer's contents
// unspecified when the result does not fit. The one used here gives 15: eight digits, a dash and
// six digits.
std::string local_time(const char* pattern) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  std::strftime(text, sizeof text, pattern, &local);
  return text;
}

// The terminal's canvas as the surface the view draws on.
class CanvasSurface : public rx::CellSurface {
 public:
  explicit CanvasSurface(CellCanvas& canvas) : canvas_(canvas) {}
  int height() const override { return canvas_.height(); }
  int width() const override { return canvas_.width(); }
  void put_pixels(int row, int column, const uint8_t* top, const uint8_t* bottom, int n) override {
    canvas_.put_pixels(row, column, top, bottom, n);
  }
  void put_text(int row, int column, std::string_view text, bool emphasis) override {
    canvas_.put_text(row, column, text, emphasis);
  }
  void clear_to_end(int row, int column) override { canvas_.clear_to_end(row, column); }
  void present() override { canvas_.present(); }

 private:
  CellCanvas& canvas_;
};

// The live view: the loop of keys, input and drawing, on main's thread. It
// sleeps until a key comes or kReadInterval passes, so that a column of the
// signal costs a wake-up at most, and several arriving together one frame.
class LiveView {
 public:
  // Members are initialised in the order of their declaration, so surface_ must stay declared
  // ahead of view_, which is built from it. The input has to know its sample rate already here,
  // before run() starts it.
  LiveView(const HellrxOptions& o, CellCanvas& canvas, AudioInput& input)
      : o_(o),
        canvas_(canvas),
        surface_(canvas),
        view_(surface_),
        input_(input),
        fall_(initial_view(o, false), input.sample_rate()) {}

  void run() {
    input_.start();
    next_autosave_ = Clock::now() + autosave_interval();
    for (;;) {
      bool quit = false;
      // A return in the handler would leave only the lambda, so the quit key sets a flag that is
      // tested once pump is done.
      canvas_.pump([&](const std::string& key) {
        switch (rx::act_on_key(fall_, key)) {
          case rx::KeyAction::kQuit:
            quit = true;
            break;
          case rx::KeyAction::kSave:
            // A picture saved by key goes to the autosave folder if one was given, otherwise to
            // the current directory.
            save(o_.autosave_dir.value_or("."), "hellrx-" + local_time("%Y%m%d-%H%M%S") + ".png");
            break;
          case rx::KeyAction::kNotFound:
            say("no signal of the preset found within 250 Hz");
            break;
          default:
            break;
        }
      });
      if (quit) return;
      // Emptied before each read, so that the previous turn's samples are not handed to fall_ a
      // second time; the vector keeps its storage for reuse.
      samples_.clear();
      input_.read(samples_);
      if (!samples_.empty()) fall_.take(samples_);
      // The only place where this class gives fall_ its size, which follows the view's plot area
      // and not the whole canvas.
      if (canvas_.take_resize()) {
        fall_.set_size(view_.plot_columns(), view_.plot_pixel_rows());
        view_.invalidate();
      }
      if (o_.autosave_dir && Clock::now() >= next_autosave_) {
        // Stepped from the due time, not from now, so that late turns do not add up: with 10
        // minutes, a save made 0.1 s late leaves the next one due at 20 minutes. After a long
        // stall the missed saves follow at one a turn.
        next_autosave_ += autosave_interval();
        char number[16];
        // Raised before use, so each run begins at 0001; the time stamp in the name tells runs
        // apart.
        std::snprintf(number, sizeof number, "%04d", ++autosaved_);
        save(*o_.autosave_dir,
             std::string("hellrx-") + number + "-" + local_time("%Y%m%d-%H%M%S") + ".png");
      }
      draw();
      canvas_.wait(kReadInterval);
    }
  }

 private:
  // The minutes may be a fraction, so the sum is done in floating point and then cut to the
  // clock's ticks: 0.5 gives 30 s.
  Clock::duration autosave_interval() const {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(o_.autosave_minutes * 60));
  }

  void say(const std::string& message) {
    message_ = message;
    message_at_ = Clock::now();
  }

  // A FatalError becomes a message on the screen and the view goes on, so a failed save does not
  // end a long reception. picture() has to run before write_png, as it is also given the text that
  // goes into the file.
  void save(const std::string& dir, const std::string& name) {
    const std::string path = (std::filesystem::path(dir) / name).string();
    try {
      rx::PngText text;
      const rx::GreyImage image = fall_.picture(o_.label, input_.description(), text);
      rx::write_png(path, image, text);
      say("saved " + path);
    } catch (const FatalError& e) {
      say(e.what());
    }
  }

  void draw() {
    const int width = canvas_.width();
    const bool show_message = !message_.empty() && Clock::now() - message_at_ < kMessageShown;
    const std::string help = show_message ? message_.substr(0, static_cast<std::size_t>(width))
                                          : rx::waterfall_help(width);
    view_.draw(fall_, fall_.status(width, input_.description(), input_.overruns(), input_.ended()),
               help);
  }

  const HellrxOptions& o_;
  CellCanvas& canvas_;
  CanvasSurface surface_;
  rx::WaterfallView view_;
  // Not owned, and run_live destroys the input before this object, so nothing run at destruction
  // may touch it.
  AudioInput& input_;
  rx::LiveWaterfall fall_;
  std::vector<float> samples_;
  Clock::time_point next_autosave_{};
  int autosaved_ = 0;
  std::string message_;
  Clock::time_point message_at_{};
};

// A folder to save into that is missing is said at once, not at the first
// save minutes later.
void check_autosave_folder(const std::string& dir) {
  // With an error code the check does not throw: a path that cannot be examined counts as no
  // folder.
  std::error_code error;
  if (!std::filesystem::is_directory(dir, error)) {
    throw FatalError("--autosave " + dir + ": no such folder; create it or name another");
  }
  // Creating a file in a folder takes both write and search permission.
  if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    throw FatalError("--autosave " + dir + ": cannot write there; name a folder of yours");
  }
}

std::unique_ptr<AudioInput> open_input(const HellrxOptions& o) {
  if (o.wav_file) return std::make_unique<rx::WavPlayback>(*o.wav_file);
  return std::make_unique<PortAudioInput>(o.audio_device.value_or(""));
}

// Puts stderr back; only an error may be explained by what the libraries
// printed, and then the log is saved and named.
void end_capture(StderrCapture& capture, bool error) {
  // Must come first, so that the message below reaches the real stderr and not the capture.
  capture.stop();
  if (!error) return;
  if (const std::optional<std::string> log = capture.save()) {
    print_error(kHellrx, "what the sound libraries printed is in " + *log);
  }
}

int run_live(const HellrxOptions& o) {
  // Checked before the capture and the canvas start, so the message is printed on an ordinary
  // terminal.
  if (o.autosave_dir) {
    try {
      check_autosave_folder(*o.autosave_dir);
    } catch (const FatalError& e) {
      print_error(kHellrx, e.what());
      return kExitError;
    }
  }
  install_termination_handlers();
  StderrCapture capture(kHellrx.name);
  // NO_COLOR (no-color.org): set and not empty, the view draws no colours.
  const char* no_colour = std::getenv("NO_COLOR");
  CellCanvas canvas(0, 1, no_colour == nullptr || *no_colour == '\0');
  // Declared outside the try block so that the handlers can drop the input; view is optional
  // because it can be built only once the input is open.
  std::unique_ptr<AudioInput> input;
  std::optional<LiveView> view;
  try {
    capture.start();
    // Opened with the capture already running, so that library output is caught, and before
    // canvas.start(), so that a failure to open leaves the canvas unstarted.
    input = open_input(o);
    view.emplace(o, canvas, *input);
    canvas.start();
    view->run();
  } catch (const Terminated& t) {
    canvas.restore();
    input.reset();
    end_capture(capture, false);
    reraise(t.signal);
  } catch (const FatalError& e) {
    canvas.restore();
    // Closed while the capture still runs, so that what the libraries print on closing does not
    // reach the terminal.
    input.reset();
    end_capture(capture, true);
    print_error(kHellrx, e.what());
    return kExitError;
  }
  canvas.restore();
  input.reset();
  end_capture(capture, false);
  return kExitOk;
}

int run(const HellrxOptions& o) {
  // The order decides when several are given: --list-audio beats --png, and --png beats the live
  // view.
  if (o.list_audio) return print_sound_devices(kHellrx, list_input_devices);
  if (o.png_file) return render_picture(o);
  return run_live(o);
}

}  // namespace

int run_hellrx(int argc, char** argv) {
  return program_main<HellrxOptions>(kHellrx, argc, argv, parse_hellrx_options, hellrx_usage, run);
}

}  // namespace hell
