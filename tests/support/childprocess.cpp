#include "support/childprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace morvik::testing {

int MsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

void Pause(int ms) {
  pollfd none{-1, 0, 0};
  ::poll(&none, 0, ms);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string TempDir() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

namespace child {

std::string DesktopRoot() {
  const char* root = std::getenv("MORVIK_DESKTOP_ROOT");
  return root ? root : "";
}

std::vector<std::string> CompositorCommand(const std::vector<std::string>& argv, uid_t uid) {
  const std::string root = DesktopRoot();
  const char* script = std::getenv("MORVIK_DESKTOPS_SCRIPT");
  if (root.empty() || !script) return argv;
  std::vector<std::string> command = {script, "enter", root, TempDir(), std::to_string(uid), "--"};
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& log,
            const std::function<void()>& prepare) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::setpgid(0, 0);
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (out >= 0) {
    ::dup2(out, 1);
    ::dup2(out, 2);
  }
  if (null >= 0) ::dup2(null, 0);
  prepare();
  std::vector<char*> args;
  std::vector<std::string> copy = argv;
  for (std::string& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  ::_exit(127);
}

void SetEnvironment(const std::string& dir, const std::map<std::string, std::string>& session,
                    const std::map<std::string, std::string>& extra) {
  const std::string tmp = std::getenv("TMPDIR") ? TempDir() : "";
  ::clearenv();
  if (!tmp.empty()) ::setenv("TMPDIR", tmp.c_str(), 1);
  ::setenv("PATH", "/usr/local/bin:/usr/bin:/bin", 1);
  ::setenv("LANG", "C.UTF-8", 1);
  ::setenv("HOME", dir.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  for (const auto& [name, value] : session)
    if (!value.empty()) ::setenv(name.c_str(), value.c_str(), 1);
  for (const auto& [name, value] : extra) ::setenv(name.c_str(), value.c_str(), 1);
}

void AwaitStart(pid_t& pid, const std::string& what, const std::string& log,
                Clock::time_point deadline, const std::function<bool()>& ready) {
  while (!ready()) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      throw std::runtime_error(what + " ended at start:\n" + ReadFile(log));
    }
    if (MsLeft(deadline) == 0)
      throw std::runtime_error(what + " did not come up:\n" + ReadFile(log));
    Pause(std::min(kSliceMs, MsLeft(deadline)));
  }
}

std::string ReportCommand(const std::vector<std::string>& variables, const std::string& file) {
  std::string format, values;
  for (const std::string& v : variables) {
    format += format.empty() ? "%s" : " %s";
    values += " \"$" + v + "\"";
  }
  return "printf \"" + format + "\"" + values + " > " + file + ".tmp && mv " + file + ".tmp " +
         file;
}

void EndGroup(pid_t pid) {
  if (pid <= 0) return;
  ::kill(-pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    Pause(20);
  }
  ::kill(-pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace child
}  // namespace morvik::testing
