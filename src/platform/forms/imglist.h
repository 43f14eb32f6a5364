// TImageList: a list of small images (16 x 16 by default) that tool bars, menus, actions and
// list views show by index. The program draws the images in code and adds them.
//
//   ilstIcons->Add(pixmap);                  // index 0
//   QIcon icon = ilstIcons->GetIcon(0);
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include <QIcon>
#include <QPixmap>

#include "platform/core/classes.h"
#include "platform/core/componentlink.h"

namespace morvik {

class TImageList : public TComponent {
  MORVIK_CLASS(TImageList, TComponent)
 public:
  explicit TImageList(TComponent* owner);
  ~TImageList() override;

  int32_t GetWidth() const { return width_; }
  void SetWidth(int32_t w);
  int32_t GetHeight() const { return height_; }
  void SetHeight(int32_t h);

  int Count() const { return static_cast<int>(images_.size()); }
  // Appends an image (scaled to Width x Height when it has another size) and returns its
  // index; a mask, when given, is white where the image is transparent, as the platform's.
  int Add(const QPixmap& image, const QPixmap& mask = QPixmap());
  void Replace(int index, const QPixmap& image);
  void Delete(int index);
  void Clear();
  QPixmap GetPixmap(int index) const;  // null for an index out of range
  QIcon GetIcon(int index) const;      // null for an index out of range

  // Told after every change of the images; the key removes the listener.
  void AddChangeListener(const void* key, std::function<void()> listener);
  void RemoveChangeListener(const void* key);

 private:
  void Changed();

  int32_t width_ = 16;
  int32_t height_ = 16;
  std::vector<QPixmap> images_;
  std::map<const void*, std::function<void()>> listeners_;
};

// An owner's link to an image list that runs changed after every change of the list's images.
TComponentLink<TImageList> ImageListLink(TComponent* owner, std::function<void()> changed);

}  // namespace morvik
