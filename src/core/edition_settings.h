// What an edition reads and binds: its settings file's format and its table
// of function keys.
#ifndef HELL_CORE_EDITION_SETTINGS_H_
#define HELL_CORE_EDITION_SETTINGS_H_

#include <span>
#include <string>

#include "core/settings.h"

namespace hell {

// What a function key does (keyboard_commands.h runs it).
enum class KeyCommand {
  kClearQueue,
  kQbfText,  // appends the macro text
  kCqText,
  kQraText,
  kF6Text,
  kCwId,         // the Morse identification
  kTuneUp,       // the edition's tune-up tone (EditionTransmitter::send_tune_up)
  kTuneCarrier,  // a steady carrier until a key is pressed (core/tune_carrier.h)
};

// One entry of an edition's table of function keys.
struct FunctionKey {
  int scan_code;
  KeyCommand command;
  bool operator==(const FunctionKey&) const = default;
};

class EditionSettings {
 public:
  virtual ~EditionSettings() = default;
  // The settings file at `path`, checked as the start-up checks it; throws
  // FatalError when it cannot be used.
  virtual Settings load_settings(const std::string& path) const = 0;
  // The bound keys and their commands; trapped at start-up, bound each time
  // the operating screen is drawn.
  virtual std::span<const FunctionKey> function_keys() const = 0;
};

}  // namespace hell

#endif  // HELL_CORE_EDITION_SETTINGS_H_
