// Uses a store file made of arbitrary bytes as the current user's registry:
// recognise it, read, enumerate and export it, then write to it and delete from
// it. Whatever the bytes, nothing may crash or hang, and a file refused as
// damaged or not ours must come out unchanged. Inputs that are whole store files
// with a few bytes changed (the corpus) reach far past the header.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/registry/regfile.h"
#include "platform/registry/registry.h"
#include "support/temp_xdg.h"

using namespace morvik;

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool memoryTmp = [] { return ::setenv("TMPDIR", "/dev/shm", 1) == 0; }();
  (void)memoryTmp;
  test::TempXdg xdg;
  std::filesystem::create_directories(xdg.ConfigHome() + "/brelvane");
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::ofstream(xdg.UserStore(), std::ios::binary) << bytes;

  std::string reason;
  const LONG usable = RegCheckStore(HKEY_CURRENT_USER, &reason);
  std::string text;
  ExportRegFile(HKEY_CURRENT_USER, "", text);
  {
    TRegistry reg;
    if (reg.OpenKey("Software", false)) {
      TStringList names;
      reg.GetValueNames(names);
      for (int i = 0; i < names.Count(); ++i) reg.GetDataSize(names.Strings(i));
      reg.GetKeyNames(names);
    }
  }
  try {
    TRegistry reg;
    if (reg.OpenKey("Software\\Fuzz", true)) reg.WriteString("v", "x");
    reg.DeleteKey("\\Software\\Velmarin");
    reg.Commit();
  } catch (const ERegistryException&) {
  }
  if (usable == ERROR_BADDB && Slurp(xdg.UserStore()) != bytes) std::abort();  // written to
  return 0;
}
