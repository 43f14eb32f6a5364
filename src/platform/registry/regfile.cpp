/*
 * Exports a registry key and its whole subtree as .reg text, and imports such text back. Export
 * first finds the path's stored case, opens that key, walks the subtree depth first writing one
 * section per key and one line per value, and for version 5 re-encodes the result as UTF-16LE with
 * a byte order mark and CR LF. Import parses the whole text into a list of entries, returning an
 * empty list at the first bad line, and only then applies them inside one RegBatch, committing at
 * the end. KeyHolder ties each opened handle to a scope so that every early return closes it.
 */
#include "platform/registry/regfile.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace morvik {
namespace {

// Before a byte token is written, it moves to a new line if it would pass this column; the new
// line starts with a two-space indent at column 2.
constexpr size_t kFoldColumn = 76;  // hex data lines end with "\" at column 77

// A key handle closed on every path out.
class KeyHolder {
 public:
  KeyHolder() = default;
  ~KeyHolder() { Reset(); }
  KeyHolder(const KeyHolder&) = delete;
  KeyHolder& operator=(const KeyHolder&) = delete;
  // Closes any handle still held before handing out the slot. A Reg* call can then write its new
  // handle straight into it, and a reused holder never leaks the old one.
  HKEY& Out() {
    Reset();
    return key_;
  }
  HKEY Get() const { return key_; }
  void Reset() {
    if (key_ != nullptr) RegCloseKey(key_);
    key_ = nullptr;
  }

 private:
  HKEY key_ = nullptr;
};

// Quoted text: backslash and quote escaped, and line breaks as \n and \r so
// that a name holding one stays on its line.
std::string Escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      if (c == '\\' || c == '"') out += '\\';
      out += c;
    }
  }
  return out;
}

// The string types, whose hex form a version 5 file holds in UTF-16LE.
bool IsTextType(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Each UTF-16 unit is written low byte first, so "A" (0x41) gives the bytes 41,00.
std::vector<BYTE> ToUtf16Bytes(const std::vector<BYTE>& utf8) {
  const std::u16string units =
      Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
  std::vector<BYTE> out;
  out.reserve(units.size() * 2);
  for (char16_t u : units) {
    out.push_back(static_cast<BYTE>(u & 0xFF));
    out.push_back(static_cast<BYTE>(u >> 8));
  }
  return out;
}

// A string the quoted form keeps exactly: text, one final NUL, no line break.
bool IsPlainString(const std::vector<BYTE>& data) {
  // Fails on empty data, a missing final NUL, or a NUL or line break before the end. Such strings
  // are written in hex form so that no byte is lost, for example "a\0b\0".
  if (data.empty() || data.back() != 0) return false;
  for (size_t i = 0; i + 1 < data.size(); ++i) {
    if (data[i] == 0 || data[i] == '\n' || data[i] == '\r') return false;
  }
  return true;
}

// Zero-padded, lower-case hex. Hex(0x1A, 2) gives "1a", and a width of 1 adds no padding, as used
// for the hex(type) prefix.
std::string Hex(unsigned value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*x", width, value);
  return buf;
}

void AppendValue(std::string_view name, DWORD type, const std::vector<BYTE>& data, bool utf16,
                 std::string& out) {
  // The unnamed value is written as @ with no quotes, and ParseRegFile reads @ back as the empty
  // name.
  std::string line = name.empty() ? "@=" : "\"" + Escape(name) + "\"=";
  if (type == REG_SZ && IsPlainString(data)) {
    out += line + "\"" +
           Escape(std::string_view(reinterpret_cast<const char*>(data.data()), data.size() - 1)) +
           "\"\n";
    return;
  }
  if (type == REG_DWORD && data.size() == 4) {
    // Little-endian, so the bytes 78 56 34 12 give dword:12345678. The top byte is widened to
    // unsigned before the shift by 24 so that the shift cannot overflow int.
    const unsigned v = data[0] | (data[1] << 8) | (data[2] << 16) | (unsigned{data[3]} << 24);
    out += line + "dword:" + Hex(v, 8) + "\n";
    return;
  }
  line += type == REG_BINARY ? "hex:" : "hex(" + Hex(type, 1) + "):";
  // Only UTF-16 version 5 output re-encodes text types. REGEDIT4 output writes the stored UTF-8
  // bytes as they are.
  const std::vector<BYTE> bytes = utf16 && IsTextType(type) ? ToUtf16Bytes(data) : data;
  size_t column = line.size();
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Each byte becomes "xx," and the last one "xx". Trace: for a value named a, the line "a"=hex:
    // is 8 wide. Twenty-two 3-wide tokens reach 74, and the 23rd would reach 77 > 76, so it starts
    // the next line after "\".
    const std::string token = Hex(bytes[i], 2) + (i + 1 < bytes.size() ? "," : "");
    if (column + token.size() > kFoldColumn) {
      line += "\\\n  ";
      column = 2;
    }
    line += token;
    column += token.size();
  }
  out += line + "\n";
}

