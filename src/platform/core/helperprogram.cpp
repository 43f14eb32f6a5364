/*
 * Finds helper programs and libraries by looking next to the running program, then in a libexec
 * folder relative to it, then in a fixed libexec folder. It also starts a helper with posix_spawn,
 * which gives the helper only the chosen file descriptors, default signal handling and a filtered
 * environment. It also turns a helper's raw output into printable text. StartHelperProgram builds
 * the child's environment from the process environ through HelperEnvironment. THelperErrorText
 * collects output up to its cap and counts what it leaves out, and its Text passes what it kept
 * through CleanHelperText.
 */
#include "platform/core/helperprogram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#ifndef MORVIK_BIN_TO_LIBEXEC
#define MORVIK_BIN_TO_LIBEXEC "../libexec/brelvane"
#endif
#ifndef MORVIK_LIBEXEC_DIR
#define MORVIK_LIBEXEC_DIR "/usr/local/libexec/brelvane"
#endif

extern char** environ;

namespace morvik {

// Accepts a regular file this process may execute; stat follows symbolic links, and a directory
// fails the S_ISREG test even though X_OK would pass for it.
bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

namespace {

std::string ProgramDir() {
  std::array<char, 4096> buf{};
  // readlink does not terminate the buffer, so one byte is held back and the length n is used
  // instead; on failure the folder is empty and only the fixed folder is tried.
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  std::string exe(buf.data(), static_cast<std::size_t>(n));
  const std::size_t slash = exe.rfind('/');
  // Drops the file name, e.g. "/opt/app/bin/tool" gives "/opt/app/bin".
  return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

// The first of the helper places holding `name` that `usable` accepts.
std::string FindHelperFile(std::string_view name, bool (*usable)(const std::string&),
                           std::string* why) {
  const std::string file(name);
  std::string candidates[3];
  int count = 0;
  if (const std::string dir = ProgramDir(); !dir.empty()) {
    candidates[count++] = dir + "/" + file;
    // Adjacent literals join the macro into the path: the program folder, then
    // MORVIK_BIN_TO_LIBEXEC, then the name.
    candidates[count++] = dir + "/" MORVIK_BIN_TO_LIBEXEC "/" + file;
  }
  candidates[count++] = MORVIK_LIBEXEC_DIR "/" + file;
  std::string tried;
  for (int i = 0; i < count; ++i) {
    if (usable(candidates[i])) return candidates[i];
    tried += (tried.empty() ? "" : ", ") + candidates[i];
  }
  // Lists every place tried, comma separated, so the message says where the file was expected.
  if (why) *why = file + " not found (looked for " + tried + ")";
  return {};
}

bool IsReadableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  // substr clamps to the length of s, so a shorter s compares unequal instead of throwing.
  return s.substr(0, prefix.size()) == prefix;
}

// Variables a download or a proxy lookup reads: where programs and libraries are (PATH, and
// LD_LIBRARY_PATH: a helper must load where the program loaded, e.g. a libcurl installed
// outside the system folders), the language and formats of messages, the time zone, the
// resolver's own settings and where the certificates are.
bool KeptForHelpers(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "PATH",        "LD_LIBRARY_PATH", "LANG",          "LANGUAGE",     "TZ",
      "LOCALDOMAIN", "RES_OPTIONS",     "SSL_CERT_FILE", "SSL_CERT_DIR", "CURL_CA_BUNDLE"};
  // Keeps every LC_ locale variable plus the listed names, which must match exactly, case
  // included.
  return StartsWith(name, "LC_") ||
         std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

}  // namespace

std::vector<std::string> HelperEnvironment(const char* const* env,
                                           const std::vector<std::string>& extraPrefixes) {
  std::vector<std::string> kept;
  for (; env && *env; ++env) {
    const std::string_view entry(*env);
    const std::size_t eq = entry.find('=');
    // Drops entries with no '=' or with an empty name.
    if (eq == std::string_view::npos || eq == 0) continue;
    const std::string_view name = entry.substr(0, eq);
    // Caller prefixes widen the kept set; e.g. the prefix "APP_" keeps APP_DEBUG=1.
    const bool extra = std::any_of(extraPrefixes.begin(), extraPrefixes.end(),
                                   [&](const std::string& p) { return StartsWith(name, p); });
    // Copies the whole "NAME=value" entry, so the result outlives env.
    if (extra || KeptForHelpers(name)) kept.emplace_back(entry);
  }
  return kept;
}

THelperStart StartHelperProgram(const THelperLaunch& launch) {
  THelperStart result;
  // A source numbered like another mapping's target would be overwritten before its own
  // dup2: such sources are moved above every target first.
  int highest = 2;
  // highest starts at 2, so standard input, output and error always fall below the close-from
  // limit and are handled one by one.
  for (const auto& [from, to] : launch.fds) highest = std::max(highest, to);
  std::vector<std::pair<int, int>> fds = launch.fds;
  std::vector<int> moved;
  for (std::pair<int, int>& m : fds) {
    // Example: with mappings (4,3) and (3,5), dup2(4,3) would overwrite 3 before dup2(3,5) runs,
    // so 3 is copied above 5 and that copy is mapped to 5 instead.
    const bool collides = std::any_of(launch.fds.begin(), launch.fds.end(), [&](const auto& o) {
      return o.second == m.first && o.second != m.second;
    });
    if (!collides) continue;
    // The copy is close-on-exec in the parent; dup2 in the child clears that flag on the target.
    const int copy = ::fcntl(m.first, F_DUPFD_CLOEXEC, highest + 1);
    if (copy < 0) {
      result.error = std::string("cannot start ") + launch.path + ": " + std::strerror(errno);
      // Copies made so far are closed; nothing has been spawned yet.
      for (int fd : moved) ::close(fd);
      return result;
    }
    moved.push_back(copy);
    m.first = copy;
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  for (const auto& [from, to] : fds) posix_spawn_file_actions_adddup2(&actions, from, to);
  // Everything else goes, whether the program marked it close-on-exec or not.
  posix_spawn_file_actions_addclosefrom_np(&actions, highest + 1);
  // Descriptors from 0 to highest that no mapping targets are closed, so an unmapped standard
  // input is not inherited.
  for (int fd = 0; fd <= highest; ++fd) {
    const bool given =
        std::any_of(fds.begin(), fds.end(), [&](const auto& m) { return m.second == fd; });
    if (!given) posix_spawn_file_actions_addclose(&actions, fd);
  }
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  // The child starts with no blocked signals and with every signal that can be set at its default
  // action, so a SIGPIPE the parent ignores is not ignored in the child.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  int flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (launch.ownProcessGroup) {
    // Group 0 makes the child lead a new group whose id is its pid, so the whole group can be
    // signalled.
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, static_cast<short>(flags));

  // With no '/', rfind gives npos and adding 1 wraps to 0, so argv[0] is the whole path.
  const std::string name = launch.path.substr(launch.path.rfind('/') + 1);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(name.c_str()));
  for (const std::string& a : launch.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env = HelperEnvironment(environ, launch.extraEnvPrefixes);
  std::vector<char*> envp;
  // envp points into env, which must stay alive until posix_spawn returns.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int rc =
      ::posix_spawn(&pid, launch.path.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // Closed whether or not the spawn worked; the child already holds its own dup2 copies.
  for (int fd : moved) ::close(fd);
  if (rc != 0) {
    // posix_spawn returns the error number instead of setting errno.
    result.error = "cannot start " + launch.path + ": " + std::strerror(rc);
    return result;
  }
  result.pid = pid;
  return result;
}

namespace {

// Length of the UTF-8 sequence at s[i] and its code point; 0 when it is not a valid one.
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t& cp) {
  // No bounds check here; b is called with k above 0 only after the length test below.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  std::size_t len = 0;
  char32_t min = 0;
  // Lead bytes 0xC0 and 0xC1 could only start overlong forms, and bytes from 0xF5 up would go past
  // U+10FFFF, so all of them are refused.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  // Rejects overlong forms (e.g. E0 80 80 gives 0, below 0x800), surrogates and values past
  // U+10FFFF.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// C1 controls (a terminal may take U+009B as the start of a sequence) and the marks that
// reorder text on screen.
bool HiddenCodePoint(char32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200E || cp == 0x200F || cp == 0x061C;
}

// Length of the escape sequence that starts with ESC at s[i].
std::size_t EscapeLength(std::string_view s, std::size_t i) {
  // A lone ESC at the end has length 1.
  std::size_t j = i + 1;
  if (j >= s.size()) return 1;
  const char kind = s[j++];
  // Example: "\x1b[1;31m" takes parameters "1;31" and the final byte 'm', so its length is 7.
  if (kind == '[') {  // CSI: parameters and intermediates, then one final byte
    while (j < s.size() && static_cast<unsigned char>(s[j]) >= 0x20 &&
           static_cast<unsigned char>(s[j]) <= 0x3F) {
      ++j;
    }
    while (j < s.size() && static_cast<unsigned char>(s[j]) >= 0x20 &&
           static_cast<unsigned char>(s[j]) <= 0x2F) {
      ++j;
    }
    // Without a final byte, the partial sequence up to j is still skipped.
    return (j < s.size() && static_cast<unsigned char>(s[j]) >= 0x40 &&
            static_cast<unsigned char>(s[j]) <= 0x7E)
               ? j + 1 - i
               : j - i;
  }
  if (kind == ']' || kind == 'P' || kind == '_' || kind == '^' || kind == 'X') {
    // OSC, DCS, APC, PM, SOS: a string up to BEL or ESC \ (or the end of the line).
    while (j < s.size() && s[j] != '\a' && s[j] != '\n') {
      if (s[j] == '\x1b' && j + 1 < s.size() && s[j + 1] == '\\') return j + 2 - i;
      ++j;
    }
    return j < s.size() && s[j] == '\a' ? j + 1 - i : j - i;
  }
  // A two-byte escape such as ESC c; after ESC and a control byte, only the ESC is skipped and the
  // next byte is handled on its own.
  return static_cast<unsigned char>(kind) >= 0x20 && kind != '\n' ? 2 : 1;
}

}  // namespace

std::string CleanHelperText(std::string_view raw, std::size_t maxBytes) {
  std::string out;
  out.reserve(std::min(raw.size(), maxBytes) + 1);
  for (std::size_t i = 0; i < raw.size();) {
    const unsigned char c = static_cast<unsigned char>(raw[i]);
    std::string_view piece;
    std::size_t step = 1;
    // The whole sequence is skipped, because piece stays empty.
    if (c == 0x1B) {
      step = EscapeLength(raw, i);
    } else if (c == '\n') {
      piece = "\n";
    } else if (c == '\t') {
      piece = " ";
    } else if (c >= 0x20 && c < 0x7F) {
      piece = raw.substr(i, 1);
    } else if (c < 0x80 || c == 0x7F) {
      piece = "?";
    } else {
      char32_t cp = 0;
      const std::size_t len = DecodeUtf8(raw, i, cp);
      // An invalid byte is replaced one byte at a time; a hidden code point is replaced by a
      // single '?' for all of its bytes.
      if (len == 0 || HiddenCodePoint(cp)) {
        piece = "?";
        step = len == 0 ? 1 : len;
      } else {
        piece = raw.substr(i, len);
        step = len;
      }
    }
    // Stops before any piece that would pass maxBytes, so a character is never cut; the final
    // newline can still make the result maxBytes plus one, as reserved.
    if (out.size() + piece.size() > maxBytes) break;
    out += piece;
    i += step;
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

void THelperErrorText::Feed(std::string_view bytes) {
  // room is 0 once kept_ reaches cap_; the min keeps the subtraction from wrapping.
  const std::size_t room = cap_ - std::min(cap_, kept_.size());
  kept_.append(bytes.substr(0, room));
  // Example: with cap 10 and 8 bytes kept, feeding 5 bytes keeps 2 and drops 3.
  dropped_ += bytes.size() - std::min(room, bytes.size());
}

std::string THelperErrorText::Text() const {
  std::string text = CleanHelperText(kept_, cap_);
  // Counts raw bytes left out before cleaning, not cleaned ones.
  if (dropped_ > 0) text += "(" + std::to_string(dropped_) + " more bytes left out)\n";
  return text;
}

// A program must be executable; a library only needs to be readable.
std::string FindHelperProgram(std::string_view name, std::string* why) {
  return FindHelperFile(name, &IsExecutableFile, why);
}

std::string FindHelperLibrary(std::string_view name, std::string* why) {
  return FindHelperFile(name, &IsReadableFile, why);
}

}  // namespace morvik
