#include "platform/forms/geometry.h"

#include <algorithm>
#include <cassert>
#include <cstdio>

namespace morvik {

namespace {

// The largest width or height a window can have on the display (X11 keeps them in 15 bits).
constexpr int32_t kLargestWindowSide = 32767;

TPixRect Grown(const TPixRect& client, const TPixMargins& m) {
  return {client.x - m.left, client.y - m.top, client.width + m.left + m.right,
          client.height + m.top + m.bottom};
}

int64_t Overlap(const TPixRect& a, const TPixRect& b) {
  const int64_t w = std::min(a.right(), b.right()) - std::max(a.x, b.x);
  const int64_t h = std::min(a.bottom(), b.bottom()) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

// The monitor a rectangle overlaps most (the first of equals), if any.
std::optional<TPixRect> FindMonitor(const std::vector<TMonitor>& monitors, const TPixRect& r) {
  std::optional<TPixRect> best;
  int64_t most = 0;
  for (const TMonitor& m : monitors) {
    const int64_t o = Overlap(m.rect, r);
    if (o > most) {
      most = o;
      best = m.rect;
    }
  }
  return best;
}

}  // namespace

TFrame FrameOf(const TFrameReading& r) {
  if (!r.reparented) return r.extents ? TFrame{*r.extents, TFrameSource::Predicted} : TFrame{};
  if (r.extents && !r.extents->isNull()) return {*r.extents, TFrameSource::Reported};
  // Mutter's frame window holds its shadows and invisible borders too (tens of pixels on each
  // side): taken as the frame, it would shrink a stored window by them.
  if (r.tree && !r.ancestorHasShadow) return {*r.tree, TFrameSource::Reported};
  if (r.extents && !r.ancestorHasShadow) return {*r.extents, TFrameSource::Reported};
  return {};
}

// --- what the program asks

void TFormGeometry::Place(const TPixRect& outer) {
  if (gone_) return;
  if (outer.width != outer_.width || outer.height != outer_.height) sizeKept_ = TSizeKept::Outer;
  outer_ = outer;
  centred_ = placedCentred_ = false;
  placing_ = true;
  retries_ = 0;
}

void TFormGeometry::SetClientSize(int32_t width, int32_t height) {
  if (gone_) return;
  const TPixMargins& m = frame_.margins;
  sizeKept_ = TSizeKept::Client;
  outer_.width = std::max(0, width) + m.left + m.right;
  outer_.height = std::max(0, height) + m.top + m.bottom;
}

void TFormGeometry::CentreIn(const TPixRect& area) {
  Place({area.x + (area.width - outer_.width) / 2, area.y + (area.height - outer_.height) / 2,
         outer_.width, outer_.height});
  centred_ = placedCentred_ = true;
}

void TFormGeometry::Show() {
  if (gone_) return;
  placing_ = true;
  retries_ = 0;
}

void TFormGeometry::ForgetFrame() {
  if (gone_) return;
  // The size given last stays: a client size is the client's also in the new frame.
  const TPixRect client = Client();
  frame_ = TFrame{};
  if (sizeKept_ == TSizeKept::Client) {
    outer_.width = client.width;
    outer_.height = client.height;
  }
}

void TFormGeometry::ClientKept(int32_t width, int32_t height) {
  if (gone_) return;
  const TPixMargins& m = frame_.margins;
  outer_.width = width + m.left + m.right;
  outer_.height = height + m.top + m.bottom;
}

void TFormGeometry::SetClientLimits(int32_t minWidth, int32_t minHeight, int32_t maxWidth,
                                    int32_t maxHeight) {
  minW_ = minWidth;
  minH_ = minHeight;
  maxW_ = maxWidth;
  maxH_ = maxHeight;
}

// --- what the display says

bool TFormGeometry::TakeFrame(const TFrame& frame, bool shown) {
  switch (frame.source) {
    case TFrameSource::Unknown:
      return false;  // nothing new: keep the last word
    case TFrameSource::Predicted:
      // What the manager drew stands until it draws another: a window it no longer manages
      // (hidden) may carry no extents, or empty ones, until it is framed again.
      if (frame_.source == TFrameSource::Reported) return false;
      break;
    case TFrameSource::NoManager:
      // A manager that left keeps the last frame it drew for what is stored: the client stays
      // where it was, and the outer rectangle is still what it was under that manager.
      if (frame_.source == TFrameSource::Reported) return false;
      break;
    case TFrameSource::Reported:
      // An empty frame read while the manager frames the window again (its frame window not
      // yet grown around the client): a window on its way to its place keeps the frame it had.
      if (shown && placing_ && frame.margins.isNull() && frame_.source == TFrameSource::Reported &&
          !frame_.margins.isNull())
        return false;
      break;
  }
  const bool changed = frame.margins != frame_.margins;
  frame_ = frame;
  return changed;
}

TGeometryAnswer TFormGeometry::FrameNews(const TFrame& frame, bool shown) {
  TGeometryAnswer answer;
  if (gone_) return answer;
  const TPixRect client = Client();
  if (!TakeFrame(frame, shown)) return answer;
  answer.limitsChanged = true;
  // A window where the user or the manager has it keeps its client; News() reads the outer
  // rectangle around it.
  if (shown && !placing_) return answer;
  GrowAround(client, centred_);
  answer.applyClient = true;
  assert(Check());
  return answer;
}

void TFormGeometry::GrowAround(const TPixRect& client, bool keepCentre) {
  if (sizeKept_ != TSizeKept::Client) return;
  const TPixMargins& m = frame_.margins;
  const int32_t grownWidth = client.width + m.left + m.right - outer_.width;
  const int32_t grownHeight = client.height + m.top + m.bottom - outer_.height;
  outer_.width += grownWidth;
  outer_.height += grownHeight;
  // A centred window keeps its centre: a frame heard of late grows it on every side.
  if (keepCentre) {
    outer_.x -= grownWidth / 2;
    outer_.y -= grownHeight / 2;
  }
}

TGeometryAnswer TFormGeometry::News(const TWindowNews& news) {
  if (gone_) return {};
  TFrame frame = news.frame;
  // Mapped by a manager that neither reparented it nor said its extents: framed with nothing
  // (or with what it predicted). Without this the window would be placing for ever.
  const bool assumed = news.mapped && (frame.source == TFrameSource::Unknown ||
                                       frame.source == TFrameSource::Predicted);
  if (assumed) frame.source = TFrameSource::Reported;
  if (frame.source == TFrameSource::NoManager && frame_.source == TFrameSource::Reported &&
      !managerLeft_) {
    // The manager left. It let the client go where it was, or where its frame was: the outer
    // rectangle stays what it was under that manager, and the frame (the same sizes) is now
    // the client's place in it, so later moves are followed.
    managerLeft_ = true;
    const TPixRect c = Client();
    const TPixMargins m{news.client.x - outer_.x, news.client.y - outer_.y,
                        outer_.right() - news.client.right(),
                        outer_.bottom() - news.client.bottom()};
    if (!placing_ && news.client.width == c.width && news.client.height == c.height &&
        m.left >= 0 && m.top >= 0 && m.right >= 0 && m.bottom >= 0)
      frame_.margins = m;
  }
  if (frame.source == TFrameSource::Reported) managerLeft_ = false;
  const TPixRect before = Client();
  const bool wasAssumed = frameAssumed_;
  TGeometryAnswer answer = FrameNews(frame, true);
  if (frame.source == TFrameSource::Reported) frameAssumed_ = assumed;
  // A frame that changes under a window where the user has it comes with a change of state,
  // whose geometry and state the manager may publish in either order: the outer rectangle is
  // read at the next news, once the state says what it is.
  if (answer.limitsChanged && !placing_) {
    // Unless nobody has moved or resized the window since it was put in place: then the new
    // frame is the manager finishing its work (Mutter redraws it once), and the place the
    // program chose stays, or every start would move the window by the difference.
    if (wasAssumed && !assumed && !settled_ && news.normal) {
      // The frame taken as nothing was not the manager's last word: the window goes where the
      // program put it, grown by the frame, whatever the manager did with it meanwhile.
      placing_ = true;
      retries_ = 0;
      centred_ = placedCentred_;
      GrowAround(before, centred_);
      answer.applyClient = true;
    } else if (news.client != before) {
      settled_ = true;  // moved with the new frame (i3 draws another at every move)
    } else if (!settled_ && news.normal) {
      placing_ = true;
      retries_ = 0;
      answer.applyClient = true;
    }
    return answer;
  }
  // A maximised or minimised window's geometry is not its normal rectangle.
  if (!news.normal) return answer;
  if (placing_) {
    // Not framed, or not mapped yet: more news to come, and maybe another frame.
    const bool framed =
        frame.source == TFrameSource::Reported || frame.source == TFrameSource::NoManager;
    if (!framed || !news.mapped) return answer;
    TPixRect want = Client();
    want.width = std::clamp(want.width, minW_, std::max(minW_, maxW_));
    want.height = std::clamp(want.height, minH_, std::max(minH_, maxH_));
    if (news.client == want) {
      placing_ = centred_ = settled_ = false;
      return answer;
    }
    if (retries_ < kPlacingRetries) {
      ++retries_;
      answer.askManager = want;
      return answer;
    }
    // The manager keeps the window elsewhere (on the screen, in a tile): its word stands.
    placing_ = centred_ = false;
    settled_ = true;
  }
  if (news.client != Client()) settled_ = true;  // moved or resized by the user or the manager
  outer_ = Grown(news.client, frame_.margins);
  assert(Check());
  return answer;
}

void TFormGeometry::MonitorsChanged(std::vector<TMonitor> monitors) {
  if (gone_) return;
  monitors_ = std::move(monitors);
}

void TFormGeometry::DisplayGone() {
  gone_ = true;
  placing_ = centred_ = false;
}

// --- answers

TPixRect TFormGeometry::Client() const {
  const TPixMargins& m = frame_.margins;
  return {outer_.x + m.left, outer_.y + m.top, std::max(0, outer_.width - m.left - m.right),
          std::max(0, outer_.height - m.top - m.bottom)};
}

TPixRect TFormGeometry::Primary() const {
  return PrimaryOf(monitors_);
}

TPixRect TFormGeometry::MonitorOf(const TPixRect& outer) const {
  return morvik::MonitorOf(monitors_, outer);
}

TPixRect PrimaryOf(const std::vector<TMonitor>& monitors) {
  for (const TMonitor& m : monitors)
    if (m.primary) return m.rect;
  return monitors.empty() ? TPixRect{} : monitors.front().rect;
}

TPixRect MonitorOf(const std::vector<TMonitor>& monitors, const TPixRect& outer) {
  return FindMonitor(monitors, outer).value_or(PrimaryOf(monitors));
}

bool TFormGeometry::Check(std::string* why) const {
  auto fail = [&](const char* text) {
    if (why) *why = text;
    return false;
  };
  if (outer_.width < 0 || outer_.height < 0) return fail("1: a negative outer size");
  if (frame_.source == TFrameSource::Unknown && !frame_.margins.isNull())
    return fail("2: an unknown frame with sides");
  if (frame_.source == TFrameSource::NoManager && !frame_.margins.isNull())
    return fail("2: sides without a manager");
  if (retries_ < 0 || retries_ > kPlacingRetries) return fail("3: retries out of bounds");
  if (centred_ && !placing_) return fail("3: centred while not placing");
  if (gone_ && placing_) return fail("6: placing once the display is gone");
  return true;
}

// --- restoring

std::string ResolutionText(const TPixRect& r) {
  char text[32];
  std::snprintf(text, sizeof text, "%dx%d", r.width, r.height);
  return text;
}

TPixRect PlaceRestored(const TStoredPlace& stored, const TPixRect& current,
                       const TPixMargins& frame, const std::vector<TMonitor>& monitors) {
  TStoredPlace s = stored;
  // A stored size that leaves the form no client area, or one no window can have, is no size:
  // the form keeps the one it has (whatever the store holds, the form must show).
  auto usable = [](std::optional<int32_t>& side, int32_t frameSides) {
    if (side && (*side <= frameSides || *side > kLargestWindowSide)) side.reset();
  };
  usable(s.width, frame.left + frame.right);
  usable(s.height, frame.top + frame.bottom);
  TPixRect r = current;
  if (s.Empty()) {
    // Nothing stored: keep the form inside the primary monitor, right and bottom edges first.
    const TPixRect p = PrimaryOf(monitors);
    if (r.right() > p.right()) r.x = p.right() - r.width;
    if (r.bottom() > p.bottom()) r.y = p.bottom() - r.height;
    r.x = std::max(r.x, p.x);
    r.y = std::max(r.y, p.y);
    return r;
  }
  const TPixRect was{s.left.value_or(current.x), s.top.value_or(current.y),
                     s.width.value_or(current.width), s.height.value_or(current.height)};
  const std::optional<TPixRect> on = FindMonitor(monitors, was);
  const TPixRect m = on.value_or(PrimaryOf(monitors));
  if (on && ResolutionText(*on) == s.screenRes) {
    // The same monitor, the same size: at least 20 pixels of the form stay on it.
    if (s.left && *s.left > m.right() - 20) s.left = m.right() - 20;
    if (s.top && *s.top > m.bottom() - 20) s.top = m.bottom() - 20;
  } else {
    // Another size, or its monitor is gone: the whole form on the monitor, with the size it
    // will have.
    if (s.left && *s.left + was.width > m.right()) s.left = m.right() - was.width;
    if (s.top && *s.top + was.height > m.bottom()) s.top = m.bottom() - was.height;
  }
  if (s.left && *s.left < m.x) s.left = m.x;
  if (s.top && *s.top < m.y) s.top = m.y;
  return {s.left.value_or(r.x), s.top.value_or(r.y), s.width.value_or(r.width),
          s.height.value_or(r.height)};
}

}  // namespace morvik
