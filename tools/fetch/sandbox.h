// The sandbox brelvane-fetch enters before it touches the network, layer by layer:
//
//   fds       every descriptor but 0, 1 and 2 is closed (close_range, else one by one); the
//             program starts it with those three only, this is the second wall
//   nnp       PR_SET_NO_NEW_PRIVS: nothing it could execute gains privileges
//   landlock  the file system is read-only and limited to /etc, /usr, /lib (and /lib64,
//             /lib32, and where the name-resolution files point if that is elsewhere);
//             nothing may be executed; where the kernel's Landlock knows it: no TCP port may be
//             bound, and TCP connections go only to the ports of TSandboxPlan::tcpPorts when
//             it names any (ABI 4); no abstract UNIX socket outside the sandbox is reached and
//             no other process signalled (ABI 6)
//   seccomp   the filter of sandbox.cpp, a table of calls, each with why a transfer needs it
//             and its argument limits; anything not in it kills the process. In short: memory,
//             threads (never processes), time, reading files already allowed by Landlock,
//             Internet sockets (TCP and UDP); a UNIX socket is refused with EACCES (glibc's
//             resolver then asks DNS itself instead of nscd), only a stream socketpair is made;
//             resource limits, scheduling and robust lists of the helper itself only; fcntl
//             with the descriptor-flag, status-flag (never O_ASYNC) and dup commands only (no
//             owner, signal, lease or notify); four harmless ioctls; signals to itself only.
//             Without Landlock (the kernel refused it) every open is refused with EACCES as
//             well: the helper then reads no file at all once the filter is in, so the user's
//             files stay out of its reach; what the transfer needs from files is read before
//             (TSandboxPlan::beforeFilesClose).
//
//   TSandboxPlan plan{.tcpPorts = {3128, 53}, .beforeFilesClose = [] { ... }};
//   TSandboxReport report = EnterSandbox(TSandboxLayers{}, plan);
//   if (!report.missing.empty()) ...      // the kernel refused a layer: go on without it
//   if (report.filesClosed) ...           // no file may be opened from here on
//
// Landlock and seccomp come after nnp and before the transfer; seccomp last, since its
// filter forbids the calls the others make.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace morvik::fetch {

struct TSandboxLayers {
  bool fds = true;
  bool nnp = true;
  bool landlock = true;
  bool seccomp = true;
};

struct TSandboxPlan {
  // TCP ports the transfer may connect to; empty: any port.
  std::vector<std::uint16_t> tcpPorts{};
  // Called before the filter when the helper will open no file after it (Landlock missing):
  // reads what the transfer needs from files into memory.
  std::function<void()> beforeFilesClose{};
};

struct TSandboxReport {
  // One entry per layer the kernel refused: "landlock (Function not implemented)".
  std::string missing;
  // The filter refuses every open: the transfer must not need a file.
  bool filesClosed = false;
  void Add(const std::string& layer, const std::string& why) {
    missing += (missing.empty() ? "" : ", ") + layer + " (" + why + ")";
  }
};

// Closes every descriptor from 3 up. Always succeeds (falls back to closing one by one).
void CloseOtherDescriptors();

// Enters the wanted layers but fds (CloseOtherDescriptors does that one); `pretendRefused`
// names layers ("landlock,seccomp") to treat as refused by the kernel (tests).
TSandboxReport EnterSandbox(const TSandboxLayers& want, const TSandboxPlan& plan,
                            const std::string& pretendRefused = {});

}  // namespace morvik::fetch
