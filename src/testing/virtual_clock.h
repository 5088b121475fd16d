// Simulated time for tests: simulated outputs advance it as they "play".
#ifndef HELL_TESTING_VIRTUAL_CLOCK_H_
#define HELL_TESTING_VIRTUAL_CLOCK_H_

namespace hell {

class VirtualClock {
 public:
  double now() const { return now_; }  // seconds since the start
  void advance(double seconds) { now_ += seconds; }
  void advance_to(double seconds) {
    if (seconds > now_) now_ = seconds;
  }

 private:
  double now_ = 0;
};

}  // namespace hell

#endif  // HELL_TESTING_VIRTUAL_CLOCK_H_
