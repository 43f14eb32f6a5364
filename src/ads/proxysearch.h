// Proxy discovery: the HTTP proxy the user's browsers or desktop know, looked
// for once in seven places, in this order, the first that yields one winning.
// Sources 1 to 5 are the design's; 6 and 7 are where Linux keeps the
// setting, asked only when the design's five found nothing:
//
// | # | source        | where                                            | proxy text          |
// |---|---------------|--------------------------------------------------|---------------------|
// | 1 | Netscape      | HKLM SOFTWARE\Netscape\Netscape Navigator\Users, | host ":" port       |
// |   | Navigator     | the first user's "DirRoot" + "/prefs.js"         |                     |
// |   |               | (ReadNetscapeProxy)                              |                     |
// | 2 | Internet      | HKCU Software\Microsoft\Windows\CurrentVersion\  | the string as it is |
// |   | Explorer      | Internet Settings, "ProxyServer"                 | (even empty)        |
// | 3 | NetShow       | HKCU Software\Microsoft\NetShow\Player\Local,    | host ":" port       |
// |   | player        | "ProxyHost" (string) and "ProxyPort" (DWORD)     |                     |
// | 4 | hardware      | HKLM SYSTEM\CurrentControlSet\Hardware Profiles\ | the string as it is |
// |   | profile       | Current\Software\Microsoft\windows\              |                     |
// |   |               | CurrentVersion\Internet Settings, "ProxyServer"  |                     |
// | 5 | Opera         | "opera.ini" in the Windows directory, [PROXY]    | value ":80", unless |
// |   |               | "HTTP SERVER", default "none"                    | exactly "none"      |
// | 6 | Firefox       | the default profile of                           | host ":" port, only |
// |   |               | ~/.mozilla/firefox/profiles.ini                  | when                |
// |   |               | (FirefoxDefaultProfile), its prefs.js read as    | network.proxy.type  |
// |   |               | ReadNetscapeProxy reads it                       | is 1 (manual)       |
// | 7 | the desktop   | libproxy, through the helper program             | host ":" port of    |
// |   | (libproxy)    | brelvane-desktop-proxy, asked about the ad       | its first http://   |
// |   |               | list's URL (desktopproxy.h): http_proxy, GNOME,  | answer              |
// |   |               | KDE, PAC/WPAD where a plugin is installed        | (PickDesktopProxy)  |
//
// In sources 1 to 5 a missing key or value is no error: the search goes on. Any
// error there (a "Users" key without sub-keys, a prefs.js that cannot be read, a
// value of the wrong type) ends the search with nothing stored, so it runs again
// at the next start. Sources 6 and 7 fail quietly instead: a missing or unreadable
// profiles.ini or prefs.js, a malformed line, a missing libproxy or helper, a
// helper that fails or overruns its time all make the source yield nothing, and
// the search ends as when nothing was found. Only an exception raised elsewhere
// (out of memory, the settings) still ends it with nothing stored.
//
//   FindProxy(settings, configHome + "/brelvane/windows", {UserHomeDirectory(), askDesktop});
//   // "Proxy Searched" is now true, and "Proxy" holds what was found, if anything
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ads/adsettings.h"
#include "ads/desktopproxy.h"

