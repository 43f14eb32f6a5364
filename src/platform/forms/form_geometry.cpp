// A form's geometry: its outer normal rectangle, the frame the window manager draws around it,
// and the client rectangle the toolkit is given. The invariants are in forms.h, where the state
// is declared.
#include <algorithm>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "platform/forms/forms.h"
#include "platform/forms/forms_p.h"

namespace morvik {

QRect TCustomForm::ClientRect() const {
  const QMargins& m = frame_.margins;
  return QRect(left_ + m.left(), top_ + m.top(), std::max(0, width_ - m.left() - m.right()),
               std::max(0, height_ - m.top() - m.bottom()));
}

void TCustomForm::ApplyGeometry() {
  QWidget* w = Widget();
  if (!w) return;
  const QRect client = ClientRect();
  if (FixedBorder()) {
    w->setFixedSize(client.size());
  } else if (w->minimumSize() == w->maximumSize()) {
    // It was fixed before (the border style changed): let it size again.
    w->setMinimumSize(0, 0);
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    lastMinWidth_ = lastMinHeight_ = lastMaxWidth_ = lastMaxHeight_ = -1;
    ApplyConstraints();
  }
  if (w->geometry() != client) w->setGeometry(client);
  // The toolkit keeps a size within the limits: the outer rectangle is what it kept.
  const QMargins& m = frame_.margins;
  width_ = w->width() + m.left() + m.right();
  height_ = w->height() + m.top() + m.bottom();
  // A hidden window hears of its new size only when shown: lay the controls out now.
  Realign();
}

bool TCustomForm::SetFrame(const TFrame& frame) {
  if (frame.source == TFrameSource::Unknown) return false;  // nothing new: keep the last word
  // What the manager drew around this window stands until it draws another: a window it no
  // longer manages (hidden) may carry no extents, or empty ones, until it is framed again.
  if (frame.source == TFrameSource::Predicted && frame_.source == TFrameSource::Reported)
    return false;
  // Nor does an empty frame read while the manager frames the window again (its frame window
  // not yet grown around the client): a window on its way to its place keeps the frame it had.
  if (placing_ && frame.margins.isNull() && frame_.source == TFrameSource::Reported &&
      !frame_.margins.isNull())
    return false;
  const bool changed = frame.margins != frame_.margins;
  frame_ = frame;
  if (!changed) return false;
  // Limits are outer sizes: work them out again with this frame.
  lastMinWidth_ = lastMinHeight_ = lastMaxWidth_ = lastMaxHeight_ = -1;
  ApplyConstraints();
  QWidget* w = Widget();
  if (!w) return true;
  // A window where the user or the manager has it keeps its client; Reconcile reads the outer
  // rectangle around it.
  if (w->isVisible() && !placing_) return true;
  if (keepClientSize_) {
    const QMargins& m = frame_.margins;
    const int grownWidth = w->width() + m.left() + m.right() - width_;
    const int grownHeight = w->height() + m.top() + m.bottom() - height_;
    width_ += grownWidth;
    height_ += grownHeight;
    if (centred_) {
      left_ -= grownWidth / 2;
      top_ -= grownHeight / 2;
    }
  }
  ApplyGeometry();
  return true;
}

void TCustomForm::StartPlacing() {
  placing_ = true;
  placingRetries_ = 0;
}

void TCustomForm::Reconcile() {
  QWidget* w = Widget();
  if (!w || !w->isVisible() || destroyed_) return;
  const TFrame now = forms_detail::ReadFrame(w);
  // A frame that changes under a window where the user has it comes with a change of state
  // (maximised, restored), whose geometry and state the manager may publish in either order:
  // the outer rectangle is read at the next news, once the state says what it is.
  if (SetFrame(now) && !placing_) return;
  // A maximised or minimised window's geometry is not its normal rectangle.
  if (!forms_detail::ShownNormal(w)) return;
  const QRect live = forms_detail::ClientGeometry(w);
  if (placing_) {
    // Not framed, or not mapped yet: more news to come, and maybe another frame.
    if (now.source != TFrameSource::Reported || !forms_detail::Mapped(w)) return;
    QRect want = ClientRect();
    want.setSize(want.size().boundedTo(w->maximumSize()).expandedTo(w->minimumSize()));
    if (live == want) {
      placing_ = centred_ = false;
      return;
    }
    if (placingRetries_ < kPlacingRetries) {
      ++placingRetries_;
      forms_detail::ConfigureClient(w, want);
      return;
    }
    // The manager keeps the window elsewhere (on the screen, in a tile): its word stands.
    placing_ = centred_ = false;
  }
  const QMargins& m = frame_.margins;
  left_ = live.x() - m.left();
  top_ = live.y() - m.top();
  width_ = live.width() + m.left() + m.right();
  height_ = live.height() + m.top() + m.bottom();
}

void TCustomForm::WindowManagerNews() {
  Reconcile();
}

TRect TCustomForm::NormalBounds() {
  Reconcile();
  return TRect{left_, top_, left_ + width_, top_ + height_};
}

void TCustomForm::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  if (!Widget()) return;
  // Only a new size is an outer size to keep (setting Left alone passes the current size).
  if (width != width_ || height != height_) keepClientSize_ = false;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  centred_ = false;
  StartPlacing();
  ApplyGeometry();
}

