/*
 * Runtime base of the object model: persistent objects with Assign, a memory-backed stream, the
 * component ownership tree, a name-to-class registry and collections of owned items. A TComponent
 * owns its children, passes every Notification down to them last first, and keeps two-way
 * free-notification links that are undone as either side goes. A TCollection owns items that link
 * themselves in and out through SetCollection. Its change reports are held back while its update
 * count is above zero, so batched work reports once.
 */
#include "platform/core/classes.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace morvik {

// --- TObject / TPersistent --------------------------------------------------

const TClassInfo& TObject::StaticClass() {
  static const TClassInfo& info = BuildClassInfo<TObject>("TObject", nullptr);
  return info;
}
void TObject::RegisterProperties(TClassBuilder<TObject>&) {}

MORVIK_IMPLEMENT_CLASS(TPersistent, TObject) {}

void TPersistent::Assign(const TPersistent* source) {
  if (source) {
    // Let the source copy itself into this object if it knows how.
    source->AssignTo(this);
    return;
  }
  AssignTo(this);  // assigning nil: the same error text as the platform's
}

void TPersistent::AssignTo(TPersistent* dest) const {
  // dest == this only on Assign's null path, so the source is named "nil", as in "Cannot assign a
  // nil to a TCollectionItem".
  const std::string src = (dest == this) ? std::string("nil") : ClassName();
  throw EConvertError(Format("Cannot assign a %s to a %s", src.c_str(), dest->ClassName().c_str()));
}

void TPersistent::DefineProperties(TFiler&) {}

// --- streams ----------------------------------------------------------------

MORVIK_IMPLEMENT_CLASS(TStream, TObject) {}
MORVIK_IMPLEMENT_CLASS(TMemoryStream, TStream) {}
MORVIK_IMPLEMENT_CLASS(TFiler, TObject) {}

// Works on any stream through Seek alone: the end's offset is the size, and the old position is
// restored. For example, at position 10 in 50 bytes it returns 50 and leaves the position at 10.
int64_t TStream::Size() {
  const int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  const int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  // A count of 0 means the whole source from its start, not nothing: the source is rewound and its
  // full size copied, so 10000 bytes go as 4096, 4096 and 1808.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  char buf[4096];
  int64_t left = count;
  while (left > 0) {
    const int64_t n = std::min<int64_t>(left, sizeof buf);
    source.ReadBuffer(buf, n);
    WriteBuffer(buf, n);
    left -= n;
  }
  return count;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  const auto size = static_cast<int64_t>(data_.size());
  if (count <= 0 || pos_ >= size) return 0;
  const int64_t n = std::min(count, size - pos_);
  std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
  pos_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t end = pos_ + count;
  // Seek may leave pos_ beyond the end; the buffer grows to cover the write, and resize fills any
  // gap before it with zero bytes.
  if (end > static_cast<int64_t>(data_.size())) data_.resize(static_cast<size_t>(end));
  std::memcpy(data_.data() + pos_, buffer, static_cast<size_t>(count));
  pos_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == TSeekOrigin::soCurrent) base = pos_;
  if (origin == TSeekOrigin::soEnd) base = static_cast<int64_t>(data_.size());
  // Only the low end is bounded: a result below 0 becomes 0, while a position past the end is kept
  // for a later Write to extend to.
  pos_ = std::max<int64_t>(0, base + offset);
  return pos_;
}

void TMemoryStream::Clear() {
  data_.clear();
  pos_ = 0;
}

void TMemoryStream::SetSize(int64_t size) {
  data_.resize(static_cast<size_t>(std::max<int64_t>(0, size)));
  pos_ = std::min(pos_, static_cast<int64_t>(data_.size()));
}

// --- TComponent ---------------------------------------------------------------

MORVIK_IMPLEMENT_CLASS(TComponent, TPersistent) {
  c.Property("Name", &TComponent::GetName, &TComponent::SetName);
  c.Property("Tag", &TComponent::GetTag, &TComponent::SetTag).Default(0);
}

