// The sandbox brelvane-fetch enters before it touches the network, layer by layer:
//
//   fds       every descriptor but 0, 1 and 2 is closed (close_range, else one by one)
//   nnp       PR_SET_NO_NEW_PRIVS: nothing it could execute gains privileges
//   landlock  the file system is read-only and limited to /etc, /usr, /lib (and /lib64,
//             /lib32, and where the name-resolution files point if that is elsewhere);
//             nothing may be executed; where the kernel's Landlock knows it (ABI 4, 6), no TCP
//             port may be bound, no abstract UNIX socket outside the sandbox reached (an X
//             server's, a session bus's) and no other process signalled
//   seccomp   a filter that allows what a blocking libcurl transfer needs (memory, threads,
//             reading files, sockets of AF_INET, AF_INET6 and AF_UNIX, poll, time) and kills
//             the process on anything else: execve, ptrace, fork and clone of processes,
//             opening a file for writing or creating one, other socket families, raw
//             sockets, ioctls but four harmless ones, signals to other processes
//
//   TSandboxLayers want;                  // all four
//   TSandboxReport report = EnterSandbox(want);
//   if (!report.missing.empty()) ...      // the kernel refused a layer: go on without it
//
// Landlock and seccomp come after nnp and before the transfer; seccomp last, since its
// filter forbids the calls the others make.
#pragma once

#include <string>

namespace morvik::fetch {

struct TSandboxLayers {
  bool fds = true;
  bool nnp = true;
  bool landlock = true;
  bool seccomp = true;
};

struct TSandboxReport {
  // One entry per layer the kernel refused: "landlock (Function not implemented)".
  std::string missing;
  void Add(const std::string& layer, const std::string& why) {
    missing += (missing.empty() ? "" : ", ") + layer + " (" + why + ")";
  }
};

// Closes every descriptor from 3 up. Always succeeds (falls back to closing one by one).
void CloseOtherDescriptors();

// Enters the wanted layers but fds (CloseOtherDescriptors does that one); `pretendRefused`
// names layers ("landlock,seccomp") to treat as refused by the kernel (tests).
TSandboxReport EnterSandbox(const TSandboxLayers& want, const std::string& pretendRefused = {});

}  // namespace morvik::fetch