namespace morvik {

// Netscape's profile directory holds this file; on this system the directory
// and the name are joined with "/".
inline constexpr std::string_view kNetscapePrefsFile = "prefs.js";

// The largest prefs.js read; a larger one is an error, like a missing one.
inline constexpr size_t kNetscapePrefsMaxSize = 16u * 1024u * 1024u;

struct TNetscapeProxy {
  std::string host = "none";  // "none": not found
  int32_t port = -1;          // -1: not found
  bool success = false;       // host and port both found
};

// The proxy of a prefs.js held in memory, cut into lines at CR LF, LF or CR
// (a NUL ends the text). For each line, first to last, a later one winning:
//   - holding "network.proxy.http_port": port := the text between the last ","
//     before the last ")" and that ")", trimmed of codes 0 to 32, by StrToInt
//     (-1 when it does not convert);
//   - else holding "network.proxy.http": host := the text between the last two
//     double quotes, untrimmed.
//   user_pref("network.proxy.http", "cache.example.net");   host "cache.example.net"
//   user_pref("network.proxy.http_port", 3128);             port 3128
TNetscapeProxy ParseNetscapeProxy(std::string_view prefsText);

// The same for a file; a file that is missing, not a regular file, unreadable
// or larger than kNetscapePrefsMaxSize raises EStreamError.
TNetscapeProxy ReadNetscapeProxy(const std::string& path);

// Firefox's network.proxy.type in a prefs.js held in memory, cut into lines as
// ParseNetscapeProxy cuts them: the integer of the last line holding
// "network.proxy.type" (with its quotes), read as ParseNetscapeProxy reads a
// port; nothing when no line sets it (Firefox's default then, 5, "use system
// proxy settings") or the last one does not convert.
//   user_pref("network.proxy.type", 1);   1: manual proxy; 0 none, 2 PAC, 4 WPAD, 5 system
std::optional<int32_t> ParseNetscapeProxyType(std::string_view prefsText);

// The largest profiles.ini read; a larger one counts as missing.
inline constexpr size_t kFirefoxProfilesMaxSize = 1024u * 1024u;

// The directory of Firefox's default profile, from "<home>/.mozilla/firefox/
// profiles.ini": the Default= of the first [Install...] section that has one (the
// profile Firefox's own installation starts with), else the Path= of the first
// [Profile...] section with Default=1, else the Path= of the first [Profile...]
// section. An Install Default= starting with "/" is absolute, any other is
// relative to the profiles.ini's directory; a Profile's Path= is absolute when
// its IsRelative= is 0, else relative. A UTF-8 byte order mark is skipped, lines
// are trimmed of blanks, ";" and "#" start a comment line, entries before the
// first section are ignored; section names and keys are compared exactly, as
// Firefox does (a section or a profile without Path= is passed over). Nothing
// when home is empty, the file is missing, unreadable or larger than
// kFirefoxProfilesMaxSize, or names no profile. The directory need not exist.
std::optional<std::string> FirefoxDefaultProfile(const std::string& home);

// Where sources 6 and 7 look; by default neither yields anything.
struct TLinuxProxySources {
  // The user's home directory, for Firefox's profiles.ini; empty: Firefox yields nothing.
  std::string home;
  // libproxy's answers for the ad list's URL (AskDesktopProxy), or nothing when it
  // could not be asked; unset: the desktop yields nothing. Called once, and only
  // when sources 1 to 6 found nothing.
  std::function<TDesktopProxyAnswers()> askDesktop;
};

// The user's home directory ($HOME), where source 6 looks; empty when it is not set.
std::string UserHomeDirectory();

// Runs the search and stores its outcome: "Proxy Searched" := true, then
// "Proxy" := the proxy text when a source yielded one (else "Proxy" keeps what
// it held). Registry keys are read from the registry's stores as they stand;
// windowsDir stands for the Windows directory, where "opera.ini" is read (an
// empty windowsDir makes Opera yield nothing). Never raises.
void FindProxy(TAdSettings& settings, const std::string& windowsDir,
               const TLinuxProxySources& linuxSources);

// The same search in two steps, for a caller that asks the desktop (source 7) on a thread of
// its own: BeginFindProxy runs sources 1 to 6 on the caller's thread. True: the search is over
// (what a source yielded is stored, or an error ended it with nothing stored). False: none of
// them yielded a proxy and nothing is stored yet; the desktop is to be asked, and its answers
// handed to FinishFindProxy, which stores the outcome as FindProxy does. Neither raises.
//
//   if (!BeginFindProxy(settings, windowsDir, UserHomeDirectory()))
//     ask on another thread ... then, back on this one: FinishFindProxy(settings, answers);
bool BeginFindProxy(TAdSettings& settings, const std::string& windowsDir, const std::string& home);
void FinishFindProxy(TAdSettings& settings, const TDesktopProxyAnswers& answers);

// The design's five sources only: FindProxy(settings, windowsDir, {}).
void FindProxy(TAdSettings& settings, const std::string& windowsDir);

}  // namespace morvik
