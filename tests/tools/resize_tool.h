// brelvane-resize as a child process for the tools' tests: the binary the build made
// (RESIZE_BINARY), an environment over ours, stdin fed, stdout and stderr collected, bounded
// waits.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace morvik::testing {

using Clock = std::chrono::steady_clock;

constexpr int kToolTimeoutMs = 20000;

// The tool (or a copy of it at `binary`) as a child process: environment changes applied over
// ours ("" unsets), stdin fed from `input`, stdout and stderr collected.
class TTool {
 public:
  TTool(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
        const std::string& input = "", const std::string& binary = RESIZE_BINARY) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return;
    std::vector<std::string> argv_s{binary};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      for (const auto& [name, value] : env) {
        if (value.empty())
          unsetenv(name.c_str());
        else
          setenv(name.c_str(), value.c_str(), 1);
      }
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Small enough for the pipe's buffer: written whole before the child reads.
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) std::perror("write");
    close(in[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~TTool() {
    if (pid_ > 0 && code_ == kRunning) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }

  // Reads output until stderr holds `text` (true) or the process ends or time runs out.
  bool WaitForStderr(const std::string& text, int timeout_ms = kToolTimeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (err.find(text) == std::string::npos) {
      if (!Pump(deadline)) return err.find(text) != std::string::npos;
    }
    return true;
  }
  // Waits for the end; the exit status, or -1 on a time-out or a signal.
  int Wait(int timeout_ms = kToolTimeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Pump(deadline)) {
    }
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return -1;
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return code_;
  }

  // Reads output for up to `timeout_ms`; true once the tool has closed its output (it has
  // ended, or is ending: Wait then returns at once).
  bool Ended(int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Pump(deadline)) {
    }
    return out_ < 0 && err_ < 0;
  }

  std::string out, err;
  pid_t Pid() const { return pid_; }

 private:
  static constexpr int kRunning = -2;
  // One read from whichever pipe is ready; false once both are closed or time ran out.
  bool Pump(Clock::time_point deadline) {
    pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if ((out_ < 0 && err_ < 0) || left <= 0 || poll(p, 2, static_cast<int>(left)) <= 0)
      return false;
    for (int i = 0; i < 2; ++i) {
      if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      const ssize_t n = read(p[i].fd, buf, sizeof buf);
      int& fd = i == 0 ? out_ : err_;
      if (n <= 0) {
        close(fd);
        fd = -1;
      } else {
        (i == 0 ? out : err).append(buf, static_cast<size_t>(n));
      }
    }
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  int code_ = kRunning;
};

struct TResult {
  int code = -1;
  std::string out, err;
};

inline TResult RunTool(const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env,
                       const std::string& input = "") {
  TTool t(args, env, input);
  TResult r;
  r.code = t.Wait();
  r.out = t.out;
  r.err = t.err;
  return r;
}
}  // namespace morvik::testing