void AppendValues(HKEY key, bool utf16, std::string& out, LONG& rc) {
  std::string name;
  DWORD type = 0;
  std::vector<BYTE> data;
  // Walks the values by index until the enumeration stops. Reaching the end shows up as
  // ERROR_NO_MORE_ITEMS, which is turned into success. Any other code stops the walk and is left
  // in rc for the caller.
  for (DWORD i = 0; (rc = RegEnumValue(key, i, name, &type, &data)) == ERROR_SUCCESS; ++i) {
    AppendValue(name, type, data, utf16, out);
  }
  if (rc == ERROR_NO_MORE_ITEMS) rc = ERROR_SUCCESS;
}

// Depth first with a stack of its own, so that the depth of the tree costs
// memory on the heap and never the call stack.
LONG ExportTree(HKEY top, const std::string& topName, bool utf16, std::string& out) {
  // KeyHolder's copying is deleted, so neither it nor Level can be moved. Levels are therefore
  // kept behind unique_ptr, which also keeps the reference taken from stack.back() valid when the
  // vector grows.
  struct Level {
    KeyHolder key;
    HKEY handle = nullptr;  // key.Get(), or the caller's handle at the top
    std::string name;
    DWORD next = 0;  // sub-key to visit next
  };
  std::vector<std::unique_ptr<Level>> stack;
  const auto enter = [&](std::unique_ptr<Level> level) -> LONG {
    // The stack holds only ancestors at this point. A tree deeper than kMaxKeyDepth is reported as
    // a damaged store instead of being walked.
    if (stack.size() > kMaxKeyDepth) return ERROR_BADDB;  // deeper than any store holds
    // The key's section and all its values are written before any child, so parents always come
    // before their sub-keys in the output.
    out += "[" + level->name + "]\n";
    LONG rc;
    AppendValues(level->handle, utf16, out, rc);
    out += "\n";
    stack.push_back(std::move(level));
    return rc;
  };
  auto first = std::make_unique<Level>();
  first->handle = top;
  first->name = topName;
  if (LONG rc = enter(std::move(first)); rc != ERROR_SUCCESS) return rc;
  while (!stack.empty()) {
    Level& level = *stack.back();
    std::string name;
    // The post-increment means that when the walk comes back to this level, it goes on with the
    // next sub-key instead of revisiting this one.
    const LONG rc = RegEnumKeyEx(level.handle, level.next++, name);
    if (rc == ERROR_NO_MORE_ITEMS) {
      stack.pop_back();
      continue;
    }
    if (rc != ERROR_SUCCESS) return rc;
    // A key name with a line break cannot be written to a section line.
    if (name.find_first_of("\r\n") != std::string::npos) return ERROR_INVALID_PARAMETER;
    auto child = std::make_unique<Level>();
    if (LONG open = RegOpenKeyEx(level.handle, name, KEY_READ, child->key.Out());
        open != ERROR_SUCCESS) {
      return open;
    }
    child->handle = child->key.Get();
    // The child's section name is built from its parent's, so every header carries the full path
    // from the root name down.
    child->name = level.name + "\\" + name;
    if (LONG sub = enter(std::move(child)); sub != ERROR_SUCCESS) return sub;
  }
  return ERROR_SUCCESS;
}

