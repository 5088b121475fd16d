// Feeds arbitrary bytes, split into reads at arbitrary times, to the key
// decoder: every key it delivers must be a key of the model, and silence
// must always resolve what waits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "core/key.h"
#include "platform/terminal/key_decoder.h"

namespace {

bool well_formed(const std::string& key) {
  static const std::set<int> kScanCodes = {
      16,  17,  18, 19, 20, 21, 22, 23, 24, 25,  // Alt+Q..P
      30,  31,  32, 33, 34, 35, 36, 37, 38,      // Alt+A..L
      44,  45,  46, 47, 48, 49, 50,              // Alt+Z..M
      59,  60,  61, 62, 63, 64, 65, 66, 67, 68,  // F1..F10
      71,  72,  73, 75, 77, 79, 80, 81, 82, 83,  // cursor block
      133, 134,                                  // F11, F12
  };
  if (key.size() == 1) return key[0] != '\0';
  return hell::is_extended(key) && kScanCodes.count(hell::scan_code_of(key)) == 1;
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

// Input: a kbs choice, then chunks, each a header byte (low 6 bits: chunk
// length; high 2 bits: the pause before it, none, short, long or a poll at
// the deadline) and the chunk's bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace std::chrono_literals;
  if (size == 0) return 0;
  static constexpr const char* kKbs[] = {"\x7f", "\b", "", "\x1b[z"};
  hell::KeyDecoder decoder(kKbs[data[0] % 4]);
  auto deliver = [](const std::string& key) { check(well_formed(key)); };
  hell::KeyDecoder::Time now{};
  std::size_t at = 1;
  while (at < size) {
    std::size_t length = data[at] & 0x3f;
    int pause = data[at] >> 6;
    ++at;
    if (pause == 1) now += 3ms;
    if (pause == 2) now += 40ms;
    if (pause == 3 && decoder.deadline()) {
      now = *decoder.deadline();
      decoder.poll(now, deliver);
      check(!decoder.deadline());
    }
    length = std::min(length, size - at);
    decoder.feed(std::string_view(reinterpret_cast<const char*>(data + at), length), now, deliver);
    at += length;
    if (auto due = decoder.deadline(); due && length > 0) check(*due > now);
  }
  if (auto due = decoder.deadline()) decoder.poll(*due, deliver);
  check(!decoder.deadline());
  return 0;
}
