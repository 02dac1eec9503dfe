#pragma once
// "Add cover art": the tag editor's dialog for choosing a picture to add.
//
// How an editor uses it:
//   TPicture_f dialog(editedFile, [this](const TNewPicture& p) { return AddPicture(p); }, this);
//   dialog.exec();
// The editor's callback receives the picture when the user presses "Convert" or "Don't convert" and
// the edited file still exists; it adds the picture to its own pending pictures (by the file's type:
// an APIC frame for ".MP3", a picture block for ".FLAC", a cover of the unified set otherwise) and
// returns true when it took it. The dialog then closes. Nothing is written to any file here, and no
// working files are made: the picture is held in memory.

#include <QDialog>
#include <QImage>

#include <functional>
#include <string>
#include <vector>

#include "model/editor/PictureInfo.h"
#include "model/editor/Resample.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTimer;

namespace bexo::ui {

class PicturePane;

struct TNewPicture {
  std::vector<uint8_t> bytes;  // the picture's bytes: converted, or the picked file's own
  model::TPictureInfo info;    // read from `bytes`: MIME type, true width and height, depth, colours
  uint32_t type = model::kDefaultPictureType;  // picture type 0–20
  std::string description;     // as entered; empty when nothing was entered
  std::string sourceFile;      // the picture file picked
  QImage preview;              // 150 x 150, fitted and centred, resampled with the chosen filter
};

class TPicture_f : public QDialog {
  Q_OBJECT
 public:
  using Receiver = std::function<bool(const TNewPicture&)>;
  TPicture_f(const std::string& editedFile, Receiver receiver, QWidget* parent = nullptr);
  ~TPicture_f() override;

  // The folder the "Folder" page shows (the Pictures folder at first).
  void ShowFolder(const QString& folder);
  QString Folder() const { return folder_; }
  // Picks a picture file as a click in the viewer or the "File" page does; false when it is no
  // picture that can be read.
  bool Pick(const QString& file);
  // "Resize", "Convert", "Don't convert".
  void ResizePicture();
  void Convert();
  void DontConvert();

  // The parts the window shows, for tests and screenshots.
  QTabWidget* Pages() const { return pages_; }
  QListWidget* Viewer() const { return viewer_; }
  QComboBox* TypeBox() const { return type_; }
  QLineEdit* DescriptionEdit() const { return description_; }
  QSpinBox* WidthBox() const { return width_; }
  QSpinBox* HeightBox() const { return height_; }
  QComboBox* FilterBox() const { return filter_; }
  QRadioButton* ToPng() const { return toPng_; }
  QStringList StatusTexts() const;
  QImage Working() const { return working_; }
  bool Resized() const { return resized_; }

 private:
  void Hand(TNewPicture picture);
  bool EditedFileExists(const char* missingMessage);
  void FillThumbnails();
  model::TResampleFilter Filter() const;

  std::string editedFile_;
  Receiver receiver_;
  QString folder_;
  QTabWidget* pages_ = nullptr;
  QListWidget* viewer_ = nullptr;
  PicturePane* preview_ = nullptr;
  QLabel* fileLabel_ = nullptr;
  QLabel* selected_[5] = {};  // width, height, format, file name, extension
  QComboBox* type_ = nullptr;
  QLineEdit* description_ = nullptr;
  QRadioButton* toJpeg_ = nullptr;
  QRadioButton* toPng_ = nullptr;
  QSpinBox* width_ = nullptr;
  QSpinBox* height_ = nullptr;
  QComboBox* filter_ = nullptr;
  QPushButton* convert_ = nullptr;
  QPushButton* dontConvert_ = nullptr;
  QLabel* status_[2] = {};
  QTimer* thumbnailTimer_ = nullptr;
  int nextThumbnail_ = 0;
  bool linking_ = false;

  QString picked_;
  std::vector<uint8_t> pickedBytes_;
  QImage original_, working_;
  bool resized_ = false;
};

}  // namespace bexo::ui
