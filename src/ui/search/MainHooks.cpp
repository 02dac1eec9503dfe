// The main window's side of finding files: it makes the search window, the collections and file
// selection windows (docked at the left) and the file explorer, and wires their commands.

#include <QAction>
#include <QDockWidget>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QTreeView>

#include <filesystem>

#include "model/settings/Paths.h"
#include "ui/main/MainWindow.h"
#include "ui/main/SongTreeModel.h"
#include "ui/settings/SettingsDialog.h"
#include "ui/search/CollectionsWindow.h"
#include "ui/search/ExplorerWindow.h"
#include "ui/search/FilesWindow.h"
#include "ui/search/SearchWindow.h"

namespace bexo::ui {

namespace {
// While the list is hidden (no files), the left docks take the whole window; when it shows again,
// they go back to their width.
class DockWidthKeeper : public QObject {
 public:
  DockWidthKeeper(QMainWindow* window, QList<QDockWidget*> docks, int width)
      : QObject(window), window_(window), docks_(std::move(docks)), width_(width) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      QList<QDockWidget*> docked;
      for (QDockWidget* d : docks_)
        if (!d->isFloating() && window_->dockWidgetArea(d) == Qt::LeftDockWidgetArea) docked << d;
      QList<int> widths(docked.size(), width_);
      if (!docked.isEmpty()) window_->resizeDocks(docked, widths, Qt::Horizontal);
    }
    return false;
  }

 private:
  QMainWindow* window_;
  QList<QDockWidget*> docks_;
  int width_;
};
}  // namespace

void TMain_f::DockLeft(QDockWidget* dock, int width) {
  dock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
  addDockWidget(Qt::LeftDockWidgetArea, dock);
  // The width takes once the window has its size.
  resizeDocks({dock}, {width}, Qt::Horizontal);
  QTimer::singleShot(0, dock, [this, dock, width] { resizeDocks({dock}, {width}, Qt::Horizontal); });
}

void TMain_f::ArrangeLeftTabs() {
  for (QDockWidget* d : {static_cast<QDockWidget*>(controls_), static_cast<QDockWidget*>(files_)}) {
    d->setFloating(false);
    d->show();
  }
  tabifyDockWidget(controls_, files_);
  controls_->raise();
}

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
  using C = model::TCommand;
  search_ = new TSearch_f(*this, iniPath_, this);
  files_ = new TFiles_f(*this, this);
  controls_ = new TControls_f(*this, *files_, this);
  explorer_ = new TAdvanced_f(this);
  DockLeft(controls_, 350);
  DockLeft(files_, 350);
  controls_->setVisible(settings_.Toggle("tgFolders"));
  files_->setVisible(settings_.Toggle("tgFiles"));
  controls_->AddMusicFolder();
  view_->installEventFilter(new DockWidthKeeper(this, {controls_, files_}, 350));

  connect(actions_["search"], &QAction::triggered, search_, &TSearch_f::ShowForSearch);
  connect(actions_["fileExplorer"], &QAction::triggered, this, &TMain_f::ShowFileExplorer);
  // Menu entries that show or hide the two docked windows; their marks follow the windows.
  auto toggles = [this](QDockWidget* dock, std::initializer_list<const char*> keys, C command) {
    for (const char* key : keys) {
      QAction* a = actions_.value(key);
      if (!a) continue;
      commands_[a] = command;
      a->setCheckable(true);
      a->setChecked(dock->isVisible() || !dock->isHidden());
      connect(a, &QAction::triggered, dock, [dock](bool on) {
        dock->setVisible(on);
        if (on) dock->raise();
      });
      connect(dock->toggleViewAction(), &QAction::toggled, a, &QAction::setChecked);
    }
  };
  toggles(files_, {"tool:Files", "showFiles"}, C::FilesWindow);
  toggles(controls_, {"tool:Music collections", "showLocations"}, C::CollectionsWindow);
  // The tree is replaced by "Open locations.." (this runs after the command's own handler).
  connect(actions_["openLocations"], &QAction::triggered, this, &TMain_f::CollectionsChanged);
  connect(settingsDialog_, &SettingsDialog::Changed, files_, &TFiles_f::SettingsChanged);
  // The folder picture of the collection folder clicked last serves that folder's files.
  connect(controls_, &TControls_f::FolderCoverArtChanged, this,
          [this] { opener_.options.folderCoverArt = controls_->FolderCoverArt(); });
}

}  // namespace bexo::ui
