// The component model: objects with run-time type information, persistent
// objects that stream themselves, components that own components, streams,
// filers, collections and the class registry.
//
//   auto* item = new TMenuItem(form);     // owned: freed with the form
//   item->SetName("mniClose");
//   form->FindComponent("MNICLOSE") == item;
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/sysutils.h"
#include "platform/core/typinfo.h"

namespace morvik {

class TFiler;
class TReader;
class TWriter;

// Root of the class hierarchy: carries its class table.
class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;

  static const TClassInfo& StaticClass();
  virtual const TClassInfo& ClassInfo() const { return StaticClass(); }
  static void RegisterProperties(TClassBuilder<TObject>& c);

  const std::string& ClassName() const { return ClassInfo().ClassName; }
  bool InheritsFrom(const TClassInfo& c) const { return ClassInfo().InheritsFrom(c); }
};

// An object that can be assigned from another and lists the properties it
// streams itself (defined properties).
class TPersistent : public TObject {
  MORVIK_CLASS(TPersistent, TObject)
 public:
  // Copies from source; raises EConvertError "Cannot assign a X to a Y" when
  // neither side knows how.
  virtual void Assign(const TPersistent* source);
  // Lists defined properties to the filer: Filer.DefineProperty(name, reader,
  // writer, hasData) for each.
  virtual void DefineProperties(TFiler& filer);

 protected:
  // Called by Assign when this object cannot copy from source: gives the
  // destination a chance to copy into itself.
  virtual void AssignTo(TPersistent* dest) const;
};

// --- streams --------------------------------------------------------------

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
  MORVIK_CLASS(TStream, TObject)
 public:
  // Reads up to count bytes; returns how many were read.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t p) { Seek(p, TSeekOrigin::soBeginning); }
  int64_t Size();
  // Raise EReadError "Stream read error" / EWriteError "Stream write error"
  // unless all bytes move.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  int64_t CopyFrom(TStream& source, int64_t count);  // count 0: all of source
};

// A growable stream in memory.
class TMemoryStream : public TStream {
  MORVIK_CLASS(TMemoryStream, TStream)
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string_view bytes) : data_(bytes.begin(), bytes.end()) {}
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void Clear();
  void SetSize(int64_t size);
  const std::vector<uint8_t>& Bytes() const { return data_; }
  std::string Text() const { return std::string(data_.begin(), data_.end()); }

 private:
  std::vector<uint8_t> data_;
  int64_t pos_ = 0;
};

// --- filers ---------------------------------------------------------------

// A procedure of an object: the code of a member function, kept apart from
// the object it was taken from, so that it can be called on another instance
// of the same class (what a capturing filer replays).
template <class... A>
struct TObjProc {
  void (*Code)(TObject* self, A... args) = nullptr;
  TObject* Data = nullptr;
  explicit operator bool() const { return Code != nullptr; }
  void operator()(A... args) const { Code(Data, args...); }
  void Invoke(TObject* self, A... args) const { Code(self, args...); }
};

template <auto Member>
struct TObjProcOf;
template <class C, class... A, void (C::*Member)(A...)>
struct TObjProcOf<Member> {
  using Proc = TObjProc<A...>;
  static void Thunk(TObject* self, A... args) { (static_cast<C*>(self)->*Member)(args...); }
};

// ObjProc<&TStrings::ReadData>(this): the procedure ReadData of this object.
template <auto Member>
auto ObjProc(TObject* self) {
  return typename TObjProcOf<Member>::Proc{&TObjProcOf<Member>::Thunk, self};
}

using TReaderProc = TObjProc<TReader&>;
using TWriterProc = TObjProc<TWriter&>;
using TStreamProc = TObjProc<TStream&>;

// The party an object lists its defined properties to (reader, writer, or a
// capturing filer).
class TFiler : public TObject {
  MORVIK_CLASS(TFiler, TObject)
 public:
  virtual void DefineProperty(const std::string& name, TReaderProc readData, TWriterProc writeData,
                              bool hasData) = 0;
  virtual void DefineBinaryProperty(const std::string& name, TStreamProc readData,
                                    TStreamProc writeData, bool hasData) = 0;
  virtual void FlushBuffer() = 0;
  // The ancestor object when writing differences (null: none).
  TPersistent* Ancestor() const { return ancestor_; }
  void SetAncestor(TPersistent* a) { ancestor_ = a; }

 private:
  TPersistent* ancestor_ = nullptr;
};

// --- components -----------------------------------------------------------

enum class TComponentStateItem {
  csLoading,
  csReading,
  csWriting,
  csDestroying,
  csDesigning,
  csAncestor,
  csUpdating,
  csFixups,
  csFreeNotification,
  csInline,
  csDesignInstance,
};
using TComponentState = TSet<TComponentStateItem>;

enum class TOperation { opInsert, opRemove };

