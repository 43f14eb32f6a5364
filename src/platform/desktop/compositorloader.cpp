// OpenCompositorWindowSystem for processes that must not map Qt in an X11 session (the
// command-line tool): the backends are loaded from their module on first use.
#include <dlfcn.h>

#include <string>

#include "platform/core/helperprogram.h"
#include "platform/desktop/compositors.h"

namespace morvik {

TOpenedWindowSystem OpenCompositorWindowSystem(const TWindowSystemChoice& choice) {
  TOpenedWindowSystem r;
  r.problem = TWindowSystemProblem::Unreachable;
  std::string why;
  const std::string path = FindHelperLibrary(kCompositorModule, &why);
  if (path.empty()) {
    r.detail = why;
    return r;
  }
  // Never closed: the window system it makes runs the module's code until the process ends.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* error = dlerror();
    r.detail = error ? error : path + " cannot be loaded";
    return r;
  }
  const auto entry = reinterpret_cast<TCompositorEntry>(dlsym(module, kCompositorEntry));
  if (!entry) {
    r.detail = path + " has no " + kCompositorEntry + " (a module of another build)";
    return r;
  }
  entry(&choice, &r);
  return r;
}

}  // namespace morvik
