/*
 * TAction keeps caption, hint, image index, shortcut and its flags, and Changed copies them into
 * an owned QAction and calls each registered client callback. Triggering the QAction runs Execute,
 * which calls Update first. TActionList holds non-owning pointers to its actions plus an
 * image-list link whose changes refresh every action. Each side unlinks the other when destroyed.
 * The shortcut goes onto the owning form's widget in Loaded, or on any later change once loading
 * is over. ActionLink registers a client component for an action's change callbacks.
 */
#include "platform/forms/actnlist.h"

#include <algorithm>
#include <utility>

#include <QAction>
#include <QWidget>

#include "platform/forms/forms.h"
#include "platform/forms/forms_p.h"
#include "platform/forms/imglist.h"

namespace morvik {

using forms_detail::Guarded;
using forms_detail::Q;

// --- TAction ------------------------------------------------------------------

MORVIK_IMPLEMENT_CLASS(TAction, TComponent) {
  c.Property("Caption", &TAction::GetCaption, &TAction::SetCaption);
  c.Property("Category", &TAction::GetCategory, &TAction::SetCategory);
  c.Property("Checked", &TAction::GetChecked, &TAction::SetChecked).Default(false);
  c.Property("Enabled", &TAction::GetEnabled, &TAction::SetEnabled).Default(true);
  c.Property("Hint", &TAction::GetHint, &TAction::SetHint);
  c.Property("ImageIndex", &TAction::GetImageIndex, &TAction::SetImageIndex).Default(-1);
  c.Property("ShortCut", &TAction::GetShortCut, &TAction::SetShortCut).Default(0);
  c.Property("Visible", &TAction::GetVisible, &TAction::SetVisible).Default(true);
  c.Event("OnExecute", &TAction::OnExecute);
  c.Event("OnUpdate", &TAction::OnUpdate);
}

TAction::TAction(TComponent* owner) : TComponent(owner), qaction_(std::make_unique<QAction>()) {
  // With the window context, the shortcut fires only inside the window that holds the QAction.
  qaction_->setShortcutContext(Qt::WindowShortcut);
  // The QAction is also the connection's context object, so the connection ends with it.
  QObject::connect(qaction_.get(), &QAction::triggered, qaction_.get(),
                   [this] { Guarded([this] { Execute(); }); });
  // Pushes the initial state into the fresh QAction.
  Changed();
}

TAction::~TAction() {
  // Leaves the list so it holds no dangling pointer.
  if (actionList_) actionList_->RemoveAction(this);
  qaction_.reset();
}

void TAction::SetCaption(const std::string& c) {
  caption_ = c;
  Changed();
}

void TAction::SetHint(const std::string& h) {
  hint_ = h;
  Changed();
}

void TAction::SetImageIndex(int32_t i) {
  imageIndex_ = i;
  Changed();
}

void TAction::SetShortCut(TShortCut s) {
  shortCut_ = s;
  Changed();
}

void TAction::SetEnabled(bool v) {
  // The flag setters skip Changed when nothing changes; the other setters always call it.
  if (enabled_ == v) return;
  enabled_ = v;
  Changed();
}

void TAction::SetChecked(bool v) {
  if (checked_ == v) return;
  checked_ = v;
  Changed();
}

void TAction::SetVisible(bool v) {
  if (visible_ == v) return;
  visible_ = v;
  Changed();
}

TImageList* TAction::Images() const {
  return actionList_ ? actionList_->GetImages() : nullptr;
}

void TAction::SetActionList(TActionList* list) {
  if (actionList_ == list) return;
  if (actionList_) actionList_->RemoveAction(this);
  actionList_ = list;
  if (list) list->AddAction(this);
  // Refreshes the icon, which comes from the new list's images.
  Changed();
}

void TAction::SetParentComponent(TComponent* parent) {
  // Parents that are not action lists are ignored.
  if (auto* list = dynamic_cast<TActionList*>(parent)) SetActionList(list);
}

TComponent* TAction::GetParentComponent() const {
  return actionList_;
}

void TAction::Loaded() {
  TComponent::Loaded();
  AttachShortCutToForm();
}

void TAction::AttachShortCutToForm() {
  // The shortcut works while the action's form has the focus: the Qt action lives on the
  // form's window.
  auto* form = dynamic_cast<TCustomForm*>(Owner());
  if (!form || !form->Widget()) return;
  // The check is needed because Changed calls this on every change.
  if (!form->Widget()->actions().contains(qaction_.get()))
    form->Widget()->addAction(qaction_.get());
}

bool TAction::Execute() {
  // Runs Update first so an OnUpdate handler can disable the action before the enabled check.
  // Returns false when the action is disabled or has no OnExecute.
  Update();
  if (!enabled_ || !OnExecute.Assigned()) return false;
  OnExecute(this);
  return true;
}

bool TAction::Update() {
  if (!OnUpdate.Assigned()) return false;
  OnUpdate(this);
  return true;
}

void TAction::AddClient(const void* key, std::function<void()> changed) {
  // Keyed by client, so registering again replaces that client's callback.
  clients_[key] = std::move(changed);
}

void TAction::RemoveClient(const void* key) {
  clients_.erase(key);
}

void TAction::Changed() {
  QAction* a = qaction_.get();
  if (a) {
    a->setText(Q(forms_detail::StripAccel(caption_)));
    a->setToolTip(forms_detail::ToolTipOf(hint_));
    a->setEnabled(enabled_);
    a->setVisible(visible_);
    a->setCheckable(checked_);
    a->setChecked(checked_);
    a->setShortcut(ShortCutToKeySequence(shortCut_));
    TImageList* images = Images();
    a->setIcon(images ? images->GetIcon(imageIndex_) : QIcon());
    // While loading, the form's widget is left alone; Loaded attaches the shortcut afterwards.
    if (!IsLoading()) AttachShortCutToForm();
  }
  // A callback may add or remove clients, so the loop walks a copy and skips keys already removed.
  const auto copy = clients_;
  for (const auto& [key, fn] : copy)
    if (clients_.count(key)) fn();
}

// --- TActionList --------------------------------------------------------------

MORVIK_IMPLEMENT_CLASS(TActionList, TComponent) {
  c.Property("Images", &TActionList::GetImages, &TActionList::SetImages);
}

TActionList::TActionList(TComponent* owner)
    : TComponent(owner), images_(ImageListLink(this, [this] { ImagesChanged(); })) {}

TActionList::~TActionList() {
  // Clears each action's back-pointer so the action's destructor does not call into the freed
  // list.
  for (TAction* a : actions_) a->actionList_ = nullptr;
  actions_.clear();
}

void TActionList::AddAction(TAction* a) {
  // Ignores duplicates, so each action appears once.
  if (std::find(actions_.begin(), actions_.end(), a) == actions_.end()) actions_.push_back(a);
}

void TActionList::RemoveAction(TAction* a) {
  actions_.erase(std::remove(actions_.begin(), actions_.end(), a), actions_.end());
}

void TActionList::SetImages(TImageList* images) {
  // Refreshes the actions only when Set reports a change.
  if (images_.Set(images)) ImagesChanged();
}

void TActionList::ImagesChanged() {
  for (TAction* a : actions_) a->Changed();
}

void TActionList::UpdateActions() {
  // An OnUpdate handler may free actions; walk a copy and skip the gone.
  const auto copy = actions_;
  for (TAction* a : copy)
    if (std::find(actions_.begin(), actions_.end(), a) != actions_.end()) a->Update();
}

void TActionList::GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) {
  // Reports only the actions owned by root.
  for (TAction* a : actions_)
    if (a->Owner() == root) proc(a);
}

void TActionList::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // Refreshes the actions when the image-list link reports that the notification concerned it.
  if (images_.Notification(component, operation)) ImagesChanged();
}

TComponentLink<TAction> ActionLink(TComponent* client, std::function<void()> changed) {
  // The client pointer is the key, so each client holds one callback per action.
  return TComponentLink<TAction>(
      client, [client, changed = std::move(changed)](TAction& a) { a.AddClient(client, changed); },
      [client](TAction& a) { a.RemoveClient(client); });
}

}  // namespace morvik
