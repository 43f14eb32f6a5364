// A form's geometry, carried between the toolkit, the X server and the geometry model
// (geometry.h, where the state and its invariants are). This file only translates: it reads
// what the display says, feeds it to the model, and carries the model's answers out; sizes go
// to the toolkit in its logical pixels and come from the X server in device pixels.
#include <algorithm>
#include <cmath>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "platform/forms/forms.h"
#include "platform/forms/forms_p.h"

namespace morvik {

namespace {

QScreen* ScreenOf(QWidget* w) {
  return w && w->screen() ? w->screen() : QGuiApplication::primaryScreen();
}

qreal Ratio(QWidget* w) {
  QScreen* s = ScreenOf(w);
  return s ? s->devicePixelRatio() : 1.0;
}

int32_t Device(int logical, qreal ratio) {
  return static_cast<int32_t>(std::lround(logical * ratio));
}

int Logical(int32_t device, qreal ratio) {
  return static_cast<int>(std::lround(device / ratio));
}

// A screen in device pixels: the toolkit keeps a screen's own top-left corner and scales the
// sizes (and the places within the screen) by its ratio.
TPixRect NativeGeometry(const QScreen* s) {
  const QRect g = s->geometry();
  const qreal r = s->devicePixelRatio();
  return {g.x(), g.y(), Device(g.width(), r), Device(g.height(), r)};
}

// A rectangle in device pixels as the toolkit's logical one, on the screen that holds its
// corner.
QRect ToLogical(const TPixRect& r, QWidget* w) {
  QScreen* on = ScreenOf(w);
  for (QScreen* s : QGuiApplication::screens()) {
    const TPixRect n = NativeGeometry(s);
    if (r.x >= n.x && r.x < n.right() && r.y >= n.y && r.y < n.bottom()) {
      on = s;
      break;
    }
  }
  if (!on) return QRect(r.x, r.y, r.width, r.height);
  const qreal ratio = on->devicePixelRatio();
  const QPoint origin = on->geometry().topLeft();
  return QRect(origin.x() + Logical(r.x - origin.x(), ratio),
               origin.y() + Logical(r.y - origin.y(), ratio), Logical(r.width, ratio),
               Logical(r.height, ratio));
}

QMargins ToQMargins(const TPixMargins& m) {
  return QMargins(m.left, m.top, m.right, m.bottom);
}

}  // namespace

void TCustomForm::Mirror() {
  const TPixRect& r = geometry_.Outer();
  left_ = r.x;
  top_ = r.y;
  width_ = r.width;
  height_ = r.height;
}

void TCustomForm::RefreshMonitors() {
  if (geometry_.Gone()) return;
  std::vector<TMonitor> monitors;
  const QScreen* primary = QGuiApplication::primaryScreen();
  for (const QScreen* s : QGuiApplication::screens())
    monitors.push_back({NativeGeometry(s), s == primary});
  geometry_.MonitorsChanged(std::move(monitors));
}

void TCustomForm::ApplyGeometry() {
  QWidget* w = Widget();
  if (!w || geometry_.Gone()) return;
  const qreal ratio = Ratio(w);
  const QRect client = ToLogical(geometry_.Client(), w);
  if (FixedBorder()) {
    w->setFixedSize(client.size());
  } else if (w->minimumSize() == w->maximumSize()) {
    // It was fixed before (the border style changed): let it size again.
    w->setMinimumSize(0, 0);
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    lastMinWidth_ = lastMinHeight_ = lastMaxWidth_ = lastMaxHeight_ = -1;
    ApplyConstraints();
  }
  TellLimits();
  if (w->geometry() != client) w->setGeometry(client);
  // The toolkit keeps a size within the limits: the outer rectangle is what it kept.
  if (w->size() != client.size())
    geometry_.ClientKept(Device(w->width(), ratio), Device(w->height(), ratio));
  Mirror();
  // A hidden window hears of its new size only when shown: lay the controls out now.
  Realign();
}

void TCustomForm::TellLimits() {
  QWidget* w = Widget();
  if (!w) return;
  const qreal r = Ratio(w);
  auto side = [r](int logical) {
    return logical >= QWIDGETSIZE_MAX ? int32_t{1} << 30 : Device(logical, r);
  };
  geometry_.SetClientLimits(side(w->minimumWidth()), side(w->minimumHeight()),
                            side(w->maximumWidth()), side(w->maximumHeight()));
}

void TCustomForm::Carry(const TGeometryAnswer& answer) {
  if (answer.limitsChanged) {
    // Limits are outer sizes: work them out again with this frame.
    lastMinWidth_ = lastMinHeight_ = lastMaxWidth_ = lastMaxHeight_ = -1;
    ApplyConstraints();
  }
  if (answer.applyClient) ApplyGeometry();
  if (answer.askManager) forms_detail::ConfigureClient(Widget(), *answer.askManager);
  Mirror();
}

bool TCustomForm::DisplayGone() {
  if (geometry_.Gone()) return true;
  if (forms_detail::DisplayAlive()) return false;
  geometry_.DisplayGone();
  return true;
}

void TCustomForm::SetFrame(const TFrame& frame) {
  QWidget* w = Widget();
  if (DisplayGone()) return;
  Carry(geometry_.FrameNews(frame, w && w->isVisible()));
}

void TCustomForm::Reconcile() {
  QWidget* w = Widget();
  if (!w || !w->isVisible() || destroyed_ || DisplayGone()) return;
  TWindowNews news;
  news.frame = forms_detail::ReadFrame(w);
  news.normal = forms_detail::ShownNormal(w);
  news.mapped = forms_detail::Mapped(w);
  news.client = forms_detail::ClientGeometry(w);
  Carry(geometry_.News(news));
}

void TCustomForm::WindowManagerNews() {
  Reconcile();
}

TRect TCustomForm::NormalBounds() {
  Reconcile();
  const TPixRect& r = geometry_.Stored();
  return TRect{r.x, r.y, r.right(), r.bottom()};
}

void TCustomForm::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  if (!Widget()) return;
  geometry_.Place({left, top, width, height});
  Mirror();
  ApplyGeometry();
}

