// What the programs must send (testing/signal_reference.h), and the readers
// of the files the programs write it to: the --ptt-log and --notes files.
#ifndef HELL_TESTING_E2E_REFERENCE_H_
#define HELL_TESTING_E2E_REFERENCE_H_

#include <cstdint>
#include <ostream>
#include <string_view>
#include <vector>

#include "testing/signal_reference.h"

namespace hell::e2e::ref {

using namespace hell::ref;

// One change of RTS in a --ptt-log file.
struct PttChange {
  uint64_t offset;  // bytes handed to the port before the change
  int state;        // 1 keyed, 0 not
  bool operator==(const PttChange&) const = default;
};
// Lines that begin "# " (the PTT guardian's drops) are skipped.
std::vector<PttChange> parse_ptt_log(std::string_view log);
std::ostream& operator<<(std::ostream& out, const PttChange& change);

// Lines "FREQUENCY DURATION" of a --notes file; a line that does not read
// as a note becomes the note {-1, 0}.
std::vector<Note> parse_notes(std::string_view file);

}  // namespace hell::e2e::ref

#endif  // HELL_TESTING_E2E_REFERENCE_H_
