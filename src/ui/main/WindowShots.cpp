/*
 * Drives the main window through a fixed sequence of states and saves a screenshot at each one. It
 * opens three editors on rows found by file-name parts, docks tool windows, then shows the
 * tool-window menu, the floating editors list and its pop-up, and the add and edit cover art
 * dialogs. When no editor factory is set, StandInEditor windows give the editors list its rows,
 * and each removes itself from the registry when closed. WritePictures copies embedded pictures of
 * the loaded files into a temporary folder for the add-picture dialog.
 */
#include "ui/main/WindowShots.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QMenu>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTreeView>
#include <QVBoxLayout>

#include <fstream>

#include "model/editor/PictureInfo.h"
#include "tags/Tags.h"
#include "ui/main/Docking.h"
#include "ui/main/MainWindow.h"
#include "ui/main/SongTreeModel.h"
#include "ui/main/WindowList.h"
#include "ui/views/CoverArtForm.h"
#include "ui/views/EditCoverArt.h"
#include "ui/views/PictureForm.h"
#include "ui/main/Screenshots.h"

namespace bexo::ui {

namespace {

// Until the tag editor is part of the program, a plain window stands in for it, so that the editors
// list has rows to show.
class StandInEditor : public QWidget, public model::IEditorWindow {
 public:
  // The Qt::Window flag makes a top-level window parented to the main window. Deleting on close is
  // why closeEvent removes its id from the registry first, so no entry refers to a deleted window.
  StandInEditor(TMain_f& main, const model::TMp3Song& song) : QWidget(&main, Qt::Window), main_(main) {
    caption_ = model::EditorCaption(song.sFileName);
    setWindowTitle(QString::fromUtf8(caption_.c_str()));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(windowTitle(), this));
    setAttribute(Qt::WA_DeleteOnClose);
  }
  std::string EditorCaption() const override { return caption_; }
  void ShowEditor() override { showNormal(); }
  void CloseEditor(model::TEditorCloseReason) override { close(); }
  // The registry assigns the id after creation. Until then it is kNoEditor.
  void SetEditorId(model::TEditorId id) override { id_ = id; }

 protected:
  void closeEvent(QCloseEvent* e) override {
    main_.Editors().Remove(id_);
    QWidget::closeEvent(e);
  }

 private:
  TMain_f& main_;
  std::string caption_;
  model::TEditorId id_ = model::kNoEditor;
};

// Returns the first row whose file name contains namePart, or -1.
int RowOf(TMain_f& w, const char* namePart) {
  for (int i = 0; i < w.List().Count(); ++i)
    if (w.List().Song(i).sFileName.find(namePart) != std::string::npos) return i;
  return -1;
}

// The pictures of the loaded files, written into a folder for the "Add cover art" viewer.
void WritePictures(TMain_f& w, const QString& folder) {
  int n = 0;
  // The limit of 12 is checked per file, so at n = 11 a file with three pictures still writes
  // pictures 12 to 14.
  for (int i = 0; i < w.List().Count() && n < 12; ++i) {
    TTags tags;
    // Files whose tags do not load (a nonzero result) are skipped.
    if (tags.LoadFromFile(w.List().Song(i).sFileName) != 0) continue;
    for (const auto& c : tags.CoverArts) {
      const auto info = model::ReadPictureInfo(c->Stream);
      if (info.kind == model::TPictureKind::Unknown) continue;
      // Numbers are zero padded to two digits, so the third picture is "picture 03." followed by
      // its kind's extension.
      const QString name = QString("%1/picture %2.%3").arg(folder).arg(++n, 2, 10, QChar('0')).arg(model::PictureKindExtension(info.kind));
      std::ofstream(QFile::encodeName(name).toStdString(), std::ios::binary)
          .write(reinterpret_cast<const char*>(c->Stream.data()), std::streamsize(c->Stream.size()));
    }
  }
}

}  // namespace

