/*
 * Finds the proxy for the ad list by trying sources in a fixed order and storing the first
 * source's answer together with "Proxy Searched" in the ad settings. BeginFindProxy tries six
 * sources in turn: Netscape's prefs.js named by the registry, two "ProxyServer" values, NetShow,
 * Opera's ini file and Firefox's default profile. When none of them gives a proxy it returns false
 * with nothing stored. The seventh source, the desktop helper, is then handled by FinishFindProxy,
 * which can run later with the helper's answers. FindProxy chains the two steps on one thread. Any
 * exception ends the search with nothing stored.
 */
#include "ads/proxysearch.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include "ads/desktopproxy.h"
#include "platform/core/strings.h"
#include "platform/core/sysutils.h"
#include "platform/registry/registry.h"
#include "platform/shell/inifile.h"

namespace morvik {
namespace {

constexpr std::string_view kNetscapeUsersKey = "SOFTWARE\\Netscape\\Netscape Navigator\\Users";
constexpr std::string_view kInternetSettingsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr std::string_view kNetShowKey = "Software\\Microsoft\\NetShow\\Player\\Local";
constexpr std::string_view kHardwareProfileKey =
    "SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Microsoft\\windows\\"
    "CurrentVersion\\Internet Settings";

constexpr std::string_view kPortKey = "network.proxy.http_port";
constexpr std::string_view kHostKey = "network.proxy.http";
// The quotes limit the match to the whole key name, so a longer key that begins with
// network.proxy.type does not match.
constexpr std::string_view kTypeKey = "\"network.proxy.type\"";
// In Firefox's prefs, network.proxy.type 1 is the proxy set by hand; FirefoxProxy takes a proxy
// only under it.
constexpr int32_t kManualProxyType = 1;

constexpr std::string_view kFirefoxDir = "/.mozilla/firefox";

std::string HostPort(const std::string& host, int32_t port) {
  return Format("%s:%d", host.c_str(), port);
}

// Reads one byte more than kNetscapePrefsMaxSize, which is how a file that is too large is told
// apart from one exactly at the limit. Every failure throws EStreamError: ReadNetscapeProxy passes
// it up and FirefoxProxy catches it.
std::string LoadPrefsFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    throw EStreamError(Format("Cannot open file \"%s\"", path.c_str()));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EStreamError(Format("Cannot open file \"%s\"", path.c_str()));
  std::string text(kNetscapePrefsMaxSize + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) throw EStreamError(Format("Stream read error in \"%s\"", path.c_str()));
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kNetscapePrefsMaxSize) {
    throw EStreamError(Format("File \"%s\" is too large", path.c_str()));
  }
  return text;
}

// The integer between the last "," before the last ")" and that ")", trimmed; nothing when
// the line has no such text or it does not convert.
std::optional<int32_t> CallArgument(std::string_view line) {
  const size_t paren = line.rfind(')');
  if (paren == std::string_view::npos || paren == 0) return std::nullopt;
  const size_t comma = line.rfind(',', paren - 1);
  if (comma == std::string_view::npos) return std::nullopt;
  int32_t value = 0;
  // Example: in user_pref("network.proxy.type", 1); the text between the comma and ")" is " 1",
  // which trims to 1.
  if (!TryStrToInt(Trim(line.substr(comma + 1, paren - comma - 1)), value)) return std::nullopt;
  return value;
}

// A profiles.ini: its sections in file order, each with its entries in file order.
struct TIniSection {
  std::string name;
  std::vector<std::pair<std::string, std::string>> entries;

  // Returns the first entry with this key, so a key repeated in a section keeps its first value.
  // Keys are compared exactly, case included.
  std::optional<std::string> Value(std::string_view key) const {
    for (const auto& [k, v] : entries) {
      if (k == key) return v;
    }
    return std::nullopt;
  }
};

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

std::vector<TIniSection> ParseProfilesIni(std::string_view text) {
  std::vector<TIniSection> sections;
  size_t start = text.substr(0, 3) == "\xef\xbb\xbf" ? 3 : 0;  // a UTF-8 byte order mark
  while (start < text.size()) {
    // A line ends at either \r or \n. A \r\n pair therefore yields an empty line between the two,
    // and that empty line is skipped below.
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = TrimBlanks(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    // A "[" line with no "]" starts no section, so the entries after it join the section before.
    // Entries that come before any section are dropped.
    if (line.front() == '[') {
      const size_t close = line.find(']');
      if (close != std::string_view::npos) {
        sections.push_back({std::string(line.substr(1, close - 1)), {}});
      }
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || sections.empty()) continue;
    sections.back().entries.emplace_back(std::string(TrimBlanks(line.substr(0, eq))),
                                         std::string(TrimBlanks(line.substr(eq + 1))));
  }
  return sections;
}

// The whole of a small regular file; nothing when it is missing, not a regular file,
// unreadable or larger than maxSize.
std::optional<std::string> ReadSmallFile(const std::string& path, size_t maxSize) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(maxSize + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) return std::nullopt;
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > maxSize) return std::nullopt;
  return text;
}

