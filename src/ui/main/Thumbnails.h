#pragma once
// Thumbnails of the file list, made with Qt's image codecs the first time a row is drawn and kept
// with the record they belong to. Only the most recently made ones are kept: an older one is made
// again (its picture read again when its bytes were dropped) if its row is drawn again.

#include <QImage>

#include <deque>
#include <memory>

#include "model/song/Song.h"

namespace bexo::ui {

// Decodes picture bytes (any format the image plug-ins read); a large picture decodes near twice
// `near` (no smaller than that on either side) when `near` is valid. Null when they do not decode.
QImage DecodePicture(const model::TPictureBytes& bytes, QSize near = QSize());

// Decodes a picture and makes a thumbnail of exactly `size`: stretched, or fitted and centred on a
// transparent box. A null image when the bytes do not decode.
QImage MakeThumbnail(const model::TPictureBytes& bytes, model::TThumbnailSize size, model::TThumbnailFit fit);

class ThumbnailCache {
 public:
  explicit ThumbnailCache(size_t keep = 256) : keep_(keep) {}
  // The record's thumbnail at the settings' size (spWidth x spHeight); null when it has none.
  const QImage* Get(const model::TMp3Song& song, int spWidth, int spHeight);
  // Drops every thumbnail made so far (a size change): each is made again when drawn.
  void DropAll();
  size_t Kept() const;

 private:
  size_t keep_;
  std::deque<std::weak_ptr<model::TThumbnailSource>> made_;
};

}  // namespace bexo::ui
