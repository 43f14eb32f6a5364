// The handle table, and posting or sending messages to a form by its handle.
#include "platform/forms/messages.h"

#include <map>
#include <mutex>

#include <QCoreApplication>

#include "platform/forms/forms.h"
#include "platform/forms/forms_p.h"

namespace morvik {

using forms_detail::HandleEntry;
using forms_detail::HandleLock;
using forms_detail::Handles;
using forms_detail::MessageEvent;

// --- handle table ---------------------------------------------------------------------
//
// Maps the native window ids of live forms to their widgets, for PostMessage from any thread.
// Invariants:
// 1. A handle stays valid for the form's whole life. The toolkit re-creates a form's native
//    window (a new id) when its style changes; RegisterHandle then adds the new id and keeps
//    the earlier ones, all naming the same widget, which holds the current native window. A
//    worker given the handle before the change still reaches the form.
// 2. An entry exists only while its widget exists; the form removes all its entries (under
//    the lock) before the widget is freed, so a post that finds an entry reaches a live
//    widget, and Qt drops events still queued for a widget when it is freed.

namespace forms_detail {

std::mutex& HandleLock() {
  static std::mutex m;
  return m;
}

std::map<TWindowHandle, HandleEntry>& Handles() {
  static std::map<TWindowHandle, HandleEntry> h;
  return h;
}

const QEvent::Type kMessageEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace forms_detail

bool PostMessage(TWindowHandle wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  std::lock_guard<std::mutex> g(HandleLock());
  const auto it = Handles().find(wnd);
  if (it == Handles().end() || !QCoreApplication::instance()) return false;
  TMessage m;
  m.Msg = msg;
  m.WParam = wParam;
  m.LParam = lParam;
  QCoreApplication::postEvent(it->second.widget, new MessageEvent(m));
  return true;
}

intptr_t SendMessage(TWindowHandle wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  TCustomForm* form = nullptr;
  {
    std::lock_guard<std::mutex> g(HandleLock());
    const auto it = Handles().find(wnd);
    if (it != Handles().end()) form = it->second.form;
  }
  return form ? form->Perform(msg, wParam, lParam) : 0;
}

void TCustomForm::RegisterHandle(TWindowHandle h) {
  std::lock_guard<std::mutex> g(HandleLock());
  // The earlier id stays in the table (invariant 1); UnregisterHandles removes them all.
  handle_ = h;
  if (h && !destroyed_) Handles()[h] = HandleEntry{Widget(), this};
}

void TCustomForm::UnregisterHandles() {
  std::lock_guard<std::mutex> g(HandleLock());
  auto& table = Handles();
  for (auto it = table.begin(); it != table.end();) {
    if (it->second.form == this)
      it = table.erase(it);
    else
      ++it;
  }
}

}  // namespace morvik