void TCustomForm::CentreIn(const TPixRect& area) {
  if (!Widget()) return;
  geometry_.CentreIn(area);
  Mirror();
  ApplyGeometry();
}

void TCustomForm::SetClientSize(int32_t width, int32_t height) {
  // The design's client sizes are the toolkit's logical pixels: scaled with the screen.
  const qreal ratio = Ratio(Widget());
  geometry_.SetClientSize(Device(std::max(0, width), ratio), Device(std::max(0, height), ratio));
  Mirror();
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

const std::vector<TMonitor>& TCustomForm::Monitors() {
  RefreshMonitors();
  return geometry_.Monitors();
}

TPixRect TCustomForm::Monitor() {
  RefreshMonitors();
  return geometry_.MonitorOf(geometry_.Stored());
}

TPixRect TCustomForm::PrimaryMonitor() {
  RefreshMonitors();
  return geometry_.Primary();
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
  // The limits are outer sizes in the design's pixels; Qt's are the client's.
  const qreal ratio = Ratio(w);
  const QMargins m = ToQMargins(geometry_.Frame().margins);
  const int fw = Logical(m.left() + m.right(), ratio);
  const int fh = Logical(m.top() + m.bottom(), ratio);
  w->setMinimumSize(minW > 0 ? std::max(0, minW - fw) : 0, minH > 0 ? std::max(0, minH - fh) : 0);
  w->setMaximumSize(maxW > 0 ? std::max(1, maxW - fw) : QWIDGETSIZE_MAX,
                    maxH > 0 ? std::max(1, maxH - fh) : QWIDGETSIZE_MAX);
  TellLimits();
}

void TCustomForm::PlaceOnFirstShow() {
  if (placed_) return;
  placed_ = true;
  QWidget* w = Widget();
  QScreen* screen = ScreenOf(w);
  if (!screen) return;
  TPixRect area = PrimaryMonitor();
  switch (position_) {
    case TPosition::poScreenCenter:
    case TPosition::poDesktopCenter:
      break;
    case TPosition::poMainFormCenter:
    case TPosition::poOwnerFormCenter: {
      TCustomForm* main = Application ? Application->MainForm() : nullptr;
      if (main && main != this && main->Showing()) {
        const TRect r = main->NormalBounds();
        area = TPixRect{r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top};
      }
      break;
    }
    default:
      return;  // designed, or the stored place: Left and Top as set; the default: as it comes
  }
  geometry_.CentreIn(area);
  Mirror();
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
