// Form designs in text, to and from the binary component stream.
//
// Grammar of the text form (keywords and names ignore case):
//
//   object     := ("object" | "inherited" | "inline") [name ":"] class ["[" integer "]"]
//                 property* object* "end"
//   property   := name ("." name)* "=" value
//   value      := integer | float | string | name ("." name)* | "[" [name ("," name)*] "]"
//               | "(" value* ")" | "{" hex digits "}" | "<" item* ">"
//   item       := "item" ["[" integer "]"] property* "end"
//   string     := part ("+" part)*,  part := ('...' | #code)+  ('' inside quotes is ')
//   integer    := ["-"] digits | ["-"] "$" hex digits
//   float      := ["-"] digits ["." digits] [("E"|"e") ["+"|"-"] digits] [s|c|d]
//                 (a "." or an exponent makes a float; s single, c currency, d date)
//
// What each becomes in binary: integers the smallest integer tag (hex up to
// $FFFFFFFF wraps to a negative 32-bit value, as colour constants do); floats
// 0x05 (or 0x0F, 0x10, 0x11 by suffix); strings 0x06 / 0x0C; names 0x07, but
// False, True, nil and Null their own tags; sets 0x0B; lists 0x01 .. 0x00;
// hex 0x0A; items 0x0E. "inherited" / "inline" / "[n]" become the prefix byte
// 0xF0 | flags in front of the class name, with the integer after it.
#include "platform/core/streaming/filer.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/core/streaming/filer_p.h"

