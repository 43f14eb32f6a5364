// TPSetting: one named, typed value that the settings library keeps between
// runs, free-standing or bound to a published property of a component of its
// form through a dot path.
//
//   TPSetting* s = pfsMain->SettingByName("Proxy");
//   s->SetAsString("proxy.example:8080");      // a bound setting pushes into its property
//   bool searched = pfsMain->SettingByName("Proxy Searched")->AsBoolean();
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/classes.h"
#include "platform/core/componentlink.h"
#include "platform/core/strings.h"
#include "platform/core/variant.h"

namespace morvik {

class TPRegistry;

// The kinds of value a setting holds. The numbers are stored (as a 32-bit
// word at the head of binary registry values), so they never change.
enum TPValueKind : uint8_t {
  pvkEmpty = 0,
  pvkString = 1,
  pvkInteger = 2,
  pvkFloat = 3,
  pvkBoolean = 4,
  pvkDateTime = 5,
  pvkVariant = 6,
  pvkStrings = 7,
  pvkHidden = 8,
  pvkCollection = 9,
};

// A setting's value. Which member is meaningful depends on Kind:
//   pvkString, pvkVariant, pvkStrings   Text (its comma text for pvkStrings)
//   pvkInteger                          Integer
//   pvkFloat, pvkDateTime               FloatValue
//   pvkBoolean                          BoolValue (0 or 1)
//   pvkHidden, pvkCollection            Object: the streaming object or the
//                                       collection, owned by the form's components
struct TPSettingValue {
  TPValueKind Kind = pvkEmpty;
  uint8_t BoolValue = 0;
  int32_t Integer = 0;
  std::string Text;
  TObject* Object = nullptr;
  Extended FloatValue = 0;

  // Releases the text and makes the value empty.
  void Clear();
};

MORVIK_EXCEPTION(EPSettingException, Exception);

class TPSetting : public TComponent {
  MORVIK_CLASS(TPSetting, TComponent)
 public:
  explicit TPSetting(TComponent* owner);
  ~TPSetting() override;

  // --- published fields
  std::string Name;           // the setting's own name; the component name stays empty
  std::string BoundProperty;  // "mniShowToolbar.Checked"; empty: unbound
  std::string RelAppSetting;  // a related application setting supplies the value
  bool Encrypted = false;     // stored in the scrambled form
  // BoundProperty then Name with every character other than an ASCII letter
  // or digit made "_"; the key of the scrambled form.
  std::string UniqueName() const;

  // --- state
  TPSettingValue Value;         // the current value
  TPSettingValue DefaultValue;  // the bound property's value when the form had loaded
  bool Reading = false;         // set while the bound property is read into Value
  bool Writing = false;         // set while Value is written into the bound property
  // The first path segment's component (designer).
  TComponentLink<TComponent> BoundComponent{this};

  // --- typed access: a read first pulls a bound property's live value, a
  // write pushes the new value into it
  bool AsBoolean();
  int32_t AsInteger();
  Extended AsFloat();
  std::string AsString();
  Variant AsVariant();
  void GetAsStrings(TStrings& list);
  void SetAsBoolean(bool value);
  void SetAsInteger(int32_t value);
  void SetAsFloat(Extended value);
  void SetAsDateTime(TDateTime value);
  void SetAsString(std::string_view value);
  void SetAsVariant(const Variant& value);
  void SetAsStrings(const TStrings& list);

  void ClearValue() { Value.Clear(); }
  void CaptureDefault();
  bool DiffersFromDefault() const;

  // --- binding by run-time type information
  void ReadBoundProperty();
  void WriteBoundProperty();
  void LocateBoundComponent();
  void FollowComponentRename();
  std::string HiddenPropertyName() const;

  // --- storage under the key K that the container chooses
  void SaveToRegistry(TPRegistry& registry, const std::string& key, bool saveAll);
  void LoadFromRegistry(TPRegistry& registry, const std::string& key);
  // (subkey path, value name) of this setting under key.
  std::pair<std::string, std::string> GetValueLocation(const std::string& key) const;
  int32_t ScrambledSize();
  // The kind word, then the value's payload (the framing of binary values and of the
  // scrambled form's plain stream).
  void WriteFramedValue(TStream& stream);
  void Scramble(uint8_t* buffer);
  void Unscramble(const uint8_t* data, int32_t size);

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void BeginWrite();  // the checks and the release that precede every SetAs
  void EndWrite();    // the push that follows it
  // Writes the payload of a hidden or collection value (after its kind word).
  void WriteObjectPayload(TStream& stream);
  // Reads a payload of the given kind and takes it as the value.
  void ReadFramedPayload(uint8_t kind, TStream& stream);
  // Reads the payload of kind 8 or 9 from the rest of stream into the live object.
  void ReadObjectPayload(TPValueKind kind, TStream& stream);
  std::vector<std::string> PathFromOwner() const;
  TPSettingValue ReadPropertyValue(const std::vector<std::string>& segments, size_t first,
                                   TObject* object);
  void WritePropertyValue(const std::vector<std::string>& segments, size_t first, TObject* object);
};

// The path segments of a bound property: split at every "."; segments are
// not trimmed and empty ones stay; an empty path is one empty segment.
std::vector<std::string> SplitPropertyPath(std::string_view path);

// "True" and "False": the names of the Boolean type's elements.
const std::string& BooleanIdent(bool value);

// Registers the library's streamable classes; call once before forms load.
void RegisterSettingsClasses();

}  // namespace morvik
