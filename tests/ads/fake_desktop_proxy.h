// What the stand-in desktop-proxy helper (fake_desktop_proxy.cpp) reports as it starts, and
// whether it still runs.
//
//   env.Set("FAKE_DESKTOP_PROXY_REPORT", path);   // then run the program or AskDesktopProxy
//   if (auto r = ReadFakeDesktopProxyReport(path)) EXPECT_EQ(r->fds, (std::vector<int>{0, 1, 2}));
#pragma once

#include <sys/types.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace morvik::test {

struct TFakeDesktopProxyReport {
  pid_t pid = 0;
  std::vector<int> fds;  // the descriptors it held open as it started, in order
};

// Nothing until the helper has written its report.
inline std::optional<TFakeDesktopProxyReport> ReadFakeDesktopProxyReport(const std::string& path) {
  std::ifstream in(path);
  TFakeDesktopProxyReport r;
  if (!(in >> r.pid)) return std::nullopt;
  for (int fd; in >> fd;) r.fds.push_back(fd);
  return r;
}

// The process runs: it exists and has not ended (a zombie has).
inline bool ProcessRunning(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z' &&
         line[paren + 2] != 'X';
}

}  // namespace morvik::test
