/*
 * Encodes and decodes the two messages exchanged with brelvane-fetch: a request and its answer.
 * Each message starts with a four-byte magic, a kind byte and a version byte. Integers are
 * little-endian, and a text field is a 32-bit length followed by that many bytes.
 * DecodeFetchRequest decodes a request whole. An answer may arrive in pieces: TFetchAnswerReader
 * collects them through Feed, walking header, error text, final URL and body in that order, and
 * Finish must follow the last piece to tell a complete answer from one cut short.
 * DecodeFetchAnswer wraps one Feed and one Finish for a buffer already in hand.
 */
#include "platform/net/fetchwire.h"

#include <algorithm>

namespace morvik {

namespace {

constexpr std::string_view kMagic = "BRVF";
constexpr char kRequestKind = 'Q';
constexpr char kAnswerKind = 'A';
constexpr std::size_t kPreamble = 6;  // magic, kind, version
// The preamble, then timeout, redirects and maxBody of four bytes each, then one flags byte: 6 +
// 12 + 1 = 19. DecodeFetchRequest reads these at offsets 6, 10, 14 and 18.
constexpr std::size_t kRequestFixed = kPreamble + 4 + 4 + 4 + 1;
// The preamble, then a transport byte, status and redirects of two bytes each, then a flags byte:
// 6 + 1 + 2 + 2 + 1 = 12. TakeHeader reads these at offsets 6, 7, 9 and 11.
constexpr std::size_t kAnswerFixed = kPreamble + 1 + 2 + 2 + 1;
// TakeHeader rejects any transport byte above this value.
constexpr std::uint8_t kLastTransport = static_cast<std::uint8_t>(THttpTransport::Transfer);

void PutU8(std::string& out, std::uint8_t v) {
  out.push_back(static_cast<char>(v));
}
// The low byte goes first: 0x1234 is written as 0x34, 0x12.
void PutU16(std::string& out, std::uint16_t v) {
  PutU8(out, static_cast<std::uint8_t>(v));
  PutU8(out, static_cast<std::uint8_t>(v >> 8));
}
void PutU32(std::string& out, std::uint32_t v) {
  PutU16(out, static_cast<std::uint16_t>(v));
  PutU16(out, static_cast<std::uint16_t>(v >> 16));
}
void PutText(std::string& out, std::string_view text) {
  PutU32(out, static_cast<std::uint32_t>(text.size()));
  out.append(text);
}
void PutPreamble(std::string& out, char kind) {
  out.append(kMagic);
  out.push_back(kind);
  PutU8(out, kFetchWireVersion);
}

// Reads the first four bytes with no length check; every caller has already made sure they exist.
std::uint32_t GetU32(std::string_view b) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[3])) << 24;
}
std::uint16_t GetU16(std::string_view b) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[0]) |
                                    static_cast<unsigned char>(b[1]) << 8);
}

// Why the first bytes are not the preamble of `kind`, or empty.
std::string CheckPreamble(std::string_view b, char kind) {
  // Callers pass at least the fixed part of a message, so b[4] and b[5] are in range.
  if (b.substr(0, 4) != kMagic) return "not a brelvane-fetch message";
  if (b[4] != kind) return "wrong message kind";
  if (static_cast<std::uint8_t>(b[5]) != kFetchWireVersion) {
    return "unknown version " + std::to_string(static_cast<unsigned char>(b[5]));
  }
  return {};
}

// Negative values become 0 and large ones 65535; for example, 70000 is written as 65535.
std::uint16_t Clamp16(int v) {
  return static_cast<std::uint16_t>(std::clamp(v, 0, 0xFFFF));
}

}  // namespace

const char* ToString(THttpTransport t) {
  switch (t) {
    case THttpTransport::Ok:
      return "Ok";
    case THttpTransport::BadUrl:
      return "BadUrl";
    case THttpTransport::BadProxy:
      return "BadProxy";
    case THttpTransport::Connect:
      return "Connect";
    case THttpTransport::Timeout:
      return "Timeout";
    case THttpTransport::Aborted:
      return "Aborted";
    case THttpTransport::TooLarge:
      return "TooLarge";
    case THttpTransport::TooManyRedirects:
      return "TooManyRedirects";
    case THttpTransport::Transfer:
      return "Transfer";
  }
  // Reached only for a value that matches none of the enumerators.
  return "?";
}

// A negative timeout or redirect count is sent as 0, and maxBody is capped at 0xFFFFFFFF. The
// extra 12 reserved bytes are the three length prefixes.
std::string EncodeFetchRequest(const THttpRequest& request, std::uint8_t flags) {
  std::string out;
  out.reserve(kRequestFixed + 12 + request.url.size() + request.proxyHost.size() +
              request.proxyPort.size());
  PutPreamble(out, kRequestKind);
  PutU32(out, static_cast<std::uint32_t>(std::max(request.timeoutMs, 0)));
  PutU32(out, static_cast<std::uint32_t>(std::max(request.maxRedirects, 0)));
  PutU32(out, static_cast<std::uint32_t>(std::min<std::size_t>(request.maxBody, 0xFFFFFFFFu)));
  PutU8(out, flags);
  PutText(out, request.url);
  PutText(out, request.proxyHost);
  PutText(out, request.proxyPort);
  return out;
}

