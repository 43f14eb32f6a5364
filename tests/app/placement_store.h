// What the store holds for a form, read from an export of the store's own tool (brelvane-reg):
// the key of each form, one value a line.
//
//   const std::string s = FormSection(export, "frmMain");
//   std::optional<int> left = FormDword(s, "Left");
#pragma once

#include <optional>
#include <string>

namespace morvik::e2e {

constexpr const char* kFormsKey = "[HKEY_CURRENT_USER\\Software\\Velmarin Software\\Morvik\\1.0\\";

// One form's key of an export, up to the next key; empty when the form has none.
inline std::string FormSection(const std::string& reg, const std::string& form) {
  const std::string head = kFormsKey + form + "]\n";
  const size_t at = reg.find(head);
  if (at == std::string::npos) return {};
  const size_t end = reg.find("\n[", at + 1);
  return reg.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The text after "name"= in a form's key, to the end of its line.
inline std::optional<std::string> FormValue(const std::string& section, const std::string& name) {
  const std::string head = "\n\"" + name + "\"=";
  const size_t at = section.find(head);
  if (at == std::string::npos) return std::nullopt;
  const size_t from = at + head.size();
  return section.substr(from, section.find('\n', from) - from);
}

inline std::optional<int> FormDword(const std::string& section, const std::string& name) {
  const std::optional<std::string> v = FormValue(section, name);
  if (!v || v->rfind("dword:", 0) != 0) return std::nullopt;
  return static_cast<int>(std::stoul(v->substr(6, 8), nullptr, 16));
}

}  // namespace morvik::e2e
