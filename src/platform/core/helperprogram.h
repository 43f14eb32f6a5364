// Helper executables of the program (the download helper, the desktop's proxy helper) and its
// loadable modules (the compositor backends): where they are found, and how helpers are started
// so that they hold nothing of the program's.
//
// Found beside the running program (a build tree), then in libexec/brelvane relative to its
// folder (an installed tree, whatever prefix it was installed to), then in the configured
// libexec folder.
//
// Started (StartHelperProgram) with
//   - only the descriptors given, at the numbers given: every other one is closed in the
//     child, close-on-exec or not;
//   - a small environment: the search paths, the locale, the time zone, the resolver's and the
//     TLS certificate store's variables (HelperEnvironment); never the display, the session
//     bus, the ssh agent, the runtime folder or proxy variables;
//   - every signal at its default disposition and none blocked, whatever the program set.
//
//   std::string why;
//   const std::string path = FindHelperProgram("brelvane-fetch", &why);
//   THelperStart start = StartHelperProgram({.path = path, .fds = {{sv[1], 0}, {sv[1], 1}}});
//   if (start.pid < 0) Log(start.error);
//
// What a helper writes on its standard error is outside input: the program reads it through
// a pipe into a THelperErrorText (bounded) and passes on only its cleaned text.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvik {

// The path of the first executable regular file named `name` in those places; empty when
// there is none, with *why (when given) saying where it looked.
std::string FindHelperProgram(std::string_view name, std::string* why = nullptr);

// The same places for a shared library the program loads (dlopen): the first readable regular
// file named `name`.
std::string FindHelperLibrary(std::string_view name, std::string* why = nullptr);

// True for a regular file this process may execute.
bool IsExecutableFile(const std::string& path);

// The "NAME=value" entries of env (a null-terminated array, as environ) that a helper may
// see: PATH, LD_LIBRARY_PATH, LANG, LANGUAGE, LC_*, TZ, the resolver's LOCALDOMAIN and RES_OPTIONS,
// the TLS store's SSL_CERT_FILE, SSL_CERT_DIR and CURL_CA_BUNDLE, and those whose name begins with
// one of extraPrefixes. In the order of env.
std::vector<std::string> HelperEnvironment(const char* const* env,
                                           const std::vector<std::string>& extraPrefixes = {});

struct THelperLaunch {
  std::string path{};               // the executable
  std::vector<std::string> args{};  // argv after argv[0], which is the file's name
  // {descriptor of this process, number it gets in the helper}; the helper has these only.
  std::vector<std::pair<int, int>> fds{};
  // Variables kept beside HelperEnvironment's list (by name prefix).
  std::vector<std::string> extraEnvPrefixes{};
  // The helper leads a process group of its own, so that killing the group ends what it
  // started too.
  bool ownProcessGroup = false;
};

struct THelperStart {
  pid_t pid = -1;     // the started helper; -1 when it could not be started
  std::string error;  // why it could not
};

// Starts the helper (posix_spawn: safe in a program with threads). The caller reaps it.
THelperStart StartHelperProgram(const THelperLaunch& launch);

// Makes a helper's text safe to show: escape sequences (ESC [ ... final, ESC ] ... BEL or
// ESC \, ESC and one character) are dropped, a tab becomes a space, every other control
// character, C1 control, direction override and byte that is not valid UTF-8 becomes "?";
// line breaks stay. At most maxBytes bytes of the result are kept, cut at a character, and a
// text that does not end with a line break gets one.
std::string CleanHelperText(std::string_view raw, std::size_t maxBytes);

// What a helper wrote on its standard error, read as it comes: keeps the first `cap` bytes
// and counts the rest, so a helper that writes without end costs nothing more than reading.
class THelperErrorText {
 public:
  explicit THelperErrorText(std::size_t cap = 4096) : cap_(cap) {}
  void Feed(std::string_view bytes);
  bool Empty() const { return kept_.empty(); }
  // The cleaned text, with a last line saying how many bytes were left out, if any.
  std::string Text() const;

 private:
  std::size_t cap_;
  std::string kept_;
  std::size_t dropped_ = 0;
};

}  // namespace morvik
