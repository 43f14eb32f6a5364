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

// Characters 0x80 to 0x9F of the Western Windows code page; the rest of its
// upper half is Latin-1.
const char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

void LoadAdListText(std::string_view body, TStrings& list) {
  // Each line is decoded on its own: a decoded copy of a whole 4 MiB body would be held next
  // to the body and the lines for a moment.
  const size_t nul = body.find('\0');
  if (nul != std::string_view::npos) body = body.substr(0, nul);
  list.BeginUpdate();
  try {
    list.Clear();
    std::string line;
    size_t p = 0;
    while (p < body.size() && list.Count() < kMaxAdLines) {
      // The cap counts the bytes as they came: an over-long line is skipped undecoded.
      size_t end = body.find_first_of("\r\n", p);
      if (end == std::string_view::npos) end = body.size();
      const bool keep = end - p <= kMaxAdLineBytes;
      if (keep) {
        line.clear();
        for (; p < end; ++p) {
          // No guessing: bytes that happen to form UTF-8 are Windows text all the same.
          const auto c = static_cast<unsigned char>(body[p]);
          if (c < 0x80) {
            line += body[p];
          } else if (c < 0xA0) {
            AppendUtf8(line, kCp1252High[c - 0x80]);
          } else {
            AppendUtf8(line, c);
          }
        }
        list.Add(line);
      }
      p = end;
      if (p < body.size() && body[p] == '\r') {
        ++p;
        if (p < body.size() && body[p] == '\n') ++p;
      } else if (p < body.size()) {
        ++p;  // a lone LF
      }
    }
  } catch (...) {
    list.EndUpdate();
    throw;
  }
  list.EndUpdate();
}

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
