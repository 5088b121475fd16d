// An hour of hellspk sending on the virtual clock: macros re-queued as the
// queue runs low, pauses with the sound idle, non-print changes inside
// characters and new menu choices. Every note is checked as it is queued
// against the notes worked out afresh from the rules (glyph columns, pixels,
// the tone table, the FSK offset and the note lengths), never through the
// program's own emitters; nothing is kept, so memory must stay flat.
#include <gtest/gtest.h>
#include <unistd.h>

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
#include "core/keyboard.h"
#include "core/program.h"
#include "core/program_flow.h"
#include "speaker/note_queue.h"
#include "speaker/speaker.h"
#include "speaker/speaker_edition.h"
#include "testing/signal_reference.h"
#include "testing/soak_operator.h"
#include "testing/virtual_clock.h"

namespace hell {
namespace {

// The reference ----------------------------------------------------------

constexpr float kCentre = 900;
constexpr float kFsk = 1000;

struct Choice {
  float speed;
  float shift;  // Hz between rows
};

// The notes hellspk must queue for the characters it is given, worked out a
// character at a time: the non-print fraction is read as each blank note is
// due, a new menu choice applies from the next character.
class ReferenceNotes {
 public:
  explicit ReferenceNotes(Choice first) : choice_(first), next_choice_(first) {}

  void queue_text(std::string_view text) { chars_.insert(chars_.end(), text.begin(), text.end()); }
  void set_non_print(float np) { non_print_ = np; }
  float non_print() const { return non_print_; }
  void choose_from_next_character(Choice c) { next_choice_ = c; }

  // A note of the current character has been checked, and not its last.
  bool mid_character() const { return started_ && next_ < pixels_.size(); }
  bool at_boundary() const { return next_ == pixels_.size(); }

  // Checks the next note; false from the first difference on.
  bool expect(const Note& n) {
    if (failed_) return false;
    if (next_ == pixels_.size()) {
      if (chars_.empty()) return fail("a note beyond the text queued");
      start_character();
    }
    const ref::Tones tones{kCentre, choice_.shift, kFsk};
    const ref::Note due = *ref::pixel_note(pixels_[next_++], choice_.speed, non_print_, tones);
    const Note want{due.frequency, due.ticks};
    started_ = true;
    if (!(n == want)) {
      return fail("note " + std::to_string(n.frequency) + " Hz " + std::to_string(n.ticks) +
                  " ticks where " + std::to_string(want.frequency) + " Hz " +
                  std::to_string(want.ticks) + " were due");
    }
    ++checked_;
    return true;
  }

  uint64_t checked() const { return checked_; }
  const std::string& failure() const { return failure_; }

 private:
  bool fail(const std::string& why) {
    failed_ = true;
    failure_ = why + " at note " + std::to_string(checked_);
    return false;
  }

  // The pixels that sound: printed ones in any row, blank ones in rows 3..7,
  // then the gap column's rows 5..7.
  void start_character() {
    choice_ = next_choice_;
    pixels_.clear();
    for (const ref::Pixel& px : ref::pixels_of(chars_.front())) {
      if (ref::pixel_sounds(px)) pixels_.push_back(px);
    }
    chars_.pop_front();
    next_ = 0;
    started_ = false;
  }

  Choice choice_;
  Choice next_choice_;
  float non_print_ = 0.3f;
  std::deque<char> chars_;
  std::vector<ref::Pixel> pixels_;
  std::size_t next_ = 0;
  bool started_ = false;
  uint64_t checked_ = 0;
  bool failed_ = false;
  std::string failure_;
};

// The speaker: the note queue's rules on the virtual clock, as SimSpeaker
// keeps them, but every note goes into the reference instead of being kept.
class CheckedSpeaker : public Speaker {
 public:
  static constexpr std::size_t kCapacity = 32;

  CheckedSpeaker(VirtualClock& clock, ReferenceNotes& reference)
      : clock_(clock), reference_(reference) {}

