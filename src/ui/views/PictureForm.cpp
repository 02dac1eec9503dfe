/*
 * The "Add cover art" dialog. The Folder page lists a folder's picture files, and a zero-interval
 * timer fills in their thumbnails in 30 ms slices. The File page previews a file chosen with
 * Browse. Pick reads and decodes a file and keeps its bytes, its original image and a working
 * copy. ResizePicture replaces the working copy with a resample of the original. Convert encodes
 * the working copy as JPEG or PNG, while DontConvert hands over the picked bytes untouched and is
 * refused after a resize. Both finish in Hand, whose receiver's answer decides accept or reject.
 */
#include "ui/views/PictureForm.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>

#include "model/song/Pictures.h"
#include "ui/views/PicturePane.h"

namespace bexo::ui {

namespace {
constexpr int kThumbnail = 96;
constexpr int kPreviewBox = 150;
// A folder holding more pictures than this shows the first ones only.
constexpr int kMostThumbnails = 5000;
QString Q(const std::string& s) { return QString::fromUtf8(s.c_str()); }
// Paths go to the model's file reading in the local 8-bit file-name encoding, as QFile expects for
// native paths.
std::string FromQ(const QString& s) { return QFile::encodeName(s).toStdString(); }

// Makes a 96 x 96 transparent square with the picture fitted and centred. For example, a 400 x 200
// picture becomes 96 x 48 drawn at y 24. An unreadable file gives a null icon, and its item keeps
// only its caption.
QIcon ThumbnailIcon(const QString& file) {
  QImageReader reader(file);
  reader.setAutoTransform(true);
  const QSize full = reader.size();
  // Requesting a scaled size lets the reader decode large files at reduced size. When the size is
  // unknown, the full image is read and then scaled below.
  if (full.isValid()) reader.setScaledSize(full.scaled(kThumbnail, kThumbnail, Qt::KeepAspectRatio));
  QImage image = reader.read();
  if (image.isNull()) return {};
  QImage box(kThumbnail, kThumbnail, QImage::Format_ARGB32_Premultiplied);
  box.fill(Qt::transparent);
  QPainter p(&box);
  // Scales again in case the reader ignored the requested size.
  image = image.scaled(kThumbnail, kThumbnail, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  p.drawImage(QPoint((kThumbnail - image.width()) / 2, (kThumbnail - image.height()) / 2), image);
  return QIcon(QPixmap::fromImage(box));
}

// Encodes into an in-memory buffer. A failed save leaves the result empty, and Convert checks for
// that.
std::vector<uint8_t> Encode(const QImage& image, bool png) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  if (png) {
    image.save(&buffer, "PNG");
  } else {
    // JPEG has no transparency: transparent parts become white, not black.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    // The temporary painter ends at the semicolon, so painting is finished before the image is
    // saved.
    QPainter(&flat).drawImage(0, 0, image);
    flat.save(&buffer, "JPEG", 90);
  }
  return std::vector<uint8_t>(data.begin(), data.end());
}
}  // namespace

// Builds the two pages on the left and the details, conversion and resize controls on the right,
// then opens the Pictures folder, or the home folder when there is none.
TPicture_f::TPicture_f(const std::string& editedFile, Receiver receiver, QWidget* parent)
    : QDialog(parent), editedFile_(editedFile), receiver_(std::move(receiver)) {
  setWindowTitle("Add cover art");
  setObjectName("TPicture_f");
  auto* outer = new QVBoxLayout(this);
  auto* body = new QHBoxLayout();
  outer->addLayout(body, 1);

  // Left: the pages.
  auto* left = new QVBoxLayout();
  pages_ = new QTabWidget(this);
  auto* folderPage = new QWidget(pages_);
  auto* folderLayout = new QVBoxLayout(folderPage);
  viewer_ = new QListWidget(folderPage);
  viewer_->setViewMode(QListView::IconMode);
  viewer_->setIconSize(QSize(kThumbnail, kThumbnail));
  viewer_->setSpacing(20);
  viewer_->setMovement(QListView::Static);
  viewer_->setResizeMode(QListView::Adjust);
  viewer_->setSelectionMode(QAbstractItemView::SingleSelection);
  viewer_->setWordWrap(true);
  viewer_->setUniformItemSizes(true);
  folderLayout->addWidget(viewer_);
  pages_->addTab(folderPage, "Folder");
  auto* filePage = new QWidget(pages_);
  auto* fileLayout = new QVBoxLayout(filePage);
  fileLabel_ = new QLabel(filePage);
  fileLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  preview_ = new PicturePane(filePage);
  preview_->SetEmptyText("Choose a picture file with Browse...");
  fileLayout->addWidget(fileLabel_);
  fileLayout->addWidget(preview_, 1);
  pages_->addTab(filePage, "File");
  left->addWidget(pages_, 1);
  auto* browse = new QPushButton("Browse...", this);
  left->addWidget(browse, 0, Qt::AlignLeft);
  body->addLayout(left, 3);

  // Right: what was picked and what to do with it.
  auto* right = new QVBoxLayout();
  auto* selected = new QGroupBox("Selected image", this);
  auto* form = new QFormLayout(selected);
  const char* rows[] = {"Width:", "Height:", "Format:", "File name:", "Extension:"};
  for (int i = 0; i < 5; ++i) {
    selected_[i] = new QLabel(selected);
    selected_[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(rows[i], selected_[i]);
  }
  // Index 3 is the file name, as in the rows above; it wraps because names can be long.
  selected_[3]->setWordWrap(true);
  right->addWidget(selected);

  auto* details = new QFormLayout();
  type_ = new QComboBox(this);
  for (const auto& caption : model::PictureTypeCaptions()) type_->addItem(Q(caption));
  type_->setCurrentIndex(int(model::kDefaultPictureType));
  details->addRow("Picture type", type_);
  description_ = new QLineEdit(this);
  description_->setPlaceholderText("<Enter cover art description>");
  details->addRow("Description", description_);
  right->addLayout(details);

  auto* convertGroup = new QGroupBox("Convert image format to", this);
  auto* convertLayout = new QVBoxLayout(convertGroup);
  toJpeg_ = new QRadioButton("Convert to JPEG (small size, some loss)", convertGroup);
  toPng_ = new QRadioButton("Convert to PNG (lossless, larger file size)", convertGroup);
  toJpeg_->setChecked(true);
  auto* hint = new QLabel("No benefit to convert JPEG to PNG unless to resize", convertGroup);
  hint->setWordWrap(true);
  convertLayout->addWidget(toJpeg_);
  convertLayout->addWidget(toPng_);
  convertLayout->addWidget(hint);
  right->addWidget(convertGroup);

  auto* resizeGroup = new QGroupBox("Resize", this);
  auto* resizeLayout = new QFormLayout(resizeGroup);
  width_ = new QSpinBox(resizeGroup);
  height_ = new QSpinBox(resizeGroup);
  for (QSpinBox* s : {width_, height_}) {
    // Zero is allowed as a value, and ResizePicture does nothing while either side is zero.
    s->setRange(0, model::kMaxResampleSide);
    s->setSingleStep(5);
  }
  filter_ = new QComboBox(resizeGroup);
  for (model::TResampleFilter f : model::ResampleFilters()) filter_->addItem(model::ResampleFilterName(f));
  // Selects Lanczos3 only if a filter has that name; otherwise the first filter stays selected.
  filter_->setCurrentText("Lanczos3");
  auto* resizeButton = new QPushButton("Resize", resizeGroup);
  resizeLayout->addRow("Width", width_);
  resizeLayout->addRow("Height", height_);
  resizeLayout->addRow("Filter", filter_);
  resizeLayout->addRow(resizeButton);
  right->addWidget(resizeGroup);
  right->addStretch(1);

  auto* buttons = new QHBoxLayout();
  convert_ = new QPushButton("Convert", this);
  dontConvert_ = new QPushButton("Don't convert", this);
  auto* cancel = new QPushButton("Cancel", this);
  convert_->setDefault(true);
  for (QPushButton* b : {convert_, dontConvert_, cancel}) buttons->addWidget(b);
  // Both buttons stay disabled until Pick succeeds, so neither can hand over an empty picture.
  convert_->setEnabled(false);
  dontConvert_->setEnabled(false);
  right->addLayout(buttons);
  body->addLayout(right, 2);

  auto* status = new QStatusBar(this);
  status->setSizeGripEnabled(false);
  for (auto*& l : status_) {
    l = new QLabel(status);
    status->addWidget(l, 1);
  }
  outer->addWidget(status);

  thumbnailTimer_ = new QTimer(this);
  // A zero interval runs FillThumbnails on every pass of the event loop until the timer is
  // stopped.
  thumbnailTimer_->setInterval(0);
  connect(thumbnailTimer_, &QTimer::timeout, this, &TPicture_f::FillThumbnails);
  connect(viewer_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    // The item text is only the name; the full path is kept under UserRole.
    if (!Pick(item->data(Qt::UserRole).toString()))
      QMessageBox::critical(this, "Error", "This file cannot be read as a picture: " + item->data(Qt::UserRole).toString());
  });
  connect(browse, &QPushButton::clicked, this, [this] {
    // Browse depends on the page: on Folder it picks a folder to list, on File it picks one
    // picture. Both dialogs start in the folder shown.
    if (pages_->currentIndex() == 0) {
      const QString d = QFileDialog::getExistingDirectory(this, "Browse...", folder_);
      if (!d.isEmpty()) ShowFolder(d);
      return;
    }
    const QString f = QFileDialog::getOpenFileName(this, "Browse...", folder_,
                                                   "Pictures (*.gif *.png *.jpg *.jpeg *.bmp);;All files (*)");
    if (!f.isEmpty() && !Pick(f)) QMessageBox::critical(this, "Error", "This file cannot be read as a picture: " + f);
  });
  // Changing one side scales the other by the picture's aspect ratio.
  auto link = [this](QSpinBox* changed, QSpinBox* other, bool widthChanged) {
    connect(changed, qOverload<int>(&QSpinBox::valueChanged), this, [this, other, widthChanged](int v) {
      // Setting the other box fires its own valueChanged, which would set this box back. The flag
      // stops that loop, and Pick also sets it to load the picture's sizes unscaled. Nothing is
      // linked before a picture is picked.
      if (linking_ || original_.isNull()) return;
      linking_ = true;
      // The changed side's original length comes first, so one helper serves both directions.
      other->setValue(widthChanged ? model::ScaledOtherSide(v, original_.width(), original_.height())
                                   : model::ScaledOtherSide(v, original_.height(), original_.width()));
      linking_ = false;
    });
  };
  link(width_, height_, true);
  link(height_, width_, false);
  connect(resizeButton, &QPushButton::clicked, this, &TPicture_f::ResizePicture);
  connect(convert_, &QPushButton::clicked, this, &TPicture_f::Convert);
  connect(dontConvert_, &QPushButton::clicked, this, &TPicture_f::DontConvert);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  resize(920, 600);
  QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (pictures.isEmpty() || !QFileInfo(pictures).isDir()) pictures = QDir::homePath();
  ShowFolder(pictures);
}

TPicture_f::~TPicture_f() = default;

// Clears the list and resets the thumbnail counter, so a previous folder's pass does not continue.
// Only readable files with these extensions are listed, sorted by name ignoring case, and at most
// kMostThumbnails of them.
void TPicture_f::ShowFolder(const QString& folder) {
  folder_ = folder;
  viewer_->clear();
  nextThumbnail_ = 0;
  pages_->setTabToolTip(0, folder);
  QDir dir(folder);
  const QStringList names = dir.entryList({"*.gif", "*.png", "*.jpg", "*.jpeg", "*.bmp"},
                                          QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
  for (int i = 0; i < names.size() && i < kMostThumbnails; ++i) {
    auto* item = new QListWidgetItem(names[i], viewer_);
    item->setData(Qt::UserRole, dir.filePath(names[i]));
    item->setToolTip(dir.filePath(names[i]));
    // Every item is the same size, with room for a caption below the icon.
    item->setSizeHint(QSize(kThumbnail + 24, kThumbnail + 36));
  }
  // The thumbnails are made a few at a time, so a large folder never stops the window.
  thumbnailTimer_->start();
}

// Makes icons in order until 30 ms have passed, then yields to the event loop. The timer stops
// once every item has its icon.
void TPicture_f::FillThumbnails() {
  QElapsedTimer timer;
  timer.start();
  while (nextThumbnail_ < viewer_->count() && timer.elapsed() < 30) {
    QListWidgetItem* item = viewer_->item(nextThumbnail_++);
    item->setIcon(ThumbnailIcon(item->data(Qt::UserRole).toString()));
  }
  if (nextThumbnail_ >= viewer_->count()) thumbnailTimer_->stop();
}

// On a read or decode failure it returns false before any state changes, so the previous pick
// stays intact.
bool TPicture_f::Pick(const QString& file) {
  auto bytes = model::ReadPictureFile(FromQ(file));
  if (!bytes) return false;
  QImage image = DecodePicture(*bytes);
  if (image.isNull()) return false;
  const model::TPictureInfo info = model::ReadPictureInfo(*bytes);
  picked_ = file;
  pickedBytes_ = *bytes;
  // Clearing resized_ here is what lets "Don't convert" be enabled again.
  original_ = working_ = image;
  resized_ = false;
  const QFileInfo fi(file);
  // The sizes come from the file's header when it was read completely; otherwise they come from
  // the decoded image.
  const int w = info.complete ? int(info.Width) : image.width(), h = info.complete ? int(info.Height) : image.height();
  selected_[0]->setText(QString::number(w));
  selected_[1]->setText(QString::number(h));
  // When the header's kind is unknown, the format falls back to QImageReader's guess, upper-cased.
  selected_[2]->setText(info.kind != model::TPictureKind::Unknown ? model::PictureKindName(info.kind)
                                                                  : QString(QImageReader::imageFormat(file)).toUpper());
  selected_[3]->setText(fi.fileName());
  selected_[4]->setText(fi.suffix().isEmpty() ? QString() : "." + fi.suffix());
  // The guard keeps the width from rescaling the height before the height gets its own value.
  linking_ = true;
  width_->setValue(image.width());
  height_->setValue(image.height());
  linking_ = false;
  fileLabel_->setText(file);
  preview_->SetImage(image);
  convert_->setEnabled(true);
  dontConvert_->setEnabled(true);
  dontConvert_->setToolTip(QString());
  // Clears the timing and size a previous resize left.
  for (auto* l : status_) l->clear();
  return true;
}

// The combo box was filled in the order of ResampleFilters, so its index maps straight back. An
// invalid index gives Lanczos3.
model::TResampleFilter TPicture_f::Filter() const {
  const auto& all = model::ResampleFilters();
  const int i = filter_->currentIndex();
  return i >= 0 && i < int(all.size()) ? all[size_t(i)] : model::TResampleFilter::Lanczos3;
}

// Resamples from original_ to exactly the boxes' sizes and shows the time it took and the
// resulting size in the status bar.
void TPicture_f::ResizePicture() {
  if (original_.isNull() || width_->value() <= 0 || height_->value() <= 0) return;
  QElapsedTimer timer;
  timer.start();
  // Always from the picture as picked, so that resizing twice loses nothing.
  QImage resized = FromRgba(model::Resample(ToRgba(original_), width_->value(), height_->value(), Filter()));
  if (resized.isNull()) return;
  const qint64 ms = timer.elapsed();
  working_ = resized;
  resized_ = true;
  preview_->SetImage(working_);
  status_[0]->setText("stretch time: " + QString::number(ms) + "ms");
  status_[1]->setText(QString::asprintf("%d x %d", working_.width(), working_.height()));
  // The file's own bytes are no longer the picture shown: it must be converted.
  dontConvert_->setEnabled(false);
  dontConvert_->setToolTip("A resized picture is added converted");
}

// The error_code form reports any filesystem error as a missing file instead of throwing.
bool TPicture_f::EditedFileExists(const char* missingMessage) {
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::path(editedFile_), ec)) return true;
  QMessageBox::critical(this, "Error", QString(missingMessage) + Q(editedFile_));
  return false;
}

