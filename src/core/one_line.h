// A library's or a server's text (an error string, a fault string) made fit
// for the one line of a message: line breaks become "; ", and blanks and line
// breaks at its ends go.
#ifndef HELL_CORE_ONE_LINE_H_
#define HELL_CORE_ONE_LINE_H_

#include <string>
#include <string_view>

namespace hell {

std::string one_line(std::string_view text);

}  // namespace hell

#endif  // HELL_CORE_ONE_LINE_H_
