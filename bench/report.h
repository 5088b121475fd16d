// How every benchmark states a figure: one tab-separated line that bench/run
// turns into a row of bench/RESULTS.md, and that reads plainly on its own:
//   RESULT <id> <what> <measured> <goal> <met|NOT MET> <conditions>
#ifndef HELL_BENCH_REPORT_H_
#define HELL_BENCH_REPORT_H_

#include <cstdio>
#include <string>

namespace hell::bench {

inline void report(const std::string& id, const std::string& what, const std::string& measured,
                   const std::string& goal, bool met, const std::string& conditions) {
  std::printf("RESULT\t%s\t%s\t%s\t%s\t%s\t%s\n", id.c_str(), what.c_str(), measured.c_str(),
              goal.c_str(), met ? "met" : "NOT MET", conditions.c_str());
  std::fflush(stdout);
}

inline std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace hell::bench

#endif  // HELL_BENCH_REPORT_H_
