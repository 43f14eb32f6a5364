// The program's reader of brelvane-fetch's answers (platform/net/fetchwire.h): the helper is
// the process a hostile server may have taken over, so its bytes are outside input. The first
// input byte picks the body cap and the size of the pieces the bytes arrive in. Checks that
// the reader never accepts an answer over its caps or an inconsistent one, that the pieces
// do not change its verdict, and that an accepted answer reads back the same once written.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/net/fetchwire.h"

namespace {

using namespace morvik;

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned control = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const TFetchAnswerReader::TLimits limits{.maxBody = (control & 0x0F) * 97u,
                                           .maxRedirects = static_cast<int>(control >> 6) * 5};
  const std::size_t piece = (control >> 4) + 1u;

  std::string whole;
  const auto once = DecodeFetchAnswer(bytes, limits, &whole);

  TFetchAnswerReader reader(limits);
  for (std::size_t i = 0; i < bytes.size(); i += piece) reader.Feed(bytes.substr(i, piece));
  const bool done = reader.Finish() == TFetchAnswerReader::TState::Done;
  Check(done == once.has_value());
  if (!done) {
    Check(!reader.Error().empty() && !whole.empty());
    return 0;
  }
  const THttpResult r = reader.TakeResult();
  Check(r.body.size() <= limits.maxBody);
  Check(r.error.size() <= kFetchMaxText && r.finalUrl.size() <= kFetchMaxText);
  Check(r.redirects >= 0 && r.redirects <= limits.maxRedirects);
  Check(r.status >= 0 && r.status <= 999);
  Check(r.TransportOk() ? r.error.empty() : (r.status == 0 && r.body.empty()));
  Check(r.Delivered() || r.body.empty());
  Check(r.body == once->body && r.status == once->status && r.transport == once->transport &&
        r.error == once->error && r.finalUrl == once->finalUrl && r.redirects == once->redirects);
  // Written again, it is the same bytes.
  Check(EncodeFetchAnswer(r, reader.Flags()) == bytes);
  return 0;
}