TFetchRequestDecode DecodeFetchRequest(std::string_view b) {
  TFetchRequestDecode d;
  // Resets request, so a failed decode never carries a request alongside its error.
  auto fail = [&d](std::string why) {
    d.request.reset();
    d.error = std::move(why);
    return d;
  };
  if (b.size() < kRequestFixed) return fail("request too short");
  if (std::string why = CheckPreamble(b, kRequestKind); !why.empty()) return fail(why);
  THttpRequest r;
  const std::uint32_t timeout = GetU32(b.substr(6));
  const std::uint32_t redirects = GetU32(b.substr(10));
  const std::uint32_t maxBody = GetU32(b.substr(14));
  // The timeout must fit an int, and redirects must fit the 16-bit count an answer carries.
  if (timeout > 0x7FFFFFFFu || redirects > 0xFFFFu) return fail("request limits out of range");
  r.timeoutMs = static_cast<int>(timeout);
  r.maxRedirects = static_cast<int>(redirects);
  r.maxBody = maxBody;
  d.flags = static_cast<std::uint8_t>(b[18]);
  b.remove_prefix(kRequestFixed);
  // Reads one length-prefixed field and removes it from b. Fails when the prefix is cut, when the
  // length is over cap, or when the length is more than the bytes left.
  auto text = [&b](std::string& out, std::size_t cap) {
    if (b.size() < 4) return false;
    const std::uint32_t n = GetU32(b);
    b.remove_prefix(4);
    if (n > cap || n > b.size()) return false;
    out.assign(b.substr(0, n));
    b.remove_prefix(n);
    return true;
  };
  if (!text(r.url, kFetchMaxUrl)) return fail("bad url field");
  if (!text(r.proxyHost, kFetchMaxProxyText)) return fail("bad proxy host field");
  if (!text(r.proxyPort, kFetchMaxProxyText)) return fail("bad proxy port field");
  // A request must fill the buffer exactly.
  if (!b.empty()) return fail("bytes after the request");
  d.request = std::move(r);
  return d;
}

// Writes only what TFetchAnswerReader accepts. Error and final URL are cut to kFetchMaxText. The
// status is 0 and an error text is sent only when the transport failed. A body is sent only for a
// working transport with a status below 400.
std::string EncodeFetchAnswer(const THttpResult& result, std::uint8_t flags) {
  std::string out;
  const std::string_view error = std::string_view(result.error).substr(0, kFetchMaxText);
  const std::string_view finalUrl = std::string_view(result.finalUrl).substr(0, kFetchMaxText);
  const bool ok = result.TransportOk();
  const std::string_view body = ok && result.status < 400 ? std::string_view(result.body) : "";
  out.reserve(kAnswerFixed + 12 + error.size() + finalUrl.size() + body.size());
  PutPreamble(out, kAnswerKind);
  PutU8(out, static_cast<std::uint8_t>(result.transport));
  PutU16(out, ok ? Clamp16(result.status) : 0);
  PutU16(out, Clamp16(result.redirects));
  PutU8(out, flags);
  PutText(out, ok ? std::string_view() : error);
  PutText(out, finalUrl);
  PutText(out, body);
  return out;
}

TFetchAnswerReader::TFetchAnswerReader(TLimits limits) : limits_(limits) {}

// Drops the buffer and any partial result. Feed returns at once for a Malformed reader, so the
// failure sticks.
TFetchAnswerReader::TState TFetchAnswerReader::Fail(std::string why) {
  state_ = TState::Malformed;
  error_ = "malformed answer from brelvane-fetch: " + std::move(why);
  buf_.clear();
  buf_.shrink_to_fit();
  result_ = THttpResult{};
  return state_;
}