namespace morvik {

using streaming_detail::kMaxDepth;

namespace {

// Converts form designs between their text form and the binary component stream. TextParser turns
// the text into tokens one at a time. TextToBinary walks the grammar by recursive descent and
// writes each construct through a TWriter as soon as it is recognised, so the output grows in step
// with the parse. BinaryToText reads back through a TReader that shares the input stream, and
// builds indented text. Both directions stop nesting at kMaxDepth. ReadComponentText chains text
// to binary in memory and then reads the result into an existing root.
bool IsIdentStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsIdentChar(char c) {
  return IsIdentStart(c) || (c >= '0' && c <= '9');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
// Returns -1 for any non-hex character, so callers can test a digit and read its value with one
// call; the '#' decimal path also uses it, since 0..9 map the same in both bases.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// --- text to binary -----------------------------------------------------------

// A currency is a count of ten-thousandths in 64 bits: "-12.5" is -125000.
// Plain decimals are converted exactly; with an exponent or more than four
// decimals the value is rounded.
bool CurrencyUnits(std::string_view text, int64_t& units) {
  // Only a leading '-' is taken; a float token never carries '+', and the suffix has already been
  // cut off by ScanNumber.
  const bool negative = !text.empty() && text[0] == '-';
  std::string_view digits = text.substr(negative ? 1 : 0);
  const size_t dot = digits.find('.');
  const std::string_view whole = digits.substr(0, dot);
  const std::string_view frac =
      dot == std::string_view::npos ? std::string_view() : digits.substr(dot + 1);
  // Exact path: the whole part and up to four decimals are read as one integer of ten-thousandths.
  // Example: "-12.5" gives whole "12" and frac "5", pushes 1, 2, 5, 0, 0, 0 to get v = 125000, and
  // returns -125000.
  if (digits.find_first_not_of("0123456789.") == std::string_view::npos && frac.size() <= 4) {
    constexpr uint64_t kMax = uint64_t{1} << 63;  // the magnitude of the most negative value
    uint64_t v = 0;
    auto push = [&v](unsigned d) {
      // Overflow check before multiplying: it allows a magnitude of up to 2^63, which only a
      // negative value may reach.
      if (v > (kMax - d) / 10) return false;
      v = v * 10 + d;
      return true;
    };
    for (char c : whole)
      if (!push(static_cast<unsigned>(c - '0'))) return false;
    for (size_t i = 0; i < 4; ++i)
      if (!push(i < frac.size() ? static_cast<unsigned>(frac[i] - '0') : 0)) return false;
    // 2^63 fits only as -2^63; a positive value of that size does not fit in int64.
    if (!negative && v == kMax) return false;
    units = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
    return true;
  }
  // Fallback for an exponent or more than four decimals: parsed as Extended, scaled, then rounded
  // to the nearest unit.
  Extended value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
  const Extended scaled = std::round(value * 10000);
  // The bound stays just under 2^63 (about 9.22e18) so the cast below cannot overflow; the negated
  // form also rejects NaN.
  if (!(std::fabs(scaled) < 9.2e18L)) return false;
  units = static_cast<int64_t>(scaled);
  return true;
}

enum class Tok { End, Symbol, String, Integer, Float, Char };

struct Token {
  Tok kind = Tok::End;
  // For a String token this holds the decoded bytes, with '' already collapsed and #codes already
  // replaced.
  std::string text;  // symbol name or string value
  int64_t integer = 0;
  bool hex = false;  // integer written with $
  Extended real = 0;
  // Kept as text so that a suffixed float can be parsed again at the precision of its own tag, and
  // so that a currency can be converted exactly.
  std::string number;  // a float's digits as written, without the suffix
  char suffix = 0;     // float suffix: s, c, d (lower case) or 0
  char ch = 0;         // Tok::Char
  int line = 1;
};

class TextParser {
 public:
  // Reads the first token at once, so Cur() is valid straight after construction.
  explicit TextParser(std::string_view text) : s_(text) { Next(); }

  const Token& Cur() const { return tok_; }
  [[noreturn]] void Fail(const std::string& message) const {
    // The line reported is that of the current token; ReadHex keeps it up to date while it scans
    // past tokens.
    throw EParserError(Format("%s on line %d", message.c_str(), tok_.line));
  }
  bool IsSymbol(std::string_view name) const {
    return tok_.kind == Tok::Symbol && SameText(tok_.text, name);
  }
  bool IsChar(char c) const { return tok_.kind == Tok::Char && tok_.ch == c; }
  void ExpectChar(char c) {
    if (!IsChar(c)) Fail(Format("'%c' expected", c));
    Next();
  }
  std::string ExpectSymbol() {
    if (tok_.kind != Tok::Symbol) Fail("Identifier expected");
    std::string s = std::move(tok_.text);
    Next();
    return s;
  }
  int32_t ExpectInteger() {
    if (tok_.kind != Tok::Integer) Fail("Integer expected");
    const int32_t v = Integer32();
    Next();
    return v;
  }
  // The current integer token as 32 bits; hex wraps like a colour constant.
  int32_t Integer32() const {
    const int64_t v = tok_.integer;
    const int64_t max = tok_.hex ? int64_t{0xFFFFFFFF} : std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min() || v > max) Fail("Integer out of range");
    return static_cast<int32_t>(static_cast<uint32_t>(v));
  }

  void Next();
  // With '{' the current token: the hex digits up to '}', then the next token.
  std::vector<uint8_t> ReadHex();

 private:
  void SkipBlanks() {
    // Every byte up to 32 counts as blank, control characters included; only '\n' advances the
    // line count.
    while (pos_ < s_.size() && static_cast<uint8_t>(s_[pos_]) <= 32) {
      if (s_[pos_] == '\n') ++line_;
      ++pos_;
    }
  }
  void ScanString();
  void ScanNumber();

  std::string_view s_;
  size_t pos_ = 0;
  int line_ = 1;
  Token tok_;
};

void TextParser::Next() {
  SkipBlanks();
  // Resets every field, so nothing from the previous token, such as hex or suffix, carries over.
  tok_ = Token{};
  tok_.line = line_;
  if (pos_ >= s_.size()) return;
  const char c = s_[pos_];
  if (IsIdentStart(c)) {
    const size_t start = pos_;
    while (pos_ < s_.size() && IsIdentChar(s_[pos_])) ++pos_;
    tok_.kind = Tok::Symbol;
    tok_.text = std::string(s_.substr(start, pos_ - start));
  } else if (c == '\'' || c == '#') {
    ScanString();
  } else if (IsDigit(c) || c == '$' ||
             (c == '-' && pos_ + 1 < s_.size() && (IsDigit(s_[pos_ + 1]) || s_[pos_ + 1] == '$'))) {
    ScanNumber();
  } else {
    tok_.kind = Tok::Char;
    tok_.ch = c;
    ++pos_;
  }
}

void TextParser::ScanString() {
  tok_.kind = Tok::String;
  std::string& out = tok_.text;
  // A string token is a run of quoted parts and #codes with no '+' between them: 'a'#13#10'b' is
  // one token. The loop ends at the first byte that is neither ' nor #.
  for (;;) {
    if (pos_ < s_.size() && s_[pos_] == '\'') {
      ++pos_;
      for (;;) {
        // A quoted part may not cross a line break; joining across lines needs '+' between two
        // tokens.
        if (pos_ >= s_.size() || s_[pos_] == '\n' || s_[pos_] == '\r') Fail("Unterminated string");
        if (s_[pos_] == '\'') {
          if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'') {
            out += '\'';
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        out += s_[pos_++];
      }
    } else if (pos_ < s_.size() && s_[pos_] == '#') {
      ++pos_;
      const bool hex = pos_ < s_.size() && s_[pos_] == '$';
      if (hex) ++pos_;
      uint32_t code = 0;
      size_t digits = 0;
      while (pos_ < s_.size() && (hex ? HexValue(s_[pos_]) >= 0 : IsDigit(s_[pos_]))) {
        code = code * (hex ? 16 : 10) + static_cast<uint32_t>(HexValue(s_[pos_]));
        // Checked after each digit, which also keeps code from overflowing uint32 on a long run of
        // digits.
        if (code > 0x10FFFF) Fail("Invalid character code");
        ++pos_;
        ++digits;
      }
      if (digits == 0) Fail("Invalid character code");
      // Up to 255 a code is a byte of the text's own encoding; above, a
      // character, kept in UTF-8.
      if (code <= 255)
        out += static_cast<char>(code);
      else if (code >= 0xD800 && code <= 0xDFFF)
        Fail("Invalid character code");
      else
        streaming_detail::AppendUtf8(out, code);
    } else {
      break;
    }
  }
}

void TextParser::ScanNumber() {
  const size_t start = pos_;
  bool negative = false;
  // Next has already checked that a digit or '$' follows a '-', so s_[pos_] below is in bounds.
  if (s_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  if (s_[pos_] == '$') {
    ++pos_;
    uint64_t v = 0;
    size_t digits = 0;
    // Hex numbers are always integers: no fraction, exponent or suffix is looked for after them.
    while (pos_ < s_.size() && HexValue(s_[pos_]) >= 0) {
      v = v * 16 + static_cast<uint64_t>(HexValue(s_[pos_++]));
      if (v > 0xFFFFFFFFULL) Fail("Integer out of range");
      ++digits;
    }
    if (digits == 0) Fail("Invalid number");
    tok_.kind = Tok::Integer;
    tok_.hex = true;
    // A negative hex value such as -$10 gives -16, which Integer32 then checks against the int32
    // range.
    tok_.integer = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return;
  }
  bool isFloat = false;
  while (pos_ < s_.size() && IsDigit(s_[pos_])) ++pos_;
  // A '.' counts only when a digit follows, so "1." gives the integer 1 followed by a '.' Char
  // token.
  if (pos_ + 1 < s_.size() && s_[pos_] == '.' && IsDigit(s_[pos_ + 1])) {
    isFloat = true;
    ++pos_;
    while (pos_ < s_.size() && IsDigit(s_[pos_])) ++pos_;
  }
  // An 'e' without digits after it, optionally after a sign, is left in place and not consumed.
  if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
    size_t p = pos_ + 1;
    if (p < s_.size() && (s_[p] == '+' || s_[p] == '-')) ++p;
    if (p < s_.size() && IsDigit(s_[p])) {
      isFloat = true;
      pos_ = p;
      while (pos_ < s_.size() && IsDigit(s_[pos_])) ++pos_;
    }
  }
  const std::string_view number = s_.substr(start, pos_ - start);
  // A suffix letter counts only when no identifier character follows it: "12s" is a single, while
  // "12sx" is the integer 12 followed by the symbol "sx".
  if (pos_ < s_.size() && std::string_view("sScCdD").find(s_[pos_]) != std::string_view::npos &&
      (pos_ + 1 >= s_.size() || !IsIdentChar(s_[pos_ + 1]))) {
    // OR with 0x20 lowercases the letter, so S, C and D match the switch in Number.
    tok_.suffix = static_cast<char>(s_[pos_] | 0x20);
    isFloat = true;
    ++pos_;
  }
  // from_chars takes no leading '+', and its '-' is ours.
  const char* first = number.data();
  const char* last = number.data() + number.size();
  if (isFloat) {
    tok_.kind = Tok::Float;
    // The digits exclude the suffix, so Number can parse them again as float, double or currency.
    tok_.number = std::string(number);
    const auto r = std::from_chars(first, last, tok_.real);
    if (r.ec == std::errc::result_out_of_range && r.ptr == last) {
      // from_chars refuses denormals of long double; they are valid values.
      static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
      tok_.real = strtold_l(tok_.number.c_str(), nullptr, c);
      if (std::isinf(tok_.real)) Fail("Invalid floating point number");
    } else if (r.ec != std::errc() || r.ptr != last) {
      Fail("Invalid floating point number");
    }
  } else {
    tok_.kind = Tok::Integer;
    const auto r = std::from_chars(first, last, tok_.integer);
    // Only int64 overflow is caught here; Integer32 applies the 32-bit range when the value is
    // written.
    if (r.ec != std::errc() || r.ptr != last) Fail("Integer out of range");
  }
}

std::vector<uint8_t> TextParser::ReadHex() {
  std::vector<uint8_t> bytes;
  for (;;) {
    SkipBlanks();
    tok_.line = line_;
    if (pos_ >= s_.size()) Fail("'}' expected");
    if (s_[pos_] == '}') {
      ++pos_;
      break;
    }
    const int hi = HexValue(s_[pos_]);
    // Two hex digits must be adjacent; blanks may fall only between byte pairs, so "{0A 0B}" is
    // valid while "{0 A}" fails.
    const int lo = pos_ + 1 < s_.size() ? HexValue(s_[pos_ + 1]) : -1;
    if (hi < 0 || lo < 0) Fail("Invalid binary value");
    bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    pos_ += 2;
  }
  Next();
  return bytes;
}

class TextToBinary {
 public:
  TextToBinary(std::string_view text, TStream& output) : p_(text), w_(output) {}

  // The signature comes first, then exactly one root object; any token after its closing "end" is
  // an error.
  void Run() {
    w_.WriteSignature();
    Object(1);
    if (p_.Cur().kind != Tok::End) p_.Fail("End of text expected");
  }

 private:
  bool IsObjectStart() const {
    return p_.IsSymbol("object") || p_.IsSymbol("inherited") || p_.IsSymbol("inline");
  }
  void ShortName(const std::string& name) {
    if (name.size() > 255) p_.Fail("Name too long");
    w_.WriteStr(name);
  }
  void CheckDepth(int depth) const {
    if (depth > kMaxDepth) p_.Fail("Nested too deeply");
  }
  void Object(int depth);
  void Property(int depth);
  void Value(int depth);
  void Number();

  TextParser p_;
  TWriter w_;
};

// Writes the prefix byte if needed, then the class name, the name, the properties, an end tag, the
// children and a second end tag, matching what BinaryToText::Object and TReader expect.
void TextToBinary::Object(int depth) {
  CheckDepth(depth);
  uint8_t flags = 0;
  if (p_.IsSymbol("inherited"))
    flags = 0x01;
  else if (p_.IsSymbol("inline"))
    flags = 0x04;
  else if (!p_.IsSymbol("object"))
    p_.Fail("'object' expected");
  p_.Next();
  std::string name = p_.ExpectSymbol();
  std::string className;
  if (p_.IsChar(':')) {
    p_.Next();
    className = p_.ExpectSymbol();
  } else {
    // "object TForm1" has no name: the single symbol is the class, and an empty short string is
    // written for the name.
    className = std::move(name);
    name.clear();
  }
  int32_t index = 0;
  if (p_.IsChar('[')) {
    p_.Next();
    index = p_.ExpectInteger();
    p_.ExpectChar(']');
    flags |= 0x02;
  }
  if (flags) {
    const auto prefix = static_cast<uint8_t>(0xF0 | flags);
    w_.Write(&prefix, 1);
    // The index follows the prefix byte, ahead of the class name, because that is where
    // BinaryToText reads it back.
    if (flags & 0x02) w_.WriteInteger(index);
  }
  // A length byte of 0xF0 or more would read as the prefix.
  if (className.size() >= 0xF0) p_.Fail("Class name too long");
  ShortName(className);
  ShortName(name);
  while (!IsObjectStart() && !p_.IsSymbol("end")) Property(depth);
  w_.WriteListEnd();
  while (IsObjectStart()) Object(depth + 1);
  if (!p_.IsSymbol("end")) p_.Fail("'end' expected");
  p_.Next();
  w_.WriteListEnd();
}

void TextToBinary::Property(int depth) {
  // A dotted name such as Font.Name is written as one short string; ShortName limits it to 255
  // bytes.
  std::string name = p_.ExpectSymbol();
  while (p_.IsChar('.')) {
    p_.Next();
    name += '.';
    name += p_.ExpectSymbol();
  }
  ShortName(name);
  p_.ExpectChar('=');
  Value(depth);
}

void TextToBinary::Number() {
  const Token& t = p_.Cur();
  if (t.kind == Tok::Integer) {
    // Integer32 wraps or rejects the value; WriteInteger then chooses the smallest integer tag.
    w_.WriteInteger(p_.Integer32());
    p_.Next();
    return;
  }
  const char* first = t.number.data();
  const char* last = first + t.number.size();
  switch (t.suffix) {
    case 's': {
      // Parsed in the value's own precision: no double rounding.
      float f = 0;
      const auto r = std::from_chars(first, last, f);
      if (r.ec != std::errc() || r.ptr != last) p_.Fail("Single out of range");
      w_.WriteSingle(f);
      break;
    }
    case 'd': {
      double d = 0;
      const auto r = std::from_chars(first, last, d);
      if (r.ec != std::errc() || r.ptr != last) p_.Fail("Date out of range");
      w_.WriteDate(d);
      break;
    }
    case 'c': {
      // There is no currency writer, so the tag and eight little-endian bytes of the unit count
      // are written directly.
      int64_t units = 0;
      if (!CurrencyUnits(t.number, units)) p_.Fail("Currency out of range");
      uint8_t b[8];
      streaming_detail::StoreLE(static_cast<uint64_t>(units), b, 8);
      w_.WriteValue(TValueType::vaCurrency);
      w_.Write(b, 8);
      break;
    }
    default:
      // No suffix: the value parsed as Extended by ScanNumber goes out as a 0x05 extended float.
      w_.WriteFloat(t.real);
  }
  p_.Next();
}

void TextToBinary::Value(int depth) {
  const Token& t = p_.Cur();
  switch (t.kind) {
    case Tok::Integer:
    case Tok::Float:
      Number();
      return;
    case Tok::String: {
      // Copied, because Next overwrites the token that t refers to.
      std::string s = t.text;
      p_.Next();
      while (p_.IsChar('+')) {
        p_.Next();
        if (p_.Cur().kind != Tok::String) p_.Fail("String expected");
        s += p_.Cur().text;
        p_.Next();
      }
      w_.WriteString(s);
      return;
    }
    case Tok::Symbol: {
      std::string ident = p_.ExpectSymbol();
      while (p_.IsChar('.')) {
        p_.Next();
        ident += '.';
        ident += p_.ExpectSymbol();
      }
      if (ident.size() > 255) p_.Fail("Name too long");
      // WriteIdent turns False, True, nil and Null into their own tags; any other name, dotted
      // ones included, is written as an identifier.
      w_.WriteIdent(ident);
      return;
    }
    case Tok::Char:
      break;
    case Tok::End:
      p_.Fail("Value expected");
  }
  switch (t.ch) {
    case '[':
      p_.Next();
      w_.WriteValue(TValueType::vaSet);
      if (!p_.IsChar(']')) {
        for (;;) {
          ShortName(p_.ExpectSymbol());
          if (!p_.IsChar(',')) break;
          p_.Next();
        }
      }
      p_.ExpectChar(']');
      // An empty name ends the set, which is why a set member can never be empty.
      w_.WriteStr("");
      return;
    case '(':
      CheckDepth(depth + 1);
      p_.Next();
      w_.WriteListBegin();
      while (!p_.IsChar(')')) {
        // Its tag is the end of the list.
        if (p_.IsSymbol("Null")) p_.Fail("Null cannot be an item of a list");
        Value(depth + 1);
      }
      p_.Next();
      w_.WriteListEnd();
      return;
    case '{': {
      const std::vector<uint8_t> bytes = p_.ReadHex();
      w_.WriteBinary(bytes.data(), static_cast<int32_t>(bytes.size()));
      return;
    }
    case '<':
      CheckDepth(depth + 1);
      p_.Next();
      w_.WriteValue(TValueType::vaCollection);
      while (!p_.IsChar('>')) {
        if (!p_.IsSymbol("item")) p_.Fail("'item' expected");
        p_.Next();
        // An optional "[n]" is written as an integer before the item's 0x01, where BinaryToText
        // looks for it.
        if (p_.IsChar('[')) {
          p_.Next();
          w_.WriteInteger(p_.ExpectInteger());
          p_.ExpectChar(']');
        }
        w_.WriteListBegin();
        while (!p_.IsSymbol("end")) Property(depth + 1);
        p_.Next();
        w_.WriteListEnd();
      }
      p_.Next();
      w_.WriteListEnd();
      return;
    default:
      p_.Fail("Invalid property value");
  }
}

// --- binary to text -----------------------------------------------------------

std::string FloatText(Extended v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  // Appends ".0" when the text has no '.', exponent or 'n' (inf, nan), so that a whole value such
  // as 3 reads back as the float "3.0" and not as an integer.
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  return s;
}

// Shortest text that reads back to the same value in type F, followed by the suffix letter; for
// example 0.1f gives "0.1s".
template <class F>
std::string ShortestText(F v, char suffix) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr) + suffix;
}

std::string CurrencyText(int64_t c) {
  const bool negative = c < 0;
  // The magnitude is taken in unsigned arithmetic, so INT64_MIN is handled too.
  const uint64_t mag = negative ? 0 - static_cast<uint64_t>(c) : static_cast<uint64_t>(c);
  std::string s = (negative ? "-" : "") + std::to_string(mag / 10000);
  // Adding 10000 pads the remainder to four digits: for 125000, to_string(15000) gives "15000",
  // substr(1) gives "5000", trailing zeros are trimmed to "5", and the result is "12.5c".
  std::string frac = std::to_string(10000 + mag % 10000).substr(1);
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  if (!frac.empty()) s += "." + frac;
  return s + "c";
}

// Printable characters and well-formed UTF-8 inside quotes, everything else
// as #code, so that the text reads back to the same bytes.
std::string QuoteString(std::string_view s) {
  std::string out;
  bool quoted = false;
  auto open = [&](bool q) {
    if (q != quoted) out += '\'';
    quoted = q;
  };
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<uint8_t>(s[i]);
    // For a byte of 0x80 or more, only a length above 1 from Utf8SequenceLength lets the sequence
    // stay inside quotes; anything else goes out as a #code.
    const size_t n = c >= 0x80 ? streaming_detail::Utf8SequenceLength(s, i) : 0;
    if ((c >= 32 && c < 127) || n > 1) {
      open(true);
      if (c == '\'') out += '\'';
      const size_t len = n > 1 ? n : 1;
      out.append(s.substr(i, len));
      i += len;
    } else {
      open(false);
      // Example: "a\tb" becomes 'a'#9'b'. A #code of 255 or less reads back as that single byte,
      // so the original bytes return unchanged.
      out += '#' + std::to_string(c);
      ++i;
    }
  }
  // An empty string has no parts, so an explicit pair of quotes stands for it.
  if (s.empty()) out = "''";
  open(false);
  return out;
}

