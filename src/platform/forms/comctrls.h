// Tool bars and list views.
//
// A list view in vsList style shows small icons with labels in columns, top to bottom, as
// many rows as its height holds. Its items can be given in the design as a collection:
//
//   object lvwMain: TListView
//     ViewStyle = vsList
//     SmallImages = ilstIcons
//     Items = <
//       item
//         Caption = '640x480'
//         ImageIndex = 0
//       end>
//   end
//
//   TListItem* it = lvwMain->Items()->Add();  it->SetCaption("1280x720");  it->SetData(tag);
//   TListItem* hit = lvwMain->GetItemAt(x, y);          // client coordinates; null on no item
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/classes.h"
#include "platform/core/componentlink.h"
#include "platform/forms/controls.h"

class QListWidget;
class QListWidgetItem;
class QToolBar;
class QToolButton;

namespace morvik {

class TAction;
class TImageList;
class TListView;

// --- tool bar -------------------------------------------------------------------

enum class TToolButtonStyle { tbsButton, tbsCheck, tbsDropDown, tbsSeparator, tbsDivider };
MORVIK_ENUM_TYPE(TToolButtonStyle, "tbsButton", "tbsCheck", "tbsDropDown", "tbsSeparator",
                 "tbsDivider");

enum class TEdgeBorder { ebLeft, ebTop, ebRight, ebBottom };
MORVIK_ENUM_TYPE(TEdgeBorder, "ebLeft", "ebTop", "ebRight", "ebBottom");
using TEdgeBorders = TSet<TEdgeBorder>;

// Buttons in a row, in the order they were placed on the bar; they show images only.
class TToolBar : public TWinControl {
  MORVIK_CLASS(TToolBar, TWinControl)
 public:
  explicit TToolBar(TComponent* owner);
  ~TToolBar() override;

  TImageList* GetImages() const { return images_; }
  void SetImages(TImageList* images);
  bool GetFlat() const { return flat_; }
  void SetFlat(bool v) { flat_ = v; }
  bool GetAutoSize() const { return autoSize_; }
  void SetAutoSize(bool v) { autoSize_ = v; }
  TEdgeBorders GetEdgeBorders() const { return edgeBorders_; }
  void SetEdgeBorders(TEdgeBorders e) { edgeBorders_ = e; }
  int32_t GetButtonWidth() const { return buttonWidth_; }
  void SetButtonWidth(int32_t w);
  int32_t GetButtonHeight() const { return buttonHeight_; }
  void SetButtonHeight(int32_t h);

  QToolBar* Bar() const;

 protected:
  bool LaysOutChildren() const override { return true; }
  void InsertControl(TControl* control) override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TToolButton;
  void ImagesChanged();

  TComponentLink<TImageList> images_;
  bool flat_ = false;
  bool autoSize_ = false;
  TEdgeBorders edgeBorders_{TEdgeBorder::ebTop};
  int32_t buttonWidth_ = 23;
  int32_t buttonHeight_ = 22;
};

class TToolButton : public TControl {
  MORVIK_CLASS(TToolButton, TControl)
 public:
  explicit TToolButton(TComponent* owner);
  ~TToolButton() override;

  TToolButtonStyle GetStyle() const { return style_; }
  void SetStyle(TToolButtonStyle s);
  int32_t GetImageIndex() const { return imageIndex_; }
  void SetImageIndex(int32_t i);
  TAction* GetAction() const { return action_; }
  void SetAction(TAction* a);
  const std::string& GetCaption() const { return caption_; }
  void SetCaption(const std::string& c) { caption_ = c; }

  void Click() override;
  QToolButton* Button() const;
  void Refresh();

 protected:
  bool ReportsMouse() const override { return false; }
  void Notification(TComponent* component, TOperation operation) override;

