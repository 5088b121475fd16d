#include "core/number_format.h"

#include <cmath>
#include <cstdio>

namespace hell {

std::string format_two_digits(float value) {
  // nearbyint rounds halves to even under the default rounding mode.
  double rounded = std::nearbyint(static_cast<double>(value));
  if (rounded == 0) rounded = 0;  // no "-0"
  char digits[64];
  std::snprintf(digits, sizeof digits, "%.0f", rounded);
  std::string text = digits;
  if (text.size() > 2) return "%" + text;
  return std::string(2 - text.size(), ' ') + text;
}

std::string format_plain(float value) {
  if (value == 0) value = 0;  // no "-0"
  char digits[64];
  std::snprintf(digits, sizeof digits, "%.7G", static_cast<double>(std::fabs(value)));
  std::string text = digits;
  // %G keeps no trailing zeros except in an exponent form's mantissa.
  return (std::signbit(value) ? "-" : " ") + text + " ";
}

}  // namespace hell