TComponent::TComponent(TComponent* owner) {
  if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  Destroying();
  // Everyone that asked to be told learns that this component goes away.
  while (!freeNotifies_.empty()) {
    TComponent* c = freeNotifies_.back();
    freeNotifies_.pop_back();
    // The owner is skipped because RemoveComponent at the end tells it, and its Notification then
    // drops this from its list.
    if (c != owner_) {
      auto& back = c->freeNotifies_;
      // This is taken out of the partner's list before the call, so the partner's
      // RemoveFreeNotification finds no link left to undo.
      back.erase(std::remove(back.begin(), back.end(), this), back.end());
      c->Notification(this, TOperation::opRemove);
    }
  }
  DestroyComponents();
  if (owner_) owner_->RemoveComponent(this);
}

void TComponent::Destroying() {
  state_.Include(TComponentStateItem::csDestroying);
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    // Last child first. Unlinking before delete sets the child's owner_ to null, so its destructor
    // does not call RemoveComponent on this again. Only a child marked csFreeNotification makes
    // this owner's Notification run.
    TComponent* c = components_.back();
    // Only a component that asked to be told of removals hears of its own.
    if (c->state_.Contains(TComponentStateItem::csFreeNotification))
      RemoveComponent(c);
    else
      Remove(c);
    delete c;
  }
}

void TComponent::SetComponentStateItem(TComponentStateItem item, bool on) {
  if (on)
    state_.Include(item);
  else
    state_.Exclude(item);
}

void TComponent::SetDesigning(bool value, bool setChildren) {
  SetComponentStateItem(TComponentStateItem::csDesigning, value);
  if (setChildren)
    for (TComponent* c : components_) c->SetDesigning(value, true);
}

namespace {

// The first character is an ASCII letter or underscore, the rest letters, digits or underscores:
// "Button1" and "_x" pass, "1Button" and "my-list" do not.
bool IsValidIdent(std::string_view s) {
  if (s.empty()) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!alpha(s[0])) return false;
  return std::all_of(s.begin() + 1, s.end(),
                     [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}

}  // namespace

void TComponent::SetName(const std::string& newName) {
  // The comparison keeps case, so "button1" to "Button1" goes on to the checks; an empty new name
  // skips the identifier test and clears the name.
  if (name_ == newName) return;
  if (!newName.empty() && !IsValidIdent(newName))
    throw EComponentError(Format("'%s' is not a valid component name", newName.c_str()));
  if (owner_)
    owner_->ValidateRename(this, name_, newName);
  else
    ValidateRename(nullptr, name_, newName);
  name_ = newName;
}

void TComponent::ValidateRename(TComponent* component, const std::string& curName,
                                const std::string& newName) {
  // The lookup ignores case, so "BUTTON1" clashes with a sibling "Button1". A change of case alone
  // skips the lookup, and a match on the component itself is no clash.
  if (component && !newName.empty() && !SameText(curName, newName)) {
    TComponent* other = FindComponent(newName);
    if (other && other != component)
      throw EComponentError(Format("A component named %s already exists", newName.c_str()));
  }
}

int TComponent::ComponentIndex() const {
  if (!owner_) return -1;
  const auto& list = owner_->components_;
  const auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  if (name.empty()) return nullptr;
  for (TComponent* c : components_)
    if (SameText(c->name_, name)) return c;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
  // The name is checked against the new siblings before anything changes, so a clash throws with
  // the component still in its old owner.
  if (!component->name_.empty()) ValidateRename(component, {}, component->name_);
  if (component->owner_) component->owner_->RemoveComponent(component);
  Insert(component);
  // A component dropped on something being designed is being designed too.
  if (IsDesigning()) component->SetDesigning(true);
  Notification(component, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  Notification(component, TOperation::opRemove);
  Remove(component);
}

void TComponent::Insert(TComponent* c) {
  components_.push_back(c);
  c->owner_ = this;
}

void TComponent::Remove(TComponent* c) {
  components_.erase(std::remove(components_.begin(), components_.end(), c), components_.end());
  c->owner_ = nullptr;
}

void TComponent::FreeNotification(TComponent* component) {
  // Links both ways without duplicates, so each side learns of the other's destruction. Only this
  // component gets csFreeNotification, which decides how its owner frees it.
  if (!component || component == this) return;
  if (owner_ && component == owner_) return;  // the owner is told anyway
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end())
    freeNotifies_.push_back(component);
  auto& back = component->freeNotifies_;
  if (std::find(back.begin(), back.end(), this) == back.end()) back.push_back(this);
  state_.Include(TComponentStateItem::csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  RemoveNotification(component);
  if (component) component->RemoveNotification(this);
}

void TComponent::RemoveNotification(TComponent* c) {
  freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), c),
                      freeNotifies_.end());
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  if (operation == TOperation::opRemove && component) RemoveFreeNotification(component);
  // Every component of an owner hears what its owner hears, as on the platform.
  // Last first; a handler may free components, so the index is re-checked.
  for (auto i = static_cast<ptrdiff_t>(components_.size()) - 1; i >= 0; --i) {
    // For example, with three children, if the handler at i = 2 frees two of them, i becomes 1 and
    // is clamped to 0, the one left.
    if (i >= static_cast<ptrdiff_t>(components_.size()))
      i = static_cast<ptrdiff_t>(components_.size()) - 1;
    if (i < 0) break;
    components_[static_cast<size_t>(i)]->Notification(component, operation);
  }
}

