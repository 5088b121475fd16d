// The libraries a run maps: hamlib, libgpiod and PortAudio (with ALSA and
// JACK under it) are opened only for the wirings and outputs that use them,
// so a run to a file or a capture starts quickly and stays small. The
// program's /proc/PID/maps is read once its menu is up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "testing/e2e/e2e_support.h"
#include "testing/e2e/pty_run.h"
#include "testing/e2e/temp_dir.h"
#include "testing/rigctld_server.h"

namespace hell::e2e {
namespace {

const std::vector<std::string> kLoadedOnDemand = {"libhamlib", "libgpiod", "libportaudio",
                                                  "libasound", "libjack"};

// Which of kLoadedOnDemand the process maps.
std::set<std::string> mapped_libraries(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> found;
  for (std::string line; std::getline(maps, line);) {
    const std::string file = line.substr(line.rfind('/') + 1);
    for (const std::string& library : kLoadedOnDemand)
      if (file.starts_with(library + ".so") || file.starts_with(library + "-"))
        found.insert(library);
  }
  return found;
}

struct Case {
  std::string name;
  std::string program;
  std::vector<std::string> args;  // never a real port or sound card
  bool rigctld;                   // --ptt to a rigctld of the test's own
  std::set<std::string> mapped;
};

const std::string kHellserSettings =
    crlf_lines({"TE", "I", "L", "-. -", "50,3", "100,1", "40,2", "25,2", "8,1", "120,3", "1"});
const std::string kHellspkSettings =
    crlf_lines({"TE", "I", "L", "-. -", "HI", "50,50", "100,20", "8,30", "120,40", "25,10",
                "40,12.5", "800", "1000"});

TEST(LibrariesLoadedOnDemand, ARunMapsOnlyWhatItsWiringAndOutputUse) {
  const Case cases[] = {
      {"capture", "hellser", {"--capture", "capture.bin"}, false, {}},
      {"hellser to a WAV file", "hellser", {"--wav", "out.wav"}, false, {}},
      {"hellspk to a WAV file", "hellspk", {"--wav", "out.wav"}, false, {}},
      {"hellser's CAT PTT", "hellser", {"--capture", "capture.bin"}, true, {"libhamlib"}},
      {"hellspk's CAT PTT", "hellspk", {"--wav", "out.wav"}, true, {"libhamlib"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.rigctld && !RigctldServer::available()) {
      ADD_FAILURE() << "rigctld is not installed (libhamlib-utils, tools/install-deps --tests)";
      continue;
    }
    std::unique_ptr<RigctldServer> rigctld;
    std::vector<std::string> argv = {built_program(c.program)};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    if (c.rigctld) {
      rigctld = std::make_unique<RigctldServer>();
      argv.insert(argv.end(), {"--ptt", rigctld->wiring()});
    }
    TempDir dir;
    dir.write(c.program == "hellser" ? "ORRY1_5.CFG" : "ORRY1_2.CFG",
              c.program == "hellser" ? kHellserSettings : kHellspkSettings);
    PtyRun run(dir.path(), argv);
    ASSERT_TRUE(run.read_until("Choose option")) << run.stderr_text();
    EXPECT_EQ(mapped_libraries(run.pid()), c.mapped);
  }
}

}  // namespace
}  // namespace hell::e2e
