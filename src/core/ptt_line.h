// A line that keys the transmitter (push-to-talk).
#ifndef HELL_CORE_PTT_LINE_H_
#define HELL_CORE_PTT_LINE_H_

namespace hell {

class PttLine {
 public:
  virtual ~PttLine() = default;
  // Keys (true) or unkeys the transmitter; throws FatalError when the line
  // cannot be switched (the adapter was unplugged).
  virtual void set_keyed(bool keyed) = 0;
  // Drops the line from any state without throwing, for abnormal ends.
  virtual void force_unkeyed() noexcept = 0;
};

}  // namespace hell

#endif  // HELL_CORE_PTT_LINE_H_
