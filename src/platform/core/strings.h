// String lists: TStrings, the abstract list of texts with attached objects,
// and TStringList, the one held in memory.
//
//   TStringList l;  l.SetCommaText("640x480,\"a b\"");   // two items
//   l.Add("800x600");  l.IndexOf("800X600") == 2;        // ignores case
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/classes.h"

namespace morvik {

class TStrings : public TPersistent {
  MORVIK_CLASS(TStrings, TPersistent)
 public:
  // --- what a descendant provides
  virtual int Count() const = 0;
  virtual std::string Get(int index) const = 0;
  virtual void Put(int index, const std::string& s);
  virtual TObject* GetObject(int index) const;
  virtual void PutObject(int index, TObject* object);
  virtual void Insert(int index, const std::string& s) = 0;
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;

  // --- built on the above
  std::string Strings(int index) const { return Get(index); }
  TObject* Objects(int index) const { return GetObject(index); }
  virtual int Add(const std::string& s);
  int AddObject(const std::string& s, TObject* object);
  void InsertObject(int index, const std::string& s, TObject* object);
  void AddStrings(const TStrings& other);
  void Append(const std::string& s) { Add(s); }
  // First index of s, ignoring case; -1 when absent.
  virtual int IndexOf(std::string_view s) const;
  int IndexOfObject(const TObject* object) const;
  void Move(int curIndex, int newIndex);
  void Exchange(int a, int b);
  bool Equals(const TStrings& other) const;

  // Brackets several changes into one: the list reports a change once, when
  // the outermost EndUpdate runs.
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }

  // Comma text and text, by the platform's rules (see strings.cpp).
  std::string GetCommaText() const;
  void SetCommaText(std::string_view text);
  std::string GetText() const;
  void SetText(std::string_view text);

  void Assign(const TPersistent* source) override;
  void DefineProperties(TFiler& filer) override;

  // The defined property "Strings": a list of string values.
  void ReadData(TReader& reader);
  void WriteData(TWriter& writer);

 protected:
  // Called with true at the first BeginUpdate and false at the last EndUpdate.
  virtual void SetUpdateState(bool updating);
  void ErrorIndex(int index) const;  // raises EListError "List index out of bounds (%d)"

 private:
  int updateCount_ = 0;
};

class TStringList : public TStrings {
  MORVIK_CLASS(TStringList, TStrings)
 public:
  TStringList() = default;
  explicit TStringList(std::initializer_list<std::string> items);

  int Count() const override { return static_cast<int>(items_.size()); }
  std::string Get(int index) const override;
  void Put(int index, const std::string& s) override;
  TObject* GetObject(int index) const override;
  void PutObject(int index, TObject* object) override;
  void Insert(int index, const std::string& s) override;
  void Delete(int index) override;
  void Clear() override;

  // Called before and after every change of content (not while updating).
  TNotifyEvent OnChanging;
  TNotifyEvent OnChange;

 protected:
  void SetUpdateState(bool updating) override;
  void Changing();
  void Changed();

 private:
  struct Item {
    std::string text;
    TObject* object = nullptr;
  };
  std::vector<Item> items_;
};

}  // namespace morvik
