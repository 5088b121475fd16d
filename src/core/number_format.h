// The two number formats of the screens.
#ifndef HELL_CORE_NUMBER_FORMAT_H_
#define HELL_CORE_NUMBER_FORMAT_H_

#include <string>

namespace hell {

// Format "##": rounded half to even, right-aligned in two positions; a value
// that does not fit is written in full behind "%" (100 gives "%100").
std::string format_two_digits(float value);

// Plain number: a blank or "-", up to seven significant digits without
// trailing zeros, then a blank (800 gives " 800 ", 812.5 gives " 812.5 ").
std::string format_plain(float value);

}  // namespace hell

#endif  // HELL_CORE_NUMBER_FORMAT_H_
