/*
 * A widget that shows one of a list of pixmaps, picked by index and scaled to the widget's size.
 * Rendered builds the picture on each paint, applying the opacity to every pixel's alpha and
 * turning the picture grey while the widget is disabled.
 */
#include "ui/widgets/my_paint_box.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace kelmar::ui {

TMyPaintBox::TMyPaintBox(QWidget* parent) : QWidget(parent) {}

void TMyPaintBox::SetImages(std::vector<QPixmap> images) {
  fImages = std::move(images);
  // The widget takes the first image's size in device-independent pixels, so a high-resolution
  // pixmap is not shown larger.
  if (!fImages.empty()) setFixedSize(fImages.front().deviceIndependentSize().toSize());
  update();
}

void TMyPaintBox::SetImageIndex(int index) {
  if (index == fImageIndex) return;
  fImageIndex = index;
  update();
}

void TMyPaintBox::SetTransparent(bool v) {
  fTransparent = v;
  setAutoFillBackground(!v);
  update();
}

void TMyPaintBox::SetOpacity(int v) {
  fOpacity = std::clamp(v, 0, 255);
  update();
}

QImage TMyPaintBox::Rendered() const {
  // An index outside the list gives a null image, and paintEvent then draws nothing.
  if (fImageIndex < 0 || fImageIndex >= static_cast<int>(fImages.size())) return {};
  QImage img = fImages[static_cast<std::size_t>(fImageIndex)].toImage().convertToFormat(QImage::Format_ARGB32);
  const bool grey = !isEnabled();
  if (!grey && fOpacity >= 255) return img;
  for (int y = 0; y < img.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      QRgb c = line[x];
      int a = qAlpha(c);
      // Alpha is scaled by (opacity + 1) / 256: opacity 128 on an opaque pixel gives 255 × 129 /
      // 256 = 128.
      if (fOpacity < 255) a = a * (fOpacity + 1) / 256;
      if (grey) {
        // Weighted luminance: a pure red of 255 gives 0.3 × 255 = 76.
        const int l = static_cast<int>(0.3 * qRed(c) + 0.59 * qGreen(c) + 0.11 * qBlue(c));
        c = qRgb(l, l, l);
      }
      line[x] = qRgba(qRed(c), qGreen(c), qBlue(c), a);
    }
  }
  return img;
}

void TMyPaintBox::paintEvent(QPaintEvent*) {
  const QImage img = Rendered();
  if (img.isNull()) return;
  QPainter p(this);
  p.drawImage(QRect(QPoint(0, 0), size()), img);
}

void TMyPaintBox::changeEvent(QEvent* e) {
  // Enabling or disabling switches the grey rendering, so the widget repaints.
  if (e->type() == QEvent::EnabledChange) update();
  QWidget::changeEvent(e);
}

}  // namespace kelmar::ui
