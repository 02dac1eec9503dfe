#pragma once
// Pieces the picture windows share: a pane that shows one picture centred, and the conversions
// between Qt images, picture bytes and the resampler's pixels.

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <vector>

#include "model/editor/Resample.h"
#include "ui/main/Thumbnails.h"

namespace bexo::ui {

class PicturePane : public QWidget {
  Q_OBJECT
 public:
  explicit PicturePane(QWidget* parent = nullptr);
  void SetImage(const QImage& image);
  const QImage& Image() const { return image_; }
  // Stretched: scaled to fill the pane with the aspect ratio kept. Otherwise shown at its own size,
  // only shrunk when it does not fit.
  void SetStretched(bool on);
  bool Stretched() const { return stretched_; }
  // Shown in grey when there is no picture.
  void SetEmptyText(const QString& text);
  QSize sizeHint() const override { return {200, 150}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
  bool stretched_ = true;
  QString emptyText_;
};

model::TRgbaImage ToRgba(const QImage& image);
QImage FromRgba(const model::TRgbaImage& image);
// A picture fitted into a box with its aspect ratio kept and centred on transparency, resampled
// with one of the seven filters.
QImage FitPreview(const QImage& image, int box, model::TResampleFilter filter);

}  // namespace bexo::ui
