// Owners of libcurl handles, internal to platform/net. Each is move-only and
// frees its handle, and whatever is attached to it, on every path out.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <utility>

namespace morvik::net_detail {

// A URL handle of libcurl's URL API.
class TCurlUrl {
 public:
  TCurlUrl() : h_(curl_url()) {}
  CURLU* get() const { return h_.get(); }
  explicit operator bool() const { return h_ != nullptr; }

  // Copies the part into out; false when the URL has no such part.
  bool Get(CURLUPart part, std::string& out, unsigned flags = 0) const {
    char* s = nullptr;
    if (curl_url_get(h_.get(), part, &s, flags) != CURLUE_OK) return false;
    out = s;
    curl_free(s);
    return true;
  }

 private:
  struct Deleter {
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
  };
  std::unique_ptr<CURLU, Deleter> h_;
};

// A header list for CURLOPT_HTTPHEADER.
class TCurlHeaders {
 public:
  // Returns false when libcurl could not allocate.
  bool Append(const std::string& line) {
    curl_slist* next = curl_slist_append(list_.get(), line.c_str());
    if (!next) return false;
    list_.release();
    list_.reset(next);
    return true;
  }
  curl_slist* get() const { return list_.get(); }

 private:
  struct Deleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
  };
  std::unique_ptr<curl_slist, Deleter> list_;
};

// An easy handle with its header list and error buffer, which must live as
// long as the handle does.
class TCurlEasy {
 public:
  TCurlEasy() : errorBuffer_(new char[CURL_ERROR_SIZE]()), h_(curl_easy_init()) {
    if (h_) curl_easy_setopt(h_.get(), CURLOPT_ERRORBUFFER, errorBuffer_.get());
  }
  CURL* get() const { return h_.get(); }
  explicit operator bool() const { return h_ != nullptr; }

  void SetHeaders(TCurlHeaders headers) {
    headers_ = std::move(headers);
    curl_easy_setopt(h_.get(), CURLOPT_HTTPHEADER, headers_.get());
  }
  const char* ErrorText() const { return errorBuffer_.get(); }

 private:
  struct Deleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
  };
  // The handle points at the buffer and the list: it is declared last so it
  // is cleaned up first.
  std::unique_ptr<char[]> errorBuffer_;
  TCurlHeaders headers_;
  std::unique_ptr<CURL, Deleter> h_;
};

// A multi handle; used only to make a running transfer wakeable.
class TCurlMulti {
 public:
  TCurlMulti() : h_(curl_multi_init()) {}
  CURLM* get() const { return h_.get(); }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  struct Deleter {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
  };
  std::unique_ptr<CURLM, Deleter> h_;
};

// Keeps an easy handle added to a multi handle for its own lifetime.
class TCurlMultiAttachment {
 public:
  TCurlMultiAttachment(const TCurlMulti& multi, const TCurlEasy& easy)
      : multi_(multi.get()), easy_(easy.get()) {
    added_ = curl_multi_add_handle(multi_, easy_) == CURLM_OK;
  }
  TCurlMultiAttachment(const TCurlMultiAttachment&) = delete;
  TCurlMultiAttachment& operator=(const TCurlMultiAttachment&) = delete;
  ~TCurlMultiAttachment() {
    if (added_) curl_multi_remove_handle(multi_, easy_);
  }
  bool Added() const { return added_; }

 private:
  CURLM* multi_;
  CURL* easy_;
  bool added_ = false;
};

}  // namespace morvik::net_detail
