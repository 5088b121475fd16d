// An hour of hellser sending on the virtual clock: macros re-queued as the
// queue runs low, pauses with the line idle, non-print changes inside
// pixels and new menu choices inside characters. Every byte is checked as it
// arrives against the stream worked out afresh from the rules of the mode
// (glyph columns, pixels, tick counts, tone strings), never through the
// program's own emitters; nothing is kept, so memory must stay flat.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/key.h"
#include "core/program.h"
#include "core/program_flow.h"
#include "platform/serial/com_driver.h"
#include "serial/serial_edition.h"
#include "testing/signal_reference.h"
#include "testing/soak_operator.h"
#include "testing/virtual_serial_line.h"

namespace hell {
namespace {

// The reference ----------------------------------------------------------

struct Choice {
  float speed;
  float shift;
};

// The stream hellser must send for the characters it is given, one pixel at
// a time: a pixel's bytes are worked out when the first of them is due, so
// that a change of the non-print fraction applies from the next pixel and a
// new menu choice from the next character, as in the program.
class ReferenceStream {
 public:
  explicit ReferenceStream(Choice first) : choice_(first), next_choice_(first) {}

  void queue_text(std::string_view text) { chars_.insert(chars_.end(), text.begin(), text.end()); }
  void set_non_print(float non_print) { non_print_ = non_print; }
  float non_print() const { return non_print_; }
  void choose_from_next_character(Choice c) { next_choice_ = c; }

  // A byte of the character being sent has been checked, and not its last.
  bool mid_character() const { return in_character_ && !at_boundary(); }
  // Between two characters: every byte of the last one checked.
  bool at_boundary() const { return pos_ == pending_.size() && pixel_ == pixels_.size(); }

  // Checks `bytes` against the next bytes due; false from the first difference on.
  bool expect(std::string_view bytes) {
    if (failed_) return false;
    while (!bytes.empty()) {
      if (pos_ == pending_.size() && !next_pixel()) return fail("bytes beyond the text queued");
      const std::size_t n = std::min(bytes.size(), pending_.size() - pos_);
      if (bytes.substr(0, n) != std::string_view(pending_).substr(pos_, n)) {
        std::size_t i = 0;
        while (bytes[i] == pending_[pos_ + i]) ++i;
        checked_ += i;
        return fail("differs");
      }
      pos_ += n;
      checked_ += n;
      bytes.remove_prefix(n);
      in_character_ = true;
    }
    return true;
  }

  uint64_t checked() const { return checked_; }
  const std::string& failure() const { return failure_; }

 private:
  bool fail(const std::string& why) {
    failed_ = true;
    failure_ = why + " at byte " + std::to_string(checked_);
    return false;
  }

  void start_character() {
    choice_ = next_choice_;
    pixels_ = ref::pixels_of(chars_.front());
    chars_.pop_front();
    pixel_ = 0;
    in_character_ = false;
  }

  bool next_pixel() {
    if (pixel_ == pixels_.size()) {
      if (chars_.empty()) return false;
      start_character();
    }
    const ref::Pixel& px = pixels_[pixel_++];
    const long n = ref::pixel_ticks(px, choice_.speed, non_print_);
    // The schedule keeps every pixel at one tick or more, so that a byte always
    // tells which pixel the program is in.
    if (n == 0) return fail("a pixel of no ticks");
    const std::string unit = ref::pixel_unit(px, ref::tone_set_of(choice_.shift));
    pending_.clear();
    pending_.reserve(unit.size() * static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i) pending_ += unit;
    pos_ = 0;
    return true;
  }

  Choice choice_;
  Choice next_choice_;
  float non_print_ = 0.3f;
  std::deque<char> chars_;
  std::vector<ref::Pixel> pixels_;
  std::size_t pixel_ = 0;
  bool in_character_ = false;
  std::string pending_;  // the bytes of the current pixel
  std::size_t pos_ = 0;
  uint64_t checked_ = 0;
  bool failed_ = false;
  std::string failure_;
};

// The line: paced on the virtual clock like VirtualSerialLine, but every byte
// goes into the reference instead of being kept.
class CheckedLine : public SerialLine {
 public:
  CheckedLine(VirtualClock& clock, ReferenceStream& reference)
      : clock_(clock), reference_(reference) {}

