/*
 * Finds a QT_SCALE_FACTOR from the X root and the chosen compositor's logical outputs, which it
 * asks for in a forked child. The child makes its own QCoreApplication, opens the GNOME backend
 * and writes a count, then four int32 words per output (left, top, right, bottom), to a pipe. The
 * parent reads them under one three-second deadline, then kills and reaps the child. Only the
 * GNOME choice can yield outputs. For any other kind the child writes nothing, the parent's read
 * ends at EOF, and the factor stays 1.
 */
#include "platform/desktop/qtscale.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include <QCoreApplication>

#include "platform/desktop/gnome/gnomewindowsystem.h"
#include "platform/desktop/xwaylandmap.h"

namespace morvik {

namespace {

// The most monitors read back from the child, and how long it may take (a shell that does not
// answer costs the start this much at most).
constexpr std::size_t kMaxOutputs = 64;
// One deadline for the whole read, header and every rect, not for each read.
constexpr int kChildMs = 3000;

// The chosen compositor's logical outputs, asked in this (child) process.
std::optional<std::vector<TOutputArea>> AskLogicalOutputs(const TWindowSystemChoice& choice) {
  // No other backend is asked here, so the child exits without writing and the parent sees no
  // answer.
  if (choice.kind != TWindowSystemKind::Gnome) return std::nullopt;
  int argc = 1;
  char name[] = "brelvane";
  char* argv[] = {name, nullptr};
  const QCoreApplication app(argc, argv);
  const std::unique_ptr<TGnomeWindowSystem> gnome = TGnomeWindowSystem::Open(nullptr, nullptr);
  return gnome ? gnome->Monitors() : std::nullopt;
}

// Loops because a pipe read may return fewer bytes than asked. It fails on timeout, a poll error,
// or EOF (n == 0), which is what a child that exited early gives.
bool ReadAll(int fd, void* data, std::size_t size, std::chrono::steady_clock::time_point deadline) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    pollfd pfd{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&pfd, 1, static_cast<int>(left)) <= 0) return false;
    const ssize_t n = ::read(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// AskLogicalOutputs in a child process; nothing when it fails or takes too long.
std::optional<std::vector<TOutputArea>> LogicalOutputs(const TWindowSystemChoice& choice) {
  int fds[2];
  // O_CLOEXEC keeps the pipe out of any program the process later executes.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::close(fds[0]);
    // count, then x, y, right, bottom per output; no count at all when there is no answer.
    if (const auto outputs = AskLogicalOutputs(choice)) {
      // The count is clamped to kMaxOutputs to match the loop below, so the parent's bound check
      // accepts whatever the child sends.
      std::vector<int32_t> words{static_cast<int32_t>(std::min(outputs->size(), kMaxOutputs))};
      for (std::size_t i = 0; i < outputs->size() && i < kMaxOutputs; ++i) {
        const TRect& r = (*outputs)[i].rect;
        words.insert(words.end(), {r.Left, r.Top, r.Right, r.Bottom});
      }
      // _exit below skips the parent's atexit handlers and static destructors, which the forked
      // copy must not run.
      [[maybe_unused]] const ssize_t n =
          ::write(fds[1], words.data(), words.size() * sizeof(int32_t));
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kChildMs);
  std::optional<std::vector<TOutputArea>> result;
  int32_t count = 0;
  // A negative count or one above kMaxOutputs is taken as no answer, not trusted as a length.
  if (ReadAll(fds[0], &count, sizeof count, deadline) && count >= 0 &&
      static_cast<std::size_t>(count) <= kMaxOutputs) {
    std::vector<TOutputArea> outputs;
    std::array<int32_t, 4> r{};
    bool whole = true;
    for (int32_t i = 0; i < count && whole; ++i) {
      whole = ReadAll(fds[0], r.data(), sizeof r, deadline);
      // Only rectangles cross the pipe, so each output's name is empty.
      if (whole) outputs.push_back({"", {r[0], r[1], r[2], r[3]}});
    }
    // A rect cut short by timeout or EOF discards every output, not just the last.
    if (whole) result = std::move(outputs);
  }
  ::close(fds[0]);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return result;
}

}  // namespace

// Returns 1 without asking anything when QT_SCALE_FACTOR is already non-empty.
double ScaleOwnWindowToCompositor(const TWindowSystemChoice& choice) {
  const char* set = std::getenv("QT_SCALE_FACTOR");
  if (set && *set) return 1.0;
  const std::optional<std::vector<TOutputArea>> logical = LogicalOutputs(choice);
  if (!logical) return 1.0;
  const double factor =
      QtScaleFactor(TXwaylandMap(XRootOutputs(nullptr), *logical), XftDpi(nullptr));
  if (factor == 1.0) return 1.0;
  char text[32];
  // Four significant digits: 1.5 gives "1.5" and 1.33333 gives "1.333".
  std::snprintf(text, sizeof text, "%.4g", factor);
  ::setenv("QT_SCALE_FACTOR", text, 1);
  return factor;
}

}  // namespace morvik