// Runs once buf_ holds all kAnswerFixed bytes. It rejects an unknown transport, a status above
// 999, and a nonzero status after a failed transport. It also rejects unknown flag bits, and GoOn
// unless the transport worked and at least one redirect happened.
bool TFetchAnswerReader::TakeHeader() {
  std::string why = CheckPreamble(buf_, kAnswerKind);
  if (!why.empty()) {
    Fail(std::move(why));
    return false;
  }
  const std::uint8_t transport = static_cast<std::uint8_t>(buf_[6]);
  const std::uint16_t status = GetU16(std::string_view(buf_).substr(7));
  const std::uint16_t redirects = GetU16(std::string_view(buf_).substr(9));
  const std::uint8_t flags = static_cast<std::uint8_t>(buf_[11]);
  if (transport > kLastTransport) {
    Fail("unknown transport " + std::to_string(transport));
    return false;
  }
  result_.transport = static_cast<THttpTransport>(transport);
  if (status > 999 || (status != 0 && !result_.TransportOk())) {
    Fail("bad status " + std::to_string(status));
    return false;
  }
  if (redirects > limits_.maxRedirects) {
    Fail("more redirects than allowed");
    return false;
  }
  if ((flags & ~(kFetchAnswerGoOn | kFetchAnswerReachedPublic)) != 0 ||
      ((flags & kFetchAnswerGoOn) && (!result_.TransportOk() || redirects == 0))) {
    Fail("bad flags " + std::to_string(flags));
    return false;
  }
  result_.status = status;
  result_.redirects = redirects;
  flags_ = flags;
  // Emptied so buf_ can collect the next four-byte length prefix.
  buf_.clear();
  return true;
}

// buf_ holds exactly four bytes here. A cap of 0 means the field must be empty.
bool TFetchAnswerReader::TakeLength(std::size_t cap, const char* name) {
  const std::uint32_t n = GetU32(buf_);
  buf_.clear();
  if (n > cap) {
    Fail(std::string(name) + " over its cap");
    return false;
  }
  left_ = n;
  haveLength_ = true;
  return true;
}

// A break in the loop means the input ran out mid-field; state_ is left as it was, and the next
// Feed resumes from step_, buf_ and left_. For example, an answer fed one byte per call finishes
// its header on the 12th byte and each length prefix on its fourth byte.
TFetchAnswerReader::TState TFetchAnswerReader::Feed(std::string_view bytes) {
  if (state_ == TState::Malformed) return state_;
  if (state_ == TState::Done) {
    return bytes.empty() ? state_ : Fail("bytes after the answer");
  }
  // Counts every byte fed, only for the message Finish gives on a cut answer.
  read_ += bytes.size();
  while (!bytes.empty()) {
    if (step_ == TStep::Header) {
      const std::size_t take = std::min(kAnswerFixed - buf_.size(), bytes.size());
      buf_.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (buf_.size() < kAnswerFixed) break;
      if (!TakeHeader()) return state_;
      step_ = TStep::Error;
      haveLength_ = false;
      continue;
    }
    if (step_ == TStep::End) return Fail("bytes after the answer");
    std::string* target = step_ == TStep::Error      ? &result_.error
                          : step_ == TStep::FinalUrl ? &result_.finalUrl
                                                     : &result_.body;
    if (!haveLength_) {
      const std::size_t take = std::min<std::size_t>(4 - buf_.size(), bytes.size());
      buf_.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (buf_.size() < 4) break;
      bool ok = false;
      if (step_ == TStep::Error) {
        // A working transport must send an empty error text.
        ok = TakeLength(result_.TransportOk() ? 0 : kFetchMaxText, "error text");
      } else if (step_ == TStep::FinalUrl) {
        ok = TakeLength(kFetchMaxText, "final URL");
      } else {
        const bool delivered = result_.TransportOk() && result_.status < 400;
        ok = TakeLength(delivered ? limits_.maxBody : 0, "body");
      }
      if (!ok) return state_;
      // left_ has passed its cap, so this reservation is bounded by that cap.
      target->reserve(left_);
    }
    const std::size_t take = std::min(left_, bytes.size());
    target->append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    left_ -= take;
    if (left_ > 0) break;
    haveLength_ = false;
    if (step_ == TStep::Error) {
      step_ = TStep::FinalUrl;
    } else if (step_ == TStep::FinalUrl) {
      step_ = TStep::Body;
    } else {
      step_ = TStep::End;
      state_ = TState::Done;
      buf_.shrink_to_fit();
      // Anything left after the body makes the whole answer malformed.
      if (!bytes.empty()) return Fail("bytes after the answer");
      return state_;
    }
  }
  return state_;
}

// Any answer not yet complete becomes Malformed, with the byte count in the message; Done and
// Malformed are returned unchanged.
TFetchAnswerReader::TState TFetchAnswerReader::Finish() {
  if (state_ == TState::NeedMore)
    return Fail("answer cut short after " + std::to_string(read_) + " bytes");
  return state_;
}

std::optional<THttpResult> DecodeFetchAnswer(std::string_view bytes,
                                             TFetchAnswerReader::TLimits limits,
                                             std::string* error) {
  TFetchAnswerReader reader(limits);
  reader.Feed(bytes);
  if (reader.Finish() != TFetchAnswerReader::TState::Done) {
    // The error is written only on failure, and only when the caller gave somewhere to put it.
    if (error) *error = reader.Error();
    return std::nullopt;
  }
  return reader.TakeResult();
}

}  // namespace morvik