  void set_background_mode() override { background_ = true; }
  void play_tone(int frequency, float ticks) override {
    if (!transmitting_) ++notes_while_idle;
    matches = reference_.expect({frequency, ticks}) && matches;
    ++notes;
    while (!ends_.empty() && ends_.front() <= clock_.now()) ends_.pop_front();
    if (ends_.size() >= kCapacity) {
      clock_.advance_to(ends_.front());
      ends_.pop_front();
    }
    if (run_end_ <= clock_.now()) {
      // The sound had run dry: an underrun if the same transmission went on.
      if (transmitting_ && transmitting_since_ < run_end_) ++underruns;
      run_origin_ = clock_.now();
      run_ticks_ = 0;
    }
    run_ticks_ += static_cast<double>(ticks);
    run_end_ = run_origin_ + run_ticks_ / kTicksPerSecond;
    ends_.push_back(run_end_);
    max_lead = std::max(max_lead, run_end_ - clock_.now());
  }
  void set_transmitting(bool on) override {
    if (on != transmitting_) {
      ++indicator_changes;
      if (!reference_.at_boundary()) ++indicator_changes_inside_characters;
    }
    if (on && !transmitting_) transmitting_since_ = clock_.now();
    transmitting_ = on;
  }
  void finish() override { clock_.advance_to(run_end_); }
  void emergency_stop() noexcept override {}

  bool matches = true;
  bool background_ = false;
  uint64_t notes = 0;
  int notes_while_idle = 0;
  int underruns = 0;
  double max_lead = 0;  // seconds of notes queued ahead of the clock
  int indicator_changes = 0;
  int indicator_changes_inside_characters = 0;

 private:
  VirtualClock& clock_;
  ReferenceNotes& reference_;
  std::deque<double> ends_;
  double run_origin_ = 0, run_ticks_ = 0, run_end_ = 0;
  bool transmitting_ = false;
  double transmitting_since_ = 0;
};

// The soak's operator ------------------------------------------------------

const SoakMacro kMacros[] = {{scan::kF2, "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0137"},
                             {scan::kF3, "CQ CQ CQ DE TEST TEST TEST K"},
                             {scan::kF4, "NAME PAT QTH NOWHERE - gjpqy|."},
                             {scan::kF6, "73 DE TEST SK"}};
const std::array<Choice, 6> kOptions = {
    {{25, 30}, {10, 20}, {40, 40}, {15, 20}, {30, 40}, {20, 30}}};
const char kSettings[] =
    "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0137\r\n"
    "CQ CQ CQ DE TEST TEST TEST K\r\n"
    "NAME PAT QTH NOWHERE - gjpqy|.\r\n"
    "- .\r\n"
    "73 DE TEST SK\r\n"
    "25,30\r\n10,20\r\n40,40\r\n15,20\r\n30,40\r\n20,30\r\n"
    "900\r\n1000\r\n";

// Presses the macro keys in turn whenever the queue runs low, one key per
// pump, and tells the reference what each key will do.

TEST(SpeakerSoak, AnHourOfMacrosIsQueuedNoteForNoteWithMemoryFlat) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "single-threaded on the virtual clock: nothing for ThreadSanitizer to see";
#endif
  const std::string settings_path =
      ::testing::TempDir() + "soak_ORRY1_2_" + std::to_string(getpid()) + ".CFG";
  std::ofstream(settings_path, std::ios::binary) << kSettings;

  VirtualClock clock;
  ReferenceNotes reference(kOptions[0]);
  CheckedSpeaker speaker(clock, reference);
  SpeakerEdition edition(speaker, "Soak");
  Screen screen;
  SoakOperator<ReferenceNotes, Choice> keys(clock, reference,
                                            {std::begin(kMacros), std::end(kMacros)}, kOptions);
  Keyboard keyboard(keys);
  Program program(edition, screen, keyboard);
  program.settings_path = settings_path;
  keys.attach(program);

  EXPECT_THROW(run_program(program), ScriptDone);
  std::remove(settings_path.c_str());

  EXPECT_TRUE(speaker.background_);
  EXPECT_TRUE(speaker.matches) << reference.failure();
  EXPECT_EQ(reference.checked(), speaker.notes);
  EXPECT_GT(speaker.notes, 100000u);
  EXPECT_EQ(speaker.underruns, 0);
  EXPECT_EQ(speaker.notes_while_idle, 0);
  EXPECT_EQ(speaker.indicator_changes_inside_characters, 0);
  // At most a queue of the longest notes (speed 10: 0.1 s) ahead of the sound.
  EXPECT_LE(speaker.max_lead, 32 * 0.1 + 1e-9);
  EXPECT_GE(speaker.indicator_changes, 1 + 2 * (keys.pauses + keys.menu_choices - 1));
  EXPECT_GE(keys.pauses, 10);
  EXPECT_GE(keys.menu_choices, 6);
  EXPECT_GT(keys.macros, 100);

  ASSERT_TRUE(keys.memory_at_10_min.has_value());
  EXPECT_LT(keys.memory_at_end - *keys.memory_at_10_min, 64 * 1024)
      << "memory in use grew from " << *keys.memory_at_10_min << " to " << keys.memory_at_end;
}

}  // namespace
}  // namespace hell