  void apply_format(const FrameFormat& format) override {
    pacer_.set_rate(clock_.now(), format.character_rate());
  }
  void apply_modem_lines(ModemLines lines) override {
    if (lines.rts != rts_) {
      ++rts_changes;
      if (!reference_.at_boundary()) ++rts_changes_inside_characters;
      if (lines.rts) keyed_since_ = clock_.now();
    }
    rts_ = lines.rts;
  }
  void transmit(std::string_view bytes) override {
    if (!rts_) unkeyed_bytes += bytes.size();
    matches = reference_.expect(bytes) && matches;
    total_bytes += bytes.size();
    while (!bytes.empty()) {
      const std::string_view chunk = bytes.substr(0, kTransmitQueueBytes);
      bytes.remove_prefix(chunk.size());
      clock_.advance_to(pacer_.room_at(clock_.now(), chunk.size(), kTransmitQueueBytes));
      const std::optional<double> idle_since = pacer_.add(clock_.now(), chunk.size());
      if (idle_since && rts_ && keyed_since_ < *idle_since) ++underruns;
      max_lead = std::max(max_lead, pacer_.queued(clock_.now()));
    }
  }
  void drop_rts() noexcept override { rts_ = false; }
  std::string description() const override { return "Checked line"; }

  bool matches = true;
  uint64_t total_bytes = 0;
  uint64_t unkeyed_bytes = 0;
  uint64_t max_lead = 0;
  int underruns = 0;
  int rts_changes = 0;
  int rts_changes_inside_characters = 0;

 private:
  VirtualClock& clock_;
  ReferenceStream& reference_;
  LinePacer pacer_;
  bool rts_ = false;
  double keyed_since_ = 0;
};

// The soak's operator ------------------------------------------------------

const SoakMacro kMacros[] = {{scan::kF2, "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0137"},
                             {scan::kF3, "CQ CQ CQ DE TEST TEST TEST K"},
                             {scan::kF4, "NAME PAT QTH NOWHERE - gjpqy|."}};
const std::array<Choice, 6> kOptions = {{{25, 2}, {10, 1}, {40, 3}, {15, 1}, {30, 3}, {20, 2}}};
const char kSettings[] =
    "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0137\r\n"
    "CQ CQ CQ DE TEST TEST TEST K\r\n"
    "NAME PAT QTH NOWHERE - gjpqy|.\r\n"
    "- .\r\n"
    "25,2\r\n10,1\r\n40,3\r\n15,1\r\n30,3\r\n20,2\r\n"
    "1\r\n";

// Presses F2, F3, F4 in turn whenever the queue runs low, one key per pump,
// and tells the reference what each key will do.

TEST(SerialSoak, AnHourOfMacrosIsSentByteForByteWithMemoryFlat) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "single-threaded on the virtual clock: nothing for ThreadSanitizer to see";
#endif
  const std::string settings_path =
      ::testing::TempDir() + "soak_ORRY1_5_" + std::to_string(getpid()) + ".CFG";
  std::ofstream(settings_path, std::ios::binary) << kSettings;

  VirtualClock clock;
  ReferenceStream reference(kOptions[0]);
  CheckedLine* line = nullptr;
  UartComDriver driver([&](const DeviceString&) {
    SerialOutputs outputs;
    auto host = std::make_unique<CheckedLine>(clock, reference);
    line = host.get();
    outputs.host = std::move(host);
    return outputs;
  });
  SerialEdition edition(driver);
  Screen screen;
  SoakOperator<ReferenceStream, Choice> keys(clock, reference,
                                             {std::begin(kMacros), std::end(kMacros)}, kOptions);
  Keyboard keyboard(keys);
  Program program(edition, screen, keyboard);
  program.settings_path = settings_path;
  keys.attach(program);

  EXPECT_THROW(run_program(program), ScriptDone);
  std::remove(settings_path.c_str());

  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->matches) << reference.failure();
  EXPECT_EQ(reference.checked(), line->total_bytes);
  // Sending all the time but for the pauses and the menus, at 16457 bytes/s.
  EXPECT_GT(line->total_bytes,
            static_cast<uint64_t>(0.95 * decltype(keys)::kSoakSeconds * ref::kLineBytesPerSecond));
  EXPECT_EQ(line->underruns, 0);
  EXPECT_LE(line->max_lead, kTransmitQueueBytes);
  EXPECT_EQ(line->unkeyed_bytes, 0u);
  EXPECT_EQ(line->rts_changes_inside_characters, 0);
  // Keyed at the first character, then dropped and keyed again at every pause and menu visit.
  EXPECT_GE(line->rts_changes, 1 + 2 * (keys.pauses + keys.menu_choices - 1));
  EXPECT_GE(keys.pauses, 10);
  EXPECT_GE(keys.menu_choices, 6);
  EXPECT_GT(keys.macros, 100);

  ASSERT_TRUE(keys.memory_at_10_min.has_value());
  EXPECT_LT(keys.memory_at_end - *keys.memory_at_10_min, 64 * 1024)
      << "memory in use grew from " << *keys.memory_at_10_min << " to " << keys.memory_at_end;
}

}  // namespace
}  // namespace hell
