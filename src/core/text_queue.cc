/*
 * Holds the unsent characters and a mark on the head in transmission; emptying the queue drops the
 * mark, so end_send() spares whatever is typed after that.
 */
#include "core/text_queue.h"

namespace hell {

bool TextQueue::append(std::string_view s) {
  // text_ never exceeds kCapacity, so the subtraction cannot wrap.
  if (s.size() > kCapacity - text_.size()) return false;
  text_.append(s);
  return true;
}

void TextQueue::remove_last() {
  if (text_.empty()) return;
  text_.pop_back();
  if (text_.empty()) sending_head_ = false;
}

void TextQueue::clear() {
  text_.clear();
  sending_head_ = false;
}

void TextQueue::begin_send() { sending_head_ = !text_.empty(); }

void TextQueue::end_send() {
  if (sending_head_ && !text_.empty()) text_.erase(0, 1);
  sending_head_ = false;
}

}  // namespace hell
