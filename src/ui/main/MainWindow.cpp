/*
 * Builds the main window: a tree of loaded audio files with one detail row under each file row,
 * plus the menus, tool bars and pop-ups that act on it and the tool windows, editors and dialogs
 * around it. Every command is a keyed QAction whose enabled state comes from
 * model::IsCommandEnabled applied to a TListState snapshot. UpdateEnabling refreshes these states
 * on model changes, selection changes and each menu opening. Files are added through a queue that
 * LoadSlice drains in timed slices from the event loop until FinishLoad resets it. Settings and
 * the log are read at construction and written back by SaveState when the window closes.
 */
#include "ui/main/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

#include <filesystem>

#include "model/ModelVersion.h"
#include "model/list/Columns.h"
#include "model/main/Collections.h"
#include "model/settings/Paths.h"
#include "model/song/Conversions.h"
#include "ui/editor/TagsEditor.h"
#include "ui/main/Docking.h"
#include "ui/main/LogWindow.h"
#include "ui/main/SongDelegate.h"
#include "ui/main/SongTreeModel.h"
#include "ui/main/WindowList.h"
#include "ui/views/PlayerWindow.h"
#include "ui/duplicates/MainForm.h"
#include "ui/settings/SettingsDialog.h"
#include "ui/views/CoverArtForm.h"
#include "ui/update/UpdateWindow.h"