class BinaryToText {
 public:
  // in_ and r_ share one stream; in_ is used only to step back over a byte that was not a prefix.
  explicit BinaryToText(TStream& input) : in_(input), r_(input) {}

  std::string Run() {
    r_.ReadSignature();
    Object(0);
    return std::move(out_);
  }

 private:
  void Enter() {
    if (++depth_ > kMaxDepth) throw EReadError("Stream nested too deeply");
  }
  void Indent(int n) { out_.append(static_cast<size_t>(n), ' '); }
  void Object(int indent);
  void Value(int indent);

  TStream& in_;
  TReader r_;
  std::string out_;
  int depth_ = 0;
};

void BinaryToText::Object(int indent) {
  Enter();
  uint8_t prefix = 0;
  // The first byte is either a prefix (0xF0 or more) or the length of the class name; TextToBinary
  // refuses class names of 0xF0 bytes or longer, so the two cannot be confused.
  r_.Read(&prefix, 1);
  uint8_t flags = 0;
  int32_t index = 0;
  if ((prefix & 0xF0) == 0xF0) {
    flags = prefix & 0x0F;
    if (flags & 0x02) index = r_.ReadInteger();
  } else {
    // Not a prefix: step back so that ReadStr reads this byte as the class name's length.
    in_.Seek(-1, TSeekOrigin::soCurrent);
  }
  const std::string className = r_.ReadStr();
  const std::string name = r_.ReadStr();
  Indent(indent);
  out_ += (flags & 0x01) ? "inherited " : (flags & 0x04) ? "inline " : "object ";
  out_ += name.empty() ? className : name + ": " + className;
  if (flags & 0x02) out_ += " [" + std::to_string(index) + "]";
  out_ += '\n';
  // The first list is the properties, each a short name and a value; the second is the child
  // components.
  while (!r_.EndOfList()) {
    Indent(indent + 2);
    out_ += r_.ReadStr() + " = ";
    Value(indent + 2);
    out_ += '\n';
  }
  r_.ReadListEnd();
  while (!r_.EndOfList()) Object(indent + 2);
  r_.ReadListEnd();
  Indent(indent);
  out_ += "end\n";
  --depth_;
}

