// Message boxes and the bell.
#include "platform/forms/forms.h"

#include <memory>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWindow>

#include "platform/forms/forms_p.h"

namespace morvik {

using forms_detail::OnGuiThread;
using forms_detail::Q;

// --- message boxes ------------------------------------------------------------------------

namespace {

QMessageBox::Icon IconOf(uint32_t flags) {
  switch (flags & 0xF0) {
    case MB_ICONERROR:
      return QMessageBox::Critical;
    case MB_ICONQUESTION:
      return QMessageBox::Question;
    case MB_ICONWARNING:
      return QMessageBox::Warning;
    case MB_ICONINFORMATION:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

QMessageBox::StandardButtons ButtonsOf(uint32_t flags) {
  switch (flags & 0x0F) {
    case MB_OKCANCEL:
      return QMessageBox::Ok | QMessageBox::Cancel;
    case MB_YESNO:
      return QMessageBox::Yes | QMessageBox::No;
    default:
      return QMessageBox::Ok;
  }
}

int ResultOf(int button) {
  switch (button) {
    case QMessageBox::Cancel:
      return IDCANCEL;
    case QMessageBox::Yes:
      return IDYES;
    case QMessageBox::No:
      return IDNO;
    default:
      return IDOK;
  }
}

// A box that gives the activation back to the window that had it (its owner, else the active
// window when it showed) before it goes, as the platform does. Asked while the box still has
// the focus: once it has gone, the window manager has given the focus to some other program's
// window (or none) and refuses the request, and the program's keys do nothing until a click.
class Box : public QMessageBox {
 public:
  Box(QMessageBox::Icon icon, const QString& caption, const QString& text,
      QMessageBox::StandardButtons buttons, QWidget* parent)
      : QMessageBox(icon, caption, text, buttons, parent), previous_(parent) {}

  void setVisible(bool visible) override {
    if (visible && !previous_) previous_ = QApplication::activeWindow();
    if (!visible && isVisible() && previous_ && previous_ != this && previous_->isVisible() &&
        previous_->windowHandle())
      previous_->windowHandle()->requestActivate();
    QMessageBox::setVisible(visible);
  }

 private:
  QPointer<QWidget> previous_;
};

QMessageBox* NewBox(QWidget* parent, const std::string& text, const std::string& caption,
                    uint32_t flags) {
  auto* box = new Box(IconOf(flags), Q(caption), Q(text), ButtonsOf(flags), parent);
  // Texts can come from outside: never markup.
  box->setTextFormat(Qt::PlainText);
  return box;
}

}  // namespace

int MessageBox(TCustomForm* owner, const std::string& text, const std::string& caption,
               uint32_t flags) {
  if (!OnGuiThread()) {
    // Shown by the GUI thread without blocking it; only the calling thread waits.
    int result = IDOK;
    const bool shown = forms_detail::CallOnGuiThread(
        [text, caption, flags](std::shared_ptr<void> holder,
                               std::shared_ptr<std::atomic<int>> out) {
          QMessageBox* box = NewBox(nullptr, text, caption, flags);
          box->setAttribute(Qt::WA_DeleteOnClose);
          box->setWindowModality(Qt::NonModal);
          // The caller goes on when the box is answered, or at the latest when it is freed.
          auto cell = std::make_shared<std::shared_ptr<void>>(std::move(holder));
          QObject::connect(box, &QMessageBox::finished, box, [out, cell](int r) {
            out->store(ResultOf(r));
            cell->reset();
          });
          QObject::connect(box, &QObject::destroyed, [cell] { cell->reset(); });
          box->show();
        },
        &result);
    return shown ? result : IDOK;
  }
  std::unique_ptr<QMessageBox> box(NewBox(owner ? owner->Widget() : nullptr, text, caption, flags));
  box->setWindowModality(Qt::ApplicationModal);
  return ResultOf(box->exec());
}

void MessageBeep(uint32_t) {
  QApplication::beep();
}

}  // namespace morvik
