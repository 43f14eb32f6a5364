/*
 * Holds one setting's value as a tagged record (Kind plus Text, Integer, FloatValue, BoolValue or
 * Object) and converts it on demand through the As and SetAs methods. When BoundProperty names a
 * path, each getter first refreshes Value from that property through ReadBoundProperty, and each
 * setter ends by pushing Value back through WriteBoundProperty. The Reading and Writing flags keep
 * those two from re-entering each other. A dotted path is walked from the owner through published
 * properties, then components found by name, then names captured by TPHiddenPropsUse.
 */
#include "settings/psetting.h"

#include <cmath>
#include <limits>

#include "settings/hiddenprops.h"

namespace morvik {

MORVIK_IMPLEMENT_CLASS(TPSetting, TComponent) {
  // "Name" is the setting's own; it hides the component name for streaming
  // and binding, as the declared settings list expects.
  c.Property("Name", &TPSetting::Name);
  c.Property("BoundProperty", &TPSetting::BoundProperty);
  c.Property("RelAppSetting", &TPSetting::RelAppSetting);
  c.Property("Encrypted", &TPSetting::Encrypted).Default(false);
  c.Property("UniqueName", &TPSetting::UniqueName);
}

void RegisterSettingsClasses() {
  RegisterClasses<TPSetting>();
}

// Ordinal 0 of the Boolean type gives the false name and ordinal 1 the true one; the static array
// is built once, on first call.
const std::string& BooleanIdent(bool value) {
  // Taken once from the Boolean type, as the text conversions expect.
  static const std::string names[2] = {GetEnumName(TypeInfoOf<bool>(), 0),
                                       GetEnumName(TypeInfoOf<bool>(), 1)};
  return names[value ? 1 : 0];
}

void TPSettingValue::Clear() {
  Text.clear();
  // Releases the text's capacity as well as its contents.
  Text.shrink_to_fit();
  Kind = pvkEmpty;
}

TPSetting::TPSetting(TComponent* owner) : TComponent(owner) {}

TPSetting::~TPSetting() {
  Value.Clear();
  DefaultValue.Clear();
}

// Each character that is not an ASCII letter or digit becomes an underscore, e.g. BoundProperty
// "mniShowToolbar.Checked" with Name "" gives "mniShowToolbar_Checked".
std::string TPSetting::UniqueName() const {
  std::string u = BoundProperty + Name;
  for (char& ch : u) {
    const bool alnum =
        (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
    if (!alnum) ch = '_';
  }
  return u;
}

void TPSetting::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // Every notification is also passed to the BoundComponent link.
  BoundComponent.Notification(component, operation);
}

// --- conversions ---------------------------------------------------------------

namespace {

// Truncation toward zero into 32 bits; values beyond the range saturate
// rather than overflow.
int32_t Truncate(Extended v) {
  // NaN gives 0; otherwise, e.g., 3.9 gives 3, -3.9 gives -3 and 1e10 gives the int32 maximum.
  if (std::isnan(v)) return 0;
  v = std::trunc(v);
  if (v >= static_cast<Extended>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  if (v <= static_cast<Extended>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

Extended ParseNumber(const std::string& text) {
  Extended v = 0;
  // Text that TextToFloat rejects reads as 0, e.g. "abc" gives 0 and "12.5" gives 12.5.
  return TextToFloat(text, v) ? v : 0;
}

// Reached by every getter for pvkHidden and pvkCollection, whose values live in an object rather
// than in the record.
[[noreturn]] void GetAsRefused() {
  throw EPSettingException("Cannot use GetAs functions with collections or hidden properties");
}

}  // namespace

bool TPSetting::AsBoolean() {
  // While Writing is set, the property is not re-read, so WriteBoundProperty's own calls convert
  // the value being written. Text must equal the true identifier exactly, so any other spelling or
  // case is false.
  if (!BoundProperty.empty() && !Writing) ReadBoundProperty();
  switch (Value.Kind) {
    case pvkEmpty:
      return false;
    case pvkString:
    case pvkVariant:
      return Value.Text == BooleanIdent(true);
    case pvkInteger:
      return Value.Integer != 0;
    case pvkFloat:
      return Value.FloatValue != 0;
    case pvkBoolean:
      return Value.BoolValue != 0;
    case pvkDateTime:
      throw EPSettingException("TPSetting.AsBoolean cannot convert from TDateTime type");
    case pvkStrings:
      throw EPSettingException("TPSetting.AsBoolean cannot convert from TStrings type");
    case pvkHidden:
    case pvkCollection:
      break;
  }
  GetAsRefused();
}

int32_t TPSetting::AsInteger() {
  if (!BoundProperty.empty() && !Writing) ReadBoundProperty();
  switch (Value.Kind) {
    case pvkEmpty:
      return 0;
    case pvkString:
    case pvkVariant:
      // Text is parsed, then truncated, e.g. "12.7" gives 12 and "x" gives 0.
      return Truncate(ParseNumber(Value.Text));
    case pvkInteger:
      return Value.Integer;
    case pvkFloat:
      return Truncate(Value.FloatValue);
    case pvkBoolean:
      return Value.BoolValue ? 1 : 0;
    case pvkDateTime:
      throw EPSettingException("TPSetting.AsInteger cannot convert from TDateTime type");
    case pvkStrings:
      throw EPSettingException("TPSetting.AsInteger cannot convert from TStrings type");
    case pvkHidden:
    case pvkCollection:
      break;
  }
  GetAsRefused();
}

Extended TPSetting::AsFloat() {
  if (!BoundProperty.empty() && !Writing) ReadBoundProperty();
  switch (Value.Kind) {
    case pvkEmpty:
      return 0;
    case pvkString:
    case pvkVariant:
      return ParseNumber(Value.Text);
    case pvkInteger:
      return Value.Integer;
    case pvkFloat:
    case pvkDateTime:
      // A date-time is kept in FloatValue, so it comes back as its raw number.
      return Value.FloatValue;
    case pvkBoolean:
      return Value.BoolValue ? 1 : 0;
    case pvkStrings:
      throw EPSettingException("TPSetting.AsFloat cannot convert from TStrings type");
    case pvkHidden:
    case pvkCollection:
      break;
  }
  GetAsRefused();
}

std::string TPSetting::AsString() {
  if (!BoundProperty.empty() && !Writing) ReadBoundProperty();
  switch (Value.Kind) {
    case pvkEmpty:
      return {};
    case pvkString:
    case pvkVariant:
    case pvkStrings:
      return Value.Text;
    case pvkInteger:
      return IntToStr(Value.Integer);
    case pvkFloat:
      return FloatToStr(Value.FloatValue);
    case pvkBoolean:
      return BooleanIdent(Value.BoolValue != 0);
    case pvkDateTime:
      return DateTimeToStr(static_cast<TDateTime>(Value.FloatValue));
    case pvkHidden:
    case pvkCollection:
      break;
  }
  GetAsRefused();
}

Variant TPSetting::AsVariant() {
  if (!BoundProperty.empty() && !Writing) ReadBoundProperty();
  switch (Value.Kind) {
    case pvkEmpty:
      // An empty value gives an empty-string variant rather than a null one.
      return Variant(std::string());
    case pvkString:
    case pvkVariant:
    case pvkStrings:
      return Variant(Value.Text);
    case pvkInteger:
      return Variant(Value.Integer);
    case pvkFloat:
    case pvkDateTime:
      return Variant(static_cast<double>(Value.FloatValue));
    case pvkBoolean:
      return Variant(Value.BoolValue != 0);
    case pvkHidden:
    case pvkCollection:
      break;
  }
  GetAsRefused();
}

void TPSetting::GetAsStrings(TStrings& list) {
  if (!BoundProperty.empty() && !Writing) ReadBoundProperty();
  switch (Value.Kind) {
    case pvkEmpty:
      return;
    case pvkStrings:
      // Only the pvkStrings kind hands the list its whole comma text; every other kind adds a
      // single line to whatever the list already holds, and pvkEmpty leaves it untouched.
      list.SetCommaText(Value.Text);
      return;
    case pvkString:
    case pvkVariant:
      list.Add(Value.Text);
      return;
    case pvkInteger:
      list.Add(IntToStr(Value.Integer));
      return;
    case pvkFloat:
      list.Add(FloatToStr(Value.FloatValue));
      return;
    case pvkBoolean:
      list.Add(BooleanIdent(Value.BoolValue != 0));
      return;
    case pvkDateTime:
      list.Add(DateTimeToStr(static_cast<TDateTime>(Value.FloatValue)));
      return;
    case pvkHidden:
    case pvkCollection:
      break;
  }
  GetAsRefused();
}

void TPSetting::BeginWrite() {
  // The check comes before Clear so that a hidden or collection setting keeps its Object.
  if (Value.Kind == pvkHidden || Value.Kind == pvkCollection)
    throw EPSettingException("Cannot use SetAs functions with collections or hidden properties");
  Value.Clear();
}

void TPSetting::EndWrite() {
  // While Reading is set, a new value is not pushed back to the property.
  if (!BoundProperty.empty() && !Reading) WriteBoundProperty();
}

void TPSetting::SetAsBoolean(bool value) {
  BeginWrite();
  Value.BoolValue = value ? 1 : 0;
  Value.Kind = pvkBoolean;
  EndWrite();
}

void TPSetting::SetAsInteger(int32_t value) {
  BeginWrite();
  Value.Integer = value;
  Value.Kind = pvkInteger;
  EndWrite();
}

void TPSetting::SetAsFloat(Extended value) {
  BeginWrite();
  Value.FloatValue = value;
  Value.Kind = pvkFloat;
  EndWrite();
}

void TPSetting::SetAsDateTime(TDateTime value) {
  BeginWrite();
  Value.FloatValue = static_cast<Extended>(value);
  Value.Kind = pvkDateTime;
  EndWrite();
}

void TPSetting::SetAsString(std::string_view value) {
  BeginWrite();
  // The stored text is a C string: a NUL ends it.
  Value.Text.assign(value.substr(0, value.find('\0')));
  Value.Kind = pvkString;
  EndWrite();
}

void TPSetting::SetAsVariant(const Variant& value) {
  // Both checks and the VarToStr conversion run before BeginWrite clears anything, so a refused
  // variant leaves Value as it was.
  if (Value.Kind == pvkHidden || Value.Kind == pvkCollection)
    throw EPSettingException("Cannot use SetAs functions with collections or hidden properties");
  if (VarIsArray(value))
    throw EPSettingException("TPSetting.AsVariant cannot accept variant arrays");
  std::string text = VarToStr(value);  // raises before anything changes
  BeginWrite();
  Value.Text.assign(text.substr(0, text.find('\0')));
  Value.Kind = pvkVariant;
  EndWrite();
}

void TPSetting::SetAsStrings(const TStrings& list) {
  // The list is kept as one comma text, which GetAsStrings turns back into lines.
  std::string text = list.GetCommaText();
  BeginWrite();
  Value.Text = std::move(text);
  Value.Kind = pvkStrings;
  EndWrite();
}

bool TPSetting::DiffersFromDefault() const {
  // An unbound setting always counts as changed. When kinds differ the result is false, e.g.
  // default Integer 0 against current String "5".
  if (BoundProperty.empty()) return true;
  if (Value.Kind != DefaultValue.Kind) return false;  // a change of kind is no difference
  switch (Value.Kind) {
    case pvkEmpty:
      return false;
    case pvkString:
    case pvkVariant:
    case pvkStrings:
      return Value.Text != DefaultValue.Text;
    case pvkInteger:
      return Value.Integer != DefaultValue.Integer;
    case pvkFloat:
    case pvkDateTime:
      return Value.FloatValue != DefaultValue.FloatValue;
    case pvkBoolean:
      return Value.BoolValue != DefaultValue.BoolValue;
    case pvkHidden:
    case pvkCollection:
      return true;
  }
  return true;
}

// --- binding -------------------------------------------------------------------

std::vector<std::string> SplitPropertyPath(std::string_view path) {
  // Splits at every dot and always gives at least one segment: "a.b.c" gives a, b, c; "" gives one
  // empty segment; "a." gives "a" and "".
  std::vector<std::string> segments;
  size_t start = 0;
  for (;;) {
    const size_t dot = path.find('.', start);
    if (dot == std::string_view::npos) {
      segments.emplace_back(path.substr(start));
      return segments;
    }
    segments.emplace_back(path.substr(start, dot - start));
    start = dot + 1;
  }
}

std::string TPSetting::HiddenPropertyName() const {
  // The last path segment, e.g. "lstFiles.Items" gives "Items".
  if (BoundProperty.empty()) return {};
  return SplitPropertyPath(BoundProperty).back();
}

std::vector<std::string> TPSetting::PathFromOwner() const {
  std::vector<std::string> segments = SplitPropertyPath(BoundProperty);
  // "frmMain.FormStyle" on the form frmMain names the form's own property.
  if (Owner() && segments.size() > 0 && segments[0] == Owner()->GetName())
    segments.erase(segments.begin());
  return segments;
}

namespace {

// Clears a flag when leaving its scope, exceptions included.
class FlagGuard {
 public:
  explicit FlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagGuard() { flag_ = false; }
  FlagGuard(const FlagGuard&) = delete;
  FlagGuard& operator=(const FlagGuard&) = delete;

 private:
  bool& flag_;
};

}  // namespace

void TPSetting::ReadBoundProperty() {
  // Reading is set before the empty check, and the guard clears it on every exit. A path that
  // resolves to nothing leaves Value as pvkEmpty.
  if (Reading) return;
  FlagGuard guard(Reading);
  if (BoundProperty.empty()) return;
  ClearValue();
  Value = ReadPropertyValue(PathFromOwner(), 0, Owner());
}

void TPSetting::WriteBoundProperty() {
  // While Writing is set, the getters the writer calls skip ReadBoundProperty and convert the
  // current Value.
  if (Writing) return;
  FlagGuard guard(Writing);
  if (BoundProperty.empty()) return;
  WritePropertyValue(PathFromOwner(), 0, Owner());
}

void TPSetting::CaptureDefault() {
  // The value read here is what DiffersFromDefault compares against.
  if (BoundProperty.empty()) return;
  DefaultValue = ReadPropertyValue(PathFromOwner(), 0, Owner());
}

void TPSetting::LocateBoundComponent() {
  BoundComponent.Set(nullptr);
  // The first segment is looked up among the components of the owner's owner; e.g.
  // "mniShowToolbar.Checked" looks for mniShowToolbar.
  if (BoundProperty.empty() || !Owner() || !Owner()->Owner()) return;
  BoundComponent.Set(Owner()->Owner()->FindComponent(SplitPropertyPath(BoundProperty)[0]));
}

void TPSetting::FollowComponentRename() {
  if (!BoundComponent) return;
  std::vector<std::string> segments = SplitPropertyPath(BoundProperty);
  // If the linked component was renamed, only the first segment changes: "btnOk.Caption" with the
  // component now named btnAccept becomes "btnAccept.Caption".
  if (segments[0] == BoundComponent->GetName()) return;
  std::string path = BoundComponent->GetName();
  for (size_t i = 1; i < segments.size(); ++i) path += "." + segments[i];
  BoundProperty = path;
}

TPSettingValue TPSetting::ReadPropertyValue(const std::vector<std::string>& segments, size_t first,
                                            TObject* object) {
  TPSettingValue result;
  // Lookup order is a published property of object, then a component of this setting's Owner with
  // that name, then a name the object registers through DefineProperties; anything unmatched
  // returns pvkEmpty.
  if (!object || first >= segments.size()) return result;
  const std::string& name = segments[first];
  const bool last = first + 1 == segments.size();

  if (const TPropInfo* prop = object->ClassInfo().FindProp(name)) {
    switch (prop->Kind()) {
      case TTypeKind::tkInteger:
      case TTypeKind::tkChar:
      case TTypeKind::tkWChar:
        result.Kind = pvkInteger;
        // Ordinal values are narrowed to 32 bits.
        result.Integer = static_cast<int32_t>(prop->GetOrd(object));
        break;
      case TTypeKind::tkEnumeration:
        result.Kind = pvkString;
        // Enumerations and sets are stored as their identifier text, which WritePropertyValue
        // parses back.
        result.Text = GetEnumName(*prop->PropType, prop->GetOrd(object));
        break;
      case TTypeKind::tkFloat:
        result.Kind = pvkFloat;
        result.FloatValue = prop->GetFloat(object);
        break;
      case TTypeKind::tkString:
      case TTypeKind::tkLString:
        result.Kind = pvkString;
        result.Text = prop->GetStr(object);
        break;
      case TTypeKind::tkWString:
        result.Kind = pvkString;
        result.Text = Utf16ToUtf8(prop->GetWStr(object));
        break;
      case TTypeKind::tkSet:
        result.Kind = pvkString;
        result.Text = SetToString(*prop->PropType, static_cast<uint32_t>(prop->GetOrd(object)));
        break;
      case TTypeKind::tkVariant:
        result.Text = VarToStr(prop->GetVar(object));  // a null variant raises here
        result.Kind = pvkVariant;
        break;
      case TTypeKind::tkClass: {
        TObject* held = prop->GetObj(object);
        // A class property in the middle of the path is followed into the object it holds; a null
        // object ends the walk with pvkEmpty.
        if (!last) return ReadPropertyValue(segments, first + 1, held);
        // TStrings is tried before TComponent and TCollection; a held object of none of these
        // kinds, or a null one, gives pvkEmpty.
        if (auto* list = dynamic_cast<TStrings*>(held)) {
          result.Kind = pvkStrings;
          result.Text = list->GetCommaText();
        } else if (auto* component = dynamic_cast<TComponent*>(held)) {
          result.Kind = pvkString;
          result.Text = component->GetName();
        } else if (auto* collection = dynamic_cast<TCollection*>(held)) {
          result.Kind = pvkCollection;
          result.Object = collection;
        }
        break;
      }
      default:
        break;
    }
    return result;
  }

  // Components are looked up through this setting's Owner, not through object.
  if (Owner()) {
    if (TComponent* component = Owner()->FindComponent(name))
      return ReadPropertyValue(segments, first + 1, component);
  }

  if (auto* persistent = dynamic_cast<TPersistent*>(object)) {
    TPHiddenPropsUse filer;
    persistent->DefineProperties(filer);
    if (filer.Names.IndexOf(name) >= 0) {
      // Only the kind and the object are recorded; no value is read here.
      result.Kind = pvkHidden;
      result.Object = object;
    }
  }
  return result;
}

void TPSetting::WritePropertyValue(const std::vector<std::string>& segments, size_t first,
                                   TObject* object) {
  // An empty value writes nothing, so a property whose read found nothing is left alone.
  if (Value.Kind == pvkEmpty || !object || first >= segments.size()) return;
  const std::string& name = segments[first];
  const bool last = first + 1 == segments.size();

  // Integer and float count as numeric, and so does text that parses as a number, e.g. "42" but
  // not "abc". A Boolean never counts, so it never sets a numeric property.
  auto numeric = [this] {
    if (Value.Kind == pvkInteger || Value.Kind == pvkFloat) return true;
    Extended v = 0;
    return (Value.Kind == pvkString || Value.Kind == pvkVariant) && TextToFloat(Value.Text, v);
  };

  if (const TPropInfo* prop = object->ClassInfo().FindProp(name)) {
    // A class property is followed through the object it holds; the others
    // need a setter.
    if (prop->Kind() != TTypeKind::tkClass && !prop->Writable()) return;
    switch (prop->Kind()) {
      case TTypeKind::tkInteger:
      case TTypeKind::tkChar:
      case TTypeKind::tkWChar:
        if (numeric()) prop->SetOrd(object, AsInteger());
        break;
      case TTypeKind::tkEnumeration: {
        // A name that is no element leaves the property as it is.
        const int64_t ordinal = GetEnumValue(*prop->PropType, AsString());
        if (ordinal >= 0) prop->SetOrd(object, ordinal);
        break;
      }
      case TTypeKind::tkFloat:
        if (numeric()) prop->SetFloat(object, AsFloat());
        break;
      case TTypeKind::tkString:
      case TTypeKind::tkLString:
        prop->SetStr(object, AsString());
        break;
      case TTypeKind::tkWString:
        prop->SetWStr(object, Utf8ToUtf16(AsString()));
        break;
      case TTypeKind::tkSet:
        // A set is written only from a string value, parsed as set identifiers.
        if (Value.Kind == pvkString) prop->SetOrd(object, StringToSet(*prop->PropType, AsString()));
        break;
      case TTypeKind::tkVariant:
        prop->SetVar(object, AsVariant());
        break;
      case TTypeKind::tkClass: {
        TObject* held = prop->GetObj(object);
        if (!last) {
          WritePropertyValue(segments, first + 1, held);
        } else if (auto* list = dynamic_cast<TStrings*>(held)) {
          GetAsStrings(*list);
        } else if (const TClassInfo* type = prop->PropType->ClassType();
                   type && type->InheritsFrom(TComponent::StaticClass()) && prop->SetObj &&
                   Owner()) {
          if (TComponent* target = Owner()->FindComponent(AsString()))
            if (target->ClassInfo().InheritsFrom(*type)) prop->SetObj(object, target);
        }
        break;
      }
      default:
        break;
    }
    return;
  }

  // A segment that names no property is taken as a component of the Owner and the walk continues
  // from it.
  if (Owner()) {
    if (TComponent* component = Owner()->FindComponent(name))
      WritePropertyValue(segments, first + 1, component);
  }
}

}  // namespace morvik