// Source 1: the first Netscape user's prefs.js.
std::optional<std::string> NetscapeProxy(TRegistry& reg) {
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  if (!reg.OpenKey(kNetscapeUsersKey, false)) return std::nullopt;
  TStringList users;
  reg.GetKeyNames(users);
  reg.CloseKey();
  const std::string user = users.Strings(0);  // no user at all raises: the search ends
  if (!reg.OpenKey(std::string(kNetscapeUsersKey) + "\\" + user, false)) return std::nullopt;
  if (!reg.ValueExists("DirRoot")) return std::nullopt;
  // If prefs.js is missing or unreadable, ReadNetscapeProxy throws. BeginFindProxy catches that,
  // so the whole search ends with nothing stored and the later sources are never tried.
  const std::string path = reg.ReadString("DirRoot") + "/" + std::string(kNetscapePrefsFile);
  reg.CloseKey();
  const TNetscapeProxy found = ReadNetscapeProxy(path);
  if (!found.success) return std::nullopt;
  return HostPort(found.host, found.port);
}

// Sources 2 and 4: a "ProxyServer" string, taken as it is.
std::optional<std::string> ProxyServer(TRegistry& reg, HKEY root, std::string_view key) {
  reg.SetRootKey(root);
  if (!reg.OpenKey(key, false)) return std::nullopt;
  std::optional<std::string> found;
  if (reg.ValueExists("ProxyServer")) found = reg.ReadString("ProxyServer");
  reg.CloseKey();
  return found;
}

// Source 3: NetShow's host and port; a host without a port yields nothing.
std::optional<std::string> NetShowProxy(TRegistry& reg) {
  reg.SetRootKey(HKEY_CURRENT_USER);
  if (!reg.OpenKey(kNetShowKey, false)) return std::nullopt;
  std::optional<std::string> found;
  if (reg.ValueExists("ProxyHost")) {
    const std::string host = reg.ReadString("ProxyHost");
    // A host without a ProxyPort value leaves found empty, and the search moves on to the next
    // source.
    if (reg.ValueExists("ProxyPort")) found = HostPort(host, reg.ReadInteger("ProxyPort"));
  }
  reg.CloseKey();
  return found;
}

// Source 5: Opera's setting, which names no port.
std::optional<std::string> OperaProxy(const std::string& windowsDir) {
  // A missing opera.ini, section or key yields the default "none", which counts as no proxy.
  const std::string server =
      TIniFile("opera.ini", windowsDir).ReadString("PROXY", "HTTP SERVER", "none");
  if (server == "none") return std::nullopt;
  return HostPort(server, 80);
}

// Source 6: Firefox's default profile, when its proxy is set by hand.
std::optional<std::string> FirefoxProxy(const std::string& home) {
  const std::optional<std::string> profile = FirefoxDefaultProfile(home);
  if (!profile) return std::nullopt;
  std::string prefs;
  try {
    prefs = LoadPrefsFile(*profile + "/" + std::string(kNetscapePrefsFile));
  } catch (const EStreamError&) {
    return std::nullopt;  // no prefs.js yet, or one that cannot be read: nothing here
  }
  // The last type line in prefs.js decides. A file with no type line, or one whose argument does
  // not convert, gives no proxy.
  if (ParseNetscapeProxyType(prefs) != kManualProxyType) return std::nullopt;
  const TNetscapeProxy found = ParseNetscapeProxy(prefs);
  if (!found.success) return std::nullopt;
  return HostPort(found.host, found.port);
}

}  // namespace

// Walks every line and keeps the last value seen for each key. The port is the integer before the
// last ")", and the host is the text between the last two double quotes.
TNetscapeProxy ParseNetscapeProxy(std::string_view prefsText) {
  TStringList lines;
  lines.SetText(prefsText);
  TNetscapeProxy proxy;
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string line = lines.Strings(i);
    const std::string_view view(line);
    // The port's key holds the host's: it is tested first.
    if (view.find(kPortKey) != std::string_view::npos) {
      const size_t paren = view.rfind(')');
      if (paren == std::string_view::npos || paren == 0) continue;
      const size_t comma = view.rfind(',', paren - 1);
      if (comma == std::string_view::npos) continue;
      int32_t port = 0;
      // Text that does not convert sets the port to -1, which fails success below unless a later
      // port line replaces it.
      proxy.port = TryStrToInt(Trim(view.substr(comma + 1, paren - comma - 1)), port) ? port : -1;
    } else if (view.find(kHostKey) != std::string_view::npos) {
      const size_t close = view.rfind('"');
      if (close == std::string_view::npos || close == 0) continue;
      // Takes the last quoted string on the line: in user_pref("network.proxy.http", "myproxy");
      // that is myproxy, not the key.
      const size_t open = view.rfind('"', close - 1);
      if (open == std::string_view::npos) continue;
      proxy.host = std::string(view.substr(open + 1, close - open - 1));
    }
  }
  proxy.success = proxy.host != "none" && proxy.port != -1;
  return proxy;
}

