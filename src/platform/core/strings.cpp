#include "platform/core/strings.h"

#include <algorithm>

#include "platform/core/streaming/filer.h"

namespace morvik {

MORVIK_IMPLEMENT_CLASS(TStrings, TPersistent) {}
MORVIK_IMPLEMENT_CLASS(TStringList, TStrings) {}

// --- TStrings -----------------------------------------------------------------

void TStrings::ErrorIndex(int index) const {
  throw EListError(Format("List index out of bounds (%d)", index));
}

void TStrings::Put(int index, const std::string& s) {
  TObject* obj = GetObject(index);
  BeginUpdate();
  try {
    Delete(index);
    InsertObject(index, s, obj);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

TObject* TStrings::GetObject(int) const {
  return nullptr;
}
void TStrings::PutObject(int, TObject*) {}

int TStrings::Add(const std::string& s) {
  const int index = Count();
  Insert(index, s);
  return index;
}

int TStrings::AddObject(const std::string& s, TObject* object) {
  const int index = Add(s);
  PutObject(index, object);
  return index;
}

void TStrings::InsertObject(int index, const std::string& s, TObject* object) {
  Insert(index, s);
  PutObject(index, object);
}

void TStrings::AddStrings(const TStrings& other) {
  BeginUpdate();
  try {
    for (int i = 0; i < other.Count(); ++i) AddObject(other.Get(i), other.GetObject(i));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

int TStrings::IndexOf(std::string_view s) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(Get(i), s)) return i;
  return -1;
}

int TStrings::IndexOfObject(const TObject* object) const {
  for (int i = 0; i < Count(); ++i)
    if (GetObject(i) == object) return i;
  return -1;
}

void TStrings::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  BeginUpdate();
  try {
    const std::string s = Get(curIndex);
    TObject* obj = GetObject(curIndex);
    Delete(curIndex);
    InsertObject(newIndex, s, obj);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Exchange(int a, int b) {
  BeginUpdate();
  try {
    const std::string sa = Get(a);
    TObject* oa = GetObject(a);
    Put(a, Get(b));
    PutObject(a, GetObject(b));
    Put(b, sa);
    PutObject(b, oa);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

bool TStrings::Equals(const TStrings& other) const {
  if (Count() != other.Count()) return false;
  for (int i = 0; i < Count(); ++i)
    if (Get(i) != other.Get(i)) return false;
  return true;
}

void TStrings::BeginUpdate() {
  if (updateCount_ == 0) SetUpdateState(true);
  ++updateCount_;
}

void TStrings::EndUpdate() {
  if (updateCount_ > 0 && --updateCount_ == 0) SetUpdateState(false);
}

void TStrings::SetUpdateState(bool) {}

// Comma text, written: items joined by ","; an item holding a character of
// code 1 to 32, a double quote or a comma is quoted, inner quotes doubled; a
// list of one empty item is "" and an empty list the empty text. An item is
// taken only up to a NUL, as the platform's C strings are.
std::string TStrings::GetCommaText() const {
  const int n = Count();
  if (n == 1 && Get(0).empty()) return "\"\"";
  std::string out;
  for (int i = 0; i < n; ++i) {
    std::string s = Get(i);
    const size_t nul = s.find('\0');
    if (nul != std::string::npos) s.resize(nul);
    const bool quote = std::any_of(s.begin(), s.end(), [](char ch) {
      const auto c = static_cast<unsigned char>(ch);
      return (c >= 1 && c <= 32) || c == '"' || c == ',';
    });
    if (i > 0) out += ',';
    if (quote) {
      out += '"';
      for (char c : s) {
        if (c == '"') out += '"';
        out += c;
      }
      out += '"';
    } else {
      out += s;
    }
  }
  return out;
}

// Comma text, read: the list is cleared; blanks (codes 1 to 32) before an
// item are skipped; an item is either quoted (doubled quotes stand for one; an
// unterminated quote runs to the end) or runs up to the next character of
// code 0 to 32 or comma. After an item blanks are skipped, then one comma and
// the blanks after it. So ",," gives an empty item and a trailing comma adds
// nothing. A NUL ends the text.
void TStrings::SetCommaText(std::string_view text) {
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  auto blank = [&](size_t i) {
    return i < text.size() && static_cast<unsigned char>(text[i]) >= 1 &&
           static_cast<unsigned char>(text[i]) <= 32;
  };
  BeginUpdate();
  try {
    Clear();
    size_t p = 0;
    while (blank(p)) ++p;
    while (p < text.size()) {
      std::string item;
      if (text[p] == '"') {
        ++p;
        while (p < text.size()) {
          if (text[p] == '"') {
            if (p + 1 < text.size() && text[p + 1] == '"') {
              item += '"';
              p += 2;
              continue;
            }
            ++p;  // closing quote
            break;
          }
          item += text[p++];
        }
      } else {
        const size_t start = p;
        while (p < text.size() && static_cast<unsigned char>(text[p]) > 32 && text[p] != ',') ++p;
        item.assign(text.substr(start, p - start));
      }
      Add(item);
      while (blank(p)) ++p;
      if (p < text.size() && text[p] == ',') {
        ++p;
        while (blank(p)) ++p;
      }
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

std::string TStrings::GetText() const {
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    out += Get(i);
    out += '\n';
  }
  return out;
}

// Text, read: lines end at CR LF, a lone LF or a lone CR; a NUL ends the
// text; a final line break does not add an empty last line.
void TStrings::SetText(std::string_view text) {
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  BeginUpdate();
  try {
    Clear();
    size_t p = 0;
    while (p < text.size()) {
      const size_t start = p;
      while (p < text.size() && text[p] != '\r' && text[p] != '\n') ++p;
      Add(std::string(text.substr(start, p - start)));
      if (p < text.size() && text[p] == '\r') {
        ++p;
        if (p < text.size() && text[p] == '\n') ++p;
      } else if (p < text.size()) {
        ++p;  // a lone LF
      }
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Assign(const TPersistent* source) {
  if (const auto* other = dynamic_cast<const TStrings*>(source)) {
    BeginUpdate();
    try {
      Clear();
      AddStrings(*other);
    } catch (...) {
      EndUpdate();
      throw;
    }
    EndUpdate();
    return;
  }
  TPersistent::Assign(source);
}

void TStrings::DefineProperties(TFiler& filer) {
  bool hasData = Count() > 0;
  if (const auto* ancestor = dynamic_cast<const TStrings*>(filer.Ancestor()))
    hasData = !Equals(*ancestor);
  filer.DefineProperty("Strings", ObjProc<&TStrings::ReadData>(this),
                       ObjProc<&TStrings::WriteData>(this), hasData);
}

void TStrings::ReadData(TReader& reader) {
  reader.ReadListBegin();
  BeginUpdate();
  try {
    Clear();
    while (!reader.EndOfList()) Add(reader.ReadString());
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  reader.ReadListEnd();
}

void TStrings::WriteData(TWriter& writer) {
  writer.WriteListBegin();
  for (int i = 0; i < Count(); ++i) writer.WriteString(Get(i));
  writer.WriteListEnd();
}

// --- TStringList --------------------------------------------------------------

TStringList::TStringList(std::initializer_list<std::string> items) {
  for (const auto& s : items) items_.push_back({s, nullptr});
}

std::string TStringList::Get(int index) const {
  if (index < 0 || index >= Count()) ErrorIndex(index);
  return items_[static_cast<size_t>(index)].text;
}

void TStringList::Put(int index, const std::string& s) {
  if (index < 0 || index >= Count()) ErrorIndex(index);
  Changing();
  items_[static_cast<size_t>(index)].text = s;
  Changed();
}

TObject* TStringList::GetObject(int index) const {
  if (index < 0 || index >= Count()) ErrorIndex(index);
  return items_[static_cast<size_t>(index)].object;
}

void TStringList::PutObject(int index, TObject* object) {
  if (index < 0 || index >= Count()) ErrorIndex(index);
  Changing();
  items_[static_cast<size_t>(index)].object = object;
  Changed();
}

void TStringList::Insert(int index, const std::string& s) {
  if (index < 0 || index > Count()) ErrorIndex(index);
  Changing();
  items_.insert(items_.begin() + index, Item{s, nullptr});
  Changed();
}

void TStringList::Delete(int index) {
  if (index < 0 || index >= Count()) ErrorIndex(index);
  Changing();
  items_.erase(items_.begin() + index);
  Changed();
}

void TStringList::Clear() {
  if (items_.empty()) return;
  Changing();
  items_.clear();
  Changed();
}

void TStringList::SetUpdateState(bool updating) {
  if (updating)
    Changing();
  else
    Changed();
}

void TStringList::Changing() {
  if (UpdateCount() == 0) OnChanging(this);
}

void TStringList::Changed() {
  if (UpdateCount() == 0) OnChange(this);
}

}  // namespace morvik
