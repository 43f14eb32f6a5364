#include "platform/forms/graphics.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QStringList>

#include "platform/forms/forms_p.h"

namespace morvik {

namespace {

struct ColorName {
  TColor color;
  const char* name;
};

constexpr std::array kColorNames{
    ColorName{clBlack, "clBlack"},
    ColorName{clMaroon, "clMaroon"},
    ColorName{clGreen, "clGreen"},
    ColorName{clOlive, "clOlive"},
    ColorName{clNavy, "clNavy"},
    ColorName{clPurple, "clPurple"},
    ColorName{clTeal, "clTeal"},
    ColorName{clGray, "clGray"},
    ColorName{clSilver, "clSilver"},
    ColorName{clRed, "clRed"},
    ColorName{clLime, "clLime"},
    ColorName{clYellow, "clYellow"},
    ColorName{clBlue, "clBlue"},
    ColorName{clFuchsia, "clFuchsia"},
    ColorName{clAqua, "clAqua"},
    ColorName{clWhite, "clWhite"},
    ColorName{clScrollBar, "clScrollBar"},
    ColorName{clBackground, "clBackground"},
    ColorName{clActiveCaption, "clActiveCaption"},
    ColorName{clInactiveCaption, "clInactiveCaption"},
    ColorName{clMenu, "clMenu"},
    ColorName{clWindow, "clWindow"},
    ColorName{clWindowFrame, "clWindowFrame"},
    ColorName{clMenuText, "clMenuText"},
    ColorName{clWindowText, "clWindowText"},
    ColorName{clCaptionText, "clCaptionText"},
    ColorName{clHighlight, "clHighlight"},
    ColorName{clHighlightText, "clHighlightText"},
    ColorName{clBtnFace, "clBtnFace"},
    ColorName{clBtnShadow, "clBtnShadow"},
    ColorName{clGrayText, "clGrayText"},
    ColorName{clBtnText, "clBtnText"},
    ColorName{clBtnHighlight, "clBtnHighlight"},
    ColorName{cl3DDkShadow, "cl3DDkShadow"},
    ColorName{cl3DLight, "cl3DLight"},
    ColorName{clInfoText, "clInfoText"},
    ColorName{clInfoBk, "clInfoBk"},
    ColorName{clNone, "clNone"},
    ColorName{clDefault, "clDefault"},
};

struct CursorName {
  TCursor cursor;
  const char* name;
};

constexpr std::array kCursorNames{
    CursorName{crDefault, "crDefault"},     CursorName{crNone, "crNone"},
    CursorName{crArrow, "crArrow"},         CursorName{crCross, "crCross"},
    CursorName{crIBeam, "crIBeam"},         CursorName{crSizeNESW, "crSizeNESW"},
    CursorName{crSizeNS, "crSizeNS"},       CursorName{crSizeNWSE, "crSizeNWSE"},
    CursorName{crSizeWE, "crSizeWE"},       CursorName{crUpArrow, "crUpArrow"},
    CursorName{crHourGlass, "crHourGlass"}, CursorName{crDrag, "crDrag"},
    CursorName{crNoDrop, "crNoDrop"},       CursorName{crHSplit, "crHSplit"},
    CursorName{crVSplit, "crVSplit"},       CursorName{crNo, "crNo"},
    CursorName{crAppStart, "crAppStart"},   CursorName{crHelp, "crHelp"},
    CursorName{crHandPoint, "crHandPoint"}, CursorName{crSizeAll, "crSizeAll"},
};

QPalette::ColorRole RoleOfSystemColor(int index, QPalette::ColorGroup& group) {
  group = QPalette::Active;
  switch (index) {
    case 4:   // menu
    case 15:  // button face
    case 22:  // 3D light
      return index == 22 ? QPalette::Light : QPalette::Button;
    case 5:
      return QPalette::Base;
    case 1:
    case 6:
    case 21:
      return index == 21 ? QPalette::Shadow : QPalette::Dark;
    case 7:
    case 8:
    case 9:
      return QPalette::WindowText;
    case 13:
    case 2:
      return QPalette::Highlight;
    case 14:
      return QPalette::HighlightedText;
    case 16:
      return QPalette::Mid;
    case 17:
      group = QPalette::Disabled;
      return QPalette::Text;
    case 18:
      return QPalette::ButtonText;
    case 20:
      return QPalette::Light;
    case 23:
      return QPalette::ToolTipText;
    case 24:
      return QPalette::ToolTipBase;
    default:
      return QPalette::Window;
  }
}

}  // namespace

bool IdentToColor(std::string_view ident, TColor& color) {
  for (const auto& c : kColorNames) {
    if (SameText(ident, c.name)) {
      color = c.color;
      return true;
    }
  }
  return false;
}

bool ColorToIdent(TColor color, std::string& ident) {
  for (const auto& c : kColorNames) {
    if (c.color == color) {
      ident = c.name;
      return true;
    }
  }
  return false;
}

bool IdentToCursor(std::string_view ident, TCursor& cursor) {
  for (const auto& c : kCursorNames) {
    if (SameText(ident, c.name)) {
      cursor = c.cursor;
      return true;
    }
  }
  return false;
}

QColor ColorToQColor(TColor color) {
  if (color == clNone || color == clDefault) return {};
  const auto u = static_cast<uint32_t>(color);
  if ((u & 0xFF000000u) == 0xFF000000u) {
    QPalette::ColorGroup group;
    const QPalette::ColorRole role = RoleOfSystemColor(static_cast<int>(u & 0xFF), group);
    return QApplication::palette().color(group, role);
  }
  return QColor(static_cast<int>(u & 0xFF), static_cast<int>((u >> 8) & 0xFF),
                static_cast<int>((u >> 16) & 0xFF));
}

// --- TFont ------------------------------------------------------------------

MORVIK_IMPLEMENT_CLASS(TFont, TPersistent) {
  c.Property("Color", &TFont::GetColor, &TFont::SetColor);
  c.Property("Height", &TFont::GetHeight, &TFont::SetHeight);
  c.Property("Name", &TFont::GetName, &TFont::SetName);
  c.Property("Size", &TFont::GetSize, &TFont::SetSize);
  c.Property("Style", &TFont::GetStyle, &TFont::SetStyle);
}

TFont::TFont() = default;

void TFont::SetName(const std::string& name) {
  if (name_ == name) return;
  name_ = name;
  Changed();
}

void TFont::SetHeight(int32_t height) {
  if (height_ == height) return;
  height_ = height;
  Changed();
}

int32_t TFont::GetSize() const {
  // Points at 96 pixels per inch, rounded as the platform does (MulDiv).
  const int32_t h = height_ < 0 ? -height_ : height_;
  const int32_t pts = (h * 72 + 48) / 96;
  return height_ < 0 ? pts : -pts;
}

void TFont::SetSize(int32_t size) {
  SetHeight(-((size * 96 + 36) / 72));
}

void TFont::SetColor(TColor color) {
  if (color_ == color) return;
  color_ = color;
  Changed();
}

void TFont::SetStyle(TFontStyles style) {
  if (style_ == style) return;
  style_ = style;
  Changed();
}

void TFont::Assign(const TPersistent* source) {
  if (const auto* f = dynamic_cast<const TFont*>(source)) {
    if (name_ == f->name_ && height_ == f->height_ && color_ == f->color_ && style_ == f->style_)
      return;
    name_ = f->name_;
    height_ = f->height_;
    color_ = f->color_;
    style_ = f->style_;
    Changed();
    return;
  }
  TPersistent::Assign(source);
}

void TFont::Changed() {
  OnChange(this);
}

QFont TFont::ToQFont() const {
  // The classic families of the designs, mapped to the free families with the same metrics
  // where they exist; fontconfig falls back on its defaults otherwise. The families are
  // named directly rather than as substitutes: a family the font database does not hold
  // first sends the toolkit through a fallback search for every size and style.
  // The classic dialog font has no metric twin: Liberation Sans is drawn narrower to fit the
  // designs' own widths. 94% is the widest stretch at which every French label whose width a
  // design records (sized to its text in the classic font) still holds its text; the widest
  // of them, "Cliquez içi pour plus d'informations:", is 163 px there and 172 px in
  // Liberation Sans at the same 11 px.
  struct TFamily {
    std::string_view design;
    QStringList families;
    int stretch;  // percent
  };
  static const TFamily kFamilies[] = {
      {"MS Sans Serif", {"Liberation Sans", "DejaVu Sans", "Sans Serif"}, 94},
      {"Arial", {"Liberation Sans", "DejaVu Sans", "Sans Serif"}, QFont::Unstretched},
      {"Times New Roman", {"Liberation Serif", "DejaVu Serif", "Serif"}, QFont::Unstretched},
  };
  QFont f;
  const auto known = std::find_if(std::begin(kFamilies), std::end(kFamilies),
                                  [&](const TFamily& k) { return k.design == name_; });
  if (known != std::end(kFamilies)) {
    f.setFamilies(known->families);
    f.setStretch(known->stretch);
  } else {
    f.setFamily(forms_detail::Q(name_));
  }
  // A negative height is the character (em) height; a positive one includes the internal
  // leading, about a fifth of it.
  const int px = height_ < 0 ? -height_ : (height_ * 4 + 2) / 5;
  if (px > 0) f.setPixelSize(px);
  f.setBold(style_.Contains(TFontStyle::fsBold));
  f.setItalic(style_.Contains(TFontStyle::fsItalic));
  f.setUnderline(style_.Contains(TFontStyle::fsUnderline));
  f.setStrikeOut(style_.Contains(TFontStyle::fsStrikeOut));
  return f;
}

}  // namespace morvik