TNetscapeProxy ReadNetscapeProxy(const std::string& path) {
  return ParseNetscapeProxy(LoadPrefsFile(path));
}

// A type line whose argument does not convert resets the result to nothing, even when an earlier
// type line had a value.
std::optional<int32_t> ParseNetscapeProxyType(std::string_view prefsText) {
  TStringList lines;
  lines.SetText(prefsText);
  std::optional<int32_t> type;
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string line = lines.Strings(i);
    if (std::string_view(line).find(kTypeKey) != std::string_view::npos) {
      type = CallArgument(line);
    }
  }
  return type;
}

std::optional<std::string> FirefoxDefaultProfile(const std::string& home) {
  if (home.empty()) return std::nullopt;
  const std::string dir = home + std::string(kFirefoxDir);
  const std::optional<std::string> text =
      ReadSmallFile(dir + "/profiles.ini", kFirefoxProfilesMaxSize);
  if (!text) return std::nullopt;
  const std::vector<TIniSection> sections = ParseProfilesIni(*text);

  // First choice: the Default path of the first Install section, in file order. A path beginning
  // with "/" is used as it is; any other path is joined to ~/.mozilla/firefox.
  for (const TIniSection& s : sections) {
    if (s.name.rfind("Install", 0) != 0) continue;
    const std::optional<std::string> path = s.Value("Default");
    if (!path || path->empty()) continue;
    return path->front() == '/' ? *path : dir + "/" + *path;
  }
  // Otherwise the first Profile section with Default=1 is chosen; failing that, the first Profile
  // section with a non-empty Path.
  const TIniSection* chosen = nullptr;
  for (const TIniSection& s : sections) {
    if (s.name.rfind("Profile", 0) != 0) continue;
    const std::optional<std::string> path = s.Value("Path");
    if (!path || path->empty()) continue;
    if (!chosen) chosen = &s;
    if (s.Value("Default") == "1") {
      chosen = &s;
      break;
    }
  }
  if (!chosen) return std::nullopt;
  const std::string path = *chosen->Value("Path");
  // chosen always has a non-empty Path, checked in the loop. Only IsRelative=0 keeps that path as
  // it is; a missing IsRelative joins it to dir.
  return chosen->Value("IsRelative") == "0" ? path : dir + "/" + path;
}

std::string UserHomeDirectory() {
  const char* home = std::getenv("HOME");
  return home ? home : "";
}

// Returns true when the search is over, either because a proxy was stored or because an exception
// cut it short. Returns false only when none of the six sources answered, with nothing stored yet.
bool BeginFindProxy(TAdSettings& settings, const std::string& windowsDir, const std::string& home) {
  // One guard for everything: an error stores nothing, not even "Proxy Searched".
  try {
    TRegistry reg;
    std::optional<std::string> proxy = NetscapeProxy(reg);
    if (!proxy) proxy = ProxyServer(reg, HKEY_CURRENT_USER, kInternetSettingsKey);
    if (!proxy) proxy = NetShowProxy(reg);
    if (!proxy) proxy = ProxyServer(reg, HKEY_LOCAL_MACHINE, kHardwareProfileKey);
    if (!proxy) proxy = OperaProxy(windowsDir);
    if (!proxy) proxy = FirefoxProxy(home);
    if (!proxy) return false;  // source 7 decides
    settings.SetProxySearched(true);
    settings.SetProxy(*proxy);
  } catch (...) {
  }
  return true;
}

// Marks the search done even when the desktop gave no usable proxy; here only an exception leaves
// "Proxy Searched" unset.
void FinishFindProxy(TAdSettings& settings, const TDesktopProxyAnswers& answers) {
  try {
    const std::optional<std::string> proxy = answers ? PickDesktopProxy(*answers) : std::nullopt;
    settings.SetProxySearched(true);
    if (proxy) settings.SetProxy(*proxy);
  } catch (...) {
  }
}

// The desktop ask runs on the calling thread and blocks until it ends. With askDesktop empty no
// one is asked, and the search is still marked done with no proxy.
void FindProxy(TAdSettings& settings, const std::string& windowsDir,
               const TLinuxProxySources& linuxSources) {
  if (BeginFindProxy(settings, windowsDir, linuxSources.home)) return;
  TDesktopProxyAnswers answers;
  try {
    if (linuxSources.askDesktop) answers = linuxSources.askDesktop();
  } catch (...) {
    return;  // as an error anywhere in the search: nothing stored
  }
  FinishFindProxy(settings, answers);
}

// Uses default-constructed Linux sources. With an empty home and no askDesktop, only the registry
// and Opera sources run before the search is marked done.
void FindProxy(TAdSettings& settings, const std::string& windowsDir) {
  FindProxy(settings, windowsDir, TLinuxProxySources{});
}

}  // namespace morvik