// A named object with an owner. The owner frees its components, last first,
// when it is freed; it is told (Notification) of every component inserted
// into or removed from it, and so are its other components and everyone that
// asked with FreeNotification.
class TComponent : public TPersistent {
  MORVIK_CLASS(TComponent, TPersistent)
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;

  const std::string& GetName() const { return name_; }
  // Raises EComponentError for a name that is not an identifier or that a
  // sibling already bears (ignoring case).
  virtual void SetName(const std::string& newName);
  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_.at(index); }
  const std::vector<TComponent*>& ComponentList() const { return components_; }
  int ComponentIndex() const;
  int32_t GetTag() const { return tag_; }
  void SetTag(int32_t t) { tag_ = t; }

  TComponentState ComponentState() const { return state_; }
  bool IsLoading() const { return state_.Contains(TComponentStateItem::csLoading); }
  bool IsDesigning() const { return state_.Contains(TComponentStateItem::csDesigning); }
  bool IsDestroying() const { return state_.Contains(TComponentStateItem::csDestroying); }
  // Marks this component and those it owns as being edited in a designer.
  void SetDesigning(bool value, bool setChildren = true);

  // Finds an owned component by name, ignoring case; null when none.
  TComponent* FindComponent(std::string_view name) const;
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  // Frees every owned component, last first.
  void DestroyComponents();
  // Marks the component as being destroyed (idempotent).
  void Destroying();

  // Ask to be told (opRemove) when component is freed, and stop asking.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  // Streaming hooks: after the whole design has been read; the component
  // that encloses this one in a design; the components a design lists
  // inside this one; whether this component has a parent component.
  virtual void Loaded();
  virtual void SetParentComponent(TComponent* parent);
  virtual TComponent* GetParentComponent() const { return nullptr; }
  virtual bool HasParent() const { return false; }
  virtual void GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root);
  virtual void ReadState(TReader& reader);
  virtual void WriteState(TWriter& writer);

  void SetComponentStateItem(TComponentStateItem item, bool on);

 protected:
  // Told of component being inserted or removed. An opRemove sent while
  // component is being freed comes from ~TComponent, when the parts of it that
  // derive from TComponent are already destroyed: compare its address only
  // (no dynamic_cast, no virtual call, no member of a derived class).
  virtual void Notification(TComponent* component, TOperation operation);
  // Invoked for every component: lets the owner check and validate a rename.
  virtual void ValidateRename(TComponent* component, const std::string& curName,
                              const std::string& newName);

 private:
  friend class TReader;
  void Insert(TComponent* c);
  void Remove(TComponent* c);
  void RemoveNotification(TComponent* c);

  std::string name_;
  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
  TComponentState state_;
  int32_t tag_ = 0;
};

// --- class registry -------------------------------------------------------

// Registers a class so that designs can create it by name.
void RegisterClass(const TClassInfo& c);
template <class... T>
void RegisterClasses() {
  (RegisterClass(T::StaticClass()), ...);
}
// The class registered under name (ignoring case), or null.
const TClassInfo* GetClass(std::string_view name);
// Same; raises EClassNotFound "Class %s not found".
const TClassInfo& FindClass(std::string_view name);

// --- collections ----------------------------------------------------------

class TCollection;

// An item of a collection; its published properties are what the collection
// streams.
class TCollectionItem : public TPersistent {
  MORVIK_CLASS(TCollectionItem, TPersistent)
 public:
  explicit TCollectionItem(TCollection* collection);
  ~TCollectionItem() override;
  TCollection* Collection() const { return collection_; }
  void SetCollection(TCollection* c);
  int Index() const;
  int ID() const { return id_; }

 protected:
  void Changed(bool allItems);

 private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
  int id_ = 0;
};

// An owned, ordered list of items of one class.
class TCollection : public TPersistent {
  MORVIK_CLASS(TCollection, TPersistent)
 public:
  explicit TCollection(const TClassInfo& itemClass, TPersistent* owner = nullptr);
  ~TCollection() override;

  TCollectionItem* Add();
  TCollectionItem* Insert(int index);
  void Delete(int index);
  void Clear();
  int Count() const { return static_cast<int>(items_.size()); }
  TCollectionItem* Items(int index) const;
  const TClassInfo& ItemClass() const { return *itemClass_; }
  TPersistent* GetOwner() const { return owner_; }
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }
  void Assign(const TPersistent* source) override;

  // Called after a change (item null: several items); not while updating.
  TEvent<TCollection*, TCollectionItem*> OnUpdate;

 protected:
  virtual void Update(TCollectionItem* item);
  void Changed();

 private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* item);
  void RemoveItem(TCollectionItem* item);

  const TClassInfo* itemClass_;
  TPersistent* owner_;
  std::vector<TCollectionItem*> items_;
  int nextId_ = 0;
  int updateCount_ = 0;
};

}  // namespace morvik