void TPicture_f::Convert() {
  // A null working copy means nothing has been picked.
  if (working_.isNull() || !EditedFileExists("Could not locate ")) return;
  TNewPicture p;
  p.bytes = Encode(working_, toPng_->isChecked());
  // Encoding failed, and the dialog stays open.
  if (p.bytes.empty()) return;
  p.preview = FitPreview(working_, kPreviewBox, Filter());
  Hand(std::move(p));
}

void TPicture_f::DontConvert() {
  // After a resize the picked bytes no longer match what is shown, so they are refused.
  if (pickedBytes_.empty() || resized_ || !EditedFileExists("Sould not locate ")) return;
  TNewPicture p;
  p.bytes = pickedBytes_;
  p.preview = FitPreview(original_, kPreviewBox, Filter());
  Hand(std::move(p));
}

// Reads the info from the final bytes, so a converted picture reports its new format and size. The
// dialog closes either way: accepted when the receiver takes the picture, rejected otherwise.
void TPicture_f::Hand(TNewPicture p) {
  p.info = model::ReadPictureInfo(p.bytes);
  p.type = uint32_t(std::max(0, type_->currentIndex()));
  p.description = description_->text().toStdString();
  p.sourceFile = FromQ(picked_);
  // An empty receiver is never called and counts as not taken.
  const bool taken = receiver_ && receiver_(p);
  if (taken)
    accept();
  else
    reject();
}

QStringList TPicture_f::StatusTexts() const { return {status_[0]->text(), status_[1]->text()}; }

}  // namespace bexo::ui
