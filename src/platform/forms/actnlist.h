// Actions: commands with a caption, hint, image, shortcut and enabled state that tool buttons
// and menu entries show. OnUpdate runs whenever the program is idle and the action's form is
// shown and not blocked by a modal form; OnExecute when a client is chosen or the shortcut
// pressed while the form has the focus.
//
//   actUndo->OnUpdate = [&](TObject*) { actUndo->SetEnabled(undoWindow != nullptr); };
//   actUndo->SetShortCut(ShortCut('Z', {TShiftStateItem::ssCtrl}));   // 16474
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/classes.h"
#include "platform/core/componentlink.h"
#include "platform/forms/menus.h"

class QAction;

namespace morvik {

class TActionList;
class TImageList;

class TAction : public TComponent {
  MORVIK_CLASS(TAction, TComponent)
 public:
  explicit TAction(TComponent* owner);
  ~TAction() override;

  const std::string& GetCaption() const { return caption_; }
  void SetCaption(const std::string& c);
  const std::string& GetHint() const { return hint_; }
  void SetHint(const std::string& h);
  const std::string& GetCategory() const { return category_; }
  void SetCategory(const std::string& c) { category_ = c; }
  int32_t GetImageIndex() const { return imageIndex_; }
  void SetImageIndex(int32_t i);
  TShortCut GetShortCut() const { return shortCut_; }
  void SetShortCut(TShortCut s);
  bool GetEnabled() const { return enabled_; }
  void SetEnabled(bool v);
  bool GetChecked() const { return checked_; }
  void SetChecked(bool v);
  bool GetVisible() const { return visible_; }
  void SetVisible(bool v);

  TActionList* GetActionList() const { return actionList_; }
  void SetActionList(TActionList* list);
  TImageList* Images() const;

  // Runs OnUpdate, then OnExecute when enabled; true when OnExecute ran.
  virtual bool Execute();
  // Runs OnUpdate; true when one is assigned.
  virtual bool Update();

  TNotifyEvent OnExecute;
  TNotifyEvent OnUpdate;

  // The Qt action that carries the caption, hint, image, shortcut and enabled state; a tool
  // button shows it, the shortcut lives on the action's form.
  QAction* QtAction() const { return qaction_.get(); }

  // Clients (menu entries, tool buttons) told after every change.
  void AddClient(const void* key, std::function<void()> changed);
  void RemoveClient(const void* key);

  void SetParentComponent(TComponent* parent) override;
  TComponent* GetParentComponent() const override;
  bool HasParent() const override { return true; }
  void Loaded() override;

 private:
  friend class TActionList;
  void Changed();
  void AttachShortCutToForm();

  std::string caption_;
  std::string hint_;
  std::string category_;
  int32_t imageIndex_ = -1;
  TShortCut shortCut_ = 0;
  bool enabled_ = true;
  bool checked_ = false;
  bool visible_ = true;
  TActionList* actionList_ = nullptr;
  std::unique_ptr<QAction> qaction_;
  std::map<const void*, std::function<void()>> clients_;
};

class TActionList : public TComponent {
  MORVIK_CLASS(TActionList, TComponent)
 public:
  explicit TActionList(TComponent* owner);
  ~TActionList() override;

  int ActionCount() const { return static_cast<int>(actions_.size()); }
  TAction* Actions(int index) const { return actions_.at(static_cast<size_t>(index)); }
  TImageList* GetImages() const { return images_; }
  void SetImages(TImageList* images);
  // Runs every action's OnUpdate (what the application does when idle).
  void UpdateActions();

  void GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) override;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TAction;
  void AddAction(TAction* a);
  void RemoveAction(TAction* a);
  void ImagesChanged();

  std::vector<TAction*> actions_;
  TComponentLink<TImageList> images_;
};

// A client's link to an action (a menu entry's or tool button's Action) that runs changed after
// every change of the action.
TComponentLink<TAction> ActionLink(TComponent* client, std::function<void()> changed);

}  // namespace morvik
