// The two transmitters as the PTT end-to-end tests start them: a small
// settings file of their own, an output that is never a real port or sound
// card, and where their menu and operating screen stand.
#ifndef HELL_TESTING_E2E_PTT_PROGRAMS_H_
#define HELL_TESTING_E2E_PTT_PROGRAMS_H_

#include <string>
#include <vector>

#include "testing/e2e/e2e_support.h"

namespace hell::e2e {

struct PttProgram {
  std::string name;
  std::string settings_file;
  std::string settings;
  std::vector<std::string> output;  // never a real port or sound card
  int menu_column;
  int help_column;
  std::string help_line;
};

inline const PttProgram kPttHellser{
    "hellser",
    "ORRY1_5.CFG",
    crlf_lines({"TE", "I", "L", "-. -", "50,3", "100,1", "40,2", "25,2", "8,1", "120,3", "1"}),
    {"--capture", "capture.bin"},
    10,
    9,
    "ESC = Menu   F2 = QBF    F3 = CQ    F4 = QRA    F5 = CW ID"};
inline const PttProgram kPttHellspk{
    "hellspk",
    "ORRY1_2.CFG",
    crlf_lines({"TE", "I", "L", "-. -", "HI", "50,50", "100,20", "8,30", "120,40", "25,10",
                "40,12.5", "800", "1000"}),
    {"--wav", "out.wav"},
    15,
    5,
    "F1 = Clear  F2 = QBF  F3 = CQ  F4 = QRA  F5 = CW ID  F6 = "};

}  // namespace hell::e2e

#endif  // HELL_TESTING_E2E_PTT_PROGRAMS_H_
