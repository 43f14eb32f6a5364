/*
 * Helpers for tests that run programs as child processes: building the command, forking into a new
 * process group with output sent to a log, setting a small fixed environment, waiting for
 * readiness, and ending or reaping the processes afterwards. Spawn puts each child in its own
 * group, so EndGroup can signal the child and everything it started with one kill of the negated
 * pid. ProcessesOf finds leftovers by an exact XDG_RUNTIME_DIR entry, and AdoptOrphans has to run
 * before their parents exit for ReapOrphans to see them reparented to this process.
 */
#include "support/childprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace morvik::testing {

// Clamped at zero, so a passed deadline gives 0, not a negative count.
int MsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Poll with no descriptors only sleeps for ms.
void Pause(int ms) {
  pollfd none{-1, 0, 0};
  ::poll(&none, 0, ms);
}

// A file that cannot be opened yields an empty string.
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

// Without both the desktop root and the script variable argv runs as given; otherwise it becomes
// script enter root tmpdir uid -- followed by argv.
std::vector<std::string> CompositorCommand(const std::vector<std::string>& argv, uid_t uid) {
  const std::string root = DesktopRoot();
  const char* script = std::getenv("MORVIK_DESKTOPS_SCRIPT");
  if (root.empty() || !script) return argv;
  std::vector<std::string> command = {script, "enter", root, TempDir(), std::to_string(uid), "--"};
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

// In the child: a new process group, stdout and stderr appended to log, stdin from /dev/null, then
// prepare, then exec, with 127 as the exit status when exec fails. O_CLOEXEC closes the opened
// descriptors at exec, while their dup2 copies stay open.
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
  // Copied because execvp takes non-const char pointers.
  std::vector<std::string> copy = argv;
  for (std::string& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  ::_exit(127);
}

void SetEnvironment(const std::string& dir, const std::map<std::string, std::string>& session,
                    const std::map<std::string, std::string>& extra) {
  // TMPDIR is read before clearenv wipes it and set again only if it was set.
  const std::string tmp = std::getenv("TMPDIR") ? TempDir() : "";
  ::clearenv();
  if (!tmp.empty()) ::setenv("TMPDIR", tmp.c_str(), 1);
  ::setenv("PATH", "/usr/local/bin:/usr/bin:/bin", 1);
  ::setenv("LANG", "C.UTF-8", 1);
  ::setenv("HOME", dir.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  // Empty session values are skipped, while extra values are set even when empty.
  for (const auto& [name, value] : session)
    if (!value.empty()) ::setenv(name.c_str(), value.c_str(), 1);
  for (const auto& [name, value] : extra) ::setenv(name.c_str(), value.c_str(), 1);
}

// Sets pid to -1 once the child has been reaped here, so a later EndGroup does nothing for it.
void AwaitStart(pid_t& pid, const std::string& what, const std::string& log,
                Clock::time_point deadline, const std::function<bool()>& ready) {
  while (!ready()) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      throw std::runtime_error(what + " ended at start:\n" + ReadFile(log));
    }
    if (MsLeft(deadline) == 0)
      throw std::runtime_error(what + " did not come up:\n" + ReadFile(log));
    // Sleeps in slices of at most kSliceMs, never past the deadline.
    Pause(std::min(kSliceMs, MsLeft(deadline)));
  }
}

// For variables A and B and file f this builds printf "%s %s" "$A" "$B" > f.tmp && mv f.tmp f, so
// a reader never sees a half-written f.
std::string ReportCommand(const std::vector<std::string>& variables, const std::string& file) {
  std::string format, values;
  for (const std::string& v : variables) {
    format += format.empty() ? "%s" : " %s";
    values += " \"$" + v + "\"";
  }
  return "printf \"" + format + "\"" + values + " > " + file + ".tmp && mv " + file + ".tmp " +
         file;
}

// SIGTERM to the whole group, then up to 100 checks 20 ms apart, about two seconds, before SIGKILL
// and a blocking wait.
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

std::vector<pid_t> ProcessesOf(const std::string& dir) {
  std::vector<pid_t> found;
  if (dir.empty()) return found;
  const std::string wanted = "XDG_RUNTIME_DIR=" + dir;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    // Only numeric /proc entries are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid == ::getpid()) continue;
    // Zombies are gone, whoever is to reap them.
    const std::string stat = ReadFile(entry.path().string() + "/stat");
    const std::size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] == 'Z') continue;
    // The environment is NUL-separated: a whole entry, not a longer directory's prefix.
    const std::string environ = ReadFile(entry.path().string() + "/environ");
    for (std::size_t at = 0; (at = environ.find(wanted, at)) != std::string::npos;
         at += wanted.size()) {
      if ((at == 0 || environ[at - 1] == '\0') &&
          (at + wanted.size() == environ.size() || environ[at + wanted.size()] == '\0')) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

void AdoptOrphans() {
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

// Up to 100 rounds 20 ms apart: reaps zombies among this process's children whose group is listed,
// and returns as soon as none of them is still running.
void ReapOrphans(const std::vector<pid_t>& groups) {
  std::vector<pid_t> ended(groups.begin(), groups.end());
  for (int i = 0; i < 100; ++i) {
    bool running = false;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      // "pid (comm) state ppid pgrp ...": comm may hold spaces, the fields after it do not.
      const std::string stat = ReadFile(entry.path().string() + "/stat");
      const std::size_t paren = stat.rfind(')');
      if (paren == std::string::npos) continue;
      std::istringstream fields(stat.substr(paren + 1));
      char state = 0;
      pid_t ppid = 0, pgrp = 0;
      // Only direct children can be reaped, and only those in a listed group count.
      if (!(fields >> state >> ppid >> pgrp) || ppid != ::getpid()) continue;
      if (std::find(ended.begin(), ended.end(), pgrp) == ended.end()) continue;
      const pid_t pid = static_cast<pid_t>(std::stol(name));
      if (state == 'Z')
        ::waitpid(pid, nullptr, WNOHANG);
      else
        running = true;
    }
    if (!running) return;
    Pause(20);
  }
}

}  // namespace child
}  // namespace morvik::testing
