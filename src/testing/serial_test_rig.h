// For the tests of hellser: a SerialEdition on the port driver over a
// simulated line on the session's virtual clock, with a settings file.
#ifndef HELL_TESTING_SERIAL_TEST_RIG_H_
#define HELL_TESTING_SERIAL_TEST_RIG_H_

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/program_flow.h"
#include "platform/serial/com_driver.h"
#include "serial/serial_edition.h"
#include "testing/sim_session.h"
#include "testing/virtual_serial_line.h"

namespace hell {

// Six options (speed, shift) and the port number, as ORRY1_5.CFG lines.
inline std::string serial_settings_text(const std::string& options =
                                            "20,3\r\n2,3\r\n3,3\r\n"
                                            "2,1\r\n2,2\r\n200,3\r\n",
                                        const std::string& port = "1",
                                        const std::string& cw_id = "-.") {
  return "QBF\r\nCQ\r\nQRA\r\n" + cw_id + "\r\n" + options + port + "\r\n";
}

class SerialRig {
 public:
  // Adds taps and PTT lines to what the port is opened with.
  std::function<void(SerialOutputs&)> add_outputs;
  // Replaces the simulated line.
  std::function<std::unique_ptr<SerialLine>(const DeviceString&)> make_host;

  explicit SerialRig(const std::string& settings = serial_settings_text())
      : driver([this](const DeviceString& d) { return open_outputs(d); }),
        edition(driver),
        session(edition) {
    static int count = 0;
    settings_path = testing_dir() + "ORRY1_5_" + std::to_string(getpid()) + "_" +
                    std::to_string(++count) + ".CFG";
    std::ofstream(settings_path, std::ios::binary) << settings;
    session.program.settings_path = settings_path;
  }

  ~SerialRig() { std::remove(settings_path.c_str()); }

  Program& p() { return session.program; }
  // Start-up, then the tones and speed as a menu choice would set them.
  void start(float speed = 2, float shift = 3) {
    start_up(p());
    choose(speed, shift);
  }
  void choose(float speed, float shift) {
    p().state.speed = speed;
    p().state.shift = shift;
    edition.prepare_tones(p());
  }
  const std::string& bytes() const { return line->bytes(); }
  const std::string& tone(int row) const { return edition.tone_set().tone(row); }
  const std::string& silence() const { return edition.tone_set().silence; }

  std::string settings_path;
  std::vector<DeviceString> opened;
  VirtualSerialLine* line = nullptr;
  UartComDriver driver;
  SerialEdition edition;
  SimSession session;

 private:
  static std::string testing_dir() {
    const char* dir = std::getenv("TEST_TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/";
  }
  SerialOutputs open_outputs(const DeviceString& d) {
    opened.push_back(d);
    SerialOutputs outputs;
    if (make_host) {
      outputs.host = make_host(d);
    } else {
      auto sim = std::make_unique<VirtualSerialLine>(session.clock);
      line = sim.get();
      outputs.host = std::move(sim);
    }
    if (add_outputs) add_outputs(outputs);
    return outputs;
  }
};

// `n` copies of `s`.
inline std::string repeat(const std::string& s, long n) {
  std::string out;
  for (long i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace hell

#endif  // HELL_TESTING_SERIAL_TEST_RIG_H_
