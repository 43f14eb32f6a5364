/*
 * Draws panels and bevels, shows pictures and runs timers for the form controls. PanelWidget and
 * BevelWidget paint by reading their component's fields directly, and each setter stores its value
 * and then asks the widget to repaint. TImage shows its picture in a plain-text QLabel, and Apply
 * pushes every setting to that label again on each change. TTimer wraps a QTimer that Update stops
 * and restarts whenever Enabled or Interval changes. Its timeouts call OnTimer through Guarded.
 */
#include "platform/forms/extctrls.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include "platform/forms/forms_p.h"

namespace morvik {

using forms_detail::Guarded;
using forms_detail::Q;

namespace {

// Draws a one-pixel outline on r's edges: top and left in topLeft, then right and bottom in
// bottomRight. The second pen paints over the top-right and bottom-left corners, so those pixels
// take bottomRight.
void DrawEdge(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
  p.setPen(topLeft);
  p.drawLine(r.left(), r.top(), r.right(), r.top());
  p.drawLine(r.left(), r.top(), r.left(), r.bottom());
  p.setPen(bottomRight);
  p.drawLine(r.right(), r.top(), r.right(), r.bottom());
  p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
}

}  // namespace

class PanelWidget : public QWidget {
 public:
  explicit PanelWidget(TPanel* panel) : panel_(panel) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QRect r = rect();
    const QColor light = palette().color(QPalette::Light);
    const QColor dark = palette().color(QPalette::Dark);
    // Outer bevel first at the widget's edge, then the inner one inside it. Every cut except
    // bvNone shrinks the rectangle by one pixel a side, so bvSpace leaves a one-pixel gap undrawn.
    // For the default 185x41 panel with a raised outer and lowered inner, the edges are 0..184 by
    // 0..40, then 1..183 by 1..39, and the caption gets 2..182 by 2..38.
    for (TBevelCut cut : {panel_->bevelOuter_, panel_->bevelInner_}) {
      if (cut == TBevelCut::bvLowered) DrawEdge(p, r, dark, light);
      if (cut == TBevelCut::bvRaised) DrawEdge(p, r, light, dark);
      if (cut != TBevelCut::bvNone) r.adjust(1, 1, -1, -1);
    }
    // With no caption only the bevels are drawn.
    if (panel_->caption_.empty()) return;
    // taCenter, and any other value, centres the caption both ways.
    Qt::Alignment a = Qt::AlignVCenter | Qt::AlignHCenter;
    if (panel_->alignment_ == TAlignment::taLeftJustify) a = Qt::AlignVCenter | Qt::AlignLeft;
    if (panel_->alignment_ == TAlignment::taRightJustify) a = Qt::AlignVCenter | Qt::AlignRight;
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(r, static_cast<int>(a), Q(panel_->caption_));
  }

 private:
  TPanel* panel_;
};

// The defaults given here equal the member initializers in the header. Caption has none.
MORVIK_IMPLEMENT_CLASS(TPanel, TWinControl) {
  c.Property("Alignment", &TPanel::GetAlignment, &TPanel::SetAlignment)
      .Default(TAlignment::taCenter);
  c.Property("BevelInner", &TPanel::GetBevelInner, &TPanel::SetBevelInner)
      .Default(TBevelCut::bvNone);
  c.Property("BevelOuter", &TPanel::GetBevelOuter, &TPanel::SetBevelOuter)
      .Default(TBevelCut::bvRaised);
  c.Property("Caption", &TPanel::GetCaption, &TPanel::SetCaption);
}

TPanel::TPanel(TComponent* owner) : TWinControl(owner) {
  SetWidget(new PanelWidget(this));
  WatchClientWidget();
  SetBoundsQuiet(0, 0, 185, 41);
  SetColor(clBtnFace);
}

// Each setter stores the value and then calls update(), which schedules a repaint rather than
// painting at once. Without a widget only the field changes.
void TPanel::SetCaption(const std::string& c) {
  caption_ = c;
  if (QWidget* w = Widget()) w->update();
}

void TPanel::SetAlignment(TAlignment a) {
  alignment_ = a;
  if (QWidget* w = Widget()) w->update();
}

void TPanel::SetBevelInner(TBevelCut b) {
  bevelInner_ = b;
  if (QWidget* w = Widget()) w->update();
}

void TPanel::SetBevelOuter(TBevelCut b) {
  bevelOuter_ = b;
  if (QWidget* w = Widget()) w->update();
}

