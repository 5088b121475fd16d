/*
 * Makes a uniquely named directory, writes and reads whole files in it without newline
 * translation, and removes the tree in the destructor.
 */
#include "testing/e2e/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace hell::e2e {

TempDir::TempDir() {
  std::string pattern = "/tmp/hell-e2e-XXXXXX";
  // mkdtemp fills in the X's in place, so pattern is the real name only after this call.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error_code a failed removal does not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + (path_ / name).string());
}

std::optional<std::string> TempDir::read(std::string_view name) const {
  return read_file(path_ / name);
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // An empty file gives an empty string, not nullopt.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace hell::e2e
