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
std::string EnterLandlock() {
  const long abi =
      ::syscall(__NR_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 0) return Errno(errno);
  TRulesetAttr attr{};
  attr.handledAccessFs = HandledRights(static_cast<int>(abi));
  // No TCP port may be bound (connecting stays free); no abstract UNIX socket outside the
  // sandbox may be reached (an X server's or a session bus's), and no other process signalled.
  if (abi >= 4) attr.handledAccessNet = kLandlockNetBindTcp;
  if (abi >= 6) attr.scoped = kLandlockScopeAbstractUnixSocket | kLandlockScopeSignal;
  const int ruleset =
      static_cast<int>(::syscall(__NR_landlock_create_ruleset, &attr, sizeof attr, 0));
  if (ruleset < 0) return Errno(errno);
  const std::vector<std::string> roots = {"/etc", "/usr", "/lib", "/lib64", "/lib32"};
  for (const std::string& r : roots) AllowRead(ruleset, r);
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

int Resolve(const char* name) {
  return seccomp_syscall_resolve_name(name);
}

// Allows a call by name, with optional argument conditions; names this architecture does
// not have are skipped.
bool Allow(scmp_filter_ctx ctx, const char* name, std::vector<scmp_arg_cmp> args = {}) {
  const int nr = Resolve(name);
  if (nr == __NR_SCMP_ERROR) return true;
  return seccomp_rule_add_array(ctx, SCMP_ACT_ALLOW, nr, static_cast<unsigned>(args.size()),
                                args.empty() ? nullptr : args.data()) == 0;
}

bool Refuse(scmp_filter_ctx ctx, const char* name, int error) {
  const int nr = Resolve(name);
  if (nr == __NR_SCMP_ERROR) return true;
  return seccomp_rule_add(ctx, SCMP_ACT_ERRNO(static_cast<unsigned>(error)), nr, 0) == 0;
}

std::string EnterSeccomp() {
  scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_KILL_PROCESS);
  if (!ctx) return "seccomp_init failed";
  bool ok = seccomp_attr_set(ctx, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS) == 0;
  // Memory, time, threads' housekeeping, signals of its own, exit.
  for (const char* name :
       {"read", "readv", "pread64", "write", "writev", "close", "lseek", "_llseek", "fstat",
        "fstat64", "newfstatat", "fstatat64", "stat", "stat64", "lstat", "lstat64", "statx",
        "access", "faccessat", "faccessat2", "readlink", "readlinkat", "getdents64", "getcwd",
        "uname", "mmap", "mmap2", "munmap", "mprotect", "mremap", "brk", "madvise", "rt_sigaction",
        "rt_sigprocmask", "rt_sigreturn", "sigaltstack", "futex", "set_robust_list",
        "get_robust_list", "rseq", "exit", "exit_group", "clock_gettime", "clock_gettime64",
        "clock_getres", "clock_nanosleep", "nanosleep", "gettimeofday", "time", "getpid", "gettid",
        "getuid", "geteuid", "getgid", "getegid", "getresuid", "getresgid", "sched_getaffinity",
        "sched_yield", "getrandom", "prlimit64", "getrlimit", "ugetrlimit", "sysinfo",
        "restart_syscall",
        // Waiting on descriptors.
        "poll", "ppoll", "select", "_newselect", "pselect6", "epoll_create", "epoll_create1",
        "epoll_ctl", "epoll_wait", "epoll_pwait", "eventfd2", "pipe", "pipe2", "fcntl", "fcntl64",
        "dup",
        // Sockets already made (the checks on their making follow).
        "connect", "sendto", "recvfrom", "sendmsg", "recvmsg", "sendmmsg", "recvmmsg", "getsockopt",
        "setsockopt", "getsockname", "getpeername", "shutdown"}) {
    ok = Allow(ctx, name) && ok;
  }
  // Files are opened for reading only: no write access, no creation, no truncation.
  const scmp_datum_t writing =
      O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | (O_TMPFILE & ~O_DIRECTORY);
  ok = Allow(ctx, "openat", {SCMP_A2(SCMP_CMP_MASKED_EQ, writing, 0)}) && ok;
  ok = Allow(ctx, "open", {SCMP_A1(SCMP_CMP_MASKED_EQ, writing, 0)}) && ok;
  // openat2 and clone3 pass their flags in memory the filter cannot read: "not implemented"
  // makes the C library fall back to openat and clone.
  ok = Refuse(ctx, "openat2", ENOSYS) && ok;
  ok = Refuse(ctx, "clone3", ENOSYS) && ok;
  // Threads (the name resolver's), never processes.
  ok = Allow(ctx, "clone", {SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)}) && ok;
  // Stream and datagram sockets of the Internet and of local (resolver daemon) addresses;
  // no raw sockets, no netlink, no packet sockets.
  for (int family : {AF_INET, AF_INET6, AF_UNIX}) {
    for (int type : {SOCK_STREAM, SOCK_DGRAM}) {
      ok = Allow(ctx, "socket",
                 {SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(family)),
                  SCMP_A1(SCMP_CMP_MASKED_EQ, 0xF, static_cast<scmp_datum_t>(type))}) &&
           ok;
    }
  }
  ok = Allow(ctx, "socketpair", {SCMP_A0(SCMP_CMP_EQ, AF_UNIX)}) && ok;
  // A few ioctls (non-blocking mode, bytes waiting, the terminal test of stdio); never one
  // that could push input into the terminal the helper shares.
  for (const unsigned long request :
       {0UL + FIONREAD, 0UL + FIONBIO, 0UL + TCGETS, 0UL + TIOCGWINSZ}) {
    ok = Allow(ctx, "ioctl", {SCMP_A1(SCMP_CMP_EQ, request)}) && ok;
  }
  // abort() and raise() signal the process itself, nobody else.
  ok = Allow(ctx, "tgkill", {SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(::getpid()))}) && ok;
  if (!ok) {
    seccomp_release(ctx);
    return "the filter could not be built";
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

TSandboxReport EnterSandbox(const TSandboxLayers& want, const std::string& pretendRefused) {
  TSandboxReport report;
  if (want.nnp) {
    if (Pretended(pretendRefused, "nnp")) {
      report.Add("no_new_privs", "refused (test)");
    } else if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
      report.Add("no_new_privs", Errno(errno));
    }
  }
  if (want.landlock) {
    if (Pretended(pretendRefused, "landlock")) {
      report.Add("landlock", "refused (test)");
    } else if (std::string why = EnterLandlock(); !why.empty()) {
      report.Add("landlock", why);
    }
  }
  if (want.seccomp) {
    if (Pretended(pretendRefused, "seccomp")) {
      report.Add("seccomp", "refused (test)");
    } else if (std::string why = EnterSeccomp(); !why.empty()) {
      report.Add("seccomp", why);
    }
  }
  return report;
}

}  // namespace morvik::fetch
