/*
 * Takes pictures of both rename windows for the documentation without renaming anything. "Rename
 * file" is opened on the first FLAC row and on row 0, set to preset 4 and saved, then hidden.
 * "Rename files" is then filled with every row, widened, and shown without modality just long
 * enough to be saved. Modality is put back at the end so that a later exec behaves as before.
 */
#include "ui/rename/RenameShots.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QTreeView>
#include <QTreeWidget>

#include "ui/main/MainWindow.h"
#include "ui/main/SongTreeModel.h"
#include "ui/rename/RenameForm.h"
#include "ui/rename/RenameMore.h"
#include "ui/main/Screenshots.h"

namespace bexo::ui {

void TakeRenameScreenshots(TMain_f& w, const QString& folder) {
  // An empty list gives no pictures.
  if (w.List().Count() == 0) return;
  // A FLAC file, whose name can be built, and the first file (an MP3 whose artists are joined by
  // "/", so its name is refused).
  int flac = 0;
  // If there is no FLAC file, flac stays 0 and both pictures show row 0.
  for (int i = 0; i < w.List().Count(); ++i)
    if (model::NameExtension(w.List().Song(i).sFileName) == ".flac") {
      flac = i;
      break;
    }
  TRename_f* single = w.RenameFileWindow();
  const std::pair<int, const char*> shots[] = {{flac, "/rename-file.png"}, {0, "/rename-file-refused.png"}};
  for (const auto& [row, name] : shots) {
    // Moves the main view's current row to the file being shown.
    w.View()->setCurrentIndex(w.Model()->index(row, 0));
    // OpenFor returns false when the file is gone; that picture is skipped.
    if (!single->OpenFor(w.List().Song(row))) continue;
    single->Presets()->setCurrentIndex(4);
    single->resize(760, 380);
    SaveShot(single, folder + name);
    single->hide();
  }

  std::vector<int> all;
  for (int i = 0; i < w.List().Count(); ++i) all.push_back(i);
  TMulti_f* multi = w.RenameFilesWindow();
  multi->Fill(all);
  multi->Presets()->setCurrentIndex(4);
  QTreeWidget* files = multi->Files();
  files->header()->resizeSection(TMulti_f::ColName, 330);
  files->header()->resizeSection(TMulti_f::ColNewName, 760);
  const int rows = files->topLevelItemCount();
  // The height grows with the rows. For example, 20 rows of 20 pixels gives 300 + 400 = 700, which
  // is above the minimum of 560.
  multi->resize(1700, std::max(560, 300 + rows * files->sizeHintForRow(0)));
  // Modal windows shown here would block other windows, so show() is used without modality for the
  // capture.
  multi->setModal(false);
  multi->show();
  SaveShot(multi, folder + "/rename-files.png");
  multi->hide();
  multi->setModal(true);
}

}  // namespace bexo::ui
