#include "ads/proxysearch.h"

#include <sys/stat.h>

#include <fstream>
#include <optional>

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

std::string HostPort(const std::string& host, int32_t port) {
  return Format("%s:%d", host.c_str(), port);
}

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
    if (reg.ValueExists("ProxyPort")) found = HostPort(host, reg.ReadInteger("ProxyPort"));
  }
  reg.CloseKey();
  return found;
}

// Source 5: Opera's setting, which names no port.
std::optional<std::string> OperaProxy(const std::string& windowsDir) {
  const std::string server =
      TIniFile("opera.ini", windowsDir).ReadString("PROXY", "HTTP SERVER", "none");
  if (server == "none") return std::nullopt;
  return HostPort(server, 80);
}

}  // namespace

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
      proxy.port = TryStrToInt(Trim(view.substr(comma + 1, paren - comma - 1)), port) ? port : -1;
    } else if (view.find(kHostKey) != std::string_view::npos) {
      const size_t close = view.rfind('"');
      if (close == std::string_view::npos || close == 0) continue;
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

void FindProxy(TAdSettings& settings, const std::string& windowsDir) {
  // One guard for everything: an error stores nothing, not even "Proxy Searched".
  try {
    TRegistry reg;
    std::optional<std::string> proxy = NetscapeProxy(reg);
    if (!proxy) proxy = ProxyServer(reg, HKEY_CURRENT_USER, kInternetSettingsKey);
    if (!proxy) proxy = NetShowProxy(reg);
    if (!proxy) proxy = ProxyServer(reg, HKEY_LOCAL_MACHINE, kHardwareProfileKey);
    if (!proxy) proxy = OperaProxy(windowsDir);
    settings.SetProxySearched(true);
    if (proxy) settings.SetProxy(*proxy);
  } catch (...) {
  }
}

}  // namespace morvik
