// Start-up of the program against a minimal Qt Widgets window, under Xvfb with openbox:
//   start   spawn to the main window mapped and managed (median of kRuns, after one warm-up)
//   RSS     resident set once the window has been up and idle for kIdleMs
//   PSS     proportional set at the same moment (shared pages divided among their users)
// Prints both rows and the program / minimal ratios. The program runs on a store of its own
// whose proxy points at a closed loopback port, so its ad download fails at once instead of
// waiting on a name lookup; it is ended with SIGTERM, as a session end does, and saves.
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "support/xsession.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 10;
constexpr int kIdleMs = 1000;

struct TSample {
  double startMs = 0;
  double rssMb = 0;
  double pssMb = 0;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// "Rss:" and "Pss:" of /proc/<pid>/smaps_rollup, in MB.
void ReadMemory(pid_t pid, TSample& s) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    double kb = 0;
    fields >> key >> kb;
    if (key == "Rss:") s.rssMb = kb / 1024.0;
    if (key == "Pss:") s.pssMb = kb / 1024.0;
  }
}

// SIGTERM, then a wait woken by the process's end (bounded).
void EndProcess(pid_t pid) {
  ::kill(pid, SIGTERM);
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 10000);
    ::close(fd);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

bool Measure(morvik::testing::XSession& x, const std::string& program, const std::string& window,
             TSample& s) {
  const auto t0 = Clock::now();
  const pid_t pid = x.Spawn({program});
  if (pid <= 0) return false;
  const uint64_t mapped = x.WaitForWindow(window, 20000);
  s.startMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  if (mapped != 0) {
    x.WaitUntil([] { return false; }, kIdleMs);  // idle: let start-up work settle
    ReadMemory(pid, s);
  }
  EndProcess(pid);
  return mapped != 0;
}

struct TRow {
  double startMs, rssMb, pssMb;
};

bool Run(morvik::testing::XSession& x, const char* label, const std::string& program,
         const std::string& window, TRow& row) {
  TSample warm;
  if (!Measure(x, program, window, warm)) {
    std::fprintf(stderr, "%s: the window \"%s\" did not map\n", label, window.c_str());
    return false;
  }
  std::vector<double> start, rss, pss;
  for (int i = 0; i < kRuns; ++i) {
    TSample s;
    if (!Measure(x, program, window, s)) return false;
    start.push_back(s.startMs);
    rss.push_back(s.rssMb);
    pss.push_back(s.pssMb);
  }
  row = {Median(start), Median(rss), Median(pss)};
  std::printf("%-10s start %7.1f ms   RSS %6.1f MB   PSS %6.1f MB\n", label, row.startMs, row.rssMb,
              row.pssMb);
  return true;
}

}  // namespace

int main() {
  // A store of the program's own for the whole run, removed at the end.
  std::string dir = (std::filesystem::temp_directory_path() / "morvik-startup-XXXXXX").string();
  if (!::mkdtemp(dir.data())) return 1;
  ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  ::setenv("XDG_CONFIG_DIRS", (dir + "/xdg").c_str(), 1);
  {
    morvik::TRegistry reg;
    if (reg.OpenKey("Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", true))
      reg.WriteString("ProxyServer", "127.0.0.1:1");
  }

  int rc = 1;
  {
    morvik::testing::XSession x;
    std::printf("median of %d starts under Xvfb + openbox, memory after %d ms idle\n", kRuns,
                kIdleMs);
    TRow program{}, minimal{};
    if (Run(x, "brelvane", MORVIK_BRELVANE, "Brelvane par Velmarin Software", program) &&
        Run(x, "minimal Qt", MORVIK_MINIMAL_QT, "morvik-minimal", minimal)) {
      std::printf("ratio      start %7.2f      RSS %6.2f      PSS %6.2f\n",
                  program.startMs / minimal.startMs, program.rssMb / minimal.rssMb,
                  program.pssMb / minimal.pssMb);
      rc = 0;
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return rc;
}
