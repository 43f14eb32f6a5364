// The framed format between the program and brelvane-fetch: what each side writes, what the
// readers refuse, and that the answer reader never holds more than its caps.
#include "platform/net/fetchwire.h"

#include <gtest/gtest.h>

#include <string>

namespace morvik {
namespace {

using TState = TFetchAnswerReader::TState;

// Writes v as four bytes, least significant first: U32(0x01020304) gives the bytes 04 03 02 01.
// Every number in both layouts is little-endian.
std::string U32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}
// Same order on two bytes: U16(0x1234) gives 34 12. Status and redirect count are written this
// wide.
std::string U16(std::uint16_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8)};
}
// A text on the wire is its length as a U32 followed by its bytes, with no terminator. For
// example, Text("abc") is 03 00 00 00 'a' 'b' 'c'.
std::string Text(const std::string& s) {
  return U32(static_cast<std::uint32_t>(s.size())) + s;
}
// An answer written by hand, field by field.
std::string Answer(int transport, int status, int redirects, const std::string& error,
                   const std::string& finalUrl, const std::string& body, int flags = 0) {
  // The fixed part is 12 bytes: a six-byte header, one byte of transport, two of status, two of
  // redirects and one of flags. Three texts follow: error, final URL and body. The explicit length
  // 6 keeps the header at six bytes even when its last byte is zero, as the "version 0" row needs.
  return std::string("BRVFA\x02", 6) + static_cast<char>(transport) +
         U16(static_cast<std::uint16_t>(status)) + U16(static_cast<std::uint16_t>(redirects)) +
         static_cast<char>(flags) + Text(error) + Text(finalUrl) + Text(body);
}

// A request is the six-byte header, three U32s (time-out, redirect cap, body cap), one flag byte,
// then the URL, proxy host and proxy port as texts. Its fixed part is 6 + 12 + 1 = 19 bytes.
TEST(FetchWire, RequestHasThisLayoutAndReadsBack) {
  THttpRequest r{.url = "http://a.example/l.txt",
                 .proxyHost = "cache",
                 .proxyPort = "3128",
                 .timeoutMs = 60000,
                 .maxRedirects = 10,
                 .maxBody = 4u << 20};
  // 4u << 20 is 4194304. The flag is expected as the single byte 0x01 straight after the three
  // numbers.
  const std::string bytes = EncodeFetchRequest(r, kFetchFlagReportSandbox);
  EXPECT_EQ(bytes, std::string("BRVFQ\x02", 6) + U32(60000) + U32(10) + U32(4u << 20) + "\x01" +
                       Text("http://a.example/l.txt") + Text("cache") + Text("3128"));
  // The flags come back beside the request rather than inside it, so a caller sees them even
  // though THttpRequest has no field for them.
  const TFetchRequestDecode d = DecodeFetchRequest(bytes);
  ASSERT_TRUE(d.request) << d.error;
  EXPECT_EQ(d.flags, kFetchFlagReportSandbox);
  EXPECT_EQ(d.request->url, r.url);
  EXPECT_EQ(d.request->proxyHost, "cache");
  EXPECT_EQ(d.request->proxyPort, "3128");
  EXPECT_EQ(d.request->timeoutMs, 60000);
  EXPECT_EQ(d.request->maxRedirects, 10);
  EXPECT_EQ(d.request->maxBody, 4u << 20);
}

