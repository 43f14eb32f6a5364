// A stand-in for brelvane-desktop-proxy that the tests steer through its environment (the
// program hands the helper its own):
//   FAKE_DESKTOP_PROXY_REPORT  a file it writes first: its pid, then the descriptors it holds
//                              open ("4711 0 1 2"), written whole (renamed into place), so
//                              that its appearance says the helper has started
//   FAKE_DESKTOP_PROXY_GATE    a FIFO it then opens and reads to its end: it hangs, as a stuck
//                              libproxy does, until the test opens and closes the other end
//   FAKE_DESKTOP_PROXY_ANSWER  what it prints afterwards ("\n" between answers); "direct://"
//                              when unset
// and exits with 0.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace {

std::string OpenDescriptors() {
  std::set<int> fds;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return "?";
  while (const dirent* e = ::readdir(dir)) {
    const int fd = std::atoi(e->d_name);
    if (e->d_name[0] != '.' && fd != ::dirfd(dir)) fds.insert(fd);
  }
  ::closedir(dir);
  std::string text;
  for (const int fd : fds) text += " " + std::to_string(fd);
  return text;
}

bool WriteReport(const char* path, const std::string& text) {
  const std::string temporary = std::string(path) + ".part";
  FILE* f = std::fopen(temporary.c_str(), "we");
  if (!f) return false;
  const bool written = std::fputs(text.c_str(), f) >= 0;
  return std::fclose(f) == 0 && written && std::rename(temporary.c_str(), path) == 0;
}

}  // namespace

int main() {
  const std::string fds = OpenDescriptors();  // before this program opens anything of its own
  if (const char* report = std::getenv("FAKE_DESKTOP_PROXY_REPORT")) {
    if (!WriteReport(report, std::to_string(::getpid()) + fds + "\n")) return 5;
  }
  if (const char* gate = std::getenv("FAKE_DESKTOP_PROXY_GATE")) {
    const int fd = ::open(gate, O_RDONLY | O_CLOEXEC);  // blocks until a writer opens it
    if (fd < 0) return 6;
    char buffer[64];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
    ::close(fd);
  }
  const char* answer = std::getenv("FAKE_DESKTOP_PROXY_ANSWER");
  std::printf("%s\n", answer ? answer : "direct://");
  return std::fflush(stdout) == 0 ? 0 : 4;
}
