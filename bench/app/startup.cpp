// Start-up of the program to its mapped main window, against a minimal Qt Widgets window, on a
// private Xvfb with openbox; then the resident (RSS) and proportional (PSS) memory of each once
// its window is mapped and the program is waiting. Prints medians of kRuns starts and the ratio.
//
//   build/app/bench/app/app_startup_bench
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_xdg.h"
#include "support/xsession.h"

namespace {

constexpr int kRuns = 10;

struct TSample {
  double ms = 0;
  long rssKb = 0;
  long pssKb = 0;
};

// "Rss:" and "Pss:" of /proc/<pid>/smaps_rollup, in kB.
void ReadMemory(pid_t pid, TSample& s) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long value = 0;
  std::string unit;
  while (in >> key) {
    if (key == "Rss:" && in >> value >> unit)
      s.rssKb = value;
    else if (key == "Pss:" && in >> value >> unit)
      s.pssKb = value;
  }
}

TSample StartOnce(morvik::testing::XSession& x, const std::string& program,
                  const std::string& title) {
  TSample s;
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = x.Spawn({program});
  const uint64_t w = x.WaitForWindow(title, 20000);
  const auto t1 = std::chrono::steady_clock::now();
  s.ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
  if (!w) s.ms = -1;
  ReadMemory(pid, s);
  x.Kill(pid);
  return s;
}

template <class F>
double Median(std::vector<TSample> v, F field) {
  std::vector<double> xs;
  for (const TSample& s : v) xs.push_back(static_cast<double>(field(s)));
  std::sort(xs.begin(), xs.end());
  return xs.empty() ? 0 : (xs[(xs.size() - 1) / 2] + xs[xs.size() / 2]) / 2;
}

}  // namespace

int main() {
  morvik::test::TempXdg xdg;  // one store for all runs: the first run is a first start
  morvik::testing::XSession x;
  std::vector<TSample> app, minimal;
  for (int i = 0; i < kRuns; ++i) {
    app.push_back(StartOnce(x, BRELVANE_BINARY, "Brelvane par Velmarin Software"));
    minimal.push_back(StartOnce(x, MINIMAL_BINARY, "minimal-window"));
  }
  const auto ms = [](const TSample& s) { return s.ms; };
  const auto rss = [](const TSample& s) { return s.rssKb; };
  const auto pss = [](const TSample& s) { return s.pssKb; };
  const double a = Median(app, ms), m = Median(minimal, ms);
  std::printf("start-up to mapped window, median of %d (Xvfb + openbox)\n", kRuns);
  std::printf("  brelvane        %7.1f ms   RSS %6.1f MB   PSS %6.1f MB\n", a,
              Median(app, rss) / 1024, Median(app, pss) / 1024);
  std::printf("  minimal Qt      %7.1f ms   RSS %6.1f MB   PSS %6.1f MB\n", m,
              Median(minimal, rss) / 1024, Median(minimal, pss) / 1024);
  std::printf("  ratio           %7.2f\n", m > 0 ? a / m : 0.0);
  return 0;
}
