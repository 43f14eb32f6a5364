// TComponentLink<T>: a component's reference to another component that it does not own (a
// tool bar's Images, a menu entry's Action, a control's PopupMenu). Linking asks the target to
// tell the owner when it is freed; relinking, unlinking and freeing the owner withdraw that
// request. The owner hands every notification it receives to the link, which forgets a target
// that goes away, so the reference never dangles. A link from a component to itself is a plain
// pointer: nothing is asked for and the hooks do not run.
//
//   TComponentLink<TImageList> images_{this};             // a member of the owner
//   void SetImages(TImageList* l) { if (images_.Set(l)) ImagesChanged(); }
//   void Notification(TComponent* c, TOperation op) override {
//     TComponent::Notification(c, op);
//     if (images_.Notification(c, op)) ImagesChanged();   // the image list went away
//   }
#pragma once

#include <functional>
#include <utility>

#include "platform/core/classes.h"

namespace morvik {

template <class T>
class TComponentLink {
 public:
  // What the owner does on the target when it links to it (after the free notification is
  // asked for) and when it unlinks from it (before the request is withdrawn): typically adding
  // and removing a change listener. Neither runs for a target that is being freed.
  using THook = std::function<void(T&)>;

  explicit TComponentLink(TComponent* owner, THook onLink = {}, THook onUnlink = {})
      : owner_(owner), onLink_(std::move(onLink)), onUnlink_(std::move(onUnlink)) {}
  TComponentLink(const TComponentLink&) = delete;
  TComponentLink& operator=(const TComponentLink&) = delete;
  // Runs while the owner is being freed: its own parts that hold the hooks' state still
  // exist, the target is told nothing more about it.
  ~TComponentLink() { Unlink(); }

  T* Get() const { return target_; }
  operator T*() const { return target_; }  // NOLINT(google-explicit-constructor): reads as T*
  T* operator->() const { return target_; }

  // Points the link at target (null: at nothing). Returns whether the target changed; when it
  // did not, nothing is done.
  bool Set(T* target) {
    if (target == target_) return false;
    Unlink();
    target_ = target;
    component_ = target;
    if (target_ && component_ != owner_) {
      component_->FreeNotification(owner_);
      if (onLink_) onLink_(*target_);
    }
    return true;
  }

  // To be called from the owner's Notification with what it was told. Returns true when the
  // target was removed, the link is then empty. The target may be half destroyed: only its
  // address is compared.
  bool Notification(TComponent* component, TOperation operation) {
    if (operation != TOperation::opRemove || !component || component != component_) return false;
    target_ = nullptr;
    component_ = nullptr;
    return true;
  }

 private:
  void Unlink() {
    if (!target_) return;
    // A component never asks to be told of its own freeing: linked to its owner, there is
    // nothing to withdraw, and the owner may already be half destroyed.
    if (component_ != owner_) {
      if (onUnlink_) onUnlink_(*target_);
      component_->RemoveFreeNotification(owner_);
    }
    target_ = nullptr;
    component_ = nullptr;
  }

  TComponent* const owner_;
  THook onLink_;
  THook onUnlink_;
  T* target_ = nullptr;
  // The target as a component, taken while it is whole, for comparisons once it is not.
  TComponent* component_ = nullptr;
};

}  // namespace morvik
