// Panels, bevels, images and timers.
//
//   tmrAdRotate->SetInterval(2500);  tmrAdRotate->OnTimer = [&](TObject*) { ... };
//   tmrAdRotate->SetEnabled(true);
//   Image1->SetPicture(QPixmap(":/icon.png"));
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QPixmap>

#include "platform/forms/controls.h"

// A forward declaration is enough because timer_ is a unique_ptr and the destructor is defined in
// the source, where QTimer is complete.
class QTimer;

namespace morvik {

// bvSpace draws nothing but still takes one pixel of the panel's edge, as bvLowered and bvRaised
// do.
enum class TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
MORVIK_ENUM_TYPE(TBevelCut, "bvNone", "bvLowered", "bvRaised", "bvSpace");

// A container with an optional caption and bevels.
class TPanel : public TWinControl {
  MORVIK_CLASS(TPanel, TWinControl)
 public:
  explicit TPanel(TComponent* owner);

  const std::string& GetCaption() const { return caption_; }
  void SetCaption(const std::string& c);
  TAlignment GetAlignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  TBevelCut GetBevelInner() const { return bevelInner_; }
  void SetBevelInner(TBevelCut b);
  TBevelCut GetBevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(TBevelCut b);

 private:
  // PanelWidget reads these fields directly when it paints.
  friend class PanelWidget;
  std::string caption_;
  // These initial values match the defaults registered for the properties.
  TAlignment alignment_ = TAlignment::taCenter;
  TBevelCut bevelInner_ = TBevelCut::bvNone;
  TBevelCut bevelOuter_ = TBevelCut::bvRaised;
};

enum class TBevelShape {
  bsBox,
  bsFrame,
  bsTopLine,
  bsBottomLine,
  bsLeftLine,
  bsRightLine,
  bsSpacer
};
MORVIK_ENUM_TYPE(TBevelShape, "bsBox", "bsFrame", "bsTopLine", "bsBottomLine", "bsLeftLine",
                 "bsRightLine", "bsSpacer");
enum class TBevelStyle { bsLowered, bsRaised };
MORVIK_ENUM_TYPE(TBevelStyle, "bsLowered", "bsRaised");

// A drawn line or frame.
class TBevel : public TControl {
  MORVIK_CLASS(TBevel, TControl)
 public:
  explicit TBevel(TComponent* owner);

  TBevelShape GetShape() const { return shape_; }
  void SetShape(TBevelShape s);
  TBevelStyle GetStyle() const { return style_; }
  void SetStyle(TBevelStyle s);

 private:
  // BevelWidget reads shape_ and style_ while painting.
  friend class BevelWidget;
  TBevelShape shape_ = TBevelShape::bsBox;
  TBevelStyle style_ = TBevelStyle::bsLowered;
};

// A picture set in code.
class TImage : public TControl {
  MORVIK_CLASS(TImage, TControl)
 public:
  explicit TImage(TComponent* owner);

  const QPixmap& GetPicture() const { return picture_; }
  void SetPicture(const QPixmap& p);
  bool GetAutoSize() const { return autoSize_; }
  void SetAutoSize(bool v);
  bool GetStretch() const { return stretch_; }
  void SetStretch(bool v);
  bool GetCenter() const { return center_; }
  void SetCenter(bool v);

 private:
  // Pushes picture, Stretch, Center and AutoSize to the label together.
  void Apply();

  QPixmap picture_;
  bool autoSize_ = false;
  bool stretch_ = false;
  bool center_ = false;
};

// Calls OnTimer every Interval milliseconds while Enabled, on the GUI thread.
class TTimer : public TComponent {
  MORVIK_CLASS(TTimer, TComponent)
 public:
  explicit TTimer(TComponent* owner);
  ~TTimer() override;

  bool GetEnabled() const { return enabled_; }
  void SetEnabled(bool v);
  int32_t GetInterval() const { return interval_; }
  void SetInterval(int32_t ms);
  // Called with the timer as the sender.
  TNotifyEvent OnTimer;

 private:
  void Update();

  // Together with interval_, this decides in Update whether the QTimer runs.
  bool enabled_ = true;
  int32_t interval_ = 1000;
  // Created in the constructor and held until the destructor resets it.
  std::unique_ptr<QTimer> timer_;
};

}  // namespace morvik
