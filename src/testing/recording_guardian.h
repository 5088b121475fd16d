// A GuardianLink for tests that notes every call as one letter: k keyed,
// p progress, u unkeyed, f finish (check() notes nothing: it is called at
// every look). Safe from several threads, as the keyer's are.
#ifndef HELL_TESTING_RECORDING_GUARDIAN_H_
#define HELL_TESTING_RECORDING_GUARDIAN_H_

#include <mutex>
#include <string>

#include "core/guardian_link.h"
#include "core/program_end.h"

namespace hell {

class RecordingGuardian : public GuardianLink {
 public:
  void keyed() override { note('k'); }
  void progress() override { note('p'); }
  void unkeyed() override { note('u'); }
  void finish() noexcept override { note('f'); }
  void check() override {
    std::lock_guard lock(mutex_);
    ++checks_;
    if (dead_) throw FatalError("the PTT guardian has died; nothing is sent without it");
  }

  // Every letter, in order.
  std::string seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // The same with each run of progress shown once: "kpu" for keyed, any
  // progress, unkeyed.
  std::string pattern() const {
    std::string out;
    for (char c : seen()) {
      if (c != 'p' || out.empty() || out.back() != 'p') out += c;
    }
    return out;
  }
  int checks() const {
    std::lock_guard lock(mutex_);
    return checks_;
  }
  void die() {
    std::lock_guard lock(mutex_);
    dead_ = true;
  }
  // The guardian dropped the PTT on its own (the program had stopped).
  void drop_on_its_own() {
    std::lock_guard lock(mutex_);
    dropped_ = true;
  }
  bool take_guardian_drop() override {
    std::lock_guard lock(mutex_);
    const bool dropped = dropped_;
    dropped_ = false;
    return dropped;
  }

 private:
  void note(char c) {
    std::lock_guard lock(mutex_);
    seen_ += c;
  }

  mutable std::mutex mutex_;
  std::string seen_;
  int checks_ = 0;
  bool dead_ = false;
  bool dropped_ = false;
};

}  // namespace hell

#endif  // HELL_TESTING_RECORDING_GUARDIAN_H_
