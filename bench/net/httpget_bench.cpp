// Loopback costs of one HttpGet, and how long Abort() takes to end a
// transfer that waits on a silent server (the shutdown path: it should be
// a few milliseconds, not libcurl's ~1 s polling interval). Each HttpGet starts
// the helper brelvane-fetch, so BM_GetSmallList includes its start and sandbox:
// run it with BRELVANE_FETCH naming the build tree's helper
// (BRELVANE_FETCH=build/release/src/app/brelvane-fetch).
#include <benchmark/benchmark.h>

#include <chrono>
#include <future>

#include "platform/net/httpget.h"
#include "support/http/http_server.h"

namespace morvik {
namespace {

using test::THttpTestServer;
using test::TReply;

void BM_GetSmallList(benchmark::State& state) {
  THttpTestServer server;
  server.Serve("/adlistfr.txt", TReply::Http(200, std::string(2000, 'a')));
  const std::string url = server.Url("/adlistfr.txt");
  for (auto _ : state) {
    THttpResult r = HttpGet({.url = url});
    if (!r.Delivered()) state.SkipWithError(r.error.c_str());
    benchmark::DoNotOptimize(r.body.data());
  }
}
BENCHMARK(BM_GetSmallList)->Unit(benchmark::kMicrosecond);

void BM_AbortLatency(benchmark::State& state) {
  THttpTestServer server;
  server.Serve("/x", TReply::Hang());
  const std::string url = server.Url("/x");
  std::size_t requests = 0;
  for (auto _ : state) {
    THttpAbort abort;
    auto result = std::async(std::launch::async, [&] { return HttpGet({.url = url}, &abort); });
    if (!server.WaitForRequest(++requests, std::chrono::seconds(10))) {
      state.SkipWithError("no request");
      break;
    }
    const auto start = std::chrono::steady_clock::now();
    abort.Abort();
    THttpResult r = result.get();
    const auto took = std::chrono::steady_clock::now() - start;
    if (r.transport != THttpTransport::Aborted) state.SkipWithError("not aborted");
    state.SetIterationTime(std::chrono::duration<double>(took).count());
  }
}
BENCHMARK(BM_AbortLatency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace morvik
