// How long a form takes to be built from its design: a design of a few
// dozen components (the main window has about forty) converted to binary
// once, then read into a fresh root per iteration.
#include <string>

#include <benchmark/benchmark.h>

#include "platform/core/streaming/filer.h"
#include "platform/core/streaming/stream_fixtures.h"

namespace morvik {
namespace {

// A root with six panels of five controls each, a settings component and a
// few loose components: 42 components with strings, numbers, sets, events,
// references and string lists, as a real form has.
std::string Design() {
  std::string t =
      "object frmMain: TStComponent\n"
      "  Caption = 'Brelvane par Velmarin Software'\n"
      "  Colors = [tcRed, tcBlue]\n"
      "  Font.Name = 'MS Sans Serif'\n"
      "  Font.Height = -11\n"
      "  OnClick = ButtonClick\n";
  for (int p = 0; p < 6; ++p) {
    const std::string panel = "pnl" + std::to_string(p);
    t += "  object " + panel + ": TStComponent\n    Count = " + std::to_string(p * 100) +
         "\n    Color = tcGreen\n    Caption = 'Panel " + std::to_string(p) + "'\n";
    for (int c = 0; c < 5; ++c) {
      const std::string name = panel + "btn" + std::to_string(c);
      t += "    object " + name +
           ": TStComponent\n"
           "      Caption = '&Bouton " +
           std::to_string(c) +
           "'\n"
           "      Enabled = False\n"
           "      Ratio = 0.25\n"
           "      Buddy = " +
           panel +
           "\n"
           "      OnClick = ButtonClick\n"
           "      Lines.Strings = (\n        '640x480'\n        '800x600')\n"
           "    end\n";
    }
    t += "  end\n";
  }
  t += "  object pfsMain: TStSettings\n    Settings = (\n";
  for (int s = 0; s < 9; ++s)
    t += "      ''\n      'mniItem" + std::to_string(s) + ".Checked'\n      ''\n      False\n";
  t += "    )\n  end\n";
  for (int i = 0; i < 4; ++i)
    t += "  object tmr" + std::to_string(i) + ": TStComponent\n    Count = 2500\n  end\n";
  t += "end\n";
  return t;
}

void BM_ReadDesign(benchmark::State& state) {
  RegisterStreamTestClasses();
  TMemoryStream binary;
  ObjectTextToBinary(Design(), binary);
  int components = 0;
  for (auto _ : state) {
    binary.SetPosition(0);
    TStComponent root(nullptr);
    TReader(binary).ReadRootComponent(&root);
    components = root.ComponentCount();
    LoadLog().clear();
    benchmark::DoNotOptimize(components);
  }
  state.counters["components"] = components;
  state.counters["bytes"] = static_cast<double>(binary.Bytes().size());
}
BENCHMARK(BM_ReadDesign);

void BM_TextToBinary(benchmark::State& state) {
  const std::string text = Design();
  for (auto _ : state) {
    TMemoryStream binary;
    ObjectTextToBinary(text, binary);
    benchmark::DoNotOptimize(binary.Bytes().data());
  }
}
BENCHMARK(BM_TextToBinary);

}  // namespace
}  // namespace morvik
