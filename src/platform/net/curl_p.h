// libcurl as platform/net reaches it, internal to this layer and used only by
// the download helper brelvane-fetch (httpcurl.h): the library is not linked
// but loaded by its versioned soname before the helper enters its sandbox, so
// that a system without libcurl gets a failed download that says why instead of
// a helper the loader refuses to start. Only the header's types and constants
// are used at build time; every call goes through the table below.
//
//   const TCurlApi* api = CurlApi();      // loads and initialises it once
//   if (!api) fail(CurlLoadError());
//   TCurlEasy easy(*api);
//
// Then the owners of libcurl handles: each is move-only and frees its handle,
// and whatever is attached to it, on every path out.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <utility>

namespace morvik::net_detail {

// The soname of the ABI we are built against (libcurl 7.x and 8.x share it).
inline constexpr const char* kCurlSoname = "libcurl.so.4";

// The functions of libcurl this layer calls.
struct TCurlApi {
  CURLcode (*global_init)(long flags);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL* h, CURLoption option, ...);
  void (*easy_cleanup)(CURL* h);
  const char* (*easy_strerror)(CURLcode code);
  CURLcode (*easy_getinfo)(CURL* h, CURLINFO info, ...);
  curl_version_info_data* (*version_info)(CURLversion age);
  curl_slist* (*slist_append)(curl_slist* list, const char* line);
  void (*slist_free_all)(curl_slist* list);
  CURLM* (*multi_init)();
  CURLMcode (*multi_cleanup)(CURLM* m);
  CURLMcode (*multi_add_handle)(CURLM* m, CURL* h);
  CURLMcode (*multi_remove_handle)(CURLM* m, CURL* h);
  CURLMcode (*multi_perform)(CURLM* m, int* running);
  CURLMcode (*multi_poll)(CURLM* m, curl_waitfd* fds, unsigned n, int timeoutMs, int* ret);
  CURLMcode (*multi_wakeup)(CURLM* m);
  CURLMsg* (*multi_info_read)(CURLM* m, int* queued);
  const char* (*multi_strerror)(CURLMcode code);
  CURLU* (*url)();
  void (*url_cleanup)(CURLU* u);
  CURLUcode (*url_get)(const CURLU* u, CURLUPart part, char** out, unsigned flags);
  CURLUcode (*url_set)(CURLU* u, CURLUPart part, const char* text, unsigned flags);
  const char* (*url_strerror)(CURLUcode code);
  void (*free)(void* p);
};

// Loads the library named `soname` and resolves every function of the table,
// or says why it cannot. Neither initialises libcurl nor unloads anything.
struct TCurlLoad {
  TCurlApi api{};
  std::string error;  // empty when api is complete
};
TCurlLoad LoadCurl(const char* soname);

// The process's libcurl, loaded from kCurlSoname and given curl_global_init
// at the first call, once, whichever thread makes it; later calls wait for
// that first one. Null when the library cannot be loaded or initialised, and
// from then on for the rest of the run.
const TCurlApi* CurlApi();
// Why CurlApi() is null; empty while it is not.
const std::string& CurlLoadError();

// A URL handle of libcurl's URL API.
class TCurlUrl {
 public:
  explicit TCurlUrl(const TCurlApi& api) : api_(&api), h_(api.url(), Deleter{&api}) {}
  CURLU* get() const { return h_.get(); }
  explicit operator bool() const { return h_ != nullptr; }

  // Copies the part into out; false when the URL has no such part.
  bool Get(CURLUPart part, std::string& out, unsigned flags = 0) const {
    char* s = nullptr;
    if (api_->url_get(h_.get(), part, &s, flags) != CURLUE_OK) return false;
    out = s;
    api_->free(s);
    return true;
  }

 private:
  struct Deleter {
    const TCurlApi* api;
    void operator()(CURLU* h) const { api->url_cleanup(h); }
  };
  const TCurlApi* api_;
  std::unique_ptr<CURLU, Deleter> h_;
};

// A header list for CURLOPT_HTTPHEADER.
class TCurlHeaders {
 public:
  explicit TCurlHeaders(const TCurlApi& api) : list_(nullptr, Deleter{&api}) {}
  // Returns false when libcurl could not allocate.
  bool Append(const std::string& line) {
    curl_slist* next = list_.get_deleter().api->slist_append(list_.get(), line.c_str());
    if (!next) return false;
    list_.release();
    list_.reset(next);
    return true;
  }
  curl_slist* get() const { return list_.get(); }

 private:
  struct Deleter {
    const TCurlApi* api;
    void operator()(curl_slist* l) const { api->slist_free_all(l); }
  };
  std::unique_ptr<curl_slist, Deleter> list_;
};

// An easy handle with its header list and error buffer, which must live as
// long as the handle does.
class TCurlEasy {
 public:
  explicit TCurlEasy(const TCurlApi& api)
      : errorBuffer_(new char[CURL_ERROR_SIZE]()),
        headers_(api),
        h_(api.easy_init(), Deleter{&api}) {
    if (h_) api.easy_setopt(h_.get(), CURLOPT_ERRORBUFFER, errorBuffer_.get());
  }
  CURL* get() const { return h_.get(); }
  explicit operator bool() const { return h_ != nullptr; }

  void SetHeaders(TCurlHeaders headers) {
    headers_ = std::move(headers);
    h_.get_deleter().api->easy_setopt(h_.get(), CURLOPT_HTTPHEADER, headers_.get());
  }
  const char* ErrorText() const { return errorBuffer_.get(); }

 private:
  struct Deleter {
    const TCurlApi* api;
    void operator()(CURL* h) const { api->easy_cleanup(h); }
  };
  // The handle points at the buffer and the list: it is declared last so it
  // is cleaned up first.
  std::unique_ptr<char[]> errorBuffer_;
  TCurlHeaders headers_;
  std::unique_ptr<CURL, Deleter> h_;
};

// A multi handle: the transfer is driven by our own loop under one deadline.
class TCurlMulti {
 public:
  explicit TCurlMulti(const TCurlApi& api) : h_(api.multi_init(), Deleter{&api}) {}
  CURLM* get() const { return h_.get(); }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  struct Deleter {
    const TCurlApi* api;
    void operator()(CURLM* h) const { api->multi_cleanup(h); }
  };
  std::unique_ptr<CURLM, Deleter> h_;
};

// Keeps an easy handle added to a multi handle for its own lifetime.
class TCurlMultiAttachment {
 public:
  TCurlMultiAttachment(const TCurlApi& api, const TCurlMulti& multi, const TCurlEasy& easy)
      : api_(&api), multi_(multi.get()), easy_(easy.get()) {
    added_ = api.multi_add_handle(multi_, easy_) == CURLM_OK;
  }
  TCurlMultiAttachment(const TCurlMultiAttachment&) = delete;
  TCurlMultiAttachment& operator=(const TCurlMultiAttachment&) = delete;
  ~TCurlMultiAttachment() {
    if (added_) api_->multi_remove_handle(multi_, easy_);
  }
  bool Added() const { return added_; }

 private:
  const TCurlApi* api_;
  CURLM* multi_;
  CURL* easy_;
  bool added_ = false;
};

}  // namespace morvik::net_detail