// The path with each component in the case it was created with.
LONG StoredPath(HKEY root, std::string_view path, std::string& stored) {
  // Each component is matched by comparing FoldName of the input with FoldName of each enumerated
  // sub-key, and the first match's own spelling is used. Example: software\foo, stored as
  // Software\Foo, gives Software\Foo. An empty path leaves stored empty after opening the root.
  stored.clear();
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  // The child is opened from keys[cur] into keys[1 - cur], and then cur flips. Each Out() call
  // closes the handle from two levels up, so at most two keys are open at once.
  KeyHolder keys[2];  // parent and child, in turn
  int cur = 0;
  if (LONG rc = RegOpenKeyEx(root, "", KEY_READ, keys[cur].Out()); rc != ERROR_SUCCESS) return rc;
  while (!path.empty()) {
    const size_t end = path.find('\\');
    const std::string folded = FoldName(path.substr(0, end));
    path = end == std::string_view::npos ? std::string_view() : path.substr(end + 1);
    std::string name;
    LONG rc;
    for (DWORD i = 0; (rc = RegEnumKeyEx(keys[cur].Get(), i, name)) == ERROR_SUCCESS; ++i) {
      if (FoldName(name) == folded) break;
    }
    // Running out of sub-keys without a match means the component does not exist.
    if (rc != ERROR_SUCCESS) return rc == ERROR_NO_MORE_ITEMS ? ERROR_FILE_NOT_FOUND : rc;
    stored += (stored.empty() ? "" : "\\") + name;
    if (rc = RegOpenKeyEx(keys[cur].Get(), name, KEY_READ, keys[1 - cur].Out());
        rc != ERROR_SUCCESS) {
      return rc;
    }
    cur = 1 - cur;
  }
  return ERROR_SUCCESS;
}

// --- reading ---------------------------------------------------------------

// UTF-16LE with a byte order mark to UTF-8; a lone surrogate becomes U+FFFD.
std::string FromUtf16(std::string_view in) {
  // Starts at byte 2 to skip the byte order mark. An odd trailing byte is dropped.
  std::u16string units;
  units.reserve(in.size() / 2);
  for (size_t i = 2; i + 1 < in.size(); i += 2)
    units += static_cast<char16_t>(static_cast<unsigned char>(in[i]) |
                                   (static_cast<unsigned char>(in[i + 1]) << 8));
  return Utf16ToUtf8(units);
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads 1 to maxDigits hex digits from the start of s.
bool ParseHex(std::string_view& s, size_t maxDigits, uint32_t& value) {
  // Fails when there are no digits, or when more than maxDigits digits follow. So "123" with a
  // limit of 2 is rejected instead of split. Example: "1f," yields 31 and leaves ",".
  value = 0;
  size_t n = 0;
  while (n < s.size() && n < maxDigits && HexDigit(s[n]) >= 0) {
    value = value * 16 + static_cast<uint32_t>(HexDigit(s[n]));
    ++n;
  }
  if (n == 0 || (n < s.size() && HexDigit(s[n]) >= 0)) return false;
  s.remove_prefix(n);
  return true;
}

// A quoted string at the start of s ('"' included), with \x standing for x.
bool ParseQuoted(std::string_view& s, std::string& text) {
  // A backslash escapes any character, and only n and r change meaning. On failure, including a
  // missing closing quote, s is left unchanged.
  text.clear();
  if (s.empty() || s.front() != '"') return false;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char c = s[++i];
      text += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    } else if (s[i] == '"') {
      s.remove_prefix(i + 1);
      return true;
    } else {
      text += s[i];
    }
  }
  return false;
}

