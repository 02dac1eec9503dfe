// The main window's side of finding files: it makes the search window, the collections and file
// selection windows (tool windows of the left dock area) and the file explorer, and wires their
// commands.

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QTreeView>

#include <filesystem>

#include "model/settings/Paths.h"
#include "ui/main/Docking.h"
#include "ui/main/MainWindow.h"
#include "ui/main/SongTreeModel.h"
#include "ui/settings/SettingsDialog.h"
#include "ui/search/CollectionsWindow.h"
#include "ui/search/ExplorerWindow.h"
#include "ui/search/FilesWindow.h"
#include "ui/search/SearchWindow.h"

namespace bexo::ui {

std::string TMain_f::FocusedFile() const {
  const int row = SongTreeModel::FileRow(view_->currentIndex());
  return row >= 0 && row < list_.Count() ? list_.Song(row).sFileName : std::string();
}

void TMain_f::ShowFileExplorer() {
  const std::string file = FocusedFile();
  if (file.empty()) return;
  explorer_->LoadFile(file);
  explorer_->exec();
}

void TMain_f::OpenDialogChose(const QString& firstFile) {
  files_->ShowFolder(QFile::encodeName(QFileInfo(firstFile).absolutePath()).toStdString());
}

void TMain_f::SettingsAccepted() {
  // Every music folder becomes a collection entry, filled and expanded as "Add folder" does it.
  for (const auto& folder : settings_.Folders()) controls_->AddFolder(folder);
  files_->SettingsAccepted();
}

void TMain_f::BuildFindingWindows() {
  search_ = new TSearch_f(*this, iniPath_, this);
  files_ = new TFiles_f(*this, this);
  controls_ = new TControls_f(*this, *files_, this);
  explorer_ = new TAdvanced_f(this);
  // The collections above the file selection in the left area, each unless the settings hide it;
  // the tool-window entries ("Files", "Music collections", "Show files", "Show locations") follow.
  tools_->Register("locations", controls_);
  tools_->Register("files", files_);
  if (settings_.Toggle("tgFolders")) tools_->Dock("locations");
  if (settings_.Toggle("tgFiles")) tools_->Dock("files");
  tools_->MarkEntries("locations");
  tools_->MarkEntries("files");
  controls_->AddMusicFolder();

  connect(actions_["search"], &QAction::triggered, search_, &TSearch_f::ShowForSearch);
  connect(actions_["fileExplorer"], &QAction::triggered, this, &TMain_f::ShowFileExplorer);
  // The tree is replaced by "Open locations.." (this runs after the command's own handler).
  connect(actions_["openLocations"], &QAction::triggered, this, &TMain_f::CollectionsChanged);
  connect(settingsDialog_, &SettingsDialog::Changed, files_, &TFiles_f::SettingsChanged);
  // The folder picture of the collection folder clicked last serves that folder's files.
  connect(controls_, &TControls_f::FolderCoverArtChanged, this,
          [this] { opener_.options.folderCoverArt = controls_->FolderCoverArt(); });
}

}  // namespace bexo::ui
