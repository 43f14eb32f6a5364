// One row per control of a design: where it sits and how its text looks. A size of -1 means
// the control sizes itself to its text (a label with AutoSize), so only its place is fixed.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/forms/extctrls.h"
#include "platform/forms/forms.h"
#include "platform/forms/stdctrls.h"

namespace morvik::testing {

struct TControlRow {
  const char* name;
  const char* className;
  int left, top, width, height;
  const char* caption;  // labels only; null for other controls
  const char* fontName;
  int fontHeight;
  TColor fontColor;
  TFontStyles fontStyle;
  TAnchors anchors;
  TCursor cursor;
  bool hasOnClick;
};

inline void ExpectControl(TCustomForm& form, const TControlRow& row) {
  SCOPED_TRACE(row.name);
  auto* c = dynamic_cast<TControl*>(form.FindComponent(row.name));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->ClassName(), row.className);
  EXPECT_EQ(c->GetParent(), &form);
  EXPECT_EQ(c->GetLeft(), row.left);
  EXPECT_EQ(c->GetTop(), row.top);
  if (row.width >= 0) {
    EXPECT_EQ(c->GetWidth(), row.width);
  }
  if (row.height >= 0) {
    EXPECT_EQ(c->GetHeight(), row.height);
  }
  if (auto* l = dynamic_cast<TLabel*>(c)) {
    ASSERT_NE(row.caption, nullptr);
    EXPECT_EQ(l->GetCaption(), row.caption);
    EXPECT_TRUE(l->GetAutoSize());
    EXPECT_GT(l->GetWidth(), 0) << "sized to its text";
  }
  EXPECT_EQ(c->GetFont()->GetName(), row.fontName);
  EXPECT_EQ(c->GetFont()->GetHeight(), row.fontHeight);
  EXPECT_EQ(c->GetFont()->GetColor(), row.fontColor);
  EXPECT_EQ(c->GetFont()->GetStyle(), row.fontStyle);
  EXPECT_EQ(c->GetAnchors(), row.anchors);
  EXPECT_EQ(c->GetCursor(), row.cursor);
  EXPECT_EQ(c->OnClick.Assigned(), row.hasOnClick);
}

}  // namespace morvik::testing
