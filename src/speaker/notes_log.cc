#include "speaker/notes_log.h"

#include <cstdio>
#include <cstring>

#include "core/program_end.h"

namespace hell {

NotesLog::NotesLog(Speaker& inner, const std::string& path, WriteFunction write)
    : inner_(inner),
      path_(path),
      file_(std::make_unique<OutputFile>(path, write != nullptr ? WriteCall(write) : WriteCall(),
                                         "the notes log " + path)) {}

std::string NotesLog::format_line(int frequency, float ticks) {
  char line[64];
  std::snprintf(line, sizeof line, "%d %.9g\n", frequency, static_cast<double>(ticks));
  return line;
}

void NotesLog::play_tone(int frequency, float ticks) {
  inner_.play_tone(frequency, ticks);
  try {
    file_->write_line(format_line(frequency, ticks));
  } catch (const FatalError&) {
    throw FatalError("cannot write the notes log " + path_ + ": " +
                     std::strerror(file_->last_error()) +
                     "; it holds every note up to here. Free some space, or leave out --notes");
  }
}

}  // namespace hell
