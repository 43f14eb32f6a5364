// Feeds arbitrary stored bytes to a setting's restore: as REG_BINARY and as
// other registry types, to bound and unbound, plain and scrambled settings.
// The store lives on a memory file system so each input costs little.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "settings/pregistry.h"
#include "settings/psetting.h"
#include "support/temp_xdg.h"
#include "test_components.h"

using namespace morvik;

namespace {

const std::string K = "Software\\Fuzz\\frmMain";

struct World {
  World() {
    ::setenv("TMPDIR", "/dev/shm", 1);
    xdg = std::make_unique<test::TempXdg>();
    form = LoadTestForm();
  }
  std::unique_ptr<test::TempXdg> xdg;
  std::unique_ptr<TTestForm> form;
};

void Store(const std::string& path, const std::string& name, DWORD type, const uint8_t* data,
           size_t size) {
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, path, KEY_ALL_ACCESS, key) != ERROR_SUCCESS) return;
  RegSetValueEx(key, name, type, data, static_cast<DWORD>(size));
  RegCloseKey(key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size == 0) return 0;
  // The first byte picks the registry type and the setting; the rest is the value.
  const uint8_t pick = data[0];
  const DWORD types[] = {REG_BINARY, REG_BINARY, REG_BINARY, REG_SZ, REG_DWORD, REG_EXPAND_SZ};
  const DWORD type = types[pick % 6];
  ++data;
  --size;

  TTestForm& form = *world.form;
  auto* setting = new TPSetting(&form);
  switch ((pick / 6) % 5) {
    case 0:
      setting->BoundProperty = "lstCustom.Items.Strings";
      break;
    case 1:
      setting->BoundProperty = "lstCustom.Columns";
      break;
    case 2:
      setting->BoundProperty = "frmMain.BorderIcons";
      break;
    case 3:
      setting->Name = "Plain";
      break;
    default:
      setting->Name = "Scrambled";
      break;
  }
  setting->Encrypted = (pick & 0x80) != 0;
  const auto [path, name] = setting->GetValueLocation(K);
  Store(path, name, type, data, size);
  {
    TPRegistry reg;
    setting->LoadFromRegistry(reg, K);
  }
  // Whatever was restored must read and store again without trouble.
  try {
    (void)setting->AsString();
  } catch (const Exception&) {
  }
  {
    TPRegistry reg;
    try {
      setting->SaveToRegistry(reg, K, true);
    } catch (const Exception&) {
    }
  }
  delete setting;
  return 0;
}
