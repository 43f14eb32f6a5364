#include "sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Rights of later Landlock ABIs than the kernel headers this may be built with know.
#ifndef LANDLOCK_ACCESS_FS_REFER
#define LANDLOCK_ACCESS_FS_REFER (1ULL << 13)
#endif
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif
#ifndef LANDLOCK_ACCESS_FS_IOCTL_DEV
#define LANDLOCK_ACCESS_FS_IOCTL_DEV (1ULL << 15)
#endif
// Of ABI 4 and 6 (net rights, scopes), named here for the same reason.
constexpr unsigned long long kLandlockNetBindTcp = 1ULL << 0;
constexpr unsigned long long kLandlockNetConnectTcp = 1ULL << 1;
constexpr int kLandlockRuleNetPort = 2;
struct TLandlockNetPortAttr {
  unsigned long long allowedAccess;
  unsigned long long port;
} __attribute__((packed));
constexpr unsigned long long kLandlockScopeAbstractUnixSocket = 1ULL << 0;
constexpr unsigned long long kLandlockScopeSignal = 1ULL << 1;

namespace morvik::fetch {

namespace {

std::string Errno(int e) {
  return std::strerror(e);
}

bool Pretended(const std::string& list, const char* layer) {
  const std::string wanted = std::string(",") + layer + ",";
  return ("," + list + ",").find(wanted) != std::string::npos;
}

// --- Landlock -----------------------------------------------------------------------------

// The file-system rights the kernel's Landlock ABI knows; all of them are handled (denied
// unless a rule allows them).
unsigned long long HandledRights(int abi) {
  unsigned long long rights =
      LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE |
      LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
      LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
      LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
      LANDLOCK_ACCESS_FS_MAKE_SYM;
  if (abi >= 2) rights |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) rights |= LANDLOCK_ACCESS_FS_TRUNCATE;
  if (abi >= 5) rights |= LANDLOCK_ACCESS_FS_IOCTL_DEV;
  return rights;
}

// Adds "read" beneath path (a folder) or of path (a file); missing paths are skipped.
void AllowRead(int ruleset, const std::string& path) {
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    landlock_path_beneath_attr rule{};
    rule.allowed_access = S_ISDIR(st.st_mode)
                              ? LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR
                              : LANDLOCK_ACCESS_FS_READ_FILE;
    rule.parent_fd = fd;
    ::syscall(__NR_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
  }
  ::close(fd);
}

bool Beneath(const std::string& path, const std::vector<std::string>& roots) {
  for (const std::string& r : roots) {
    if (path == r ||
        (path.size() > r.size() && path.compare(0, r.size(), r) == 0 && path[r.size()] == '/')) {
      return true;
    }
  }
  return false;
}

// The ruleset attributes of the latest ABI; a kernel that knows fewer fields takes the struct
// as long as the fields it does not know are zero.
struct TRulesetAttr {
  unsigned long long handledAccessFs;
  unsigned long long handledAccessNet;  // ABI 4
  unsigned long long scoped;            // ABI 6
};

// Empty on success, else why the kernel refused.
std::string EnterLandlock(const std::vector<std::uint16_t>& tcpPorts) {
  const long abi =
      ::syscall(__NR_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 0) return Errno(errno);
  TRulesetAttr attr{};
  attr.handledAccessFs = HandledRights(static_cast<int>(abi));
  // No TCP port may be bound, and connections go to the transfer's ports only (when it names
  // them); no abstract UNIX socket outside the sandbox may be reached (an X server's or a
  // session bus's), and no other process signalled.
  if (abi >= 4) {
    attr.handledAccessNet = kLandlockNetBindTcp | (tcpPorts.empty() ? 0 : kLandlockNetConnectTcp);
  }
  if (abi >= 6) attr.scoped = kLandlockScopeAbstractUnixSocket | kLandlockScopeSignal;
  const int ruleset =
      static_cast<int>(::syscall(__NR_landlock_create_ruleset, &attr, sizeof attr, 0));
  if (ruleset < 0) return Errno(errno);
  const std::vector<std::string> roots = {"/etc", "/usr", "/lib", "/lib64", "/lib32"};
  for (const std::string& r : roots) AllowRead(ruleset, r);
  if (abi >= 4) {
    for (const std::uint16_t port : tcpPorts) {
      TLandlockNetPortAttr rule{kLandlockNetConnectTcp, port};
      if (::syscall(__NR_landlock_add_rule, ruleset, kLandlockRuleNetPort, &rule, 0) != 0) {
        const int e = errno;
        ::close(ruleset);
        return "port rule: " + Errno(e);
      }
    }
  }
  // Name resolution and TLS read these; where one is a link out of the folders above (a
  // resolv.conf kept by a resolver daemon under /run), its target is allowed too.
  for (const char* file :
       {"/etc/resolv.conf", "/etc/hosts", "/etc/nsswitch.conf", "/etc/gai.conf", "/etc/host.conf",
        "/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/openssl.cnf"}) {
    char real[PATH_MAX];
    if (::realpath(file, real) && !Beneath(real, roots)) AllowRead(ruleset, real);
  }
  const long rc = ::syscall(__NR_landlock_restrict_self, ruleset, 0);
  const int e = errno;
  ::close(ruleset);
  return rc == 0 ? std::string() : Errno(e);
}

// --- seccomp ------------------------------------------------------------------------------

// One row of the filter: a call, why a transfer needs it, and the argument limits under which
// it is allowed (each inner list is one case, its comparisons all hold; no case: any
// arguments). A row with `refuse` set answers that error instead of allowing the call, so the
// C library takes its fallback. A call without a row, or outside its limits, kills the process.
struct TCall {
  const char* name;
  const char* why;
  std::vector<std::vector<scmp_arg_cmp>> cases{};
  int refuse = 0;
};

scmp_arg_cmp Is(unsigned arg, scmp_datum_t value) {
  return {arg, SCMP_CMP_EQ, value, 0};
}
// The bits of mask are all clear.
scmp_arg_cmp Without(unsigned arg, scmp_datum_t mask) {
  return {arg, SCMP_CMP_MASKED_EQ, mask, 0};
}
// The bits of mask are all set.
scmp_arg_cmp With(unsigned arg, scmp_datum_t mask) {
  return {arg, SCMP_CMP_MASKED_EQ, mask, mask};
}
// The socket type without SOCK_NONBLOCK and SOCK_CLOEXEC.
scmp_arg_cmp TypeIs(unsigned arg, int type) {
  return {arg, SCMP_CMP_MASKED_EQ, 0xF, static_cast<scmp_datum_t>(type)};
}

// The table. `filesOpen`: Landlock limits what may be read, so opening for reading stays
// allowed; without it every open is refused.
std::vector<TCall> FilterTable(bool filesOpen) {
  const scmp_datum_t self = static_cast<scmp_datum_t>(::getpid());
  const scmp_datum_t writing =
      O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | (O_TMPFILE & ~O_DIRECTORY);
  // fcntl: the close-on-exec flag, the non-blocking mode (never O_ASYNC: with an owner it
  // signals another process), duplicates. No F_SETOWN, F_SETOWN_EX, F_SETSIG, F_SETLEASE,
  // F_NOTIFY, no locks.
  const std::vector<std::vector<scmp_arg_cmp>> fcntlCases = {
      {Is(1, F_GETFD)}, {Is(1, F_SETFD)},
      {Is(1, F_GETFL)}, {Is(1, F_SETFL), Without(2, O_ASYNC)},
      {Is(1, F_DUPFD)}, {Is(1, F_DUPFD_CLOEXEC)}};
  std::vector<TCall> t = {
      // Memory.
      {"brk", "malloc"},
      {"mmap", "malloc, thread stacks, the TLS library's tables"},
      {"mmap2", "mmap on 32-bit systems"},
      {"munmap", "freeing what mmap gave"},
      {"mremap", "realloc of large blocks"},
      {"mprotect", "guard pages of thread stacks"},
      {"madvise", "malloc giving memory back"},
      // Threads: the name resolver runs in one; never a process.
      {"clone", "the resolver thread", {{With(0, CLONE_THREAD)}}},
      {"clone3",
       "passes its flags in memory the filter cannot read: glibc falls back to clone",
       {},
       ENOSYS},
      {"futex", "locks and waits between threads"},
      {"set_robust_list", "each new thread registers its own list"},
      {"get_robust_list", "its own threads only", {{Is(0, 0)}}},
      {"rseq", "glibc registers each thread"},
      {"sched_yield", "spin locks"},
      {"sched_getaffinity", "glibc counts the processors it may use (malloc arenas)", {{Is(0, 0)}}},
      {"exit", "a thread ends"},
      {"exit_group", "the helper ends"},
      {"restart_syscall", "a call interrupted by a signal resumes"},
      // Signals: its own handlers and mask; abort() and raise() signal itself.
      {"rt_sigaction", "signal handlers of its own"},
      {"rt_sigprocmask", "blocking signals around thread start"},
      {"rt_sigreturn", "return from a handler"},
      {"sigaltstack", "an alternate signal stack"},
      {"tgkill", "abort() and raise(): the helper itself only", {{Is(0, self)}}},
      // Time.
      {"clock_gettime", "time-outs"},
      {"clock_gettime64", "time-outs (32-bit)"},
      {"clock_getres", "time-outs"},
      {"clock_nanosleep", "waits"},
      {"nanosleep", "waits"},
      {"gettimeofday", "time stamps"},
      {"time", "time stamps"},
      // Who and what it is.
      {"getpid", "its own pid"},
      {"gettid", "thread ids"},
      {"getuid", "the TLS library's checks"},
      {"geteuid", "the TLS library's checks"},
      {"getgid", "the TLS library's checks"},
      {"getegid", "the TLS library's checks"},
      {"getresuid", "the TLS library's checks"},
      {"getresgid", "the TLS library's checks"},
      {"uname", "libcurl's and glibc's start-up"},
      {"sysinfo", "glibc's memory size queries"},
      {"getrandom", "TLS keys, DNS query ids"},
      // Its own resource limits; never another process's (prlimit64 takes a pid).
      {"prlimit64",
       "getrlimit/setrlimit (libcurl asks the open-file limit): pid 0 only",
       {{Is(0, 0)}}},
      {"getrlimit", "the open-file limit, of itself"},
      {"ugetrlimit", "getrlimit on 32-bit systems"},
      // Descriptors it has.
      {"read", "sockets, pipes, files read before or under Landlock"},
      {"readv", "sockets"},
      {"pread64", "the loader, the TLS library's files"},
      {"write", "its answer, its stderr, sockets"},
      {"writev", "sockets, stdio"},
      {"close", "every descriptor it made"},
      {"lseek", "stdio on files"},
      {"_llseek", "lseek on 32-bit systems"},
      {"fstat", "stdio, files"},
      {"fstat64", "fstat on 32-bit systems"},
      {"dup", "libcurl's socket handling"},
      {"pipe", "wake-ups"},
      {"pipe2", "wake-ups"},
      {"eventfd2", "wake-ups of libcurl's multi handle"},
      {"fcntl", "close-on-exec and non-blocking mode of its sockets", fcntlCases},
      {"fcntl64", "fcntl on 32-bit systems", fcntlCases},
      // ioctl: bytes waiting, non-blocking mode, the terminal test of stdio; never one that
      // could push input into a terminal.
      {"ioctl",
       "bytes waiting, non-blocking mode, stdio's terminal test",
       {{Is(1, FIONREAD)}, {Is(1, FIONBIO)}, {Is(1, TCGETS)}, {Is(1, TIOCGWINSZ)}}},
      // Waiting on descriptors.
      {"poll", "libcurl's waits"},
      {"ppoll", "libcurl's waits"},
      {"select", "glibc's resolver"},
      {"_newselect", "select on 32-bit systems"},
      {"pselect6", "glibc's resolver"},
      {"epoll_create", "libcurl's multi handle"},
      {"epoll_create1", "libcurl's multi handle"},
      {"epoll_ctl", "libcurl's multi handle"},
      {"epoll_wait", "libcurl's multi handle"},
      {"epoll_pwait", "libcurl's multi handle"},
      // Sockets: TCP and UDP of IPv4 and IPv6. A UNIX socket is refused with an error: glibc's
      // resolver then asks DNS itself instead of nscd, and nothing reaches a path-named socket
      // (an X server's, a session bus, an ssh agent). Other families kill.
      {"socket",
       "connections, DNS over UDP and TCP",
       {{Is(0, AF_INET), TypeIs(1, SOCK_STREAM)},
        {Is(0, AF_INET), TypeIs(1, SOCK_DGRAM)},
        {Is(0, AF_INET6), TypeIs(1, SOCK_STREAM)},
        {Is(0, AF_INET6), TypeIs(1, SOCK_DGRAM)}}},
      {"socket", "nscd and other local daemons: refused", {{Is(0, AF_UNIX)}}, EACCES},
      // A connected stream pair reaches nothing outside; a datagram pair could send to any path.
      {"socketpair",
       "libcurl's wake-up pair: stream only",
       {{Is(0, AF_UNIX), TypeIs(1, SOCK_STREAM)}}},
      {"connect", "the server, the proxy, the DNS server"},
      {"sendto", "requests, DNS queries"},
      {"recvfrom", "replies, DNS answers"},
      {"sendmsg", "requests"},
      {"recvmsg", "replies"},
      {"sendmmsg", "glibc's resolver sends A and AAAA queries together"},
      {"recvmmsg", "DNS answers"},
      {"getsockopt", "connection errors"},
      {"setsockopt", "TCP_NODELAY, keep-alive, buffer sizes"},
      {"getsockname", "libcurl's connection info"},
      {"getpeername", "libcurl's connection info"},
      {"shutdown", "closing connections"},
      // Looking at files: name resolution and TLS (under Landlock, see below).
      {"newfstatat", "stat of resolver files (glibc reloads them when they change)"},
      {"fstatat64", "stat on 32-bit systems"},
      {"stat", "stat of resolver files"},
      {"stat64", "stat on 32-bit systems"},
      {"lstat", "path checks"},
      {"lstat64", "path checks on 32-bit systems"},
      {"statx", "stat of resolver files"},
      {"access", "the TLS library's checks"},
      {"faccessat", "the TLS library's checks"},
      {"faccessat2", "the TLS library's checks"},
      {"readlink", "path checks"},
      {"readlinkat", "path checks"},
      {"getdents64", "the TLS library's certificate folder"},
      {"getcwd", "path checks"},
      // openat2 passes its flags in memory the filter cannot read: glibc falls back to openat.
      {"openat2", "not needed: glibc falls back to openat", {}, ENOSYS},
  };
  if (filesOpen) {
    // Under Landlock: reading only (no writing, no creating, no truncating), and only below
    // the folders Landlock allows.
    t.push_back(
        {"openat", "/etc/hosts at each lookup, the CA certificates", {{Without(2, writing)}}});
    t.push_back({"open", "open on older systems", {{Without(1, writing)}}});
  } else {
    // Without Landlock nothing limits the paths: no file is opened at all. glibc's files
    // module then finds /etc/hosts unreadable and the lookup goes on with DNS.
    t.push_back({"openat", "refused: everything needed was read before", {}, EACCES});
    t.push_back({"open", "refused: everything needed was read before", {}, EACCES});
  }
  return t;
}

// Adds one row; names this architecture does not have are skipped.
bool AddRow(scmp_filter_ctx ctx, const TCall& row) {
  const int nr = seccomp_syscall_resolve_name(row.name);
  if (nr == __NR_SCMP_ERROR) return true;
  const uint32_t action =
      row.refuse != 0 ? SCMP_ACT_ERRNO(static_cast<unsigned>(row.refuse)) : SCMP_ACT_ALLOW;
  if (row.cases.empty()) return seccomp_rule_add_array(ctx, action, nr, 0, nullptr) == 0;
  for (const std::vector<scmp_arg_cmp>& c : row.cases) {
    if (seccomp_rule_add_array(ctx, action, nr, static_cast<unsigned>(c.size()), c.data()) != 0) {
      return false;
    }
  }
  return true;
}

std::string EnterSeccomp(bool filesOpen) {
  scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_KILL_PROCESS);
  if (!ctx) return "seccomp_init failed";
  bool ok = seccomp_attr_set(ctx, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS) == 0;
  std::string failed;
  for (const TCall& row : FilterTable(filesOpen)) {
    if (!AddRow(ctx, row)) {
      ok = false;
      failed = row.name;
    }
  }
  if (!ok) {
    seccomp_release(ctx);
    return "the filter could not be built" + (failed.empty() ? "" : " (at " + failed + ")");
  }
  const int rc = seccomp_load(ctx);
  seccomp_release(ctx);
  return rc == 0 ? std::string() : Errno(-rc);
}

}  // namespace