void BinaryToText::Value(int indent) {
  // Peeks at the tag without consuming it, so each case can call the reader function that expects
  // that tag.
  switch (r_.NextValue()) {
    case TValueType::vaList:
      Enter();
      r_.ReadListBegin();
      out_ += '(';
      while (!r_.EndOfList()) {
        out_ += '\n';
        Indent(indent + 2);
        Value(indent + 2);
      }
      r_.ReadListEnd();
      out_ += ')';
      --depth_;
      break;
    case TValueType::vaInt8:
    case TValueType::vaInt16:
    case TValueType::vaInt32:
      out_ += std::to_string(r_.ReadInteger());
      break;
    case TValueType::vaExtended:
      out_ += FloatText(r_.ReadFloat());
      break;
    case TValueType::vaSingle:
      out_ += ShortestText(static_cast<float>(r_.ReadSingle()), 's');
      break;
    case TValueType::vaDate:
      out_ += ShortestText(r_.ReadDate(), 'd');
      break;
    case TValueType::vaCurrency: {
      // The reader has no currency function, so the tag is consumed and the eight bytes are read
      // raw.
      r_.ReadValue();
      uint8_t b[8];
      r_.Read(b, 8);
      out_ += CurrencyText(static_cast<int64_t>(streaming_detail::LoadLE(b, 8)));
      break;
    }
    case TValueType::vaString:
    case TValueType::vaLString:
    case TValueType::vaWString:
      out_ += QuoteString(r_.ReadString());
      break;
    case TValueType::vaIdent:
    case TValueType::vaFalse:
    case TValueType::vaTrue:
    case TValueType::vaNil:
    case TValueType::vaNull:
      out_ += r_.ReadIdent();
      break;
    case TValueType::vaBinary: {
      static const char kHex[] = "0123456789ABCDEF";
      const std::vector<uint8_t> bytes = r_.ReadBinary();
      // More than 32 bytes are broken into lines of 32 hex pairs, indented under the property;
      // shorter data stays on one line.
      const bool wrap = bytes.size() > 32;
      out_ += '{';
      for (size_t i = 0; i < bytes.size(); ++i) {
        if (wrap && i % 32 == 0) {
          out_ += '\n';
          Indent(indent + 2);
        }
        out_ += kHex[bytes[i] >> 4];
        out_ += kHex[bytes[i] & 15];
      }
      out_ += '}';
      break;
    }
    case TValueType::vaSet: {
      r_.ReadValue();
      out_ += '[';
      bool first = true;
      // Names are read until the empty name that ends the set; first adds the comma separators.
      for (std::string n; !(n = r_.ReadStr()).empty(); first = false)
        out_ += (first ? "" : ", ") + n;
      out_ += ']';
      break;
    }
    case TValueType::vaCollection:
      Enter();
      r_.ReadValue();
      out_ += '<';
      while (!r_.EndOfList()) {
        out_ += '\n';
        Indent(indent + 2);
        out_ += "item";
        const TValueType t = r_.NextValue();
        // An integer tag before the item's list is its index, written back as "item [n]".
        if (t == TValueType::vaInt8 || t == TValueType::vaInt16 || t == TValueType::vaInt32)
          out_ += " [" + std::to_string(r_.ReadInteger()) + "]";
        r_.ReadListBegin();
        while (!r_.EndOfList()) {
          out_ += '\n';
          Indent(indent + 4);
          out_ += r_.ReadStr() + " = ";
          Value(indent + 4);
        }
        r_.ReadListEnd();
        out_ += '\n';
        Indent(indent + 2);
        out_ += "end";
      }
      r_.ReadListEnd();
      out_ += '>';
      --depth_;
      break;
  }
}

}  // namespace

void ObjectTextToBinary(std::string_view text, TStream& output) {
  TextToBinary(text, output).Run();
}

std::string ObjectBinaryToText(TStream& input) {
  return BinaryToText(input).Run();
}

void ReadComponentText(std::string_view text, TComponent* root) {
  TMemoryStream binary;
  ObjectTextToBinary(text, binary);
  // Writing left the position at the end of the stream; the reader starts from the current
  // position, so it must be rewound.
  binary.SetPosition(0);
  TReader reader(binary);
  reader.ReadRootComponent(root);
}

}  // namespace morvik
