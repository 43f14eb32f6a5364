/*
 * Loads libcurl at run time through dlopen and fills the function table of curl_p.h, then keeps
 * one copy of it for the whole process. LoadCurl opens the library and looks up each symbol with
 * Resolve. ProcessCurl runs LoadCurl and curl_global_init under a once flag and stores either the
 * ready table or the text of the failure. CurlApi and CurlLoadError both go through ProcessCurl,
 * so whichever is called first does the loading, and every later call sees the same outcome.
 */
#include <dlfcn.h>

#include <mutex>

#include "platform/net/curl_p.h"

namespace morvik::net_detail {

namespace {

// Casts the dlsym result to the pointer type of the table slot. On a miss it keeps only the first
// missing name in error, so the message names one function even when several are absent.
template <typename F>
bool Resolve(void* library, const char* name, F& out, std::string& error) {
  out = reinterpret_cast<F>(::dlsym(library, name));
  if (out) return true;
  if (error.empty()) error = std::string("missing function ") + name;
  return false;
}

// The outcome of the single load: ready is true only when api is filled and global_init succeeded;
// otherwise error says why and api stays empty.
struct TProcessCurl {
  TCurlApi api{};
  std::string error;
  bool ready = false;
};

TProcessCurl& ProcessCurl() {
  static std::once_flag once;
  static TProcessCurl curl;
  std::call_once(once, [] {
    TCurlLoad load = LoadCurl(kCurlSoname);
    // A load failure stores its text and leaves ready false for good, because call_once does not
    // run the lambda again once it has returned normally.
    if (!load.error.empty()) {
      curl.error = std::move(load.error);
      return;
    }
    // Its global state is set up before any handle exists; the once flag makes the
    // first download's thread do it while any other waits.
    const CURLcode rc = load.api.global_init(CURL_GLOBAL_DEFAULT);
    // The table is copied into curl only after init succeeds, so a failed init leaves no partly
    // usable api behind.
    if (rc != CURLE_OK) {
      curl.error =
          std::string(kCurlSoname) + ": curl_global_init failed: " + load.api.easy_strerror(rc);
      return;
    }
    curl.api = load.api;
    curl.ready = true;
  });
  return curl;
}

}  // namespace

TCurlLoad LoadCurl(const char* soname) {
  TCurlLoad load;
  // The library stays loaded for the rest of the run: its global state and
  // threads (name lookups) may outlive any one download.
  void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = ::dlerror();
    load.error = std::string(soname) + " cannot be loaded: " + (why ? why : "unknown error");
    return load;
  }
  TCurlApi& a = load.api;
  std::string missing;
  bool ok = Resolve(library, "curl_global_init", a.global_init, missing);
  // Resolve comes before "&& ok" on each line, so every symbol is still looked up after a miss
  // instead of being skipped by short-circuiting.
  ok = Resolve(library, "curl_easy_init", a.easy_init, missing) && ok;
  ok = Resolve(library, "curl_easy_setopt", a.easy_setopt, missing) && ok;
  ok = Resolve(library, "curl_easy_cleanup", a.easy_cleanup, missing) && ok;
  ok = Resolve(library, "curl_easy_strerror", a.easy_strerror, missing) && ok;
  ok = Resolve(library, "curl_easy_getinfo", a.easy_getinfo, missing) && ok;
  ok = Resolve(library, "curl_version_info", a.version_info, missing) && ok;
  ok = Resolve(library, "curl_slist_append", a.slist_append, missing) && ok;
  ok = Resolve(library, "curl_slist_free_all", a.slist_free_all, missing) && ok;
  ok = Resolve(library, "curl_multi_init", a.multi_init, missing) && ok;
  ok = Resolve(library, "curl_multi_cleanup", a.multi_cleanup, missing) && ok;
  ok = Resolve(library, "curl_multi_add_handle", a.multi_add_handle, missing) && ok;
  ok = Resolve(library, "curl_multi_remove_handle", a.multi_remove_handle, missing) && ok;
  ok = Resolve(library, "curl_multi_perform", a.multi_perform, missing) && ok;
  ok = Resolve(library, "curl_multi_poll", a.multi_poll, missing) && ok;
  ok = Resolve(library, "curl_multi_wakeup", a.multi_wakeup, missing) && ok;
  ok = Resolve(library, "curl_multi_info_read", a.multi_info_read, missing) && ok;
  ok = Resolve(library, "curl_multi_strerror", a.multi_strerror, missing) && ok;
  ok = Resolve(library, "curl_url", a.url, missing) && ok;
  ok = Resolve(library, "curl_url_cleanup", a.url_cleanup, missing) && ok;
  ok = Resolve(library, "curl_url_get", a.url_get, missing) && ok;
  ok = Resolve(library, "curl_url_set", a.url_set, missing) && ok;
  ok = Resolve(library, "curl_url_strerror", a.url_strerror, missing) && ok;
  ok = Resolve(library, "curl_free", a.free, missing) && ok;
  // On any miss the whole table is cleared, so a caller never gets a partly resolved api; the
  // library handle is not closed.
  if (!ok) {
    load.api = TCurlApi{};
    load.error = std::string(soname) + " is not a usable libcurl: " + missing;
  }
  return load;
}

const TCurlApi* CurlApi() {
  TProcessCurl& curl = ProcessCurl();
  return curl.ready ? &curl.api : nullptr;
}

const std::string& CurlLoadError() {
  return ProcessCurl().error;
}

}  // namespace morvik::net_detail
