/*
 * Turns the bytes of a settings file into a Settings value and describes the same fields to the
 * settings form. Parsing reads the texts, the options and the port number in file order before it
 * checks a speed or shift, so a file that ends early is reported as short even if an earlier value
 * is bad.
 */
#include "serial/serial_settings.h"

#include <cmath>

namespace hell {
namespace {

constexpr int kFields = 17;
// hellspk's file: five texts (the F6 text fifth), then fourteen numbers.
constexpr SettingsShape kSpeakerShape{"hellspk", "ORRY1_2.CFG", 5, 14};

// By default nearbyint rounds a half to the even neighbour: 255.5 becomes 256 and is refused,
// while -0.5 becomes -0, which is not below 0 and passes.
void check_serial_shift(const SettingsFields& in, const FieldPlace& at, float shift) {
  const float selector = std::nearbyint(shift);
  if (selector < 0 || selector > 255) {
    in.refuse(at,
              "must round to a whole number from 0 to 255 (1, 2 and 3 choose 10, 22 and 47 Hz)");
  }
}

}  // namespace

Settings parse_serial_settings(std::string_view bytes, const std::string& name) {
  SettingsFields in(bytes, name, kFields, &kSpeakerShape);
  Settings s;
  read_macro_texts(in, s);
  const OptionPlaces places = read_options(in, s);
  s.port_number = in.number("port number");
  for (std::size_t i = 0; i < s.options.size(); ++i) {
    check_speed(in, places.speed[i], s.options[i].speed);
    check_speed_range(in, places.speed[i], s.options[i].speed, kSerialSpeeds);
    check_serial_shift(in, places.shift[i], s.options[i].shift);
  }
  return s;
}

SettingsFormat serial_settings_format() {
  SettingsFormat format;
  format.fields = macro_text_fields();
  for (const FormField& f : option_fields()) format.fields.push_back(f);
  format.fields.push_back({"port number", false});
  format.parse = parse_serial_settings;
  // Must list the values in the order of format.fields.
  format.values = [](const Settings& s) {
    std::vector<std::string> values = macro_text_values(s);
    for (const std::string& v : option_values(s)) values.push_back(v);
    values.push_back(shortest_number(s.port_number));
    return values;
  };
  return format;
}

Settings load_serial_settings(const std::string& path) {
  return parse_serial_settings(read_settings_file(path), path);
}

}  // namespace hell