TEST(FetchWire, RequestReaderRefusesWhatIsNotExactlyOneRequest) {
  // All other fields take their defaults, so the rows below differ from this one only in the bytes
  // each changes.
  const std::string good = EncodeFetchRequest({.url = "http://a/"});
  std::string otherVersion = good;
  // Byte 5 is the version byte.
  otherVersion[5] = 1;
  std::string answerKind = good;
  // Byte 4 separates the kinds: with 'A' there the same bytes carry an answer's header.
  answerKind[4] = 'A';
  // One byte over kFetchMaxUrl, so the refusal must come from the URL cap and not from the layout.
  std::string longUrl = EncodeFetchRequest({.url = std::string(kFetchMaxUrl + 1, 'a')});
  const struct {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"empty", ""},
      {"cut in the fixed part", good.substr(0, 10)},
      {"cut in a text", good.substr(0, good.size() - 1)},
      {"trailing byte", good + "x"},
      {"other magic", "XXXX" + good.substr(4)},
      {"version 1", otherVersion},
      {"an answer", answerKind},
      {"URL over its cap", longUrl},
      {"length past the end", good.substr(0, 19) + U32(0xFFFFFFFFu)},
  };
  // Every row must give no request and a non-empty reason.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const TFetchRequestDecode d = DecodeFetchRequest(row.bytes);
    EXPECT_FALSE(d.request);
    EXPECT_FALSE(d.error.empty());
  }
  // Bytes 6 to 9 hold the time-out. 0x80000000 is 2147483648, one over the largest 32-bit int, so
  // it cannot become timeoutMs.
  std::string tooLong = good;
  tooLong.replace(6, 4, U32(0x80000000u));  // a time-out that is no int
  EXPECT_FALSE(DecodeFetchRequest(tooLong).request);
}

TEST(FetchWire, AnswerHasThisLayoutAndReadsBackInPiecesOfAnySize) {
  THttpResult r;
  r.status = 200;
  r.redirects = 2;
  r.finalUrl = "http://b.example/l.txt";
  r.body = "1|Pub|http://a.example/\r\n";
  const std::string bytes = EncodeFetchAnswer(r, kFetchAnswerReachedPublic);
  EXPECT_EQ(bytes, Answer(0, 200, 2, "", r.finalUrl, r.body, kFetchAnswerReachedPublic));
  // Pieces of 1, 3 and 7 bytes cut the answer at many different offsets, including inside numbers
  // and length prefixes. The whole size gives a single Feed.
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, bytes.size()}) {
    SCOPED_TRACE(piece);
    TFetchAnswerReader reader;
    // substr stops at the end of the string, so the last piece may be shorter than the others.
    for (std::size_t i = 0; i < bytes.size(); i += piece) {
      // A proper prefix must never look malformed; until the end is known the reader can only ask
      // for more.
      EXPECT_NE(reader.Feed(std::string_view(bytes).substr(i, piece)), TState::Malformed)
          << reader.Error();
    }
    // Only Finish marks the end of input, and Done is expected only after it.
    ASSERT_EQ(reader.Finish(), TState::Done) << reader.Error();
    const THttpResult back = reader.TakeResult();
    EXPECT_EQ(back.transport, THttpTransport::Ok);
    EXPECT_EQ(back.status, 200);
    EXPECT_EQ(back.redirects, 2);
    EXPECT_EQ(back.finalUrl, r.finalUrl);
    EXPECT_EQ(back.body, r.body);
    EXPECT_EQ(back.error, "");
    EXPECT_EQ(reader.Flags(), kFetchAnswerReachedPublic);
  }
}

TEST(FetchWire, FailureAnswersCarryTheReasonAndNoBody) {
  THttpResult r;
  r.transport = THttpTransport::Timeout;
  r.status = 200;                                   // meaningless: not written
  r.body = "left over";                             // never written for a failure
  // The error is 100 bytes over kFetchMaxText. The encoder cuts it to exactly the cap, as checked
  // below, so it is not refused when read back.
  r.error = std::string(kFetchMaxText + 100, 'e');  // cut to the cap
  const std::string bytes = EncodeFetchAnswer(r);
  std::string why;
  const auto back = DecodeFetchAnswer(bytes, {}, &why);
  ASSERT_TRUE(back) << why;
  EXPECT_EQ(back->transport, THttpTransport::Timeout);
  // A failed transport writes status 0 whatever the result held, because the reader refuses a
  // status with a failure.
  EXPECT_EQ(back->status, 0);
  EXPECT_EQ(back->body, "");
  EXPECT_EQ(back->error, std::string(kFetchMaxText, 'e'));
  // A transport failure reports 404 through StatusCode even though the stored status is 0.
  EXPECT_EQ(back->StatusCode(), 404);

  // A 404 is a good transport with a failing status. The reader refuses a body with it, so the
  // encoder must drop "not read" for the round trip to succeed.
  THttpResult notFound;
  notFound.status = 404;
  notFound.body = "not read";
  const auto failed = DecodeFetchAnswer(EncodeFetchAnswer(notFound), {});
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 404);
  EXPECT_EQ(failed->body, "");
}

