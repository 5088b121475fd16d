#include "platform/ptt/hamlib_calls.h"

#include <hamlib/rig.h>

#include <memory>

#include "core/one_line.h"
#include "platform/os/shared_library.h"

namespace hell {
namespace {

static_assert(kHamlibLinkErrors[0] == -RIG_ETIMEOUT && kHamlibLinkErrors[1] == -RIG_EIO &&
              kHamlibLinkErrors[2] == -RIG_EPROTO && kHamlibLinkErrors[3] == -RIG_BUSERROR &&
              kHamlibLinkErrors[4] == -RIG_BUSBUSY);

RIG* as_rig(HamlibCalls::Rig* rig) { return reinterpret_cast<RIG*>(rig); }

// The functions of libhamlib that CAT PTT calls, typed by hamlib's header.
struct HamlibApi {
  SharedLibrary library{{HELL_HAMLIB_SONAME, HELL_HAMLIB_PACKAGE, "CAT PTT through hamlib"}};
  decltype(&rig_set_debug) set_debug = library.function<decltype(rig_set_debug)>("rig_set_debug");
  decltype(&rig_init) init = library.function<decltype(rig_init)>("rig_init");
  decltype(&rig_token_lookup) token_lookup =
      library.function<decltype(rig_token_lookup)>("rig_token_lookup");
  decltype(&rig_set_conf) set_conf = library.function<decltype(rig_set_conf)>("rig_set_conf");
  decltype(&rig_open) open = library.function<decltype(rig_open)>("rig_open");
  decltype(&rig_set_cache_timeout_ms) set_cache_timeout =
      library.function<decltype(rig_set_cache_timeout_ms)>("rig_set_cache_timeout_ms");
  decltype(&rig_set_ptt) set_ptt = library.function<decltype(rig_set_ptt)>("rig_set_ptt");
  decltype(&rig_get_ptt) get_ptt = library.function<decltype(rig_get_ptt)>("rig_get_ptt");
  decltype(&rig_close) close = library.function<decltype(rig_close)>("rig_close");
  decltype(&rig_cleanup) cleanup = library.function<decltype(rig_cleanup)>("rig_cleanup");
  decltype(&rigerror2) error = library.function<decltype(rigerror2)>("rigerror2");
};

// libhamlib is opened by the first init(), while the PTT wiring is opened at
// start-up; the other calls come only after an init() that succeeded.
class SystemHamlibCalls : public HamlibCalls {
 public:
  Rig* init(int model) override {
    if (!api_) {
      api_ = std::make_unique<HamlibApi>();
      api_->set_debug(RIG_DEBUG_NONE);
    }
    return reinterpret_cast<Rig*>(api_->init(static_cast<rig_model_t>(model)));
  }
  int set_conf(Rig* rig, const std::string& name, const std::string& value) override {
    const token_t token = api_->token_lookup(as_rig(rig), name.c_str());
    if (token == RIG_CONF_END) return -RIG_EINVAL;
    return api_->set_conf(as_rig(rig), token, value.c_str());
  }
  int open(Rig* rig) override { return api_->open(as_rig(rig)); }
  int ask_the_radio_every_time(Rig* rig) override {
    return api_->set_cache_timeout(as_rig(rig), HAMLIB_CACHE_ALL, 0);
  }
  int set_ptt(Rig* rig, bool keyed) override {
    return api_->set_ptt(as_rig(rig), RIG_VFO_CURR, keyed ? RIG_PTT_ON : RIG_PTT_OFF);
  }
  int get_ptt(Rig* rig, bool* keyed) override {
    ptt_t ptt = RIG_PTT_OFF;
    const int r = api_->get_ptt(as_rig(rig), RIG_VFO_CURR, &ptt);
    *keyed = ptt != RIG_PTT_OFF;
    return r;
  }
  void close(Rig* rig) noexcept override {
    api_->close(as_rig(rig));
    api_->cleanup(as_rig(rig));
  }
  std::string error_text(int code) override {
    const char* text = api_ ? api_->error(code) : nullptr;
    // hamlib ends its texts with a line break, inside our parentheses.
    return text != nullptr ? one_line(text) : "hamlib error " + std::to_string(code);
  }

 private:
  std::unique_ptr<HamlibApi> api_;
};

}  // namespace

HamlibCalls& system_hamlib_calls() {
  // Never destroyed, so never closed: hamlib's threads and exit handlers may
  // still run its code while the program ends.
  static SystemHamlibCalls& calls = *new SystemHamlibCalls;
  return calls;
}

}  // namespace hell
