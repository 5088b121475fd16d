/*
 * Builds a session around a settings file of its own in the temporary directory, which the
 * destructor removes.
 */
#include "testing/speaker_session.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/program_end.h"

namespace hell {

const char kSpeakerTestSettings[] =
    "THE QUICK BROWN FOX\r\n"
    "CQ CQ DE TEST\r\n"
    "NAME PAT\r\n"
    "-.\r\n"
    "73 DE TEST\r\n"
    "2,50\r\n"
    "10,50\r\n"
    "25,30\r\n"
    "100,40\r\n"
    "150,40\r\n"
    "40,40\r\n"
    "800\r\n"
    "1000\r\n";

SpeakerSession::SpeakerSession(const std::string& settings)
    : edition_(relay_, "Sound: simulated speaker"), session_(edition_), speaker_(session_.clock) {
  // The relay starts with a null target, so this must be set before the edition sends it any call.
  relay_.to = &speaker_;
  std::string pattern =
      (std::filesystem::temp_directory_path() / "hellspk-session-XXXXXX").string();
  // Creates the file and writes its unique name into `pattern`; the descriptor can then be closed
  // and the file reopened by name.
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw FatalError("cannot create a settings file in " + pattern);
  ::close(fd);
  settings_path_ = pattern;
  std::ofstream(settings_path_, std::ios::binary) << settings;
  session_.program.settings_path = settings_path_;
}

SpeakerSession::~SpeakerSession() { std::filesystem::remove(settings_path_); }

}  // namespace hell