void TCustomForm::CentreIn(int32_t width, int32_t height) {
  SetBounds((width - width_) / 2, (height - height_) / 2, width_, height_);
  centred_ = true;
}

void TCustomForm::SetClientSize(int32_t width, int32_t height) {
  const QMargins& m = frame_.margins;
  keepClientSize_ = true;
  width_ = std::max(0, width) + m.left() + m.right();
  height_ = std::max(0, height) + m.top() + m.bottom();
  ApplyGeometry();
}

int32_t TCustomForm::GetClientWidth() const {
  QWidget* w = Widget();
  return w ? w->width() : 0;
}

int32_t TCustomForm::GetClientHeight() const {
  QWidget* w = Widget();
  return w ? w->height() : 0;
}

void TCustomForm::SetClientWidth(int32_t cw) {
  SetClientSize(cw, GetClientHeight());
}

void TCustomForm::SetClientHeight(int32_t ch) {
  SetClientSize(GetClientWidth(), ch);
}

void TCustomForm::ApplyConstraints() {
  QWidget* w = Widget();
  if (!w || FixedBorder() || !OnConstrainedResize.Assigned()) return;
  int minW = 0, minH = 0, maxW = 0, maxH = 0;
  OnConstrainedResize(this, minW, minH, maxW, maxH);
  if (minW == lastMinWidth_ && minH == lastMinHeight_ && maxW == lastMaxWidth_ &&
      maxH == lastMaxHeight_)
    return;
  lastMinWidth_ = minW;
  lastMinHeight_ = minH;
  lastMaxWidth_ = maxW;
  lastMaxHeight_ = maxH;
  // The limits are outer sizes; Qt's are the client's.
  const QMargins& m = frame_.margins;
  const int fw = m.left() + m.right();
  const int fh = m.top() + m.bottom();
  w->setMinimumSize(minW > 0 ? std::max(0, minW - fw) : 0, minH > 0 ? std::max(0, minH - fh) : 0);
  w->setMaximumSize(maxW > 0 ? std::max(1, maxW - fw) : QWIDGETSIZE_MAX,
                    maxH > 0 ? std::max(1, maxH - fh) : QWIDGETSIZE_MAX);
}

void TCustomForm::PlaceOnFirstShow() {
  if (placed_) return;
  placed_ = true;
  QWidget* w = Widget();
  QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect area = screen->geometry();
  switch (position_) {
    case TPosition::poScreenCenter:
    case TPosition::poDesktopCenter:
      break;
    case TPosition::poMainFormCenter:
    case TPosition::poOwnerFormCenter: {
      TCustomForm* main = Application ? Application->MainForm() : nullptr;
      if (main && main != this && main->Showing()) {
        const TRect r = main->NormalBounds();
        area = QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
      }
      break;
    }
    default:
      return;  // designed, or the stored place: Left and Top as set; the default: as it comes
  }
  left_ = area.x() + (area.width() - width_) / 2;
  top_ = area.y() + (area.height() - height_) / 2;
  centred_ = true;
}

// --- from the widget

void TCustomForm::WidgetResized() {
  QWidget* w = Widget();
  if (!w) return;
  Reconcile();
  ApplyConstraints();
  if (w->isVisible() && !destroyed_ && !recreating_) {
    SendPosChanged(SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    OnResize(this);
  }
}

void TCustomForm::WidgetMoved() {
  QWidget* w = Widget();
  if (!w) return;
  Reconcile();
  if (w->isVisible() && !destroyed_ && !recreating_)
    SendPosChanged(SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace morvik
