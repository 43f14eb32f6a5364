// TPRegistry: the settings library's registry object, with its own rule for
// opening keys.
//
//   TPRegistry reg;                                  // HKEY_CURRENT_USER
//   reg.OpenKey("Software\\Velmarin Software\\Morvik\\1.0\\frmMain", true);
#pragma once

#include "platform/registry/registry.h"

namespace morvik {

class TPRegistry : public TRegistry {
  MORVIK_CLASS(TPRegistry, TRegistry)
 public:
  TPRegistry();
  // Key relative to the open key unless it starts with "\" (then from the
  // root); created with its path when canCreate and not empty. The access
  // asked is 0xF001F on the machine root, 0xF003F elsewhere. On success the
  // new key becomes the open key, its path the old path + "\" + Key for a
  // relative key under an open one, else Key. A failure changes nothing.
  bool OpenKey(std::string_view key, bool canCreate) override;
};

}  // namespace morvik
