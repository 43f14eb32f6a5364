/*
 * Registers the published properties, events, fields and methods of the stream test classes and
 * implements what they do while being read and written. TStComponent keeps a parent/child tree
 * apart from ownership, which the reader fills through SetParentComponent and the writer walks
 * through GetChildren. Loaded on both component classes appends an entry to the shared LoadLog.
 * Blob and Settings are defined properties: DefineProperties hands the filer read and write
 * procedures plus a flag saying whether there is anything to write. RegisterStreamTestClasses must
 * run before a design names these classes.
 */
#include "stream_fixtures.h"

#include <algorithm>

namespace morvik {

MORVIK_IMPLEMENT_CLASS(TStFont, TPersistent) {
  c.Property("Name", &TStFont::Name);
  // These defaults match the members' initial values, so a fresh font writes neither Height nor
  // Style.
  c.Property("Height", &TStFont::Height).Default(-11);
  c.Property("Style", &TStFont::Style).Default(TStColors{});
}

MORVIK_IMPLEMENT_CLASS(TStItem, TCollectionItem) {
  c.Property("Caption", &TStItem::Caption);
  c.Property("Width", &TStItem::Width).Default(0);
  c.Property("Link", &TStItem::Link);
}

MORVIK_IMPLEMENT_CLASS(TStComponent, TComponent) {
  c.Property("Count", &TStComponent::Count).Default(0);
  c.Property("Small", &TStComponent::Small).Default(0);
  c.Property("Letter", &TStComponent::Letter).Default('a');
  c.Property("WideLetter", &TStComponent::WideLetter).Default(u'a');
  c.Property("Color", &TStComponent::Color).Default(TStColor::tcRed);
  // The default is true, matching the initializer, so only False is ever written.
  c.Property("Enabled", &TStComponent::Enabled).Default(true);
  c.Property("Colors", &TStComponent::Colors).Default(TStColors{});
  c.Property("Ratio", &TStComponent::Ratio);
  c.Property("Scale", &TStComponent::Scale);
  c.Property("Precise", &TStComponent::Precise);
  c.Property("Caption", &TStComponent::Caption);
  c.Property("Hint", &TStComponent::Hint);
  c.Property("Value", &TStComponent::Value);
  // Font, Lines and Columns have getters only, so designs set values inside the owned objects
  // (Font.Name) and never replace them.
  c.Property("Font", &TStComponent::GetFont);
  c.Property("Lines", &TStComponent::GetLines);
  c.Property("Columns", &TStComponent::GetColumns);
  c.Property("Buddy", &TStComponent::Buddy);
  c.Event("OnClick", &TStComponent::OnClick);
  c.Event("OnChange", &TStComponent::OnChange);
  // A field is set when the reader creates a component of that name under this root; a component
  // of another class makes reading fail.
  c.Field("btnUndo", &TStComponent::btnUndo);
  c.Field("lblWrong", &TStComponent::lblWrong);
  c.Method("ButtonClick", &TStComponent::ButtonClick);
  c.Method("ValueChange", &TStComponent::ValueChange);
}

TStComponent::TStComponent(TComponent* owner)
    : TComponent(owner),
      font_(std::make_unique<TStFont>()),
      lines_(std::make_unique<TStringList>()),
      columns_(std::make_unique<TCollection>(TStItem::StaticClass(), this)) {}

TStComponent::~TStComponent() {
  // The owner may free a parent before its children (the root is freed
  // first): they must not reach back into it.
  for (TStComponent* child : children_) child->parent_ = nullptr;
  // Unlinks this component from a parent that is still alive.
  if (parent_) std::erase(parent_->children_, this);
}

void TStComponent::ButtonClick(TObject* sender) {
  // Logs the sender's class name, or "-" for a null sender.
  clicks.push_back("click " + (sender ? sender->ClassName() : std::string("-")));
}

void TStComponent::ValueChange(TObject*, int value) {
  clicks.push_back("change " + std::to_string(value));
}

void TStComponent::SetParentComponent(TComponent* parent) {
  // Leaving the old parent first keeps a reparented component out of two children_ lists.
  if (parent_) std::erase(parent_->children_, this);
  // A parent of another class yields a null parent_, so the component counts as having none.
  parent_ = dynamic_cast<TStComponent*>(parent);
  if (parent_) parent_->children_.push_back(this);
}

void TStComponent::GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) {
  // Nested components are visited in the order they were attached.
  for (TStComponent* child : children_) proc(child);
  // Components of the root that sit in no other component (settings ones).
  if (root == this)
    for (TComponent* c : ComponentList())
      if (!c->HasParent()) proc(c);
}