namespace bexo::ui {

namespace {
// Record text is held as UTF-8 bytes; Q turns it into a QString for display.
QString Q(const std::string& s) { return QString::fromUtf8(s.c_str()); }
// File names go back to the bytes the file system holds.
std::string FromQ(const QString& s) { return QFile::encodeName(s).toStdString(); }
// The entries whose check marks are kept between runs, and their keys.
const std::pair<const char*, const char*> kCheckMarks[] = {
    {"showInspector", "ShowInspector1"}, {"showLocations", "Showlocations1"}, {"showPlayer", "Showplayer1"},
    {"showFrameExplorer", "Frameexplorer1"}, {"showEditors", "Editors1"}, {"tool:Inspector", "Inspector1"},
    {"tool:Frame Explorer", "FrameExplorer3"}, {"tool:Files", "File1"}};
}  // namespace

// Settings load first so that ApplySettings and the saved geometry can use them. ApplySettings
// runs here before model_ and view_ exist, which is why it tests both, and it runs again near the
// end once they do.
TMain_f::TMain_f(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle("BEXO: " + Q(model::ProgramVersionAndBuild()));
  setAcceptDrops(true);
  iniPath_ = model::SettingsFile();
  model::TIniFile ini;
  ini.Load(iniPath_);
  settings_.Load(ini);
  ApplySettings();
  const auto& placement = settings_.Placement;
  setGeometry(placement.left, placement.top, placement.width, placement.height);

  // The model reads list_ directly; the destructor deletes the model before clearing the list, so
  // the list outlives it.
  model_ = new SongTreeModel(list_, this);
  view_ = new QTreeView(this);
  view_->setModel(model_);
  view_->setItemDelegate(new SongDelegate(view_));
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Tags are never edited in place: editing goes through the editor windows.
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setDragEnabled(true);
  view_->setUniformRowHeights(false);
  // Sorting stays off because code here maps an index in list_ straight to the top-level model row
  // of the same number.
  view_->setSortingEnabled(false);
  view_->setAllColumnsShowFocus(true);
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  QHeaderView* header = view_->header();
  header->setSectionsMovable(true);
  header->setFixedHeight(24);
  header->setContextMenuPolicy(Qt::CustomContextMenu);
  header->setStretchLastSection(false);
  // Widths and first visibility come from ColumnInfo; the header pop-up built below starts from
  // the same visibleAtStart flags, so its checks match the columns.
  for (int c = 0; c < model::kColumnCount; ++c) {
    header->resizeSection(c, model::ColumnInfo(c).width);
    header->setSectionHidden(c, !model::ColumnInfo(c).visibleAtStart);
  }
  setCentralWidget(view_);

  // Four panels, where the first gets stretch factor 8 and the other three get 1 each, so extra
  // width goes mostly to the first.
  const int panelWidths[4] = {800, 100, 100, 50};
  for (int i = 0; i < 4; ++i) {
    status_[i] = new QLabel(this);
    status_[i]->setMinimumWidth(panelWidths[i]);
    statusBar()->addWidget(status_[i], i == 0 ? 8 : 1);
  }
  // The filter takes plain Up and Down in the tree; see eventFilter.
  view_->installEventFilter(this);
  // A record about to be freed is let go first.
  list_.beforeFree = [this](const model::TMp3Song& song) {
    // publicSong_ must not point at a freed record, so a matching pointer is nulled before the
    // free.
    if (publicSong_ == &song) publicSong_ = nullptr;
    editors_.RecordFreed(song);
    ViewsRecordFreed(song);
  };

  BuildActions();
  BuildMenus();

  // Header pop-up: one check entry per column.
  headerMenu_ = new QMenu("Header", this);
  for (int c = 0; c < model::kColumnCount; ++c) {
    QAction* a = headerMenu_->addAction(QString::fromUtf8(model::ColumnInfo(c).headerEntry));
    a->setCheckable(true);
    a->setChecked(model::ColumnInfo(c).visibleAtStart);
    a->setData(c);
    // Unchecking an entry hides its column; setSectionHidden takes the logical section, so columns
    // moved by dragging still map to the right entry.
    connect(a, &QAction::toggled, this, [this, c](bool on) { view_->header()->setSectionHidden(c, !on); });
  }
  connect(header, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { headerMenu_->popup(view_->header()->mapToGlobal(p)); });
  connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    UpdateEnabling();
    listMenu_->popup(view_->viewport()->mapToGlobal(p));
  });
  connect(view_, &QTreeView::clicked, this, [this](const QModelIndex& i) {
    // A file row and its detail row are selected together.
    const int row = SongTreeModel::FileRow(i);
    // An index outside any file gives a negative FileRow and is ignored.
    if (row < 0) return;
    QModelIndex fileRow = model_->index(row, 0);
    // From a detail row (it has a parent), the partner is its file row; from a file row, the
    // partner is the file's first child, the detail row.
    QModelIndex other = i.parent().isValid() ? fileRow : model_->index(0, 0, fileRow);
    view_->selectionModel()->select(other, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    FileClicked(i);
  });
  // This connection is made before the cover art one below, and Qt calls slots in connection
  // order, so FileClicked has already set publicSong_ when the cover art reads it.
  connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& i) {
    FileClicked(i);
    UpdateEnabling();
  });
  // During a load the enabling rules are applied once per slice, not once per file.
  connect(model_, &QAbstractItemModel::rowsInserted, this, [this] {
    if (!loading_) UpdateEnabling();
  });
  connect(model_, &QAbstractItemModel::rowsRemoved, this, [this] { UpdateEnabling(); });
  connect(model_, &QAbstractItemModel::modelReset, this, [this] { UpdateEnabling(); });
  connect(model_, &QAbstractItemModel::dataChanged, this, [this] { UpdateEnabling(); });

  // The collections tree of the last session.
  std::error_code ec;
  // A missing file leaves the collections empty, and a load error is not shown at start-up.
  if (std::filesystem::exists(model::DefaultCollectionFile(), ec)) {
    std::string error;
    model::LoadCollection(model::DefaultCollectionFile(), collections_, &error);
  }

  logWindow_ = new LogWindow(log_, this);
  settingsDialog_ = new SettingsDialog(settings_, iniPath_, this);
  // Settings take effect the moment a control changes.
  connect(settingsDialog_, &SettingsDialog::Changed, this, [this] {
    ApplySettings();
    view_->viewport()->update();
  });
  // Tool windows and the editors list.
  tools_ = new ToolWindows(this, settings_, [this](const QString& key) { return actions_.value(key); });
  editorList_ = new TWindows_f(
      editors_, [this](const model::TMp3Song* s) { SetFocusedNode(s); }, [this] { tools_->Dock("editors"); }, this);
  tools_->Register("editors", editorList_);
  editors_.changed = [this] { editorList_->Model()->Refresh(); };
  connect(actions_["editorList"], &QAction::triggered, this, &TMain_f::ShowEditorList);
  // The tag editor: its save puts the file's new record in place; a closing editor unlists itself.
  SetEditorFactory(TagEditorFactory(
      [this] {
        TEditorHost host = EditorHost();
        host.closed = [this](model::TEditorId id) { editors_.Remove(id); };
        return host;
      },
      this));
  // "Edit selected", "Editor...", "Edit tags..." and a double click open the focused file's editor
  // (enabled once an editor factory is set and the enabling rules allow it).
  connect(actions_["editSelected"], &QAction::triggered, this, &TMain_f::OpenEditor);
  // The double click follows the same enabling rule as the menu entry. The rule is refreshed first
  // because the click may have just moved the focus.
  connect(view_, &QTreeView::doubleClicked, this, [this] {
    UpdateEnabling();
    if (actions_["editSelected"]->isEnabled()) OpenEditor();
  });
  // The cover art window follows the focused file.
  coverArt_ = new TCoverArt_f(this);
  tools_->Register("coverArt", coverArt_);
  connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, coverArt_,
          [this] { coverArt_->ShowRecord(publicSong_); });

  // The duplicates manager gets the music folders it does not search yet each time it is shown.
  duplicates_ = new TMainForm_f(settings_, this);
  duplicates_->setWindowFlag(Qt::Window);
  connect(actions_["duplicates"], &QAction::triggered, this, [this] {
    model::AddMusicFoldersToSearch(duplicates_->SearchOptions().paths, settings_.Folders());
    duplicates_->show();
    duplicates_->raise();
    duplicates_->activateWindow();
  });
  // Check marks are restored only after every action exists, because keys that are not found are
  // skipped without notice.
  RestoreCheckMarks();
  // Now that model_ and view_ exist, the display options reach the model as well.
  ApplySettings();
  BuildFindingWindows();
  BuildRenameWindows();
  BuildViewWindows();
  // Enabling is set once at the end, when tools_, the tool bars and the views it reads all exist.
  UpdateEnabling();
}

TMain_f::~TMain_f() {
  cancelLoad_ = true;
  // The editors close before the records they edit are freed.
  editors_.CloseAll(model::TEditorCloseReason::Shutdown);
  // This is cleared after CloseAll, so later editor changes no longer call into the editors list.
  editors_.changed = nullptr;
  // The view and its model go before the records they show; then the records, each let go first.
  view_->setModel(nullptr);
  delete model_;
  model_ = nullptr;
  // Clear runs beforeFree for the records while editors_ and the views still exist; the hook is
  // removed only after that.
  list_.Clear();
  list_.beforeFree = nullptr;
}