void CloseOtherDescriptors() {
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, 3U, ~0U, 0U) == 0) return;
#endif
  // An old kernel: close what /proc lists, else every number up to the limit.
  std::vector<int> open;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
      const int fd = std::atoi(e->d_name);
      if (fd > 2 && fd != own) open.push_back(fd);
    }
    ::closedir(d);
    for (int fd : open) ::close(fd);
    return;
  }
  rlimit lim{};
  const long max = ::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY
                       ? static_cast<long>(lim.rlim_cur)
                       : 65536;
  for (long fd = 3; fd < max; ++fd) ::close(static_cast<int>(fd));
}

TSandboxReport EnterSandbox(const TSandboxLayers& want, const TSandboxPlan& plan,
                            const std::string& pretendRefused) {
  TSandboxReport report;
  if (want.nnp) {
    if (Pretended(pretendRefused, "nnp")) {
      report.Add("no_new_privs", "refused (test)");
    } else if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
      report.Add("no_new_privs", Errno(errno));
    }
  }
  bool landlocked = false;
  if (want.landlock) {
    if (Pretended(pretendRefused, "landlock")) {
      report.Add("landlock", "refused (test)");
    } else if (std::string why = EnterLandlock(plan.tcpPorts); !why.empty()) {
      report.Add("landlock", why);
    } else {
      landlocked = true;
    }
  }
  if (want.seccomp) {
    if (Pretended(pretendRefused, "seccomp")) {
      report.Add("seccomp", "refused (test)");
    } else {
      // Without Landlock the filter refuses every open: what the transfer needs is read now.
      if (!landlocked && plan.beforeFilesClose) plan.beforeFilesClose();
      if (std::string why = EnterSeccomp(landlocked); !why.empty()) {
        report.Add("seccomp", why);
      } else {
        report.filesClosed = !landlocked;
      }
    }
  }
  return report;
}

}  // namespace morvik::fetch