void TComponent::Loaded() {
  state_.Exclude(TComponentStateItem::csLoading);
}
void TComponent::SetParentComponent(TComponent*) {}
void TComponent::GetChildren(const std::function<void(TComponent*)>&, TComponent*) {}
void TComponent::ReadState(TReader&) {}
void TComponent::WriteState(TWriter&) {}

// --- class registry -----------------------------------------------------------

namespace {

// Keys are upper-cased so lookups ignore case, and registering a name again replaces the earlier
// class; the mutex covers both registration and lookup.
struct ClassRegistry {
  std::mutex lock;
  std::map<std::string, const TClassInfo*> byName;  // upper-cased name
};

ClassRegistry& Registry() {
  // Built on first use, so a RegisterClass called from another file's static initializer finds it
  // ready.
  static ClassRegistry r;
  return r;
}

}  // namespace

void RegisterClass(const TClassInfo& c) {
  auto& r = Registry();
  std::lock_guard<std::mutex> g(r.lock);
  r.byName[UpperCase(c.ClassName)] = &c;
}

const TClassInfo* GetClass(std::string_view name) {
  auto& r = Registry();
  std::lock_guard<std::mutex> g(r.lock);
  const auto it = r.byName.find(UpperCase(name));
  return it == r.byName.end() ? nullptr : it->second;
}

const TClassInfo& FindClass(std::string_view name) {
  const TClassInfo* c = GetClass(name);
  if (!c)
    throw EClassNotFound(
        Format("Class %.*s not found", static_cast<int>(name.size()), name.data()));
  return *c;
}

// --- collections --------------------------------------------------------------

MORVIK_IMPLEMENT_CLASS(TCollectionItem, TPersistent) {}

TCollectionItem::TCollectionItem(TCollection* collection) {
  SetCollection(collection);
}

TCollectionItem::~TCollectionItem() {
  SetCollection(nullptr);
}

// Leaves the old collection, then joins the new one. InsertItem and RemoveItem set collection_, so
// a null c just detaches.
void TCollectionItem::SetCollection(TCollection* c) {
  if (collection_ == c) return;
  if (collection_) collection_->RemoveItem(this);
  if (c) c->InsertItem(this);
}

