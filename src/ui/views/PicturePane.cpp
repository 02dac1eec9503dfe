/*
 * A widget that paints one image centred on the palette's Base colour. The image shrinks to fit
 * with its aspect ratio kept, and grows only when stretched. With no image, the pane shows its
 * empty text. The free functions convert between QImage and the model's packed RGBA buffer of
 * width x height x 4 bytes, and build fixed-size previews.
 */
#include "ui/views/PicturePane.h"

#include <QPainter>

#include <cstring>

#include "model/song/Pictures.h"

namespace bexo::ui {

PicturePane::PicturePane(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setMinimumSize(60, 60);
}

void PicturePane::SetImage(const QImage& image) {
  image_ = image;
  update();
}

void PicturePane::SetStretched(bool on) {
  stretched_ = on;
  update();
}

void PicturePane::SetEmptyText(const QString& text) {
  emptyText_ = text;
  update();
}

void PicturePane::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Base));
  if (image_.isNull()) {
    p.setPen(palette().color(QPalette::PlaceholderText));
    p.drawText(rect().adjusted(6, 6, -6, -6), Qt::AlignCenter | Qt::TextWordWrap, emptyText_);
    return;
  }
  QSize size = image_.size();
  // For example, an 800 x 600 image in a 400 x 400 pane is drawn 400 x 300 at y 50, while an
  // unstretched 100 x 100 image keeps its size, centred.
  if (stretched_ || size.width() > width() || size.height() > height()) size = size.scaled(this->size(), Qt::KeepAspectRatio);
  const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(target, image_);
}

model::TRgbaImage ToRgba(const QImage& image) {
  model::TRgbaImage out;
  if (image.isNull()) return out;
  // RGBA8888 puts the bytes in R, G, B, A order, as the packed buffer holds them. Rows are copied
  // one at a time through scanLine.
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
  out.width = rgba.width();
  out.height = rgba.height();
  out.pixels.resize(size_t(out.width) * size_t(out.height) * 4);
  for (int y = 0; y < out.height; ++y)
    std::memcpy(out.pixels.data() + size_t(y) * size_t(out.width) * 4, rgba.constScanLine(y), size_t(out.width) * 4);
  return out;
}

QImage FromRgba(const model::TRgbaImage& image) {
  // A zero or negative size gives a null image, which ResizePicture checks for.
  if (image.width <= 0 || image.height <= 0) return {};
  QImage out(image.width, image.height, QImage::Format_RGBA8888);
  for (int y = 0; y < image.height; ++y)
    std::memcpy(out.scanLine(y), image.pixels.data() + size_t(y) * size_t(image.width) * 4, size_t(image.width) * 4);
  return out;
}

// Always returns a box x box image. The picture is resampled to the rectangle FitInto gives and
// drawn at that rectangle's offset. An empty rectangle leaves the image fully transparent.
QImage FitPreview(const QImage& image, int box, model::TResampleFilter filter) {
  QImage out(box, box, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  const model::TFitRect r = model::FitInto(image.width(), image.height(), box, box);
  if (r.width <= 0 || r.height <= 0) return out;
  QPainter p(&out);
  p.drawImage(QPoint(r.x, r.y), FromRgba(model::Resample(ToRgba(image), r.width, r.height, filter)));
  return out;
}

}  // namespace bexo::ui
