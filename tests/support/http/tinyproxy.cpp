/*
 * Runs a real tinyproxy as a child process for tests, on a loopback port picked just before it
 * starts, with its configuration and log in a private temporary directory. The constructor makes
 * the directory, then calls StartOn up to three times with a new port each time, all under one
 * deadline. StartOn writes the configuration, spawns tinyproxy with its output appended to the
 * log, and polls until the port accepts a connection or the child exits. Stop is shared by the
 * failing constructor and the destructor; pid_ at -1 means there is no child to stop.
 */
#include "support/http/tinyproxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

// Passed to posix_spawnp so the child gets this process's environment.
extern char** environ;

namespace morvik::test {

namespace {

// Pause between two looks at a process that is starting or stopping.
constexpr auto kPollStep = std::chrono::milliseconds(10);

// A port the kernel just handed out on 127.0.0.1; free unless somebody
// takes it before tinyproxy binds it (StartOn then fails and we retry).
std::uint16_t FreeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A port of 0 tells StartOn that this attempt failed.
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  std::uint16_t port = 0;
  // The address's port is still 0 from zero-initialisation, so bind lets the kernel choose one and
  // getsockname reads it back; the socket is closed again before tinyproxy binds that port.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

bool Accepts(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  // A successful connect means something listens on the port; the connection is closed at once.
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

TTinyproxy::TTinyproxy(std::chrono::milliseconds timeout) : TTinyproxy(std::string(), timeout) {}

TTinyproxy::TTinyproxy(std::string extraConfig, std::chrono::milliseconds timeout)
    : extraConfig_(std::move(extraConfig)) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "morvik-tinyproxy-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so tmpl ends up holding the name of the directory it
  // created.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("tinyproxy: no temporary directory");
  dir_ = tmpl;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // All attempts share one deadline, so a slow first attempt leaves less time for the later ones.
  for (int attempt = 0; attempt < 3 && std::chrono::steady_clock::now() < deadline; ++attempt) {
    if (StartOn(FreeLoopbackPort(), deadline)) return;
  }
  // The log is read before remove_all, because it lives in dir_.
  const std::string log = Log();
  Stop();
  std::filesystem::remove_all(dir_);
  throw std::runtime_error("tinyproxy did not start listening:\n" + log);
}

TTinyproxy::~TTinyproxy() {
  Stop();
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing.
  std::filesystem::remove_all(dir_, ignored);
}

std::string TTinyproxy::Log() const {
  std::ifstream in(dir_ + "/tinyproxy.log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TTinyproxy::StartOn(std::uint16_t port, std::chrono::steady_clock::time_point deadline) {
  if (port == 0) return false;
  const std::string conf = dir_ + "/tinyproxy.conf";
  const std::string log = dir_ + "/tinyproxy.log";
  {
    std::ofstream out(conf, std::ios::trunc);
    out << "Port " << port << "\n"
        << "Listen 127.0.0.1\n"
        << "Timeout 30\n"
        << "MaxClients 32\n"
        << "Allow 127.0.0.1\n"
        << "LogLevel Info\n"
        << extraConfig_;
    if (!out) return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Opened in append mode, so the output of every attempt stays in the one log that Log() returns.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // argv points into these strings, so args must outlive the spawn call.
  std::vector<std::string> args = {"tinyproxy", "-d", "-c", conf};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, "tinyproxy", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // This throws rather than return false, since trying another port would not help.
  if (rc != 0) throw std::runtime_error("tinyproxy cannot be started (is it installed?)");
  pid_ = pid;
  port_ = port;
  // Bounded wait until it listens; a proxy that exits (port taken) fails.
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // A reaped child has exited: pid_ is cleared so Stop skips it, and false lets the constructor
    // try a new port.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    if (Accepts(port_)) return true;
    std::this_thread::sleep_for(kPollStep);
  }
  // At the deadline the child may still run; pid_ stays set so Stop ends it.
  return false;
}

void TTinyproxy::Stop() {
  // Returning early here lets Stop run more than once, from the constructor and the destructor.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  // WNOHANG returns 0 while the child still runs.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(kPollStep);
  }
  pid_ = -1;
}

}  // namespace morvik::test