// Registers the action under its key for lookups and under its command for UpdateEnabling. Adding
// it to the window with WindowShortcut makes its keys work anywhere in the window, even when the
// action sits in no open menu.
QAction* TMain_f::MakeAction(const QString& key, const QString& caption, const QList<QKeySequence>& keys,
                             model::TCommand command) {
  auto* a = new QAction(caption, this);
  a->setShortcuts(keys);
  a->setShortcutContext(Qt::WindowShortcut);
  addAction(a);
  actions_[key] = a;
  commands_[a] = command;
  return a;
}

// Records the text an action shows in one menu; the menu's aboutToShow handler applies it. An
// action shared by several menus can therefore read differently in each: editSelected shows "Edit
// tags..." in the list pop-up and "Edit selected" in the Stream list menu.
void TMain_f::PlaceCaption(QMenu* menu, const QString& key, const QString& caption) {
  captions_[menu].append({actions_.value(key), caption});
}

QString TMain_f::StartFolder() const {
  // The first collection folder when it exists, else the Documents folder.
  if (!collections_.empty()) {
    std::error_code ec;
    // With an error code, is_directory returns false instead of throwing, so an unreadable path
    // falls back to Documents.
    if (std::filesystem::is_directory(std::filesystem::path(collections_.front().path), ec))
      return Q(collections_.front().path);
  }
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

void TMain_f::BuildActions() {
  using C = model::TCommand;
  // Shows the file dialog with the supported-files filter first. With many false, only the first
  // chosen file is returned, and a cancelled dialog gives an empty list.
  auto openDialog = [this](bool many) {
    QStringList filters{Q(model::SupportedFilesFilter()), "FLAC files (*.flac)", "MP3 files (*.mp3)", "All files (*)"};
    QFileDialog dialog(this, "Add ", StartFolder());
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters(filters);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // A folder change empties the selection.
    connect(&dialog, &QFileDialog::directoryEntered, &dialog, [&dialog](const QString&) { dialog.selectFile(QString()); });
    if (dialog.exec() != QDialog::Accepted) return QStringList();
    QStringList chosen = dialog.selectedFiles();
    return many || chosen.isEmpty() ? chosen : QStringList{chosen.front()};
  };
  QAction* addFiles = MakeAction("addFiles", "Open...", {}, C::AddFiles);
  addFiles->setIconText("Add files...");
  addFiles->setToolTip("Open audio file");
  // The files go through the queued load, and the first one is also handed to OpenDialogChose.
  connect(addFiles, &QAction::triggered, this, [this, openDialog] {
    QStringList chosen = openDialog(true);
    if (chosen.isEmpty()) return;
    AddPaths(chosen);
    OpenDialogChose(chosen.front());
  });
  // The first chosen file only, at once and without the progress display.
  connect(MakeAction("addFile", "&Add file...", {QKeySequence("Ctrl+O")}, C::AddFile), &QAction::triggered, this,
          [this, openDialog] {
            QStringList chosen = openDialog(false);
            // This path opens the file directly into list_ without the queue, so it is refused
            // while a queued load runs.
            if (chosen.isEmpty() || loading_) return;
            model::TOpenOutcome o = model::DoOpenAudioFile(list_, opener_, log_, FromQ(chosen.front()));
            // A negative index means no row was added; otherwise the new file row is expanded to
            // show its detail row.
            if (o.index >= 0) view_->expand(model_->index(o.index, 0));
            UpdateEnabling();
          });
  connect(MakeAction("addFolder", "Add folder...", {}, C::AddFolder), &QAction::triggered, this, [this] {
    QString d = QFileDialog::getExistingDirectory(this, "Add folder", StartFolder());
    if (!d.isEmpty()) AddPaths({d});
  });
  connect(MakeAction("openLocations", "&Open locations..", {}, C::OpenLocations), &QAction::triggered, this, [this] {
    std::error_code ec;
    // The folder is created so the dialog can open in it; any failure is caught in ec, and the
    // dialog still opens.
    std::filesystem::create_directories(model::CollectionsFolder(), ec);
    QString f = QFileDialog::getOpenFileName(this, "Open locations", Q(model::CollectionsFolder()));
    if (f.isEmpty()) return;
    std::string error;
    if (!model::LoadCollection(FromQ(f), collections_, &error)) QMessageBox::critical(this, "Error", Q(error));
  });
  // Both save entries share this helper, so the error message names the file.
  auto saveTo = [this](const std::string& file) {
    std::string error;
    if (!model::SaveCollection(file, collections_, &error)) QMessageBox::critical(this, "Error", Q(file + ": " + error));
  };
  connect(MakeAction("saveLocations", "&Save locations", {QKeySequence("Ctrl+S")}, C::SaveLocations), &QAction::triggered,
          this, [saveTo] { saveTo(model::DefaultCollectionFile()); });
  connect(MakeAction("saveLocationsAs", "Save &As...", {}, C::SaveLocationsAs), &QAction::triggered, this, [this, saveTo] {
    std::error_code ec;
    std::filesystem::create_directories(model::CollectionsFolder(), ec);
    QString f = QFileDialog::getSaveFileName(this, "Save As", Q(model::CollectionsFolder()) + "/MyCollect.myp",
                                             "All Files (*);;BEXO Collections (*.myp)");
    if (!f.isEmpty()) saveTo(FromQ(f));
  });
  connect(MakeAction("exit", "E&xit", {}, C::Exit), &QAction::triggered, this, &QWidget::close);
  connect(MakeAction("selectAll", "Select all", {QKeySequence("Ctrl+A")}, C::SelectAll), &QAction::triggered, view_,
          &QTreeView::selectAll);
  connect(MakeAction("clearAll", "Clear all", {}, C::ClearAll), &QAction::triggered, this, &TMain_f::ClearAll);
  connect(MakeAction("clearSelected", "Clear selected", {QKeySequence(QKeySequence::Delete)}, C::ClearSelected),
          &QAction::triggered, this, &TMain_f::ClearSelected);
  connect(MakeAction("expandAll", "Expand all", {QKeySequence("Ctrl+E")}, C::ExpandAll), &QAction::triggered, view_,
          &QTreeView::expandAll);
  connect(MakeAction("collapseAll", "Collapse all", {}, C::CollapseAll), &QAction::triggered, view_, &QTreeView::collapseAll);
  connect(MakeAction("checkAll", "Check all", {QKeySequence("Ctrl+C"), QKeySequence("Ctrl+T")}, C::CheckAll),
          &QAction::triggered, this, [this] { model_->SetAllChecked(true); });
  connect(MakeAction("uncheckAll", "Uncheck all", {QKeySequence("Ctrl+U")}, C::UncheckAll), &QAction::triggered, this,
          [this] { model_->SetAllChecked(false); });
  // No handler is connected to these in this method; editSelected is connected in the constructor,
  // and all of them still take their enabled state from UpdateEnabling.
  MakeAction("editSelected", "Edit selected", {}, C::EditSelected)->setIconText("Editor...");
  MakeAction("renameSelected", "Rename selected file...", {}, C::RenameSelected);
  MakeAction("renameMultiple", "Rename multiple files...(Checked only)", {}, C::RenameMultiple);
  MakeAction("copyTags", "Copy tags...", {QKeySequence("F5")}, C::CopyCommonTags);
  MakeAction("editTagsMultiple", "Edit tags multiple (Checked only)", {}, C::EditTagsMultiple);
  connect(MakeAction("openFolder", "Open containing folder...", {}, C::OpenContainingFolder), &QAction::triggered, this, [this] {
    int row = SongTreeModel::FileRow(view_->currentIndex());
    // Only a focused file row within list_ opens its folder through the desktop's file handler.
    if (row < 0 || row >= list_.Count()) return;
    QDesktopServices::openUrl(
        QUrl::fromLocalFile(Q(std::filesystem::path(list_.Song(row).sFileName).parent_path().string())));
  });
  MakeAction("editorList", "List...", {}, C::EditorList);
  // Each tool window gets the key "tool:" plus its caption. BuildMenus builds the same keys from
  // the same names, so the two name lists must stay equal.
  for (const char* k : {"Files", "Editors", "Inspector", "Music collections", "File information", "Frame Explorer",
                        "Music player", "Cover art"})
    MakeAction(QString("tool:") + k, k, {}, C::ToolWindow);
  MakeAction("tabsLeft", "Tabs left", {}, C::ArrangeTabs);
  MakeAction("tabsRight", "Tabs right", {}, C::ArrangeTabs);
  MakeAction("layered", "Layered", {}, C::ArrangeTabs)->setVisible(false);
  MakeAction("search", "Search for files...", {QKeySequence("F6")}, C::Search)->setIconText("Search");
  MakeAction("fileExplorer", "File and frame explorer", {QKeySequence("F7")}, C::FileExplorer);
  MakeAction("duplicates", "Duplicates finder...", {}, C::DuplicatesFinder);
  QAction* log = MakeAction("log", "Log...", {QKeySequence("F8")}, C::Log);
  log->setIconText("Log");
  log->setToolTip("Display log");
  connect(log, &QAction::triggered, this, &TMain_f::ShowLog);
  QAction* settings = MakeAction("settings", "Options...", {QKeySequence("F9")}, C::Settings);
  settings->setIconText("Settings");
  connect(settings, &QAction::triggered, this, &TMain_f::ShowSettings);
  connect(MakeAction("about", "&About...", {}, C::About), &QAction::triggered, this, &TMain_f::ShowAbout);
  connect(MakeAction("checkUpdates", "Check for updates...", {}, C::CheckForUpdates), &QAction::triggered, this,
          &TMain_f::ShowUpdate);
  MakeAction("play", "Play", {QKeySequence("Ctrl+N")}, C::Play);
  MakeAction("pause", "Pause", {}, C::Pause);
  MakeAction("playerStop", "Stop", {}, C::PlayerStop);
  // Tool windows of the list pop-up; their marks follow the settings when the pop-up opens.
  for (auto [key, caption, shortcut] : {std::tuple{"showInspector", "Show Inspector", "F11"},
                                        std::tuple{"showEditors", "Show Editors", "F12"},
                                        std::tuple{"showFrameExplorer", "Frame Explorer", ""},
                                        std::tuple{"showFiles", "Show files", ""},
                                        std::tuple{"showLocations", "Show locations", ""},
                                        std::tuple{"showPlayer", "Show player", ""}}) {
    QList<QKeySequence> keys;
    if (*shortcut) keys << QKeySequence(shortcut);
    MakeAction(key, caption, keys, C::ToolWindow)->setCheckable(true);
  }
  // Esc only sets cancelLoad_; the running slice sees it before reading its next file.
  connect(MakeAction("stop", "Stop loading", {QKeySequence("Esc")}, C::Stop), &QAction::triggered, this,
          &TMain_f::StopLoading);
}

void TMain_f::BuildMenus() {
  QMenu* file = menuBar()->addMenu("&File");
  for (const char* k : {"addFile", "addFolder", "", "openLocations", "saveLocations", "saveLocationsAs", "", "exit"})
    *k ? (void)file->addAction(actions_[k]) : (void)file->addSeparator();
  QMenu* list = menuBar()->addMenu("Stream list");
  for (const char* k : {"selectAll", "clearAll", "editSelected", "renameSelected", "renameMultiple", "expandAll",
                        "collapseAll", "checkAll", "uncheckAll"})
    list->addAction(actions_[k]);
  PlaceCaption(list, "editSelected", "Edit selected");
  PlaceCaption(list, "renameMultiple", "Rename multiple files...(Checked only)");
  QMenu* windows = menuBar()->addMenu("Windows");
  windows->addAction(actions_["editorList"]);
  QMenu* toolWindows = windows->addMenu("Tool windows");
  for (const char* k : {"Files", "Editors", "Inspector", "Music collections", "File information", "Frame Explorer",
                        "Music player", "Cover art"})
    toolWindows->addAction(actions_[QString("tool:") + k]);
  QMenu* arrange = windows->addMenu("Arrange");
  arrange->addAction(actions_["tabsLeft"]);
  arrange->addAction(actions_["tabsRight"]);
  arrange->addAction(actions_["layered"]);
  QMenu* tools = menuBar()->addMenu("Tools");
  for (const char* k : {"copyTags", "search", "fileExplorer", "duplicates", "log", "settings"})
    tools->addAction(actions_[k]);
  PlaceCaption(tools, "copyTags", "Copy tags...");
  PlaceCaption(tools, "fileExplorer", "File and frame explorer");
  QMenu* help = menuBar()->addMenu("&Help");
  help->addAction(actions_["about"]);
  help->addAction(actions_["checkUpdates"]);

  QToolBar* top = addToolBar("Main");
  top->setObjectName("MainToolbar");
  for (const char* k : {"addFiles", "settings", "log", "search"}) top->addAction(actions_[k]);
  // AddFiles clears this text before the progress widgets appear.
  caption_ = new QLabel("Successfully loaded...", this);
  progress_ = new QProgressBar(this);
  progress_->setMaximumWidth(240);
  stop_ = new QToolButton(this);
  stop_->setDefaultAction(actions_["stop"]);
  top->addSeparator();
  // Widgets on a tool bar show and hide through their tool-bar actions.
  captionAction_ = top->addWidget(caption_);
  progressAction_ = top->addWidget(progress_);
  stopAction_ = top->addWidget(stop_);
  // These stay hidden until AddFiles starts a load.
  SetProgressVisible(false);

  // The tool bar is shown only while the list has files; see UpdateEnabling.
  tagsToolbar_ = addToolBar("Tags");
  tagsToolbar_->setObjectName("TagsToolbar");
  tagsToolbar_->addAction(actions_["editSelected"]);
  auto* rename = renameButton_ = new QToolButton(this);
  rename->setText("Rename...");
  rename->setObjectName("btnRename");
  // InstantPopup opens the menu on any click, so the button has no action of its own.
  rename->setPopupMode(QToolButton::InstantPopup);
  auto* renameMenu = new QMenu(rename);
  renameMenu->addAction(actions_["renameSelected"]);
  renameMenu->addAction(actions_["renameMultiple"]);
  PlaceCaption(renameMenu, "renameSelected", "Selected file...");
  PlaceCaption(renameMenu, "renameMultiple", "Multiple files...(checked only)");
  rename->setMenu(renameMenu);
  tagsToolbar_->addWidget(rename);
  for (const char* k : {"play", "pause", "playerStop"}) tagsToolbar_->addAction(actions_[k]);

  listMenu_ = new QMenu(this);
  for (const char* k : {"addFiles", "editSelected", "copyTags", "editTagsMultiple", "renameMultiple", "renameSelected",
                        "openFolder", "", "play", "pause", "playerStop", "", "expandAll", "collapseAll", "checkAll",
                        "uncheckAll", "", "showInspector", "showEditors", "showFrameExplorer", "showFiles", "showLocations",
                        "showPlayer", "fileExplorer", "", "clearSelected", "clearAll"})
    *k ? (void)listMenu_->addAction(actions_[k]) : (void)listMenu_->addSeparator();
  // The default entry is shown in bold in the pop-up.
  listMenu_->setDefaultAction(actions_["editSelected"]);
  PlaceCaption(listMenu_, "addFiles", "Open...");
  PlaceCaption(listMenu_, "editSelected", "Edit tags...");
  PlaceCaption(listMenu_, "copyTags", "Copy common tags...(checked only)");
  PlaceCaption(listMenu_, "renameMultiple", "Rename multiple files...(checked only)");
  PlaceCaption(listMenu_, "renameSelected", "Rename selected file...");
  PlaceCaption(listMenu_, "fileExplorer", "File explorer...");
  // The marks of these three entries are read from the settings toggles on each opening, so
  // changes made in the settings dialog show here.
  connect(listMenu_, &QMenu::aboutToShow, this, [this] {
    actions_["showInspector"]->setChecked(settings_.Toggle("tgInspector"));
    actions_["showEditors"]->setChecked(settings_.Toggle("tgEditors"));
    actions_["showFrameExplorer"]->setChecked(settings_.Toggle("tgFrameExplorer"));
  });

  // Enabling rules and each menu's own captions apply as a menu opens.
  for (QMenu* m : {file, list, windows, tools, help, renameMenu, listMenu_}) {
    // The Tool windows and Arrange sub-menus are not in this list; they rely on the pass made when
    // Windows opens.
    connect(m, &QMenu::aboutToShow, this, [this, m] {
      UpdateEnabling();
      for (const auto& [action, caption] : captions_.value(m)) action->setText(caption);
    });
  }
}

// Pushes settings into the opener, which uses them for files opened from now on, and into the
// model's display options. A DateTimePicker1 value that does not parse falls back to
// kDefaultRecordDate.
void TMain_f::ApplySettings() {
  opener_.options.leadingZero = settings_.Toggle("tgZero");
  model::TDateTime d;
  opener_.options.defaultDate = model::ParseDate(settings_.Value("DateTimePicker1"), d) ? d : model::kDefaultRecordDate;
  if (model_) {
    model_->options.staticText = settings_.Toggle("tgStaticText");
    model_->options.detailsMode = settings_.Number("rgDetails");
    model_->SetThumbnailSize(settings_.Number("spWidth"), settings_.Number("spHeight"));
  }
  // doItemsLayout lays the rows out again, so their heights follow a new thumbnail size.
  if (view_) view_->doItemsLayout();
}

// A snapshot of what the enabling rules read: file count, whether a valid index is focused, how
// many files are checked, whether a load runs, and whether the player plays. Without a player,
// playing is false.
model::TListState TMain_f::State() const {
  model::TListState s;
  s.files = list_.Count();
  s.focused = view_ && view_->currentIndex().isValid();
  s.checked = int(list_.CheckedIndexes().size());
  s.loading = loading_;
  s.playing = player_ && player_->Playing();
  return s;
}

void TMain_f::UpdateEnabling() {
  const model::TListState s = State();
  // Every command action is set from its rule first; the lines below override some of them.
  for (auto it = commands_.begin(); it != commands_.end(); ++it) it.key()->setEnabled(model::IsCommandEnabled(it.value(), s));
  // Entries of tool windows that do not exist yet stay disabled.
  if (tools_)
    for (QAction* a : tools_->Entries())
      if (!tools_->EntryAvailable(a)) a->setEnabled(false);
  if (tagsToolbar_) tagsToolbar_->setVisible(s.files > 0);
  // "Rename..." opens its drop-down exactly when a file is focused.
  if (renameButton_) renameButton_->setEnabled(s.focused);
  // An empty list hides the tree unless a load is filling it.
  if (view_) view_->setVisible(s.files > 0 || loading_);
}

// Returns the texts of the four status panels, in panel order.
QStringList TMain_f::StatusTexts() const {
  QStringList out;
  for (auto* l : status_) out << l->text();
  return out;
}

// Makes the file under index the public song and fills the first three status panels; a detail-row
// index resolves to its file through FileRow. When the file is gone from disk, the panels keep
// their previous texts, but the views are still told, with exists false.
void TMain_f::FileClicked(const QModelIndex& index) {
  int row = SongTreeModel::FileRow(index);
  if (row < 0 || row >= list_.Count()) return;
  model::TMp3Song& s = list_.Song(row);
  publicSong_ = &s;
  std::error_code ec;
  const bool exists = std::filesystem::exists(std::filesystem::path(s.sFileName), ec);
  if (exists) {
    status_[0]->setText("File: " + Q(s.sFileName));
    status_[1]->setText("Version: " + Q(s.Version));
    status_[2]->setText("Frames:  " + QString::number(s.Frames));
  }
  ViewsFileClicked(s, exists);
}

void TMain_f::AddPaths(const QStringList& paths) {
  std::vector<std::string> given;
  // Paths go back to file-system bytes with QFile::encodeName before the queue gets them.
  for (const auto& p : paths) given.push_back(QFile::encodeName(p).toStdString());
  AddFiles(given);
}

// Expanded files join the queue. During a load only the progress maximum grows, and the running
// slices pick up the new files: with 30 of 100 read, adding 50 gives 30 of 150. Otherwise a new
// load starts, and its first slice runs from the event loop after this call returns.
void TMain_f::AddFiles(const std::vector<std::string>& given) {
  auto files = model::ExpandPaths(given);
  if (files.empty()) return;
  queue_.insert(queue_.end(), files.begin(), files.end());
  if (loading_) {
    progress_->setMaximum(int(queue_.size()));
    return;
  }
  loading_ = true;
  cancelLoad_ = false;  // a new load never inherits an old Stop
  opener_.ForgetFolderPictures();  // pictures added to a folder since the last load count
  progress_->setRange(0, int(queue_.size()));
  progress_->setValue(0);
  caption_->clear();
  SetProgressVisible(true);
  UpdateEnabling();
  QTimer::singleShot(0, this, &TMain_f::LoadSlice);
}

// Reads queued files until about 40 ms pass, the queue ends or Stop is seen, then updates the
// window and schedules itself again with a zero timer. The timer starts at zero, so each slice
// reads at least one file unless the load is cancelled.
void TMain_f::LoadSlice() {
  // A slice scheduled before closeEvent or FinishLoad finds loading_ false and does nothing.
  if (!loading_) return;
  QElapsedTimer timer;
  timer.start();
  // Work in slices of about 40 ms; pending input (Stop, scrolling) runs between them.
  const int firstNew = list_.Count();
  QString caption;
  while (queuePos_ < queue_.size() && timer.elapsed() < 40) {
    if (cancelLoad_) break;
    const std::string& file = queue_[queuePos_++];
    model::TOpenOutcome o = model::DoOpenAudioFile(list_, opener_, log_, file);
    caption = Q(o.caption);
  }
  // The window shows the slice's outcome: the new rows open, the last file's caption, the progress.
  for (int row = firstNew; row < list_.Count(); ++row) view_->expand(model_->index(row, 0));
  // While files remain, the caption names the next file instead of the last outcome.
  if (queuePos_ < queue_.size()) caption = "Loading file... " + Q(queue_[queuePos_]);
  caption_->setText(caption);
  progress_->setValue(int(queuePos_));
  UpdateEnabling();
  // FinishLoad runs both on Stop and when the queue is used up.
  if (cancelLoad_ || queuePos_ >= queue_.size()) {
    FinishLoad();
    return;
  }
  QTimer::singleShot(0, this, &TMain_f::LoadSlice);
}

// Resets the load state so the next AddFiles starts a new queue, hides the progress widgets and
// emits LoadFinished.
void TMain_f::FinishLoad() {
  loading_ = false;
  cancelLoad_ = false;
  queue_.clear();  // Stop drops the files not yet read
  queuePos_ = 0;
  SetProgressVisible(false);
  UpdateEnabling();
  emit LoadFinished();
}

void TMain_f::SetProgressVisible(bool on) {
  captionAction_->setVisible(on);
  progressAction_->setVisible(on);
  stopAction_->setVisible(on);
}

void TMain_f::StopLoading() {
  // When no load runs this is ignored, so a Stop pressed between loads cannot cancel the next one.
  if (loading_) cancelLoad_ = true;
}

// Removes the files of all selected rows, or the focused file when nothing is selected, and does
// nothing while a load runs. A file row and its detail row resolve to the same file index through
// FileRow.
void TMain_f::ClearSelected() {
  if (loading_) return;
  std::vector<int> rows;
  for (const QModelIndex& i : view_->selectionModel()->selectedRows()) rows.push_back(SongTreeModel::FileRow(i));
  if (rows.empty() && view_->currentIndex().isValid()) rows.push_back(SongTreeModel::FileRow(view_->currentIndex()));
  if (rows.empty()) return;
  model_->RemoveFiles(rows);
  for (auto* l : status_) l->clear();
  UpdateEnabling();
}

void TMain_f::ClearAll() {
  if (loading_) return;
  model_->ClearAll();
  // The status panels are emptied because the file they described may be gone.
  for (auto* l : status_) l->clear();
  UpdateEnabling();
}

void TMain_f::ShowLog() { logWindow_->ShowLog(); }

// If the dialog is already open, it is only raised. Otherwise the controls are reloaded and the
// dialog runs modally. Settings are applied and the list repaints on either outcome, since Changed
// may already have altered settings_ before a cancel.
void TMain_f::ShowSettings() {
  if (settingsDialog_->isVisible()) {
    settingsDialog_->raise();
    return;
  }
  settingsDialog_->LoadControls();
  // "Ok": every music folder becomes a collection entry.
  if (settingsDialog_->exec() == QDialog::Accepted) SettingsAccepted();
  ApplySettings();
  view_->viewport()->update();
}

QString TMain_f::AboutText() {
  return "<b>BEXO</b><br>Version " + Q(model::ProgramVersionAndBuild()) +
         "<br><br>An editor for the tags of audio files: MP3, FLAC, Ogg, Opus, MP4, WMA, APE, WavPack, "
         "Musepack, WAV, AIFF, DSF and DFF.";
}

void TMain_f::ShowAbout() {
  QMessageBox box(this);
  box.setWindowTitle("About");
  box.setText(AboutText());
  box.setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
  box.setModal(true);
  box.exec();
}

void TMain_f::ShowUpdate() {
  // The main window shows through while the web update runs.
  setWindowOpacity(200.0 / 255.0);
  TUpdateEnvironment environment;
  environment.options = DefaultUpdateOptions(settings_);
  environment.openFile = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
  // The close is queued instead of done inside the callback.
  environment.closeMainWindow = [this] { QTimer::singleShot(0, this, &QWidget::close); };
  TUpdate_f update(std::move(environment), this);
  update.exec();
  setWindowOpacity(1.0);
}

void TMain_f::RestoreCheckMarks() {
  // Keys missing from actions_ are skipped; each entry found becomes checkable and takes its mark
  // from the settings.
  for (const auto& [key, mark] : kCheckMarks) {
    if (QAction* a = actions_.value(key)) {
      a->setCheckable(true);
      a->setChecked(settings_.Checked(mark));
    }
  }
}

void TMain_f::StoreCheckMarks() {
  for (const auto& [key, mark] : kCheckMarks)
    if (QAction* a = actions_.value(key)) settings_.Set(mark, a->isChecked() ? "TRUE" : "FALSE");
}

// Stores the check marks and placement, then writes the settings file and the log. Both writes are
// tried even when the first fails, and false means at least one failed.
bool TMain_f::SaveState() {
  bool ok = true;
  StoreCheckMarks();
  // normalGeometry keeps the restored size while the window is maximized or minimized. The last
  // field is 2 for maximized, 1 for minimized and 0 otherwise.
  const QRect g = normalGeometry();
  settings_.Placement = {g.left(), g.top(), g.width(), g.height(), isMaximized() ? 2 : isMinimized() ? 1 : 0};
  std::string error;
  if (!model::SaveSettingsFile(settings_, iniPath_, &error)) {
    QMessageBox::critical(this, "Error", Q(error));
    ok = false;
  }
  if (!logWindow_->Save()) ok = false;
  return ok;
}

void TMain_f::closeEvent(QCloseEvent* event) {
  // The load stops before the window goes.
  StopLoading();
  // loading_ is cleared at once, so a queued slice does nothing during shutdown. The state is
  // saved whatever SaveState returns, and the close is never refused.
  loading_ = false;
  if (duplicates_->isVisible()) duplicates_->close();
  SaveState();
  event->accept();
}

bool TMain_f::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Only unmodified Up and Down are taken, and they move between file rows; other keys and
    // modified arrows keep their default handling in the tree.
    if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) && key->modifiers() == Qt::NoModifier) {
      MoveToFile(key->key() == Qt::Key_Down);
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TMain_f::MoveToFile(bool down) {
  // NextFileRow picks the target from the current file row and the count. Clearing the selection
  // first leaves the new file and its detail row as the only selection.
  const int next = model::NextFileRow(SongTreeModel::FileRow(view_->currentIndex()), list_.Count(), down);
  view_->selectionModel()->clearSelection();
  if (next < 0) {
    // Past the first or last file the focus becomes empty and nothing else happens.
    view_->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    return;
  }
  const QModelIndex fileRow = model_->index(next, 0);
  view_->selectionModel()->setCurrentIndex(fileRow, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  view_->selectionModel()->select(model_->index(0, 0, fileRow), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  view_->scrollTo(fileRow);
}

void TMain_f::dragEnterEvent(QDragEnterEvent* event) {
  // Drops are refused while a load runs.
  if (event->mimeData()->hasUrls() && !loading_) event->acceptProposedAction();
}

void TMain_f::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& u : event->mimeData()->urls())
    if (u.isLocalFile()) paths << u.toLocalFile();
  AddPaths(paths);  // names go back to their bytes there
  event->acceptProposedAction();
}

// ---- Tag editors -----------------------------------------------------------------------------------

TEditorHost TMain_f::EditorHost() {
  // The options are copied now, so a host keeps the opener options of the moment its editor
  // opened. After a save, the list repaints and the focused file's status panels and views are
  // refreshed.
  TEditorHost host;
  host.list = &list_;
  host.log = &log_;
  host.options = opener_.options;
  host.saved = [this] {
    view_->viewport()->update();
    FileClicked(view_->currentIndex());
  };
  return host;
}

// Opens or reuses the editor for the focused file, on the page that matches the focused column.
// Without a factory or a focused file it does nothing. The wait cursor is set only after those
// checks and is restored on each later exit.
void TMain_f::OpenEditor() {
  const int row = SongTreeModel::FileRow(view_->currentIndex());
  if (row < 0 || row >= list_.Count() || !editorFactory_) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  model::TMp3Song& song = list_.Song(row);
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::path(song.sFileName), ec)) {
    QApplication::restoreOverrideCursor();
    QMessageBox::critical(this, "Error", "Could not locate file " + Q(song.sFileName));
    return;
  }
  const int firstPage = model::EditorFirstPage(view_->currentIndex().column());
  bool created = false;
  model::IEditorWindow* editor = editors_.Open(
      song, [this, &song, firstPage](const model::TMp3Song&) { return editorFactory_(song, firstPage); }, &created);
  // The editor logs its start as it reads the file.
  if (editor && created && editors_.Count() > 1) editor->ShowEditor();
  // ShowEditorList docks the list when tgEditors is on and shows the editor directly when it is
  // the only one, the case the line above leaves out.
  if (view_->currentIndex().isValid()) ShowEditorList();
  QApplication::restoreOverrideCursor();
}

void TMain_f::ShowEditorList() {
  if (settings_.Toggle("tgEditors")) tools_->Dock("editors");
  if (editors_.Count() == 1) editors_.ByIndex(0)->ShowEditor();
}

// Focuses the row of the record. It returns false for null, or when the record at its file name's
// row is another object, so a pointer to a freed or replaced record never selects a row.
bool TMain_f::SetFocusedNode(const model::TMp3Song* record) {
  if (!record) return false;
  const int row = list_.Find(record->sFileName);
  if (row < 0 || &list_.Song(row) != record) return false;
  const QModelIndex fileRow = model_->index(row, 0);
  view_->selectionModel()->setCurrentIndex(fileRow, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view_->selectionModel()->select(model_->index(0, 0, fileRow), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  view_->scrollTo(fileRow);
  FileClicked(fileRow);
  return true;
}

}  // namespace bexo::ui
