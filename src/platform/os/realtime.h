// Real-time scheduling for the threads that feed a device in real time (the
// program's thread that writes the port, the paced line or the sound line's
// queue; hellspk's note producer; a WAV file's writer), without sudo: each
// asks for SCHED_FIFO at a modest priority when the user's limits allow it
// (RLIMIT_RTPRIO, which Debian's `audio` group grants through
// /etc/security/limits.d/audio.conf; root), and memory is locked where the
// memory-lock limit allows all of it. Refused, they run as before and the
// title screen says once how to allow it. Every wait of these threads
// blocks, so none can spin and starve the machine.
//
// Memory is locked as it is touched (MCL_ONFAULT), never whole mappings:
// locking every thread's 8 MiB stack and every library's pages up front
// would put 40 MB and more in RAM for programs that use 7. A thread that
// asks for real time touches the first kStackPrefault bytes of its stack, so
// its ordinary depth of calls never faults while it feeds the device.
//
// Thread-safe: any thread may ask for itself.
#ifndef HELL_PLATFORM_OS_REALTIME_H_
#define HELL_PLATFORM_OS_REALTIME_H_

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

namespace hell {

// The system calls of the request, so that a test can grant or refuse them.
class RealtimeCalls {
 public:
  static constexpr long kUnlimited = -1;
  virtual ~RealtimeCalls() = default;
  // The soft RLIMIT_RTPRIO: the highest SCHED_FIFO priority allowed without
  // privilege (0: none), or kUnlimited.
  virtual long rtprio_limit() = 0;
  // sched_setscheduler: SCHED_FIFO at `priority` for the calling thread,
  // not inherited by a child process: 0, or the errno.
  virtual int set_fifo(int priority) = 0;
  // True when all of the process's memory, now and later, may be locked
  // (RLIMIT_MEMLOCK unlimited, or privilege).
  virtual bool may_lock_all() = 0;
  // mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT): 0, or the errno. A
  // kernel without MCL_ONFAULT refuses it (EINVAL) and nothing is locked.
  virtual int lock_all() = 0;
};

RealtimeCalls& system_realtime_calls();

class Realtime {
 public:
  // Above ordinary threads, below the sound servers' own (PipeWire and
  // JACK ask for 20 and more), so that the device's own thread still wins.
  static constexpr int kPriority = 10;
  // Bytes of the calling thread's stack touched when it asks, so that they
  // are resident (and locked) before it runs in real time.
  static constexpr std::size_t kStackPrefault = 64 * 1024;
  // One line of the title screen.
  static constexpr const char* kNotice =
      "No real-time priority: join the audio group (adduser $USER audio), log in again";

  explicit Realtime(RealtimeCalls& calls = system_realtime_calls()) : calls_(calls) {}

  // Asks for the calling thread; true when it now runs SCHED_FIFO. The first
  // call also locks the memory where allowed; a granted thread's stack is
  // touched to kStackPrefault.
  bool request_for_this_thread();
  bool memory_locked() const { return locked_.load(); }
  // The notice for the title screen when a request was refused, once: the
  // first call after a refusal returns it, every other call "".
  std::string take_notice();

 private:
  RealtimeCalls& calls_;
  std::mutex mutex_;
  bool asked_ = false;
  bool refused_ = false;
  bool told_ = false;
  std::atomic<bool> locked_{false};
};

}  // namespace hell

#endif  // HELL_PLATFORM_OS_REALTIME_H_
