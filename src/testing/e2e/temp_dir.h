// A directory of its own under /tmp for one program run, removed with all
// it holds when the object goes.
#ifndef HELL_TESTING_E2E_TEMP_DIR_H_
#define HELL_TESTING_E2E_TEMP_DIR_H_

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace hell::e2e {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  // Creates or replaces the file `name` with exactly `bytes`.
  void write(std::string_view name, std::string_view bytes) const;
  // The whole file, or nothing when it does not exist.
  std::optional<std::string> read(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

// Reads a whole file; nothing when it cannot be opened.
std::optional<std::string> read_file(const std::filesystem::path& path);

}  // namespace hell::e2e

#endif  // HELL_TESTING_E2E_TEMP_DIR_H_