// Spaces and tabs are allowed around commas, and empty data gives no bytes. Example: " 01, ff"
// gives {1, 255}, while "01," fails.
bool ParseBytes(std::string_view s, std::vector<BYTE>& bytes) {
  bytes.clear();
  s = TrimRight(TrimLeft(s));
  while (!s.empty()) {
    uint32_t v;
    if (!ParseHex(s, 2, v)) return false;
    bytes.push_back(static_cast<BYTE>(v));
    s = TrimLeft(s);
    if (s.empty()) break;
    if (s.front() != ',') return false;
    s = TrimLeft(s.substr(1));
    if (s.empty()) return false;  // a dangling comma
  }
  return true;
}

// A UTF-16 version 5 file's hex string data, UTF-16LE, to the UTF-8 the store keeps.
bool FromUtf16Data(std::vector<BYTE>& data) {
  // An odd byte count cannot be UTF-16 and is rejected. Units are read low byte first.
  if (data.size() % 2 != 0) return false;
  std::u16string units;
  units.reserve(data.size() / 2);
  for (size_t i = 0; i < data.size(); i += 2) {
    units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  }
  const std::string text = Utf16ToUtf8(units);
  data.assign(text.begin(), text.end());
  return true;
}

// The forms are tried in order: "-" deletes the value; a quoted string becomes REG_SZ with a final
// NUL, matching what export writes in quotes; dword: takes up to 8 hex digits, stored
// little-endian; hex: is REG_BINARY; and hex(t): gives type t. Anything else fails.
bool ParseData(std::string_view s, bool utf16Data, RegFileEntry& e) {
  s = TrimRight(TrimLeft(s));
  if (s == "-") {
    e.kind = RegFileEntry::kDeleteValue;
    return true;
  }
  e.kind = RegFileEntry::kValue;
  if (!s.empty() && s.front() == '"') {
    std::string text;
    // Any text after the closing quote makes the line invalid.
    if (!ParseQuoted(s, text) || !TrimLeft(s).empty()) return false;
    e.type = REG_SZ;
    e.data.assign(text.begin(), text.end());
    e.data.push_back(0);
    return true;
  }
  if (s.starts_with("dword:")) {
    s.remove_prefix(6);
    uint32_t v;
    if (!ParseHex(s, 8, v) || !s.empty()) return false;
    e.type = REG_DWORD;
    e.data = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
              static_cast<BYTE>(v >> 24)};
    return true;
  }
  if (s.starts_with("hex:")) {
    e.type = REG_BINARY;
    return ParseBytes(s.substr(4), e.data);
  }
  if (s.starts_with("hex(")) {
    s.remove_prefix(4);
    uint32_t type;
    if (!ParseHex(s, 8, type) || !s.starts_with("):")) return false;
    e.type = type;
    if (!ParseBytes(s.substr(2), e.data)) return false;
    return !utf16Data || !IsTextType(type) || FromUtf16Data(e.data);
  }
  return false;
}

}  // namespace

// Case does not matter because both sides are folded, so "hkcu" and "Hkey_Current_User" both
// select HKEY_CURRENT_USER.
bool ParseRootName(std::string_view name, HKEY& root) {
  const std::string folded = FoldName(name);
  if (folded == "HKEY_CURRENT_USER" || folded == "HKCU") {
    root = HKEY_CURRENT_USER;
  } else if (folded == "HKEY_LOCAL_MACHINE" || folded == "HKLM") {
    root = HKEY_LOCAL_MACHINE;
  } else {
    return false;
  }
  return true;
}