namespace {

std::string LoadEntry(const TComponent& c, const std::string& detail) {
  // Entries are marked "!state " unless csLoading is still set and csReading already cleared.
  const bool stateOk =
      c.IsLoading() && !c.ComponentState().Contains(TComponentStateItem::csReading);
  return (stateOk ? "" : "!state ") + c.GetName() + detail;
}

}  // namespace

void TStComponent::Loaded() {
  // The entry is taken before TComponent::Loaded runs, so it records the state while loading is
  // still set.
  LoadLog().push_back(LoadEntry(
      *this, " buddy=" + (Buddy ? Buddy->GetName() : std::string("-")) + " caption=" + Caption));
  TComponent::Loaded();
}

void TStComponent::DefineProperties(TFiler& filer) {
  TComponent::DefineProperties(filer);
  // The last argument tells the writer whether to store Blob; an empty Blob writes nothing.
  filer.DefineBinaryProperty("Blob", ObjProc<&TStComponent::ReadBlob>(this),
                             ObjProc<&TStComponent::WriteBlob>(this), !Blob.empty());
}

void TStComponent::ReadBlob(TStream& stream) {
  // The stream holds exactly the blob's bytes, so its size sets the vector length before reading.
  Blob.assign(static_cast<size_t>(stream.Size()), 0);
  stream.ReadBuffer(Blob.data(), static_cast<int64_t>(Blob.size()));
}

void TStComponent::WriteBlob(TStream& stream) {
  stream.WriteBuffer(Blob.data(), static_cast<int64_t>(Blob.size()));
}

MORVIK_IMPLEMENT_CLASS(TStSettings, TComponent) {}

void TStSettings::DefineProperties(TFiler& filer) {
  TComponent::DefineProperties(filer);
  filer.DefineProperty("Settings", ObjProc<&TStSettings::ReadSettings>(this),
                       ObjProc<&TStSettings::WriteSettings>(this), !Settings.empty());
}

void TStSettings::Loaded() {
  LoadLog().push_back(LoadEntry(*this, " settings=" + std::to_string(Settings.size())));
  TComponent::Loaded();
}

void TStSettings::ReadSettings(TReader& reader) {
  reader.ReadListBegin();
  // Cleared after the list start, so reading again replaces the declarations instead of appending.
  Settings.clear();
  // Values are taken four at a time; a list of another shape makes ReadString or ReadBoolean fail.
  while (!reader.EndOfList()) {
    TStDeclaration d;
    d.Name = reader.ReadString();
    d.BoundProperty = reader.ReadString();
    d.RelAppSetting = reader.ReadString();
    d.Encrypted = reader.ReadBoolean();
    Settings.push_back(std::move(d));
  }
  reader.ReadListEnd();
}

void TStSettings::WriteSettings(TWriter& writer) {
  writer.WriteListBegin();
  for (const TStDeclaration& d : Settings) {
    writer.WriteString(d.Name);
    writer.WriteString(d.BoundProperty);
    writer.WriteString(d.RelAppSetting);
    writer.WriteBoolean(d.Encrypted);
  }
  writer.WriteListEnd();
}

void RegisterStreamTestClasses() {
  RegisterClasses<TStComponent, TStSettings>();
}

std::vector<std::string>& LoadLog() {
  // A function-local static: one log shared by every caller and created on first use; tests clear
  // it themselves.
  static std::vector<std::string> log;
  return log;
}

}  // namespace morvik
