// Colours, fonts and cursor numbers of the forms, with the platform's values.
//
//   lblAd->Font()->SetColor(clBlue);           // a TColor: 0x00BBGGRR or a system colour
//   lblAd->Font()->SetHeight(-11);             // negative: character height in pixels
//   lblAd->Font()->SetStyle({TFontStyle::fsUnderline});
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/classes.h"

class QColor;
class QFont;

namespace morvik {

// 0x00BBGGRR for a colour of its own; 0xFF0000nn for system colour nn, taken from the
// application's palette.
using TColor = int32_t;

inline constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000);
inline constexpr TColor clScrollBar = clSystemColor | 0;
inline constexpr TColor clBackground = clSystemColor | 1;
inline constexpr TColor clActiveCaption = clSystemColor | 2;
inline constexpr TColor clInactiveCaption = clSystemColor | 3;
inline constexpr TColor clMenu = clSystemColor | 4;
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowFrame = clSystemColor | 6;
inline constexpr TColor clMenuText = clSystemColor | 7;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clCaptionText = clSystemColor | 9;
inline constexpr TColor clHighlight = clSystemColor | 13;
inline constexpr TColor clHighlightText = clSystemColor | 14;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clBtnShadow = clSystemColor | 16;
inline constexpr TColor clGrayText = clSystemColor | 17;
inline constexpr TColor clBtnText = clSystemColor | 18;
inline constexpr TColor clBtnHighlight = clSystemColor | 20;
inline constexpr TColor cl3DDkShadow = clSystemColor | 21;
inline constexpr TColor cl3DLight = clSystemColor | 22;
inline constexpr TColor clInfoText = clSystemColor | 23;
inline constexpr TColor clInfoBk = clSystemColor | 24;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

// "clBtnFace" <-> clBtnFace, for designs and tools; false for an unknown name or value.
bool IdentToColor(std::string_view ident, TColor& color);
bool ColorToIdent(TColor color, std::string& ident);
// The colour on screen (system colours from the application's palette).
QColor ColorToQColor(TColor color);

// Cursor numbers: the platform's standard ones are negative; programs register their own
// under positive numbers (TScreen::SetCursors). 0 is the default cursor.
using TCursor = int32_t;
inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crNone = -1;
inline constexpr TCursor crArrow = -2;
inline constexpr TCursor crCross = -3;
inline constexpr TCursor crIBeam = -4;
inline constexpr TCursor crSizeNESW = -6;
inline constexpr TCursor crSizeNS = -7;
inline constexpr TCursor crSizeNWSE = -8;
inline constexpr TCursor crSizeWE = -9;
inline constexpr TCursor crUpArrow = -10;
inline constexpr TCursor crHourGlass = -11;
inline constexpr TCursor crDrag = -12;
inline constexpr TCursor crNoDrop = -13;
inline constexpr TCursor crHSplit = -14;
inline constexpr TCursor crVSplit = -15;
inline constexpr TCursor crNo = -18;
inline constexpr TCursor crAppStart = -19;
inline constexpr TCursor crHelp = -20;
inline constexpr TCursor crHandPoint = -21;
inline constexpr TCursor crSizeAll = -22;

bool IdentToCursor(std::string_view ident, TCursor& cursor);

enum class TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
MORVIK_ENUM_TYPE(TFontStyle, "fsBold", "fsItalic", "fsUnderline", "fsStrikeOut");
using TFontStyles = TSet<TFontStyle>;

// A control's font, a sub-object of the control streamed as "Font.Name", "Font.Height", ...
// Height is the platform's: negative is the character height in pixels (-11 is 8 points at
// 96 dpi), positive the cell height including the internal leading.
class TFont : public TPersistent {
  MORVIK_CLASS(TFont, TPersistent)
 public:
  TFont();

  const std::string& GetName() const { return name_; }
  void SetName(const std::string& name);
  int32_t GetHeight() const { return height_; }
  void SetHeight(int32_t height);
  // Points at 96 pixels per inch.
  int32_t GetSize() const;
  void SetSize(int32_t size);
  TColor GetColor() const { return color_; }
  void SetColor(TColor color);
  TFontStyles GetStyle() const { return style_; }
  void SetStyle(TFontStyles style);

  void Assign(const TPersistent* source) override;
  // The font on screen: the classic families mapped to free ones with the same metrics,
  // the pixel size from Height.
  QFont ToQFont() const;

  // Called after every change.
  TNotifyEvent OnChange;

 private:
  void Changed();

  std::string name_ = "MS Sans Serif";
  int32_t height_ = -11;
  TColor color_ = clWindowText;
  TFontStyles style_;
};

}  // namespace morvik
