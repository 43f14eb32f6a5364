// A separate process for the registry tests: writers that run at the same time
// as others, a writer to kill in the middle of a save pass, and the save and
// read steps of a setting run under another user.
//
//   registry_helper passes KEY PREFIX COUNT   COUNT save passes, one value each
//   registry_helper cycle KEY N HALT          passes writing N values = pass number
//   registry_helper save ROOT KEY NAME VALUE  OpenKey(KEY, true), then WriteString
//   registry_helper read ROOT KEY NAME        OpenKey(KEY, false), then ReadString
//   registry_helper check ROOT                RegCheckStore: "result=N" and the reason
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/registry/registry.h"

using namespace morvik;

namespace {

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Waits until the parent closes our stdin: the start signal, or (after a halt)
// forever, since the parent kills us instead.
void WaitForStdinEof() {
  char c;
  while (::read(0, &c, 1) > 0) {
  }
}

HKEY Root(const std::string& name) {
  return name == "HKLM" ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// Each pass is one registry object: its value is committed when it is freed.
int Passes(const std::string& key, const std::string& prefix, int count) {
  WaitForStdinEof();
  for (int i = 0; i < count; ++i) {
    TRegistry reg;
    if (!reg.OpenKey(key, true)) {
      Say("open failed: " + RegErrorText(reg.LastError()));
      return 1;
    }
    reg.WriteInteger(prefix + std::to_string(i), i);
    reg.WriteString("Last", prefix + std::to_string(i));
  }
  Say("done");
  return 0;
}

// Pass g writes g into v0..v(n-1), then reports "done g" once committed. In pass
// halt it reports "mid halt" after half the values and waits to be killed.
int Cycle(const std::string& key, int n, int halt) {
  for (int gen = 1;; ++gen) {
    {
      TRegistry reg;
      reg.OpenKey(key, true);
      for (int j = 0; j < n; ++j) {
        if (gen == halt && j == n / 2) {
          Say("mid " + std::to_string(gen));
          WaitForStdinEof();
          for (;;) pause();
        }
        reg.WriteInteger("v" + std::to_string(j), gen);
      }
    }
    Say("done " + std::to_string(gen));
  }
}

int Save(const std::string& root, const std::string& key, const std::string& name,
         const std::string& value) {
  TRegistry reg;
  reg.SetRootKey(Root(root));
  Say(std::string("opened=") + (reg.OpenKey(key, true) ? "1" : "0"));
  try {
    reg.WriteString(name, value);
    Say("ok");
  } catch (const ERegistryException& e) {
    Say("error: " + e.Message());
  }
  return 0;
}

int Read(const std::string& root, const std::string& key, const std::string& name) {
  TRegistry reg(KEY_READ);
  reg.SetRootKey(Root(root));
  if (!reg.OpenKey(key, false) || !reg.ValueExists(name)) {
    Say("missing");
    return 0;
  }
  Say("value: " + reg.ReadString(name));
  return 0;
}

int Check(const std::string& root) {
  std::string reason;
  const LONG rc = RegCheckStore(Root(root), &reason);
  Say("result=" + std::to_string(rc));
  Say("reason: " + reason);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  try {
    if (cmd == "passes" && argc == 5) return Passes(argv[2], argv[3], std::atoi(argv[4]));
    if (cmd == "cycle" && argc == 5) return Cycle(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    if (cmd == "save" && argc == 6) return Save(argv[2], argv[3], argv[4], argv[5]);
    if (cmd == "read" && argc == 5) return Read(argv[2], argv[3], argv[4]);
    if (cmd == "check" && argc == 3) return Check(argv[2]);
  } catch (const std::exception& e) {
    Say(std::string("exception: ") + e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: registry_helper passes|cycle|save|read|check ...\n");
  return 2;
}
