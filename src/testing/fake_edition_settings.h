// Settings for in-process tests of the console: what load_settings returns
// whatever the path, and hellser's function keys for the tests to change.
#ifndef HELL_TESTING_FAKE_EDITION_SETTINGS_H_
#define HELL_TESTING_FAKE_EDITION_SETTINGS_H_

#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "core/edition_settings.h"
#include "serial/serial_edition.h"

namespace hell {

class FakeEditionSettings : public EditionSettings {
 public:
  // Macro texts "QBF", "CQ", "QRA", the Morse "-." and options of 10, 20,
  // ... 60 px/s at a shift of 1.
  FakeEditionSettings();

  Settings settings;
  // hellser's F2 to F5 and F9.
  std::vector<FunctionKey> keys{std::begin(kSerialFunctionKeys), std::end(kSerialFunctionKeys)};

  Settings load_settings(const std::string&) const override { return settings; }
  std::span<const FunctionKey> function_keys() const override { return keys; }
};

}  // namespace hell

#endif  // HELL_TESTING_FAKE_EDITION_SETTINGS_H_