void TakeWindowShots(TMain_f& w, const QString& folder) {
  const int withPicture = RowOf(w, "p19-");
  // Without a row containing "p19-", no screenshots are taken.
  if (withPicture < 0) return;
  w.resize(1366, 768);
  // Columns 1 to 6 are shown and 7 to 29 hidden. Column 0 is left as it is.
  for (int c = 1; c < 30; ++c) w.View()->header()->setSectionHidden(c, c > 6);
  if (!w.HasEditorFactory())
    w.SetEditorFactory([&w](model::TMp3Song& s, int) -> model::IEditorWindow* { return new StandInEditor(w, s); });

  // Three editors, the editors list docked on the right and the cover art below it.
  for (const char* name : {"p02-", "p19-", "p27-"}) {
    const int row = RowOf(w, name);
    if (row < 0) continue;
    // OpenEditor acts on the current row, so the row is made current first.
    w.View()->setCurrentIndex(w.Model()->index(row, 0));
    w.OpenEditor();
  }
  w.View()->setCurrentIndex(w.Model()->index(withPicture, 0));
  w.Tools()->Dock("editors");
  w.Tools()->Dock("coverArt");
  w.raise();
  SaveShot(&w, folder + "/tag-editors-docked.png");
  SaveShot(w.CoverArt(), folder + "/cover-art.png");
  // The tool-window entries with their check marks (those of windows still to come disabled).
  for (QMenu* m : w.findChildren<QMenu*>()) {
    if (m->title() != "Tool windows") continue;
    emit m->aboutToShow();
    m->popup(w.mapToGlobal(QPoint(120, 40)));
    SaveShot(m, folder + "/tool-windows-menu.png");
    m->hide();
  }

  w.Tools()->Areas().Float(w.EditorList());
  w.EditorList()->resize(400, 220);
  // Row 1 selects the second editor.
  w.EditorList()->List()->setCurrentIndex(w.EditorList()->Model()->index(1, 0));
  SaveShot(w.EditorList(), folder + "/tag-editors-floating.png");
  w.EditorList()->Popup()->popup(w.EditorList()->mapToGlobal(QPoint(60, 90)));
  SaveShot(w.EditorList()->Popup(), folder + "/tag-editors-popup.png");
  w.EditorList()->Popup()->hide();
  // Every editor is closed before the picture dialogs are shown.
  w.Editors().CloseAll(model::TEditorCloseReason::User);

  // "Add cover art" on a folder of the files' own pictures, one picked and resized.
  QTemporaryDir pictures;
  WritePictures(w, pictures.path());
  const std::string edited = w.List().Song(withPicture).sFileName;
  // The callback returns false for any picture it is given.
  TPicture_f add(edited, [](const TNewPicture&) { return false; }, &w);
  add.ShowFolder(pictures.path());
  add.show();
  // A fixed 50 rounds of event processing give the thumbnails time to load before the shot.
  for (int i = 0; i < 50; ++i) QApplication::processEvents();  // the thumbnails
  const QStringList files = QDir(pictures.path()).entryList(QDir::Files, QDir::Name);
  if (!files.isEmpty()) {
    // The first file by name is picked and its row made current.
    add.Pick(pictures.path() + "/" + files.front());
    add.Viewer()->setCurrentRow(0);
  }
  add.DescriptionEdit()->setFocus();
  SaveShot(&add, folder + "/add-cover-art-folder.png");
  // The width is set to 300 before ResizePicture, then the second page is shown.
  add.WidthBox()->setValue(300);
  add.ResizePicture();
  add.Pages()->setCurrentIndex(1);
  SaveShot(&add, folder + "/add-cover-art-file.png");
  add.hide();

  // "Edit cover art" on the file's front picture.
  TTags tags;
  // LoadFromFile returns 0 on success. Files without pictures get no edit shot.
  if (tags.LoadFromFile(edited) == 0 && !tags.CoverArts.empty()) {
    const auto& cover = *tags.CoverArts.front();
    TfrmCoverArt edit(cover.Stream, cover.CoverType, cover.Description, &w);
    edit.show();
    SaveShot(&edit, folder + "/edit-cover-art.png");
  }
}

}  // namespace bexo::ui
