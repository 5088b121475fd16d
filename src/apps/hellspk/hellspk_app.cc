#include "apps/hellspk/hellspk_app.h"

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/hellspk/hellspk_options.h"
#include "core/app_runner.h"
#include "core/keyboard.h"
#include "core/program.h"
#include "core/program_end.h"
#include "core/screen.h"
#include "core/termination.h"
#include "platform/audio/audio_devices.h"
#include "platform/audio/portaudio_output.h"
#include "platform/audio/stderr_capture.h"
#include "platform/audio/wav_output.h"
#include "platform/serial/rts_ptt_line.h"
#include "platform/terminal/terminal.h"
#include "speaker/notes_log.h"
#include "speaker/speaker_edition.h"
#include "speaker/speaker_output.h"

#ifndef HELL_REVISION
#define HELL_REVISION "unknown"
#endif

namespace hell {
namespace {

constexpr char kName[] = "hellspk";

struct Sound {
  std::unique_ptr<AudioOutput> output;
  std::string notice;  // the title screen's line
};

Sound open_sound(const HellspkOptions& o) {
  if (o.wav_file) {
    return {std::make_unique<WavOutput>(*o.wav_file), "Sound: writing " + *o.wav_file};
  }
  if (!o.audio_device && !have_sound_device()) {
    return {std::make_unique<WavOutput>(kFallbackWavFile),
            std::string("No sound device: writing ") + kFallbackWavFile};
  }
  const std::string wanted = o.audio_device.value_or("");
  std::string name;
  {
    const PortAudioSession session;
    name = choose_output_device(output_devices(session), wanted).name;
  }
  PortAudioOptions options;
  options.device = wanted;
  return {std::make_unique<PortAudioOutput>(options),
          o.audio_device ? "Sound: " + name : "Sound: default device (" + name + ")"};
}

int list_audio() {
  StderrCapture capture(kName);
  try {
    capture.start();
    const std::vector<std::string> lines = list_audio_devices();
    capture.stop();
    for (const std::string& line : lines) std::cout << line << "\n";
    return 0;
  } catch (const FatalError& e) {
    capture.stop();
    std::cerr << kName << ": " << e.what() << "\n";
    return 1;
  }
}

void name_the_log(StderrCapture& capture) {
  if (const std::optional<std::string> log = capture.stop()) {
    std::cerr << kName << ": what the sound libraries printed is in " << *log << "\n";
  }
}

int run(const HellspkOptions& o) {
  install_termination_handlers();
  Screen screen;
  Terminal terminal(screen);
  Keyboard keyboard(terminal);
  StderrCapture capture(kName);
  Sound sound;
  std::unique_ptr<RtsPttLine> ptt;
  std::unique_ptr<SpeakerOutput> speaker;
  std::unique_ptr<NotesLog> notes;
  try {
    capture.start();
    sound = open_sound(o);
    if (o.ptt_device) ptt = std::make_unique<RtsPttLine>(*o.ptt_device);
    speaker = std::make_unique<SpeakerOutput>(*sound.output, o.waveform, ptt.get(),
                                              terminal.before_wait_hook());
    if (o.notes_file) notes = std::make_unique<NotesLog>(*speaker, *o.notes_file);
    speaker->start();
    terminal.start();
  } catch (const FatalError& e) {
    terminal.restore();
    if (speaker) speaker->emergency_stop();
    speaker.reset();
    name_the_log(capture);
    std::cerr << kName << ": " << e.what() << "\n";
    return 1;
  }

  SpeakerEdition edition(notes ? static_cast<Speaker&>(*notes) : *speaker, sound.notice);
  Program p(edition, screen, keyboard);
  if (o.config) p.settings_path = *o.config;
  RunHooks hooks;
  hooks.restore_terminal = [&terminal] { terminal.restore(); };
  hooks.after_restore = [&] {
    speaker->stop();
    name_the_log(capture);
    if (const uint64_t dry = speaker->underruns(); dry > 0) {
      std::cerr << kName << ": the sound ran dry " << dry
                << " times (underruns); the computer was too busy\n";
    }
  };
  return run_guarded(p, hooks, std::cerr);
}

}  // namespace

int run_hellspk(int argc, char** argv) {
  HellspkOptions o;
  try {
    o = parse_hellspk_options(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& e) {
    std::cerr << kName << ": " << e.what() << "\nTry '" << kName << " --help'.\n";
    return 2;
  }
  if (o.help) {
    std::cout << hellspk_usage();
    return 0;
  }
  if (o.version) {
    std::cout << kName << " Rev 1.021 (build " << HELL_REVISION << ")\n";
    return 0;
  }
  if (o.list_audio) return list_audio();
  return run(o);
}

}  // namespace hell