int TCollectionItem::Index() const {
  if (!collection_) return -1;
  const auto& items = collection_->items_;
  const auto it = std::find(items.begin(), items.end(), this);
  return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

void TCollectionItem::Changed(bool allItems) {
  if (collection_ && collection_->updateCount_ == 0) collection_->Update(allItems ? nullptr : this);
}

MORVIK_IMPLEMENT_CLASS(TCollection, TPersistent) {}

TCollection::TCollection(const TClassInfo& itemClass, TPersistent* owner)
    : itemClass_(&itemClass), owner_(owner) {}

// Each delete unlinks the item through its destructor, so the loop below ends when the list is
// empty.
TCollection::~TCollection() {
  updateCount_ = 1;  // no change reports while tearing down
  while (!items_.empty()) delete items_.back();
}

TCollectionItem* TCollection::Add() {
  // CreateItem builds the item with this collection, so its constructor appends it through
  // SetCollection; one change is reported afterwards.
  if (!itemClass_->CreateItem)
    throw EListError(Format("Cannot create items of class %s", itemClass_->ClassName.c_str()));
  TObject* obj = itemClass_->CreateItem(this);
  auto* item = dynamic_cast<TCollectionItem*>(obj);
  if (!item) {
    delete obj;
    throw EListError("Invalid collection item class");
  }
  Changed();
  return item;
}

TCollectionItem* TCollection::Insert(int index) {
  // Count() excludes the new item once it is popped: with 3 items, Insert(1) puts it at 1,
  // Insert(99) at the end and Insert(-5) at 0. Add and the line below each report a change.
  TCollectionItem* item = Add();
  // Add appended it; move it into place.
  items_.pop_back();
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, item);
  Changed();
  return item;
}

void TCollection::Delete(int index) {
  delete Items(index);
  Changed();
}

void TCollection::Clear() {
  // An empty collection reports nothing; otherwise the whole clear makes one report at EndUpdate.
  if (items_.empty()) return;
  BeginUpdate();
  while (!items_.empty()) delete items_.back();
  EndUpdate();
}

TCollectionItem* TCollection::Items(int index) const {
  if (index < 0 || index >= Count())
    throw EListError(Format("List index out of bounds (%d)", index));
  return items_[static_cast<size_t>(index)];
}

void TCollection::BeginUpdate() {
  ++updateCount_;
}

void TCollection::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate does nothing; with two nested, only the second
  // EndUpdate reports.
  if (updateCount_ > 0 && --updateCount_ == 0) Changed();
}

void TCollection::Changed() {
  if (updateCount_ == 0) Update(nullptr);
}

void TCollection::Update(TCollectionItem* item) {
  OnUpdate(this, item);
}

void TCollection::InsertItem(TCollectionItem* item) {
  items_.push_back(item);
  item->collection_ = this;
  item->id_ = nextId_++;
}

void TCollection::RemoveItem(TCollectionItem* item) {
  items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
  item->collection_ = nullptr;
}

namespace {

// Copies the published properties that both objects have (same class for
// collection items).
void CopyPublished(const TObject& src, TObject& dst) {
  for (const TPropInfo* p : src.ClassInfo().AllProps()) {
    if (!p->Writable()) continue;
    switch (p->Kind()) {
      case TTypeKind::tkFloat:
        p->SetFloat(&dst, p->GetFloat(&src));
        break;
      case TTypeKind::tkString:
      case TTypeKind::tkLString:
        p->SetStr(&dst, p->GetStr(&src));
        break;
      case TTypeKind::tkWString:
        p->SetWStr(&dst, p->GetWStr(&src));
        break;
      case TTypeKind::tkVariant:
        p->SetVar(&dst, p->GetVar(&src));
        break;
      case TTypeKind::tkClass:
      case TTypeKind::tkMethod:
        break;  // references are not duplicated
      default:
        // Every other kind goes through the ordinal accessors, and only when the property has an
        // ordinal getter.
        if (p->GetOrd) p->SetOrd(&dst, p->GetOrd(&src));
    }
  }
}

}  // namespace

void TCollection::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TCollection*>(source);
  // Anything but a collection goes to the base Assign, which raises its assign error unless the
  // source's AssignTo handles this class.
  if (!other) {
    TPersistent::Assign(source);
    return;
  }
  // One update wraps Clear and every Add, so the whole copy reports once. On a failure EndUpdate
  // still runs before the rethrow, keeping the count balanced, and the items copied so far stay.
  BeginUpdate();
  try {
    Clear();
    for (const TCollectionItem* item : other->items_) CopyPublished(*item, *Add());
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

}  // namespace morvik
