// The few calls of hamlib (the rig control library) that CAT PTT uses, as an
// interface, so that tests can make a chosen call fail or watch what is sent.
// The real calls are those of hamlib 4.5's C API, in libhamlib opened by the
// first init() (so that runs without CAT PTT never map it); its debug output
// is off.
//
// Not thread-safe: one rig is used from one thread at a time.
#ifndef HELL_PLATFORM_PTT_HAMLIB_CALLS_H_
#define HELL_PLATFORM_PTT_HAMLIB_CALLS_H_

#include <string>

namespace hell {

// hamlib's model numbers that PTT uses by name.
inline constexpr int kHamlibDummyModel = 1;      // RIG_MODEL_DUMMY, for tests
inline constexpr int kHamlibNetRigctlModel = 2;  // RIG_MODEL_NETRIGCTL: a rigctld

// The error codes (negated, as the calls return them) that say the link to
// the radio or to rigctld failed, not that an answer refused the command:
// RIG_ETIMEOUT, RIG_EIO, RIG_EPROTO, RIG_BUSERROR, RIG_BUSBUSY.
inline constexpr int kHamlibLinkErrors[] = {-5, -6, -8, -13, -14};

class HamlibCalls {
 public:
  struct Rig;  // an opaque handle (hamlib's RIG)

  virtual ~HamlibCalls() = default;
  // rig_init; nullptr when hamlib has no such model. The system's calls throw
  // FatalError when libhamlib cannot be opened, saying which package to install.
  virtual Rig* init(int model) = 0;
  // rig_set_conf by the parameter's name ("rig_pathname", "serial_speed",
  // "ptt_type", "timeout", "retry"). These and the calls below return
  // hamlib's RIG_OK (0) or a negative hamlib error code.
  virtual int set_conf(Rig* rig, const std::string& name, const std::string& value) = 0;
  virtual int open(Rig* rig) = 0;
  // Turns hamlib's cache of the radio's state off (rig_set_cache_timeout_ms,
  // 0): otherwise get_ptt answers for 500 ms after a set_ptt from what was
  // set, without asking the radio, and a read-back proves nothing.
  virtual int ask_the_radio_every_time(Rig* rig) = 0;
  virtual int set_ptt(Rig* rig, bool keyed) = 0;
  virtual int get_ptt(Rig* rig, bool* keyed) = 0;
  // rig_close and rig_cleanup.
  virtual void close(Rig* rig) noexcept = 0;
  // The text of an error code on one line, e.g. "Communication timed out".
  virtual std::string error_text(int code) = 0;
};

HamlibCalls& system_hamlib_calls();

}  // namespace hell

#endif  // HELL_PLATFORM_PTT_HAMLIB_CALLS_H_
