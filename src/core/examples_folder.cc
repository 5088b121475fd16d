#include "core/examples_folder.h"

#include <system_error>

namespace hell {
namespace {

// Set by the build: from the install's bindir to its docdir's examples, and
// from the build folder to the checkout's examples/ (both relative, so that
// neither the prefix nor the build machine's folders are written into the
// program).
#ifndef HELL_EXAMPLES_FROM_PROGRAM
#define HELL_EXAMPLES_FROM_PROGRAM "../share/doc/orrery/examples"
#endif
#ifndef HELL_CHECKOUT_EXAMPLES_FROM_PROGRAM
#define HELL_CHECKOUT_EXAMPLES_FROM_PROGRAM "../examples"
#endif

}  // namespace

std::string first_examples_folder(const std::filesystem::path& program_folder,
                                  std::initializer_list<std::string_view> relative) {
  for (std::string_view path : relative) {
    std::error_code error;
    const std::filesystem::path folder =
        std::filesystem::canonical(program_folder / std::filesystem::path(path), error);
    if (error) continue;
    if (std::filesystem::is_regular_file(folder / "ORRY1_5.CFG", error) &&
        std::filesystem::is_regular_file(folder / "ORRY1_2.CFG", error)) {
      return folder.string();
    }
  }
  return "";
}

std::string examples_folder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "";
  return first_examples_folder(program.parent_path(),
                               {HELL_EXAMPLES_FROM_PROGRAM, HELL_CHECKOUT_EXAMPLES_FROM_PROGRAM});
}

}  // namespace hell
