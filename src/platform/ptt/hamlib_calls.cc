#include "platform/ptt/hamlib_calls.h"

#include <hamlib/rig.h>

namespace hell {
namespace {

RIG* as_rig(HamlibCalls::Rig* rig) { return reinterpret_cast<RIG*>(rig); }

class SystemHamlibCalls : public HamlibCalls {
 public:
  SystemHamlibCalls() { rig_set_debug(RIG_DEBUG_NONE); }

  Rig* init(int model) override {
    return reinterpret_cast<Rig*>(rig_init(static_cast<rig_model_t>(model)));
  }
  int set_conf(Rig* rig, const std::string& name, const std::string& value) override {
    const token_t token = rig_token_lookup(as_rig(rig), name.c_str());
    if (token == RIG_CONF_END) return -RIG_EINVAL;
    return rig_set_conf(as_rig(rig), token, value.c_str());
  }
  int open(Rig* rig) override { return rig_open(as_rig(rig)); }
  int set_ptt(Rig* rig, bool keyed) override {
    return rig_set_ptt(as_rig(rig), RIG_VFO_CURR, keyed ? RIG_PTT_ON : RIG_PTT_OFF);
  }
  int get_ptt(Rig* rig, bool* keyed) override {
    ptt_t ptt = RIG_PTT_OFF;
    const int r = rig_get_ptt(as_rig(rig), RIG_VFO_CURR, &ptt);
    *keyed = ptt != RIG_PTT_OFF;
    return r;
  }
  void close(Rig* rig) noexcept override {
    rig_close(as_rig(rig));
    rig_cleanup(as_rig(rig));
  }
  std::string error_text(int code) override {
    const char* text = rigerror2(code);
    return text != nullptr ? text : "hamlib error " + std::to_string(code);
  }
};

}  // namespace

HamlibCalls& system_hamlib_calls() {
  static SystemHamlibCalls calls;
  return calls;
}

}  // namespace hell
