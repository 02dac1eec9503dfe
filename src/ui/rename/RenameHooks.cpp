// The main window's side of renaming: it makes "Rename file" and "Rename files" and wires the
// commands "Rename selected file..." / "Selected file..." and "Rename multiple files...(checked only)"
// / "Multiple files...(checked only)".

#include <QAction>
#include <QMessageBox>
#include <QTreeView>

#include <filesystem>

#include "ui/main/MainWindow.h"
#include "ui/main/SongTreeModel.h"
#include "ui/rename/RenameForm.h"
#include "ui/rename/RenameMore.h"
#include "ui/search/FilesWindow.h"

namespace bexo::ui {

void TMain_f::BuildRenameWindows() {
  TRenameHost host;
  host.list = &list_;
  host.log = &log_;
  host.editors = &editors_;
  host.iniPath = iniPath_;
  host.renamed = [this](int row) {
    view_->viewport()->update();
    if (SongTreeModel::FileRow(view_->currentIndex()) == row) FileClicked(view_->currentIndex());
  };
  host.folderChanged = [this](const std::string& folder) {
    if (!files_ || files_->Folder().empty()) return;
    namespace fs = std::filesystem;
    if (fs::path(files_->Folder()).lexically_normal() / "" == fs::path(folder).lexically_normal() / "")
      files_->ShowFolder(files_->Folder());
  };
  renameFile_ = new TRename_f(host, this);
  renameFiles_ = new TMulti_f(host, this);
  // "Rename file" lets go of its record before the list frees it.
  auto freed = list_.beforeFree;
  list_.beforeFree = [this, freed](const model::TMp3Song& song) {
    if (freed) freed(song);
    if (renameFile_) renameFile_->RecordFreed(song);
  };
  connect(actions_["renameSelected"], &QAction::triggered, this, &TMain_f::ShowRenameFile);
  connect(actions_["renameMultiple"], &QAction::triggered, this, &TMain_f::ShowRenameFiles);
  // The multiple-files editor (src/ui/editor/MultipleHooks.cpp).
  connect(actions_["editTagsMultiple"], &QAction::triggered, this, &TMain_f::EditTagsMultiple);
  BuildCopyTagsPanel();
}

void TMain_f::ShowRenameFile() {
  const int row = SongTreeModel::FileRow(view_->currentIndex());
  if (row < 0 || row >= list_.Count()) return;
  renameFile_->OpenFor(list_.Song(row));
}

void TMain_f::ShowRenameFiles() {
  const std::vector<int> checked = list_.CheckedIndexes();
  if (checked.empty()) {
    RenameMessage()(this, QMessageBox::Critical, "Error",
                    "Please select files to edit by checking the box next to the file name.");
    return;
  }
  renameFiles_->Fill(checked);
  renameFiles_->exec();
}

}  // namespace bexo::ui
