// Internal: measuring names (FoldName itself is public, in registry.h).
#pragma once

#include <cstddef>
#include <string_view>

namespace morvik {

// Length in UTF-16 code units, as the system measures names; a byte that is not
// part of well-formed UTF-8 counts as one.
size_t Utf16Length(std::string_view s);

}  // namespace morvik
