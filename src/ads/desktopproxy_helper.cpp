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

// libproxy 0.4 reads GNOME's settings only in a session it takes for GNOME's, and it knows
// one only by DESKTOP_SESSION ("gnome", "gnome-wayland", "mate") or GNOME_DESKTOP_SESSION_ID.
// GNOME on Xorg ("gnome-xorg"), Ubuntu's GNOME ("ubuntu"), Cinnamon and Pantheon say what
// they are in XDG_CURRENT_DESKTOP only, as libproxy 0.5 reads it (its list: GNOME, MATE,
// Pantheon, Cinnamon, any part of the value). For those, this process tells libproxy 0.4 in
// its own words; libproxy 0.5 does not read DESKTOP_SESSION.
void NameTheGnomeSession() {
  if (std::getenv("GNOME_DESKTOP_SESSION_ID")) return;
  const char* session = std::getenv("DESKTOP_SESSION");
  if (session &&
      (std::strcmp(session, "gnome") == 0 || std::strcmp(session, "gnome-wayland") == 0 ||
       std::strcmp(session, "mate") == 0)) {
    return;
  }
  const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
  if (!desktops) return;
  for (const char* name : {"GNOME", "MATE", "Pantheon", "Cinnamon"}) {
    if (std::strstr(desktops, name)) {
      ::setenv("DESKTOP_SESSION", "gnome", 1);
      return;
    }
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
  NameTheGnomeSession();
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