 private:
  TToolButtonStyle style_ = TToolButtonStyle::tbsButton;
  int32_t imageIndex_ = -1;
  std::string caption_;
  TComponentLink<TAction> action_;
};

// --- list view --------------------------------------------------------------------

class TListItems;

class TListItem : public TCollectionItem {
  MORVIK_CLASS(TListItem, TCollectionItem)
 public:
  explicit TListItem(TCollection* collection);
  ~TListItem() override;

  const std::string& GetCaption() const { return caption_; }
  void SetCaption(const std::string& c);
  int32_t GetImageIndex() const { return imageIndex_; }
  void SetImageIndex(int32_t i);
  // A value of the program's, the size of a pointer; not streamed.
  intptr_t GetData() const { return data_; }
  void SetData(intptr_t d) { data_ = d; }
  bool GetSelected() const;
  void SetSelected(bool v);
  TListView* ListView() const;
  // Removes the item from its list and frees it.
  void Delete();

  QListWidgetItem* Row() const { return row_; }

 private:
  friend class TListItems;
  friend class TListView;
  void Refresh();

  std::string caption_;
  int32_t imageIndex_ = -1;
  intptr_t data_ = 0;
  QListWidgetItem* row_ = nullptr;  // owned by the list widget while it is in it
};

class TListItems : public TCollection {
  MORVIK_CLASS(TListItems, TCollection)
 public:
  explicit TListItems(TListView* owner);
  ~TListItems() override;

  TListItem* Add() { return static_cast<TListItem*>(TCollection::Add()); }
  TListItem* Insert(int index) { return static_cast<TListItem*>(TCollection::Insert(index)); }
  TListItem* Item(int index) const { return static_cast<TListItem*>(Items(index)); }
  TListView* Owner() const { return listView_; }

 protected:
  void Update(TCollectionItem* item) override;

 private:
  friend class TListItem;
  void Sync();
  TListView* listView_;
};

enum class TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };
MORVIK_ENUM_TYPE(TViewStyle, "vsIcon", "vsSmallIcon", "vsList", "vsReport");

class TListView : public TControl {
  MORVIK_CLASS(TListView, TControl)
 public:
  explicit TListView(TComponent* owner);
  ~TListView() override;

  TListItems* GetItems() const { return items_.get(); }
  void SetItems(TListItems* items);
  TListItems* Items() const { return items_.get(); }
  TViewStyle GetViewStyle() const { return viewStyle_; }
  void SetViewStyle(TViewStyle v);
  TImageList* GetSmallImages() const { return smallImages_; }
  void SetSmallImages(TImageList* images);
  TImageList* GetLargeImages() const { return largeImages_; }
  void SetLargeImages(TImageList* images);
  bool GetReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v) { readOnly_ = v; }
  bool GetMultiSelect() const { return multiSelect_; }
  void SetMultiSelect(bool v);
  bool GetHideSelection() const { return hideSelection_; }
  void SetHideSelection(bool v) { hideSelection_ = v; }
  bool GetCtl3D() const { return ctl3D_; }
  void SetCtl3D(bool v) { ctl3D_ = v; }
  TBorderStyle GetBorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle b);

  // The selected item, or null.
  TListItem* GetSelected() const;
  void SetSelected(TListItem* item);
  // The item whose icon or label is at a point of the client area, or null.
  TListItem* GetItemAt(int x, int y) const;

  QListWidget* List() const;

 protected:
  bool ReportsMouse() const override { return false; }
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TListItems;
  friend class TListItem;
  friend class ListViewWidget;
  void ImagesChanged();

  std::unique_ptr<TListItems> items_;
  TViewStyle viewStyle_ = TViewStyle::vsIcon;
  TComponentLink<TImageList> smallImages_;
  TComponentLink<TImageList> largeImages_{this};
  bool readOnly_ = false;
  bool multiSelect_ = false;
  bool hideSelection_ = true;
  bool ctl3D_ = true;
  TBorderStyle borderStyle_ = TBorderStyle::bsSingle;
};

}  // namespace morvik
