/*
 * Decodes picture bytes with Qt's image reader and turns them into thumbnails of an exact size,
 * either stretched or fitted onto a transparent box. ThumbnailCache::Get makes a thumbnail when a
 * row needs one and stores the image and its size on the record's own thumbnail source, then drops
 * the source bytes. A deque of weak references keeps the order in which thumbnails were made, and
 * only the newest keep_ entries keep their images. DropAll and Kept walk that same deque.
 */
#include "ui/main/Thumbnails.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QPainter>

namespace bexo::ui {

QImage DecodePicture(const model::TPictureBytes& bytes, QSize near) {
  if (bytes.empty()) return {};
  // fromRawData wraps the bytes without copying them, so `bytes` must stay alive until read()
  // returns, which happens within this call.
  QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  // Large pictures decode straight to a size near the one needed (JPEG scales while decoding).
  const QSize full = reader.size();
  // Both sides must exceed twice `near`. For example, 4000x3000 with near 100x100 is scaled to
  // fill 200x200 by expanding, which gives 266x200. A 150x1000 picture decodes at full size.
  if (near.isValid() && full.isValid() && full.width() > 2 * near.width() && full.height() > 2 * near.height())
    reader.setScaledSize(full.scaled(2 * near.width(), 2 * near.height(), Qt::KeepAspectRatioByExpanding));
  return reader.read();
}

QImage MakeThumbnail(const model::TPictureBytes& bytes, model::TThumbnailSize size, model::TThumbnailFit fit) {
  if (bytes.empty() || size.width <= 0 || size.height <= 0) return {};
  QImage picture = DecodePicture(bytes, QSize(size.width, size.height));
  if (picture.isNull()) return {};
  if (fit == model::TThumbnailFit::Stretch)
    return picture.scaled(size.width, size.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const model::TFitRect r = model::FitInto(picture.width(), picture.height(), size.width, size.height);
  QImage box(size.width, size.height, QImage::Format_ARGB32_Premultiplied);
  box.fill(Qt::transparent);
  // An empty fit rect leaves the box fully transparent.
  if (r.width > 0 && r.height > 0) {
    QPainter p(&box);
    p.drawImage(QPoint(r.x, r.y), picture.scaled(r.width, r.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  }
  return box;
}

const QImage* ThumbnailCache::Get(const model::TMp3Song& song, int spWidth, int spHeight) {
  const std::shared_ptr<model::TThumbnailSource>& source = song.Thumbnail;
  if (!source) return nullptr;
  const model::TThumbnailSize size = model::ThumbnailSizeFor(*source, spWidth, spHeight);
  // A thumbnail is remade when there is none or when the settings' size differs from the size it
  // was made at.
  if (!source->image || source->width != size.width || source->height != size.height) {
    std::shared_ptr<const model::TPictureBytes> bytes = source->bytes;
    if (!bytes) bytes = model::ReadThumbnailBytes(*source);
    // Missing or undecodable bytes store a null image. That image counts as made at this size, so
    // it is not retried until the size changes, and Get returns nullptr for it.
    auto image = std::make_shared<QImage>(bytes ? MakeThumbnail(*bytes, size, source->fit) : QImage());
    source->image = image;
    source->width = size.width;
    source->height = size.height;
    // The bytes are not needed once the thumbnail exists.
    source->bytes.reset();
    made_.push_back(source);
    // With keep_ 2 and A and B made, making C clears A's image and pops it. An older entry for the
    // source just made is popped without clearing it.
    while (made_.size() > keep_) {
      if (auto old = made_.front().lock()) {
        if (old != source) old->image.reset();
      }
      made_.pop_front();
    }
  }
  const auto* image = static_cast<const QImage*>(source->image.get());
  return image && !image->isNull() ? image : nullptr;
}

// Sources whose bytes were dropped have them read again through ReadThumbnailBytes on their next
// Get.
void ThumbnailCache::DropAll() {
  for (auto& w : made_)
    if (auto s = w.lock()) s->image.reset();
  made_.clear();
}

size_t ThumbnailCache::Kept() const {
  size_t n = 0;
  for (const auto& w : made_)
    if (auto s = w.lock(); s && s->image) ++n;
  return n;
}

}  // namespace bexo::ui
