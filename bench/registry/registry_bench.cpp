// One save pass of a form's settings (about 15 values of the usual kinds under
// one key, committed durably when the registry object is freed) and one
// restore pass reading them back. Run with --benchmark_repetitions=N for
// medians; each iteration is a whole pass.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/registry/registry.h"
#include "support/temp_xdg.h"

namespace morvik {
namespace {

constexpr const char* kKey = "Software\\Velmarin Software\\Morvik\\1.0\\frmMain";

void WritePass(int pass) {
  TRegistry reg;
  reg.OpenKey(kKey, true);
  for (const char* name : {"Left", "Top", "Width", "Height", "State"}) {
    reg.WriteInteger(name, pass);
  }
  reg.WriteString("ScreenRes", "1920x1080");
  reg.WriteString("Ad URL", "http://ads.example.com/list.txt");
  reg.WriteString("Notified Version", "1.0.0.39");
  reg.WriteString("Proxy", "");
  const unsigned char flag[5] = {4, 0, 0, 0, 1};
  reg.WriteBinaryData("Proxy Searched", flag, sizeof flag);
  reg.WriteBinaryData("MainForm", flag, sizeof flag);
  reg.CloseKey();
  for (const char* sub : {"mniShowToolbar", "tbarMain", "mniAlwaysOnTop", "frmMain"}) {
    reg.OpenKey(std::string(kKey) + "\\" + sub, true);
    reg.WriteString(sub[0] == 'f' ? "FormStyle" : "Checked", "True");
    reg.CloseKey();
  }
}  // committed here

int ReadPass() {
  TRegistry reg;
  int sum = 0;
  if (!reg.OpenKey(kKey, false)) return -1;
  for (const char* name : {"Left", "Top", "Width", "Height", "State"}) sum += reg.ReadInteger(name);
  for (const char* name : {"ScreenRes", "Ad URL", "Notified Version", "Proxy"}) {
    sum += static_cast<int>(reg.ReadString(name).size());
  }
  unsigned char buffer[16];
  for (const char* name : {"Proxy Searched", "MainForm"}) {
    sum += reg.ReadBinaryData(name, buffer, sizeof buffer);
  }
  reg.CloseKey();
  for (const char* sub : {"mniShowToolbar", "tbarMain", "mniAlwaysOnTop", "frmMain"}) {
    reg.OpenKey(std::string(kKey) + "\\" + sub, false);
    sum += static_cast<int>(reg.ReadString(sub[0] == 'f' ? "FormStyle" : "Checked").size());
    reg.CloseKey();
  }
  return sum;
}

void BM_SavePass(benchmark::State& state) {
  test::TempXdg xdg;
  WritePass(0);  // the store and the keys exist, as after the first run
  int pass = 1;
  for (auto _ : state) WritePass(pass++);
}
BENCHMARK(BM_SavePass)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RestorePass(benchmark::State& state) {
  test::TempXdg xdg;
  WritePass(0);
  for (auto _ : state) benchmark::DoNotOptimize(ReadPass());
}
BENCHMARK(BM_RestorePass)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The first close of the program: the four forms' components (five, the
// custom-size dialog has two) save one after another, each through its own
// registry object. Alone, each object's pass is one commit with its flushes;
// inside one batch that the caller opens around the closing forms, the five
// passes are one commit. Run under "strace -f -c -e trace=fdatasync,fsync"
// to count the flushes.
void FirstClose(bool oneBatch, int pass) {
  if (!oneBatch) {
    for (int form = 0; form < 5; ++form) WritePass(pass);
    return;
  }
  RegBatch closing;
  for (int form = 0; form < 5; ++form) WritePass(pass);
  if (closing.Commit() != ERROR_SUCCESS) std::abort();
}

void BM_FirstClose(benchmark::State& state) {
  const bool oneBatch = state.range(0) == 1;
  int pass = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      test::TempXdg xdg;
      state.ResumeTiming();
      FirstClose(oneBatch, pass++);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstClose)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace morvik
