// The framed format between the program and brelvane-fetch, the helper process that makes
// each download: one request on the helper's standard input, one answer on its standard
// output. Both sides use this file; nothing here touches the network or libcurl.
//
//   program:  std::string q = EncodeFetchRequest(request, flags);   -> helper's stdin, then EOF
//   helper:   TFetchRequestDecode d = DecodeFetchRequest(stdinBytes);
//             std::string a = EncodeFetchAnswer(result);             -> its stdout
//   program:  TFetchAnswerReader reader(limits);  reader.Feed(chunk) ... reader.Finish();
//
// Layout, version 2. Integers are unsigned little-endian; a "text" is a u32 length followed
// by that many bytes (any bytes, no terminator). Each message starts with 6 bytes: the magic
// "BRVF", a kind byte ('Q' request, 'A' answer) and the version byte (2). A message ends
// exactly where its last field ends; a reader refuses trailing bytes, a short message, an
// unknown version or kind, and any field over its cap.
//
//   request   u32 timeoutMs       overall time-out of the download, all hops together
//             u32 maxRedirects    Location headers followed at most
//             u32 maxBody         largest body accepted
//             u8  flags           bit 0: say on stderr which sandbox layers the kernel refused
//                                 bit 1: an earlier helper of this download reached a public
//                                 address (the redirect rule of httpcurl.h goes on from there)
//             text url            at most kFetchMaxUrl bytes
//             text proxyHost      at most kFetchMaxProxyText bytes; empty: direct
//             text proxyPort      at most kFetchMaxProxyText bytes
//
//   answer    u8  transport       THttpTransport, 0 (Ok) to 8 (Transfer)
//             u16 status          0 to 999; 0 unless transport is Ok
//             u16 redirects       at most the request's maxRedirects
//             u8  flags           bit 0: go on at finalUrl with a new helper (a Location led
//                                 to a TCP port this helper may not connect to); transport Ok,
//                                 status the redirecting response's, body empty
//                                 bit 1: this helper, or an earlier one, reached a public address
//             text error          at most kFetchMaxText bytes; empty when transport is Ok
//             text finalUrl       at most kFetchMaxText bytes
//             text body           at most the request's maxBody bytes; empty unless the
//                                 transport is Ok and the status under 400
//
// The program treats anything the reader refuses, and a helper that ends before its answer
// is complete, as a failed download.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/httpget.h"

namespace morvik {

inline constexpr std::uint8_t kFetchWireVersion = 2;
// Longest URL a request may carry, and longest proxy host or port text.
inline constexpr std::size_t kFetchMaxUrl = 64 * 1024;
inline constexpr std::size_t kFetchMaxProxyText = 1024;
// Longest error text and final URL an answer may carry; the helper cuts longer ones.
inline constexpr std::size_t kFetchMaxText = 8 * 1024;
// Longest request a helper reads.
inline constexpr std::size_t kFetchMaxRequest =
    6 + 13 + 3 * 4 + kFetchMaxUrl + 2 * kFetchMaxProxyText;

// Request flags.
inline constexpr std::uint8_t kFetchFlagReportSandbox = 1;
inline constexpr std::uint8_t kFetchFlagFromPublic = 2;
// Answer flags.
inline constexpr std::uint8_t kFetchAnswerGoOn = 1;
inline constexpr std::uint8_t kFetchAnswerReachedPublic = 2;

// Encodes a request. Fields over their caps are not cut here: the helper refuses them.
std::string EncodeFetchRequest(const THttpRequest& request, std::uint8_t flags = 0);

struct TFetchRequestDecode {
  std::optional<THttpRequest> request;  // empty when the bytes are refused
  std::uint8_t flags = 0;
  std::string error;  // why they were refused
};
TFetchRequestDecode DecodeFetchRequest(std::string_view bytes);

// Encodes an answer, cutting the error text and the final URL to kFetchMaxText bytes; the body
// is written as it is (the helper never holds more than the request's maxBody).
std::string EncodeFetchAnswer(const THttpResult& result, std::uint8_t flags = 0);

// Reads an answer as it arrives, in pieces of any size, without ever holding more than its
// caps allow: a length field over its cap is refused before anything is allocated for it.
class TFetchAnswerReader {
 public:
  struct TLimits {
    std::size_t maxBody = kHttpMaxBody;
    int maxRedirects = kHttpMaxRedirects;
  };
  enum class TState { NeedMore, Done, Malformed };

  explicit TFetchAnswerReader(TLimits limits);
  TFetchAnswerReader() : TFetchAnswerReader(TLimits{}) {}

  // Takes the next bytes. Bytes after a complete answer make it malformed.
  TState Feed(std::string_view bytes);
  // The end of the stream: an answer still incomplete becomes malformed.
  TState Finish();

  TState State() const { return state_; }
  // Why the answer is malformed; empty otherwise.
  const std::string& Error() const { return error_; }
  // The answer once State() is Done; moves it out.
  THttpResult TakeResult() { return std::move(result_); }
  // Bytes taken so far.
  std::size_t BytesRead() const { return read_; }
  // The answer's flags once its fixed part has been read.
  std::uint8_t Flags() const { return flags_; }

 private:
  enum class TStep { Header, Error, FinalUrl, Body, End };
  TState Fail(std::string why);
  // Moves the fixed part out of buf_ once it is complete; false while it is not.
  bool TakeHeader();
  // Starts the text field of the given step: its length is the next four bytes.
  bool TakeLength(std::size_t cap, const char* name);

  TLimits limits_;
  TState state_ = TState::NeedMore;
  TStep step_ = TStep::Header;
  std::string buf_;          // bytes of the fixed part or of a length not yet complete
  bool haveLength_ = false;  // the current text field's length has been read
  std::size_t left_ = 0;     // bytes of the current text field still to come
  std::size_t read_ = 0;
  std::uint8_t flags_ = 0;
  std::string error_;
  THttpResult result_;
};

// The whole answer at once (tests, fuzzing): the result, or empty with the reason in error.
std::optional<THttpResult> DecodeFetchAnswer(std::string_view bytes,
                                             TFetchAnswerReader::TLimits limits,
                                             std::string* error = nullptr);

}  // namespace morvik