class BevelWidget : public QWidget {
 public:
  explicit BevelWidget(TBevel* bevel) : bevel_(bevel) {
    // Mouse events pass through to whatever lies beneath, since the bevel only decorates.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QColor light = palette().color(QPalette::Light);
    const QColor dark = palette().color(QPalette::Dark);
    // bsLowered puts the dark line first and the light one second, and bsRaised swaps them.
    const bool lowered = bevel_->style_ == TBevelStyle::bsLowered;
    const QColor c1 = lowered ? dark : light;
    const QColor c2 = lowered ? light : dark;
    const QRect r = rect();
    // Each line is two pixels thick: c1 at y and c2 at y + 1.
    auto hline = [&](int y) {
      p.setPen(c1);
      p.drawLine(r.left(), y, r.right(), y);
      p.setPen(c2);
      p.drawLine(r.left(), y + 1, r.right(), y + 1);
    };
    auto vline = [&](int x) {
      p.setPen(c1);
      p.drawLine(x, r.top(), x, r.bottom());
      p.setPen(c2);
      p.drawLine(x + 1, r.top(), x + 1, r.bottom());
    };
    switch (bevel_->shape_) {
      case TBevelShape::bsBox:
        DrawEdge(p, r, c1, c2);
        break;
      case TBevelShape::bsFrame:
        // Two outlines, one pixel apart. The c2 one is drawn second and covers where they overlap.
        DrawEdge(p, r.adjusted(0, 0, -1, -1), c1, c1);
        DrawEdge(p, r.adjusted(1, 1, 0, 0), c2, c2);
        break;
      case TBevelShape::bsTopLine:
        hline(r.top());
        break;
      case TBevelShape::bsBottomLine:
        // One pixel up so both rows fit. On a 50-high bevel bottom() is 49, so the rows are 48 and
        // 49.
        hline(r.bottom() - 1);
        break;
      case TBevelShape::bsLeftLine:
        vline(r.left());
        break;
      case TBevelShape::bsRightLine:
        vline(r.right() - 1);
        break;
      // A spacer only takes up room.
      case TBevelShape::bsSpacer:
        break;
    }
  }

 private:
  TBevel* bevel_;
};

MORVIK_IMPLEMENT_CLASS(TBevel, TControl) {
  c.Property("Shape", &TBevel::GetShape, &TBevel::SetShape).Default(TBevelShape::bsBox);
  c.Property("Style", &TBevel::GetStyle, &TBevel::SetStyle).Default(TBevelStyle::bsLowered);
}

TBevel::TBevel(TComponent* owner) : TControl(owner) {
  SetWidget(new BevelWidget(this));
  SetBoundsQuiet(0, 0, 50, 50);
}

void TBevel::SetShape(TBevelShape s) {
  shape_ = s;
  if (QWidget* w = Widget()) w->update();
}

void TBevel::SetStyle(TBevelStyle s) {
  style_ = s;
  if (QWidget* w = Widget()) w->update();
}

MORVIK_IMPLEMENT_CLASS(TImage, TControl) {
  c.Property("AutoSize", &TImage::GetAutoSize, &TImage::SetAutoSize).Default(false);
  c.Property("Center", &TImage::GetCenter, &TImage::SetCenter).Default(false);
  c.Property("Stretch", &TImage::GetStretch, &TImage::SetStretch).Default(false);
}

TImage::TImage(TComponent* owner) : TControl(owner) {
  auto* l = new QLabel();
  l->setTextFormat(Qt::PlainText);
  SetWidget(l);
  SetBoundsQuiet(0, 0, 105, 105);
}

void TImage::SetPicture(const QPixmap& p) {
  picture_ = p;
  Apply();
}

void TImage::SetAutoSize(bool v) {
  autoSize_ = v;
  Apply();
}

void TImage::SetStretch(bool v) {
  stretch_ = v;
  Apply();
}

void TImage::SetCenter(bool v) {
  center_ = v;
  Apply();
}

void TImage::Apply() {
  // The cast relies on the widget being the QLabel made in the constructor.
  auto* l = static_cast<QLabel*>(Widget());
  if (!l) return;
  l->setScaledContents(stretch_);
  l->setAlignment(center_ ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
  l->setPixmap(picture_);
  // AutoSize keeps Left and Top and takes the picture's size. It does nothing for an empty picture
  // or while the component is still loading.
  if (autoSize_ && !picture_.isNull() && !IsLoading())
    SetBounds(left_, top_, picture_.width(), picture_.height());
}

MORVIK_IMPLEMENT_CLASS(TTimer, TComponent) {
  c.Property("Enabled", &TTimer::GetEnabled, &TTimer::SetEnabled).Default(true);
  c.Property("Interval", &TTimer::GetInterval, &TTimer::SetInterval).Default(1000);
  c.Event("OnTimer", &TTimer::OnTimer);
}

TTimer::TTimer(TComponent* owner) : TComponent(owner), timer_(std::make_unique<QTimer>()) {
  // The timer itself is the connection's context, so the connection ends when timer_ is destroyed.
  // Exceptions from OnTimer go through Guarded.
  QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(),
                   [this] { Guarded([this] { OnTimer(this); }); });
  // Starts at once with the defaults: enabled, 1000 ms.
  Update();
}

TTimer::~TTimer() {
  // Destroys the QTimer before anything else of this object, so no timeout can reach OnTimer
  // afterwards.
  timer_.reset();
}

void TTimer::SetEnabled(bool v) {
  // Setting the same value returns early and does not restart the count.
  if (enabled_ == v) return;
  enabled_ = v;
  Update();
}

void TTimer::SetInterval(int32_t ms) {
  if (interval_ == ms) return;
  interval_ = ms;
  Update();
}

void TTimer::Update() {
  // Setting Enabled or Interval restarts the count, as on the platform.
  timer_->stop();
  // An interval of zero or less leaves the timer stopped even while Enabled.
  if (enabled_ && interval_ > 0) timer_->start(interval_);
}

}  // namespace morvik