const char* RootName(HKEY root) {
  if (root == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
  if (root == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
  return "";
}

// The result is appended to text, and only on success, because the body is built in a local string
// first.
LONG ExportRegFile(HKEY root, std::string_view path, std::string& text, RegFileFormat format) {
  std::string stored;
  if (LONG rc = StoredPath(root, path, stored); rc != ERROR_SUCCESS) return rc;
  KeyHolder key;
  if (LONG rc = RegOpenKeyEx(root, stored, KEY_READ, key.Out()); rc != ERROR_SUCCESS) return rc;
  const bool utf16 = format == RegFileFormat::kVersion5Utf16;
  std::string out = utf16 ? "Windows Registry Editor Version 5.00\n\n" : "REGEDIT4\n\n";
  const LONG rc = ExportTree(
      key.Get(), std::string(RootName(root)) + (stored.empty() ? "" : "\\" + stored), utf16, out);
  if (rc != ERROR_SUCCESS) return rc;
  if (!utf16) {
    text += out;
    return ERROR_SUCCESS;
  }
  // The editors that read version 5 files expect UTF-16LE with a byte order
  // mark and CR LF line ends.
  std::string crlf;
  for (char c : out) {
    // A CR is inserted before each LF to give CR LF line ends.
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  // The UTF-16LE byte order mark, followed by each unit low byte first.
  text += "\xFF\xFE";
  for (char16_t u : Utf8ToUtf16(crlf)) {
    text += static_cast<char>(u & 0xFF);
    text += static_cast<char>(u >> 8);
  }
  return ERROR_SUCCESS;
}

// A UTF-16LE byte order mark causes the whole input to be decoded to UTF-8, and a UTF-8 byte order
// mark is simply skipped. The header must be the first non-blank line, and the CRs of CR LF files
// are removed when each line is trimmed.
bool ParseRegFile(std::string_view input, std::vector<RegFileEntry>& entries, std::string& error) {
  entries.clear();
  std::string converted;
  if (input.starts_with("\xFF\xFE")) {
    converted = FromUtf16(input);
    input = converted;
  } else if (input.starts_with("\xEF\xBB\xBF")) {
    input.remove_prefix(3);
  }
  std::vector<std::string_view> lines;
  // Using <= keeps a final empty piece after the last newline. The loop ends when no newline is
  // left.
  for (size_t start = 0; start <= input.size();) {
    const size_t end = input.find('\n', start);
    lines.push_back(input.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // Entries are cleared on failure, so a caller never sees a partial list. Reported line numbers
  // are 1-based.
  const auto fail = [&](size_t index, const std::string& what) {
    error = "line " + std::to_string(index + 1) + ": " + what;
    entries.clear();
    return false;
  };

  bool header = false;
  // Only the UTF-16 files of the version 5 format hold their string types'
  // hex data in UTF-16 too; other files' bytes are kept as they are.
  bool utf16Data = false;
  size_t section = SIZE_MAX;  // index of the current section's entry
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = TrimRight(TrimLeft(lines[i]));
    if (!header) {
      if (line.empty()) continue;
      if (line != "REGEDIT4" && line != "Windows Registry Editor Version 5.00") {
        return fail(i, "not a registry file");
      }
      header = true;
      // Set only when the input had the UTF-16 byte order mark and the header is not REGEDIT4.
      utf16Data = !converted.empty() && line != "REGEDIT4";
      continue;
    }
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      if (line.back() != ']') return fail(i, "section without \"]\"");
      std::string_view inner = line.substr(1, line.size() - 2);
      RegFileEntry e;
      e.line = static_cast<int>(i + 1);
      e.kind = RegFileEntry::kKey;
      if (!inner.empty() && inner.front() == '-') {
        e.kind = RegFileEntry::kDeleteKey;
        inner.remove_prefix(1);
      }
      // The root name ends at the first backslash, so [HKCU] gives an empty path and [HKCU\A\B]
      // gives A\B.
      const size_t slash = inner.find('\\');
      if (!ParseRootName(inner.substr(0, slash), e.root)) return fail(i, "unknown root key");
      if (slash != std::string_view::npos) e.path = inner.substr(slash + 1);
      // Deleting a section whose path is empty or made only of backslashes would delete the root,
      // so it is rejected.
      if (e.kind == RegFileEntry::kDeleteKey &&
          e.path.find_first_not_of('\\') == std::string::npos) {
        return fail(i, "a root key cannot be deleted");
      }
      section = entries.size();
      entries.push_back(std::move(e));
      continue;
    }
    if (line.front() != '@' && line.front() != '"') return fail(i, "unexpected text");
    if (section == SIZE_MAX) return fail(i, "value outside a section");
    RegFileEntry e;
    e.line = static_cast<int>(i + 1);
    // A value takes the root and path of the most recent section. Until a section appears, section
    // stays at SIZE_MAX.
    e.root = entries[section].root;
    e.path = entries[section].path;
    std::string_view rest = line;
    if (rest.front() == '@') {
      rest.remove_prefix(1);
    } else if (!ParseQuoted(rest, e.name)) {
      return fail(i, "unterminated value name");
    }
    rest = TrimLeft(rest);
    if (rest.empty() || rest.front() != '=') return fail(i, "\"=\" expected");
    rest = TrimLeft(rest.substr(1));
    // Hex data goes on over the following lines while a line ends with "\".
    std::string joined;
    // Only hex data continues onto the next line. Joining advances i, so an error is reported on
    // the last joined line. The join stops at a line not ending in "\" or at the end of the file.
    if (rest.starts_with("hex") && rest.back() == '\\') {
      joined = rest.substr(0, rest.size() - 1);
      while (i + 1 < lines.size()) {
        const std::string_view next = TrimRight(TrimLeft(lines[++i]));
        const bool more = !next.empty() && next.back() == '\\';
        joined += more ? next.substr(0, next.size() - 1) : next;
        if (!more) break;
      }
      rest = joined;
    }
    if (!ParseData(rest, utf16Data, e)) return fail(i, "bad value data");
    entries.push_back(std::move(e));
  }
  if (!header) return fail(0, "not a registry file");
  return true;
}

// All writes go through one batch. Any early return destroys the batch without committing, so
// nothing from a failed import becomes visible.
bool ApplyRegFile(const std::vector<RegFileEntry>& entries, std::string& error) {
  RegBatch batch;
  KeyHolder current;
  const auto fail = [&](const RegFileEntry& e, const std::string& what, LONG rc) {
    error = "line " + std::to_string(e.line) + ": " + what + ": " + RegErrorText(rc);
    return false;
  };
  for (const RegFileEntry& e : entries) {
    LONG rc = ERROR_SUCCESS;
    switch (e.kind) {
      case RegFileEntry::kKey:
        // Opens the key if it exists or creates it. Out() first closes the previous section's key.
        rc = RegCreateKeyEx(e.root, e.path, KEY_ALL_ACCESS, current.Out());
        if (rc != ERROR_SUCCESS) return fail(e, "cannot create the key", rc);
        break;
      case RegFileEntry::kDeleteKey:
        // With no current key, the value lines of a [-...] section are skipped until the next key
        // section. A key or value that is already missing is not an error.
        current.Reset();
        rc = RegDeleteTree(e.root, e.path);
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
          return fail(e, "cannot delete the key", rc);
        }
        break;
      case RegFileEntry::kValue:
        if (current.Get() == nullptr) break;  // in a deleted section
        rc = RegSetValueEx(current.Get(), e.name, e.type, e.data.data(),
                           static_cast<DWORD>(e.data.size()));
        if (rc != ERROR_SUCCESS) return fail(e, "cannot set the value", rc);
        break;
      case RegFileEntry::kDeleteValue:
        if (current.Get() == nullptr) break;
        rc = RegDeleteValue(current.Get(), e.name);
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
          return fail(e, "cannot delete the value", rc);
        }
        break;
    }
  }
  // The first store's commit failure is reported here.
  if (const LONG rc = batch.Commit(); rc != ERROR_SUCCESS) {
    error = "cannot save the changes: " + RegErrorText(rc);
    return false;
  }
  return true;
}

// The whole file is parsed before anything is applied, so a malformed file changes nothing.
bool ImportRegFile(std::string_view text, std::string& error) {
  std::vector<RegFileEntry> entries;
  return ParseRegFile(text, entries, error) && ApplyRegFile(entries, error);
}

}  // namespace morvik
