#include "ads/adlist.h"

#include <algorithm>
#include <cctype>

#include "platform/core/sysutils.h"

namespace morvik {
namespace {

constexpr std::string_view kRedirectMark = "#redir";
constexpr std::string_view kVersionMark = "CurrentVersion";

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

}  // namespace

void SplitFields(std::string_view text, char separator, TStrings& fields) {
  fields.BeginUpdate();
  try {
    fields.Clear();
    for (size_t cut = text.find(separator); cut != std::string_view::npos;
         cut = text.find(separator)) {
      fields.Add(Trim(text.substr(0, cut)));
      text.remove_prefix(cut + 1);
    }
    fields.Add(Trim(text));
  } catch (...) {
    fields.EndUpdate();
    throw;
  }
  fields.EndUpdate();
}

bool IsRedirectLine(std::string_view line) {
  return line.find(kRedirectMark) != std::string_view::npos;
}

std::string RedirectUrl(std::string_view line) {
  const size_t mark = line.find(kRedirectMark);
  if (mark == std::string_view::npos) return {};
  const size_t start = mark + kRedirectMark.size() + 1;  // one separator of any kind
  return start < line.size() ? std::string(line.substr(start)) : std::string();
}

bool IsVersionLine(std::string_view line) {
  return line.find(kVersionMark) != std::string_view::npos;
}

TAdFields ParseAdLine(std::string_view line) {
  TStringList fields;
  SplitFields(line, '|', fields);
  TAdFields ad;
  if (fields.Count() < 3) return ad;
  if (fields.Strings(1).size() > kMaxAdTextBytes || fields.Strings(2).size() > kMaxAdLinkBytes)
    return ad;
  ad.valid = true;
  ad.text = fields.Strings(1);
  ad.link = fields.Strings(2);
  return ad;
}

bool IsWebUrl(std::string_view url) {
  for (const char c : url) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
  }
  size_t host = 0;
  if (StartsWithNoCase(url, "http://")) {
    host = 7;
  } else if (StartsWithNoCase(url, "https://")) {
    host = 8;
  } else {
    return false;
  }
  return host < url.size() && url[host] != '/' && url[host] != '?' && url[host] != '#';
}

bool IsDownloadUrl(std::string_view url) {
  if (IsWebUrl(url)) return true;
  // A scheme is letters, digits, "+", "-" or "." after a first letter, then a ":" that does
  // not start a port ("host:8080/x" names none).
  const size_t colon = url.find(':');
  const bool named =
      colon != std::string_view::npos && colon > 0 &&
      std::isalpha(static_cast<unsigned char>(url[0])) &&
      std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon),
                  [](char c) {
                    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' ||
                           c == '.';
                  }) &&
      (colon + 1 == url.size() || !std::isdigit(static_cast<unsigned char>(url[colon + 1])));
  return !named && IsWebUrl("http://" + std::string(url));
}

}  // namespace morvik
