// hellspk's command line: where the sound goes, the notes log, the waveform,
// a PTT line and the settings file.
#ifndef HELL_APPS_HELLSPK_HELLSPK_OPTIONS_H_
#define HELL_APPS_HELLSPK_HELLSPK_OPTIONS_H_

#include <optional>
#include <string>
#include <vector>

#include "apps/shell/shell_options.h"
#include "core/command_line.h"
#include "core/ptt_options.h"
#include "platform/os/output_file.h"
#include "speaker/tone_synth.h"

namespace hell {

struct HellspkOptions : ShellOptions {      // --config, --help, --version
  std::optional<std::string> audio_device;  // --audio: a part of the device's name
  bool list_audio = false;                  // --list-audio
  std::optional<std::string> wav_file;      // --wav
  std::optional<std::string> notes_file;    // --notes
  Waveform waveform = Waveform::kSine;      // --waveform sine|square
  std::optional<float> shaping_ms;          // --shaping: the glide between notes
  PttOptions ptt;  // --ptt WIRING: the line keyed from the first note to the last heard
};

// Options as "--name VALUE" or "--name=VALUE"; throws UsageError.
HellspkOptions parse_hellspk_options(const std::vector<std::string>& args);

// The synth's shaping: the transition of --shaping (the sine's cross-fade,
// the square wave's glide), by default NoteShaping::kAsTheCapAllows for the
// sine and none for the square wave, which keeps its hard edges unless
// shaping is asked for.
NoteShaping note_shaping(const HellspkOptions& options);

// The files the options name to be written, for refuse_shared_files.
std::vector<NamedFile> hellspk_output_files(const HellspkOptions& options);

// The text of --help.
std::string hellspk_usage();

// Where the sound goes when no option names an output and there is no sound device.
inline constexpr char kFallbackWavFile[] = "hellspk.wav";
// The longest pause between transmissions kept in that file, seconds.
inline constexpr double kFallbackLongestPause = 1.0;

}  // namespace hell

#endif  // HELL_APPS_HELLSPK_HELLSPK_OPTIONS_H_
