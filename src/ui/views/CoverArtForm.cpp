#include "ui/views/CoverArtForm.h"

#include <QShowEvent>
#include <QSplitter>

#include "model/song/Song.h"
#include "ui/views/PicturePane.h"

namespace bexo::ui {

namespace {
// Pictures are decoded no larger than the panes can use.
const QSize kDecodeNear(300, 300);
QString Q(const std::string& s) { return QString::fromUtf8(s.c_str()); }
}  // namespace

TCoverArt_f::TCoverArt_f(QWidget* parent) : ToolDock("Cover art", parent) {
  setObjectName("TCoverArt_f");
  auto* split = new QSplitter(Qt::Horizontal, this);
  folder_ = new PicturePane(split);
  folder_->setObjectName("imgFolder");
  folder_->SetEmptyText("No folder picture");
  file_ = new PicturePane(split);
  file_->setObjectName("imgFile");
  file_->SetEmptyText("No picture in the file");
  split->addWidget(folder_);
  split->addWidget(file_);
  split->setChildrenCollapsible(false);
  setWidget(split);
}

void TCoverArt_f::SetFolderCoverArt(const std::string& path) {
  folderCoverArt_ = path;
  stale_ = true;
  if (isVisible()) Refresh();
}

void TCoverArt_f::ShowRecord(const model::TMp3Song* record) {
  // Only what is needed to read the pictures again is kept: the record may go at any time.
  const std::string file = record ? record->sFileName : std::string();
  const std::string loader = record && record->CoverArtFront ? record->Loader : std::string();
  if (file == audioFile_ && loader == loader_ && !stale_) return;
  audioFile_ = file;
  loader_ = loader;
  stale_ = true;
  if (isVisible()) Refresh();
}

void TCoverArt_f::showEvent(QShowEvent* event) {
  ToolDock::showEvent(event);
  if (stale_) Refresh();
}

void TCoverArt_f::Refresh() {
  stale_ = false;
  // Left: the collection folder's picture where it serves this file, else the file folder's own.
  std::string folderPicture;
  if (audioFile_.empty() || model::FolderCoverArtServes(folderCoverArt_, audioFile_))
    folderPicture = folderCoverArt_;
  else
    folderPicture = model::ChooseFolderPicture(audioFile_, "", "");
  auto bytes = folderPicture.empty() ? nullptr : model::ReadPictureFile(folderPicture);
  folder_->SetImage(bytes ? DecodePicture(*bytes, kDecodeNear) : QImage());
  folderSource_ = bytes ? Q(folderPicture) : QString();
  folder_->setToolTip(folderSource_);

  // Right: the file's own front picture, read afresh.
  std::shared_ptr<const model::TPictureBytes> own;
  if (!loader_.empty()) {
    model::TThumbnailSource source;
    source.origin = model::TPictureOrigin::Embedded;
    source.file = audioFile_;
    source.loader = loader_;
    own = model::ReadThumbnailBytes(source);
  }
  file_->SetImage(own ? DecodePicture(*own, kDecodeNear) : QImage());
  fileSource_ = own ? Q(audioFile_) : QString();
  file_->setToolTip(fileSource_);
}

}  // namespace bexo::ui
