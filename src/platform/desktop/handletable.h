// The handles a compositor backend gives out for the compositor's own window names (a con_id,
// a uuid, a stamp): one HWND per window for the window's whole life, as desktop.h promises.
//
//   THandleTable<std::string> handles;
//   HWND h = handles.HandleOf(uuid);        // the same handle each time for that uuid
//   const std::string* uuid = handles.KeyOf(h);   // null for a handle never given out
#pragma once

#include <cstdint>
#include <map>

#include "platform/desktop/desktop.h"

namespace morvik {

template <class Key>
class THandleTable {
 public:
  // The handle of the desktop (the root), never given to a window.
  static HWND Desktop() { return reinterpret_cast<HWND>(kDesktop); }

  HWND HandleOf(const Key& key) {
    auto [it, added] = handles_.try_emplace(key, next_);
    if (added) keys_.emplace(next_++, key);
    return reinterpret_cast<HWND>(it->second);
  }
  // The name a handle was given for; null for the desktop, null and unknown handles.
  const Key* KeyOf(HWND handle) const {
    const auto it = keys_.find(reinterpret_cast<uintptr_t>(handle));
    return it == keys_.end() ? nullptr : &it->second;
  }

 private:
  static constexpr uintptr_t kDesktop = 1;
  // Invariants: 1. handles_ and keys_ are inverse maps; 2. a handle's number is never given to
  // another key (a window's name is never reused, so its handle goes stale with it); 3. the
  // desktop's number is in neither.
  std::map<Key, uintptr_t> handles_;  // key -> handle number
  std::map<uintptr_t, Key> keys_;     // handle number -> key
  uintptr_t next_ = kDesktop + 1;
};

}  // namespace morvik
