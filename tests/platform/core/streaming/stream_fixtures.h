// Components with published properties of every kind, for the stream's
// tests, fuzzers and benchmarks.
//
//   RegisterStreamTestClasses();
//   TStTestComponent root(nullptr);  ReadComponentText(design, &root);
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/classes.h"
#include "platform/core/streaming/filer.h"
#include "platform/core/strings.h"

namespace morvik {

enum class TStColor { tcRed, tcGreen, tcBlue, tcYellow };
MORVIK_ENUM_TYPE(TStColor, "tcRed", "tcGreen", "tcBlue", "tcYellow");
using TStColors = TSet<TStColor>;

// A sub-object reached by dotted paths ("Font.Name").
class TStFont : public TPersistent {
  MORVIK_CLASS(TStFont, TPersistent)
 public:
  std::string Name;
  int32_t Height = -11;
  TStColors Style;
};

class TStItem : public TCollectionItem {
  MORVIK_CLASS(TStItem, TCollectionItem)
 public:
  explicit TStItem(TCollection* collection) : TCollectionItem(collection) {}
  std::string Caption;
  int32_t Width = 0;
  TComponent* Link = nullptr;
};

// Every property kind; nests (SetParentComponent / GetChildren) and logs
// its Loaded call with what it held at that moment.
class TStComponent : public TComponent {
  MORVIK_CLASS(TStComponent, TComponent)
 public:
  explicit TStComponent(TComponent* owner);
  ~TStComponent() override;

  int32_t Count = 0;
  int16_t Small = 0;
  char Letter = 'a';
  char16_t WideLetter = u'a';
  TStColor Color = TStColor::tcRed;
  bool Enabled = true;
  TStColors Colors;
  double Ratio = 0;
  float Scale = 0;
  long double Precise = 0;
  std::string Caption;
  std::u16string Hint;
  Variant Value;
  TStComponent* Buddy = nullptr;
  // Published fields, set when a design creates a component of that name.
  TStComponent* btnUndo = nullptr;
  TStComponent* lblWrong = nullptr;
  TNotifyEvent OnClick;
  TEvent<TObject*, int> OnChange;
  std::vector<uint8_t> Blob;  // the binary defined property "Blob"

  TStFont* GetFont() const { return font_.get(); }
  TStrings* GetLines() const { return lines_.get(); }
  TCollection* GetColumns() const { return columns_.get(); }

  // Published methods an event can be bound to.
  void ButtonClick(TObject* sender);
  void ValueChange(TObject* sender, int value);
  std::vector<std::string> clicks;

  TStComponent* Parent() const { return parent_; }
  const std::vector<TStComponent*>& Children() const { return children_; }

  void SetParentComponent(TComponent* parent) override;
  TComponent* GetParentComponent() const override { return parent_; }
  bool HasParent() const override { return parent_ != nullptr; }
  void GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) override;
  void Loaded() override;
  void DefineProperties(TFiler& filer) override;

 private:
  void ReadBlob(TStream& stream);
  void WriteBlob(TStream& stream);

  std::unique_ptr<TStFont> font_;
  std::unique_ptr<TStringList> lines_;
  std::unique_ptr<TCollection> columns_;
  TStComponent* parent_ = nullptr;
  std::vector<TStComponent*> children_;
};

// One entry of a declared settings list, streamed as four values.
struct TStDeclaration {
  std::string Name, BoundProperty, RelAppSetting;
  bool Encrypted = false;
  friend bool operator==(const TStDeclaration&, const TStDeclaration&) = default;
};

// Streams its list as the defined property "Settings": a list of groups of
// string, string, string, Boolean.
class TStSettings : public TComponent {
  MORVIK_CLASS(TStSettings, TComponent)
 public:
  explicit TStSettings(TComponent* owner) : TComponent(owner) {}
  std::vector<TStDeclaration> Settings;
  void DefineProperties(TFiler& filer) override;
  void Loaded() override;

 private:
  void ReadSettings(TReader& reader);
  void WriteSettings(TWriter& writer);
};

void RegisterStreamTestClasses();

// "name[:Buddy=x][:Caption=y]" for every TStComponent / TStSettings Loaded
// call since the last ClearLoadLog, in call order. Loaded also checks that
// csReading is already clear and csLoading still set ("!state" otherwise).
std::vector<std::string>& LoadLog();

}  // namespace morvik
