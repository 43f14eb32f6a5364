// brelvane-desktop-proxy URL: prints libproxy's answers for URL, one a line, in its order
// ("direct://", "http://host:port", ...), and exits with 0. Exits with 2 when not given
// exactly one argument, 3 when libproxy cannot be loaded, 4 when it gives no list.
// The program runs it once, at the first start (desktopproxy.h); it can be run by hand to
// see what the desktop says.
#include <dlfcn.h>
#include <proxy.h>  // libproxy's types only: every call goes through TLibproxy

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ads/desktopproxy.h"

namespace {

// In a session that keeps its proxy in GNOME's settings, those settings decide alone, as
// libproxy 0.4 has them do: its GNOME module answers before the environment is read, and its
// "direct://" for a proxy switched off ends the search. libproxy 0.5 reads the environment
// after GNOME's settings when these give no proxy (switched off, no HTTP host, the host
// ignored), and reads them only when XDG_CURRENT_DESKTOP names GNOME itself: not for Cinnamon
// nor for GNOME_DESKTOP_SESSION_ID alone. So for such a session this process names it in the
// words of both versions and hides the environment's proxy variables from libproxy.
//
// libproxy 0.4 knows a GNOME session by DESKTOP_SESSION ("gnome", "gnome-wayland", "mate") or
// GNOME_DESKTOP_SESSION_ID; GNOME on Xorg ("gnome-xorg"), Ubuntu's GNOME ("ubuntu"), Cinnamon
// and Pantheon say what they are in XDG_CURRENT_DESKTOP only.
bool IsGnomeSettingsSession() {
  if (std::getenv("GNOME_DESKTOP_SESSION_ID")) return true;
  const char* session = std::getenv("DESKTOP_SESSION");
  if (session &&
      (std::strcmp(session, "gnome") == 0 || std::strcmp(session, "gnome-wayland") == 0 ||
       std::strcmp(session, "mate") == 0)) {
    return true;
  }
  const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
  if (!desktops) return false;
  for (const char* name : {"GNOME", "MATE", "Pantheon", "Cinnamon"}) {
    if (std::strstr(desktops, name)) return true;
  }
  return false;
}

void LetTheGnomeSettingsDecide() {
  if (!IsGnomeSettingsSession()) return;
  ::setenv("DESKTOP_SESSION", "gnome", 1);
  ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy",
                           "FTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    ::unsetenv(name);
  }
}

// libproxy 0.4's C interface, resolved at run time.
struct TLibproxy {
  decltype(&px_proxy_factory_new) factoryNew = nullptr;
  decltype(&px_proxy_factory_get_proxies) getProxies = nullptr;
  decltype(&px_proxy_factory_free_proxies) freeProxies = nullptr;
  decltype(&px_proxy_factory_free) factoryFree = nullptr;
};

template <typename F>
bool Resolve(void* library, const char* name, F& out) {
  out = reinterpret_cast<F>(::dlsym(library, name));
  return out != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s URL\n", argv[0]);
    return morvik::kDesktopProxyUsage;
  }
  LetTheGnomeSettingsDecide();
  void* library = ::dlopen(morvik::kLibproxySoname, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = ::dlerror();
    std::fprintf(stderr, "%s\n", why ? why : "libproxy cannot be loaded");
    return morvik::kDesktopProxyNoLibproxy;
  }
  TLibproxy px;
  if (!Resolve(library, "px_proxy_factory_new", px.factoryNew) ||
      !Resolve(library, "px_proxy_factory_get_proxies", px.getProxies) ||
      !Resolve(library, "px_proxy_factory_free_proxies", px.freeProxies) ||
      !Resolve(library, "px_proxy_factory_free", px.factoryFree)) {
    std::fprintf(stderr, "%s is not a usable libproxy\n", morvik::kLibproxySoname);
    return morvik::kDesktopProxyNoLibproxy;
  }
  pxProxyFactory* factory = px.factoryNew();
  if (!factory) return morvik::kDesktopProxyNoAnswer;
  char** proxies = px.getProxies(factory, argv[1]);
  int rc = morvik::kDesktopProxyNoAnswer;
  if (proxies) {
    for (char** p = proxies; *p; ++p) std::printf("%s\n", *p);
    rc = std::fflush(stdout) == 0 ? 0 : morvik::kDesktopProxyNoAnswer;
    px.freeProxies(proxies);
  }
  // Ends the helpers libproxy's modules started (GNOME's pxgsettings).
  px.factoryFree(factory);
  return rc;
}
