// The operator of an hour-long soak session on the virtual clock, for the
// soak tests of both editions: keeps the queue fed with macros, pauses until
// the queue runs empty, steps the non-print fraction, and returns to the menu
// in the middle of a character for the next option. Every key it gives is
// also told to the test's independent reference, which must offer
// queue_text(text), mid_character(), choose_from_next_character(choice),
// non_print() and set_non_print(fraction).
#ifndef HELL_TESTING_SOAK_OPERATOR_H_
#define HELL_TESTING_SOAK_OPERATOR_H_

#include <unistd.h>

#include <array>
#include <cstddef>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/key.h"
#include "core/key_input.h"
#include "core/program.h"
#include "testing/sim_key_input.h"
#include "testing/virtual_clock.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own interface; g++ ships the runtime without its header.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace hell {

// Memory in use: resident pages, or under AddressSanitizer (whose quarantine
// holds freed blocks on purpose) the bytes the allocator has handed out.
inline long memory_in_use() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<long>(__sanitizer_get_current_allocated_bytes());
#else
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
#endif
}

struct SoakMacro {
  int scan_code;
  const char* text;
};

template <class Reference, class Choice>
class SoakOperator : public KeyInput {
 public:
  static constexpr double kSoakSeconds = 3600;
  static constexpr double kFirstMemorySample = 600;
  static constexpr double kPauseEvery = 300;  // the queue runs empty, then 1 s idle
  static constexpr double kPauseSeconds = 1;
  static constexpr double kNonPrintEvery = 420;    // ^S, ^S, ^N in turn
  static constexpr double kNewChoiceEvery = 600;   // ESC inside a character, then the next option
  static constexpr double kNewChoiceOffset = 150;  // away from the pauses
  static constexpr std::size_t kLowWater = 8;      // characters left when the next macro is pressed

  SoakOperator(VirtualClock& clock, Reference& reference, std::vector<SoakMacro> macros,
               const std::array<Choice, 6>& options)
      : clock_(clock), reference_(reference), macros_(std::move(macros)), options_(options) {}

  void attach(const Program& p) { program_ = &p; }

  void pump(const Deliver& deliver) override {
    const double now = clock_.now();
    if (!memory_at_10_min && now >= kFirstMemorySample) memory_at_10_min = memory_in_use();
    if (now >= kSoakSeconds) {
      memory_at_end = memory_in_use();
      throw ScriptDone{};
    }
    const TextQueue& queue = program_->state.queue;

    if (option_due_) {
      option_due_ = false;
      deliver(ordinary_key(static_cast<unsigned char>('1' + option_)));
      ++menu_choices;
      return;
    }
    if (in_menu_) return;
    if (awaiting_macro_ && queue.size() > size_at_press_) awaiting_macro_ = false;

    if (now >= next_non_print_) {
      next_non_print_ += kNonPrintEvery;
      deliver(non_print_key());
      return;
    }
    if (now >= next_choice_ && reference_.mid_character()) {
      next_choice_ += kNewChoiceEvery;
      option_ = (option_ + 1) % 6;
      reference_.choose_from_next_character(options_[static_cast<std::size_t>(option_)]);
      in_menu_ = true;
      deliver(ordinary_key(27));
      return;
    }
    if (!paused_ && now >= next_pause_) {
      paused_ = true;
      next_pause_ += kPauseEvery;
    }
    if (paused_) {
      if (!queue.empty()) return;
      if (!idle_since_) idle_since_ = now;
      if (now < *idle_since_ + kPauseSeconds) return;
      paused_ = false;
      idle_since_.reset();
      ++pauses;
    }
    if (!awaiting_macro_ && queue.size() < kLowWater) {
      const SoakMacro& m = macros_[macro_];
      reference_.queue_text(m.text);
      size_at_press_ = queue.size();
      awaiting_macro_ = true;
      deliver(extended_key(m.scan_code));
      macro_ = (macro_ + 1) % macros_.size();
      ++macros;
    }
  }

  // Only the menu and the idle loop wait.
  // An idle sleep of the program passes this much operator time.
  static constexpr double kWaitSeconds = 0.002;

  void wait(const WaitFor&) override {
    clock_.advance(kWaitSeconds);
    if (in_menu_) {
      in_menu_ = false;
      option_due_ = true;
    }
  }

  std::optional<long> memory_at_10_min;
  long memory_at_end = 0;
  int macros = 0;
  int pauses = 0;
  int menu_choices = 0;

 private:
  // ^S raises the fraction by 0.1 up to 1, ^N sets 0.4.
  std::string non_print_key() {
    const bool slower = (non_print_keys_++ % 3) != 2;
    float np = reference_.non_print();
    if (slower && np < 1.0f) np += 0.1f;
    if (!slower) np = 0.4f;
    reference_.set_non_print(np);
    return ordinary_key(slower ? 19 : 14);
  }

  VirtualClock& clock_;
  Reference& reference_;
  std::vector<SoakMacro> macros_;
  std::array<Choice, 6> options_;
  const Program* program_ = nullptr;
  bool option_due_ = true;  // the first menu
  bool in_menu_ = false;
  int option_ = 0;
  std::size_t macro_ = 0;
  bool awaiting_macro_ = false;
  std::size_t size_at_press_ = 0;
  bool paused_ = false;
  std::optional<double> idle_since_;
  double next_pause_ = kPauseEvery;
  double next_non_print_ = kNonPrintEvery;
  double next_choice_ = kNewChoiceOffset;
  int non_print_keys_ = 0;
};

}  // namespace hell

#endif  // HELL_TESTING_SOAK_OPERATOR_H_
