// TMyPaintBox: shows one picture of an image list at the list's size. With
// Transparent the background stays unpainted; Opacity below 255 fades the
// picture; a disabled box draws it in grey.
#pragma once

#include <QPixmap>
#include <QWidget>

#include <vector>

namespace kelmar::ui {

class TMyPaintBox : public QWidget {
  Q_OBJECT
 public:
  explicit TMyPaintBox(QWidget* parent = nullptr);

  // The pictures, all of one size; the box takes that size.
  void SetImages(std::vector<QPixmap> images);
  int ImageIndex() const { return fImageIndex; }
  void SetImageIndex(int index);  // -1: none
  bool Transparent() const { return fTransparent; }
  void SetTransparent(bool v);
  int Opacity() const { return fOpacity; }
  void SetOpacity(int v);  // 0 to 255

  // The picture as it is drawn now (null for none).
  QImage Rendered() const;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  std::vector<QPixmap> fImages;
  int fImageIndex = -1;
  bool fTransparent = true;
  int fOpacity = 255;
};

}  // namespace kelmar::ui
