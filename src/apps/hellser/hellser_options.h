// hellser's command line: where the line goes (a serial port, the sound
// card, a WAV file, or a simulated line), the files that record it, and the
// settings file.
#ifndef HELL_APPS_HELLSER_HELLSER_OPTIONS_H_
#define HELL_APPS_HELLSER_HELLSER_OPTIONS_H_

#include <optional>
#include <string>
#include <vector>

#include "apps/shell/shell_options.h"
#include "core/command_line.h"
#include "core/ptt_options.h"
#include "platform/os/output_file.h"

namespace hell {

struct HellserOptions : ShellOptions {     // --config, --help, --version
  std::optional<std::string> port_device;  // --port: replaces /dev/ttyS0 or /dev/ttyS1
  bool audio = false;                      // --audio[=NAME]
  std::string audio_device;                // empty: the default output device
  bool list_audio = false;                 // --list-audio
  PttOptions ptt;  // --ptt WIRING keys instead of the port's RTS; --ptt-test, ...
  std::optional<std::string> wav_file;      // --wav
  std::optional<std::string> capture_file;  // --capture
  std::optional<std::string> ptt_log_file;  // --ptt-log
  bool line_check = true;                   // --no-line-check turns it off
  bool filter = false;                      // --filter: the station's band-pass, with the sound
};

// Where the bytes of the line go.
enum class LineKind {
  kSerialPort,  // a real serial device (the default)
  kSoundCard,   // --audio
  kWavFile,     // --wav
  kSimulated,   // --capture or --ptt-log alone: paced in real time, no device
};
LineKind line_kind(const HellserOptions& options);

// Options as "--name VALUE" or "--name=VALUE"; throws UsageError.
HellserOptions parse_hellser_options(const std::vector<std::string>& args);

// The files the options name to be written, for refuse_shared_files.
std::vector<NamedFile> hellser_output_files(const HellserOptions& options);

// The text of --help.
std::string hellser_usage();

}  // namespace hell

#endif  // HELL_APPS_HELLSER_HELLSER_OPTIONS_H_
