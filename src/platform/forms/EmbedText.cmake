# Script mode: writes the file IN as a C++ string constant VAR (in namespace NS) to OUT, as one
# raw string literal, byte for byte (GCC and Clang have no practical limit on its length).
file(READ "${IN}" _text)
string(FIND "${_text}" ")morvik_embed\"" _clash)
if(NOT _clash EQUAL -1)
  message(FATAL_ERROR "${IN} contains the raw string delimiter )morvik_embed\"")
endif()
file(WRITE "${OUT}.tmp"
  "// Generated from ${IN}; do not edit.\n#pragma once\n#include <string_view>\n"
  "namespace ${NS} {\ninline constexpr std::string_view ${VAR} = R\"morvik_embed(${_text})morvik_embed\";\n"
  "}  // namespace ${NS}\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
