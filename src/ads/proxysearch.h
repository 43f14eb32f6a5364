// Proxy discovery: the HTTP proxy the user's browsers know, looked for once in
// five places, in this order, the first that yields one winning:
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
//
// A missing key or value is no error: the search goes on. Any error (a "Users"
// key without sub-keys, a prefs.js that cannot be read, a value of the wrong
// type) ends the search with nothing stored, so it runs again at the next start.
//
//   FindProxy(settings, configHome + "/brelvane/windows");
//   // "Proxy Searched" is now true, and "Proxy" holds what was found, if anything
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ads/adsettings.h"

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

// Runs the search and stores its outcome: "Proxy Searched" := true, then
// "Proxy" := the proxy text when a source yielded one (else "Proxy" keeps what
// it held). Registry keys are read from the registry's stores as they stand;
// windowsDir stands for the Windows directory, where "opera.ini" is read (an
// empty windowsDir makes Opera yield nothing). Never raises.
void FindProxy(TAdSettings& settings, const std::string& windowsDir);

}  // namespace morvik
