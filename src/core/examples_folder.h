// Where the example settings files are, named by the message of a missing
// settings file. An installed program finds them under the prefix it was
// installed to, whatever that prefix (`make install PREFIX=...`, the Debian
// package's /usr), by a path relative to its own folder: <prefix>/bin/hellspk
// looks in <prefix>/bin/../share/doc/orrery/examples. A program run from its
// build folder finds the checkout's examples/ the same way.
#ifndef HELL_CORE_EXAMPLES_FOLDER_H_
#define HELL_CORE_EXAMPLES_FOLDER_H_

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace hell {

// The first of `relative` (paths relative to `program_folder`) that is a
// folder holding both example settings files (ORRY1_5.CFG and ORRY1_2.CFG),
// made plain (no "..", no symbolic links); "" when none is. The files tell
// ours from a folder that only shares the name (<prefix>/examples of
// another program, beside an installed one).
std::string first_examples_folder(const std::filesystem::path& program_folder,
                                  std::initializer_list<std::string_view> relative);

// The examples folder of the running program (its folder read from
// /proc/self/exe), or "" when it has none.
std::string examples_folder();

}  // namespace hell

#endif  // HELL_CORE_EXAMPLES_FOLDER_H_
