// PTT through a running flrig, the rig control program many stations keep
// running for their radio: its XML-RPC server (HTTP POST of a methodCall to
// /RPC2) over a plain TCP socket, one connection per call. The calls used
// are those flrig answers: rig.set_ptt (1 keyed, 0 not) and rig.get_ptt.
//
// Not thread-safe: its owner serialises the calls.
#ifndef HELL_PLATFORM_PTT_FLRIG_PTT_LINE_H_
#define HELL_PLATFORM_PTT_FLRIG_PTT_LINE_H_

#include <optional>
#include <string>
#include <string_view>

#include "core/ptt_line.h"
#include "core/ptt_wiring.h"

namespace hell {

// The XML of a methodCall with one int parameter, or none when `value` is empty.
std::string xmlrpc_call(std::string_view method, std::optional<int> value);
// The int (or boolean) a methodResponse holds; nullopt for a fault or
// anything else. `fault` gets the fault's text.
std::optional<int> xmlrpc_int_result(std::string_view body, std::string* fault);

class FlrigPttLine : public PttLine {
 public:
  // Each call waits at most this long to connect and for the answer.
  static constexpr int kTimeoutMs = 1000;

  // `wiring` is of kind flrig. Sets PTT off. Throws FatalError naming the
  // WIRING: nobody listening (start flrig, and its XML-RPC port), a fault.
  explicit FlrigPttLine(const PttWiring& wiring);
  ~FlrigPttLine() override;  // unkeys

  void set_keyed(bool keyed) override;
  void force_unkeyed() noexcept override;
  std::optional<bool> read_keyed() override;
  bool may_block() const override { return true; }

 private:
  // One call; its int answer, if it gave one. Throws FatalError saying
  // `what` failed.
  std::optional<int> call(std::string_view method, std::optional<int> value,
                          const std::string& what);

  PttWiring wiring_;
};

}  // namespace hell

#endif  // HELL_PLATFORM_PTT_FLRIG_PTT_LINE_H_
