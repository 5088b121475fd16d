// A PTT line for tests that notes every call as one letter: K keyed, U
// unkeyed, F forced down, R read back. Safe from several threads (the
// keying of hellspk runs on a thread of its own).
#ifndef HELL_TESTING_RECORDING_PTT_H_
#define HELL_TESTING_RECORDING_PTT_H_

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/program_end.h"
#include "core/ptt_line.h"

namespace hell {

class RecordingPtt : public PttLine {
 public:
  // The letters go to seen().
  RecordingPtt() : note_([this](char c) { own_ += c; }) {}
  // The letters go to `log`, which outlives the line (a line handed over).
  explicit RecordingPtt(std::string& log) : note_([&log](char c) { log += c; }) {}
  // Each letter is handed to `note`.
  explicit RecordingPtt(std::function<void(char)> note) : note_(std::move(note)) {}

  void set_keyed(bool keyed) override {
    if (fail || (fail_drop && !keyed)) throw FatalError("PTT adapter unplugged");
    note(keyed ? 'K' : 'U');
    keyed_ = keyed;
  }
  void force_unkeyed() noexcept override {
    note('F');
    keyed_ = false;
  }
  // The state last set, when `reads_back`; else the line cannot tell, and
  // nothing is noted.
  std::optional<bool> read_keyed() override {
    if (!reads_back) return std::nullopt;
    note('R');
    if (link_lost) throw FatalError("--ptt rigctld: the link to rigctld is lost");
    return keyed_.load();
  }

  std::string seen() const {
    std::lock_guard lock(mutex_);
    return own_;
  }

  bool fail = false;        // set_keyed throws, as an unplugged adapter does
  bool fail_drop = false;   // only set_keyed(false) throws: keyed, then unplugged
  bool reads_back = false;  // read_keyed answers, as a CAT line does
  bool link_lost = false;   // and then throws, as a lost link does

 private:
  void note(char c) {
    std::lock_guard lock(mutex_);
    note_(c);
  }

  mutable std::mutex mutex_;
  std::atomic<bool> keyed_{false};
  std::string own_;
  std::function<void(char)> note_;
};

// A line the test keeps, handed to an owner that takes shared ownership.
inline std::shared_ptr<PttLine> borrowed(PttLine& line) {
  return std::shared_ptr<PttLine>(&line, [](PttLine*) {});
}

}  // namespace hell

#endif  // HELL_TESTING_RECORDING_PTT_H_
