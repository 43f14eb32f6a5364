/*
 * Holds a list of pixmaps addressed by index, scaled on Add to the list's Width x Height, and
 * tells keyed listeners after each change. Changing Width or Height empties the list, so the size
 * must be set before images are added. ImageListLink hands a component link two callbacks that add
 * and remove an owner's listener, keyed by the owner pointer.
 */
#include "platform/forms/imglist.h"

#include <utility>

#include <QBitmap>

namespace morvik {

MORVIK_IMPLEMENT_CLASS(TImageList, TComponent) {
  c.Property("Height", &TImageList::GetHeight, &TImageList::SetHeight).Default(16);
  c.Property("Width", &TImageList::GetWidth, &TImageList::SetWidth).Default(16);
}

TImageList::TImageList(TComponent* owner) : TComponent(owner) {}

TImageList::~TImageList() = default;

// Zero or negative widths are ignored; any real change drops every image, since each stored one
// was scaled to the old size.
void TImageList::SetWidth(int32_t w) {
  if (w == width_ || w <= 0) return;
  width_ = w;
  Clear();
}

void TImageList::SetHeight(int32_t h) {
  if (h == height_ || h <= 0) return;
  height_ = h;
  Clear();
}

int TImageList::Add(const QPixmap& image, const QPixmap& mask) {
  QPixmap p = image;
  // White pixels of the mask become transparent pixels of the stored image.
  if (!mask.isNull()) p.setMask(mask.createMaskFromColor(Qt::white, Qt::MaskInColor));
  // A null image is stored as it is, so it still takes an index and GetIcon returns a null icon
  // for it.
  if (!p.isNull() && (p.width() != width_ || p.height() != height_))
    p = p.scaled(width_, height_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  images_.push_back(p);
  Changed();
  return Count() - 1;
}

void TImageList::Replace(int index, const QPixmap& image) {
  if (index < 0 || index >= Count())
    throw EListError(Format("List index out of bounds (%d)", index));
  // Unlike Add, the image is stored at its own size, unscaled and unmasked.
  images_[static_cast<size_t>(index)] = image;
  Changed();
}

void TImageList::Delete(int index) {
  if (index < 0 || index >= Count())
    throw EListError(Format("List index out of bounds (%d)", index));
  images_.erase(images_.begin() + index);
  Changed();
}

void TImageList::Clear() {
  if (images_.empty()) return;
  images_.clear();
  Changed();
}

QPixmap TImageList::GetPixmap(int index) const {
  if (index < 0 || index >= Count()) return {};
  return images_[static_cast<size_t>(index)];
}

QIcon TImageList::GetIcon(int index) const {
  const QPixmap p = GetPixmap(index);
  return p.isNull() ? QIcon() : QIcon(p);
}

void TImageList::AddChangeListener(const void* key, std::function<void()> listener) {
  listeners_[key] = std::move(listener);
}

void TImageList::RemoveChangeListener(const void* key) {
  listeners_.erase(key);
}

void TImageList::Changed() {
  // A listener may remove itself or others: call a copy.
  const auto copy = listeners_;
  for (const auto& [key, fn] : copy)
    if (listeners_.count(key)) fn();
}

// The owner pointer is the key, so an owner holds at most one listener on a given list.
TComponentLink<TImageList> ImageListLink(TComponent* owner, std::function<void()> changed) {
  return TComponentLink<TImageList>(
      owner,
      [owner, changed = std::move(changed)](TImageList& l) { l.AddChangeListener(owner, changed); },
      [owner](TImageList& l) { l.RemoveChangeListener(owner); });
}

}  // namespace morvik