// Every row differs from a valid answer in one respect, or is a valid answer cut short or
// lengthened.
TEST(FetchWire, AnswerReaderRefusesWhatIsMalformed) {
  const std::string good = Answer(0, 200, 0, "", "u", "body");
  const struct {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"nothing", ""},
      {"cut in the fixed part", good.substr(0, 8)},
      {"cut in the body", good.substr(0, good.size() - 1)},
      {"trailing byte", good + "x"},
      {"other magic", "BRVX" + good.substr(4)},
      {"a request", std::string("BRVFQ\x02", 6) + good.substr(6)},
      {"version 0", std::string("BRVFA\x00", 6) + good.substr(6)},
      {"unknown transport", Answer(9, 0, 0, "x", "", "")},
      {"unknown flag", Answer(0, 200, 0, "", "", "", 4)},
      {"go on after a failure", Answer(3, 0, 1, "x", "http://h:81/", "", 1)},
      {"go on without a redirect", Answer(0, 302, 0, "", "http://h:81/", "", 1)},
      {"status over 999", Answer(0, 1000, 0, "", "", "")},
      {"status with a failure", Answer(3, 200, 0, "x", "", "")},
      {"redirects over the cap", Answer(0, 200, kHttpMaxRedirects + 1, "", "", "")},
      {"error text with success", Answer(0, 200, 0, "why", "", "")},
      {"body with a failure", Answer(8, 0, 0, "x", "", "b")},
      {"body with status 404", Answer(0, 404, 0, "", "", "b")},
      {"error over its cap", Answer(8, 0, 0, std::string(kFetchMaxText + 1, 'e'), "", "")},
      {"final URL over its cap", Answer(0, 200, 0, "", std::string(kFetchMaxText + 1, 'u'), "")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string why;
    EXPECT_FALSE(DecodeFetchAnswer(row.bytes, {}, &why));
    // Every refusal, whether of layout or of meaning, carries the same malformed-answer prefix in
    // its reason.
    EXPECT_NE(why.find("malformed answer from brelvane-fetch"), std::string::npos) << why;
  }
}

// A body length over the cap is refused as soon as its four bytes are in, before a byte of
// the body is held.
TEST(FetchWire, BodyOverItsCapIsRefusedAtItsLength) {
  // A cap of 100 bytes keeps the boundary cheap to test: exactly 100 passes and 101 fails.
  const TFetchAnswerReader::TLimits limits{.maxBody = 100};
  EXPECT_TRUE(DecodeFetchAnswer(Answer(0, 200, 0, "", "", std::string(100, 'b')), limits));
  // The 20 bytes are the header, the six fixed bytes and the two empty texts' lengths. The reader
  // therefore stands just before the body's length.
  const std::string head = Answer(0, 200, 0, "", "", "").substr(0, 6 + 6 + 4 + 4);
  TFetchAnswerReader reader(limits);
  EXPECT_EQ(reader.Feed(head), TState::NeedMore);
  // A length of 101 is refused before any body byte is fed.
  EXPECT_EQ(reader.Feed(U32(101)), TState::Malformed);
  EXPECT_NE(reader.Error().find("body over its cap"), std::string::npos) << reader.Error();
  // Default limits: 0xFFFFFFFF is over any cap.
  TFetchAnswerReader huge;
  huge.Feed(head);
  EXPECT_EQ(huge.Feed(U32(0xFFFFFFFFu)), TState::Malformed);
  // After a refusal the reader stays Malformed, whatever else is fed.
  EXPECT_EQ(huge.Feed("more"), TState::Malformed);
}

}  // namespace
}  // namespace morvik
