// The text queue: characters typed or appended by macros, waiting to be sent.
//
// The head is the character being sent while the main loop sends it; the
// queue remembers whether that head was taken away (Backspace, Clear) during
// the send, so that the removal after the send never takes a character that
// has not been sent.
#ifndef HELL_CORE_TEXT_QUEUE_H_
#define HELL_CORE_TEXT_QUEUE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace hell {

class TextQueue {
 public:
  // Macro appends that would pass this many characters append nothing.
  static constexpr std::size_t kCapacity = 32767;

  const std::string& text() const { return text_; }
  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }

  // Appends `s` whole, or nothing when it would not fit; returns whether it did.
  bool append(std::string_view s);
  // Backspace: removes the last character, if any.
  void remove_last();
  // Clear: empties the queue.
  void clear();

  // The main loop starts sending the head.
  void begin_send();
  // The main loop has sent the head: removes it, unless it was removed meanwhile.
  void end_send();

 private:
  std::string text_;
  bool sending_head_ = false;  // the head is the character being sent
};

}  // namespace hell

#endif  // HELL_CORE_TEXT_QUEUE_H_
