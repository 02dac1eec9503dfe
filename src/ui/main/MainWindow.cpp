#include "ui/main/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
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
#include "ui/main/LogWindow.h"
#include "ui/main/SongDelegate.h"
#include "ui/main/SongTreeModel.h"
#include "ui/settings/SettingsDialog.h"

namespace bexo::ui {

namespace {
QString Q(const std::string& s) { return QString::fromUtf8(s.c_str()); }
std::string FromQ(const QString& s) { return s.toStdString(); }
}  // namespace

TMain_f::TMain_f(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle("BEXO: " + Q(model::ProgramVersion()));
  setAcceptDrops(true);
  iniPath_ = model::SettingsFile();
  model::TIniFile ini;
  ini.Load(iniPath_);
  settings_.Load(ini);
  ApplySettings();
  const auto& placement = settings_.Placement;
  setGeometry(placement.left, placement.top, placement.width, placement.height);

  model_ = new SongTreeModel(list_, this);
  view_ = new QTreeView(this);
  view_->setModel(model_);
  view_->setItemDelegate(new SongDelegate(view_));
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setDragEnabled(true);
  view_->setUniformRowHeights(false);
  view_->setSortingEnabled(false);
  view_->setAllColumnsShowFocus(true);
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  QHeaderView* header = view_->header();
  header->setSectionsMovable(true);
  header->setFixedHeight(24);
  header->setContextMenuPolicy(Qt::CustomContextMenu);
  header->setStretchLastSection(false);
  for (int c = 0; c < model::kColumnCount; ++c) {
    header->resizeSection(c, model::ColumnInfo(c).width);
    header->setSectionHidden(c, !model::ColumnInfo(c).visibleAtStart);
  }
  setCentralWidget(view_);

  for (int i = 0; i < 4; ++i) {
    status_[i] = new QLabel(this);
    statusBar()->addWidget(status_[i], i == 0 ? 8 : 1);
  }

  BuildActions();
  BuildMenus();

  // Header pop-up: one check entry per column.
  headerMenu_ = new QMenu("Header", this);
  for (int c = 0; c < model::kColumnCount; ++c) {
    QAction* a = headerMenu_->addAction(QString::fromUtf8(model::ColumnInfo(c).headerEntry));
    a->setCheckable(true);
    a->setChecked(model::ColumnInfo(c).visibleAtStart);
    a->setData(c);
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
    if (row < 0) return;
    QModelIndex fileRow = model_->index(row, 0);
    QModelIndex other = i.parent().isValid() ? fileRow : model_->index(0, 0, fileRow);
    view_->selectionModel()->select(other, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    FileClicked(i);
  });
  connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& i) {
    FileClicked(i);
    UpdateEnabling();
  });
  connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { UpdateEnabling(); });
  connect(model_, &QAbstractItemModel::rowsRemoved, this, [this] { UpdateEnabling(); });
  connect(model_, &QAbstractItemModel::modelReset, this, [this] { UpdateEnabling(); });
  connect(model_, &QAbstractItemModel::dataChanged, this, [this] { UpdateEnabling(); });

  // The collections tree of the last session.
  std::error_code ec;
  if (std::filesystem::exists(model::DefaultCollectionFile(), ec)) {
    std::string error;
    model::LoadCollection(model::DefaultCollectionFile(), collections_, &error);
  }

  logWindow_ = new LogWindow(log_, this);
  settingsDialog_ = new SettingsDialog(settings_, iniPath_, this);
  UpdateEnabling();
}

TMain_f::~TMain_f() {
  cancelLoad_ = true;
  if (logWindow_) logWindow_->Save();
}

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

void TMain_f::BuildActions() {
  using C = model::TCommand;
  connect(MakeAction("addFiles", "Add files...", {}, C::AddFiles), &QAction::triggered, this, [this] {
    QString start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QStringList filters{Q(model::SupportedFilesFilter()), "FLAC files (*.flac)", "MP3 files (*.mp3)", "All files (*)"};
    QFileDialog dialog(this, "Add ", start);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters(filters);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // A folder change empties the selection.
    connect(&dialog, &QFileDialog::directoryEntered, &dialog, [&dialog](const QString&) { dialog.selectFile(QString()); });
    if (dialog.exec() == QDialog::Accepted) AddPaths(dialog.selectedFiles());
  });
  connect(MakeAction("addFile", "&Add file...", {QKeySequence("Ctrl+O")}, C::AddFile), &QAction::triggered, this, [this] {
    QString f = QFileDialog::getOpenFileName(this, "Add ", QString(), Q(model::SupportedFilesFilter()) + ";;All files (*)");
    if (!f.isEmpty()) AddPaths({f});
  });
  connect(MakeAction("addFolder", "Add folder...", {}, C::AddFolder), &QAction::triggered, this, [this] {
    QString d = QFileDialog::getExistingDirectory(this, "Add folder");
    if (!d.isEmpty()) AddPaths({d});
  });
  connect(MakeAction("openLocations", "&Open locations..", {}, C::OpenLocations), &QAction::triggered, this, [this] {
    std::error_code ec;
    std::filesystem::create_directories(model::CollectionsFolder(), ec);
    QString f = QFileDialog::getOpenFileName(this, "Open locations", Q(model::CollectionsFolder()));
    if (f.isEmpty()) return;
    std::string error;
    if (!model::LoadCollection(FromQ(f), collections_, &error)) QMessageBox::critical(this, "Error", Q(error));
  });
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
  MakeAction("editSelected", "Edit selected", {}, C::EditSelected);
  MakeAction("editTags", "Edit tags...", {}, C::EditSelected);
  MakeAction("renameSelected", "Rename selected file...", {}, C::RenameSelected);
  MakeAction("renameMultiple", "Rename multiple files...(Checked only)", {}, C::RenameMultiple);
  MakeAction("copyTags", "Copy tags...", {QKeySequence("F5")}, C::CopyCommonTags);
  MakeAction("copyCommonTags", "Copy common tags...(checked only)", {}, C::CopyCommonTags);
  MakeAction("editTagsMultiple", "Edit tags multiple (Checked only)", {}, C::EditTagsMultiple);
  connect(MakeAction("openFolder", "Open containing folder...", {}, C::OpenContainingFolder), &QAction::triggered, this, [this] {
    int row = SongTreeModel::FileRow(view_->currentIndex());
    if (row < 0 || row >= list_.Count()) return;
    QDesktopServices::openUrl(
        QUrl::fromLocalFile(Q(std::filesystem::path(list_.Song(row).sFileName).parent_path().string())));
  });
  connect(MakeAction("log", "Log...", {QKeySequence("F8")}, C::Log), &QAction::triggered, this, &TMain_f::ShowLog);
  connect(MakeAction("settings", "Options...", {QKeySequence("F9")}, C::Settings), &QAction::triggered, this,
          &TMain_f::ShowSettings);
  connect(MakeAction("about", "&About...", {}, C::About), &QAction::triggered, this, &TMain_f::ShowAbout);
  connect(MakeAction("stop", "Stop", {QKeySequence("Esc")}, C::Stop), &QAction::triggered, this, &TMain_f::StopLoading);
}

void TMain_f::BuildMenus() {
  QMenu* file = menuBar()->addMenu("&File");
  file->addAction(actions_["addFile"]);
  file->addAction(actions_["addFolder"]);
  file->addSeparator();
  file->addAction(actions_["openLocations"]);
  file->addAction(actions_["saveLocations"]);
  file->addAction(actions_["saveLocationsAs"]);
  file->addSeparator();
  file->addAction(actions_["exit"]);
  QMenu* list = menuBar()->addMenu("Stream list");
  for (const char* k : {"selectAll", "clearAll", "editSelected", "renameSelected", "renameMultiple", "expandAll",
                        "collapseAll", "checkAll"})
    list->addAction(actions_[k]);
  QMenu* tools = menuBar()->addMenu("Tools");
  tools->addAction(actions_["copyTags"]);
  tools->addAction(actions_["log"]);
  tools->addAction(actions_["settings"]);
  QMenu* help = menuBar()->addMenu("&Help");
  help->addAction(actions_["about"]);
  for (QMenu* m : {file, list, tools, help}) connect(m, &QMenu::aboutToShow, this, &TMain_f::UpdateEnabling);

  QToolBar* top = addToolBar("Main");
  top->setObjectName("MainToolbar");
  QAction* add = top->addAction("Add files...");
  connect(add, &QAction::triggered, actions_["addFiles"], &QAction::trigger);
  add->setToolTip("Open audio file");
  QAction* settingsButton = top->addAction("Settings");
  connect(settingsButton, &QAction::triggered, actions_["settings"], &QAction::trigger);
  QAction* logButton = top->addAction("Log");
  logButton->setToolTip("Display log");
  connect(logButton, &QAction::triggered, actions_["log"], &QAction::trigger);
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
  SetProgressVisible(false);

  tagsToolbar_ = addToolBar("Tags");
  tagsToolbar_->setObjectName("TagsToolbar");
  tagsToolbar_->addAction(actions_["editSelected"]);
  auto* rename = new QToolButton(this);
  rename->setText("Rename...");
  rename->setPopupMode(QToolButton::InstantPopup);
  auto* renameMenu = new QMenu(rename);
  renameMenu->addAction(actions_["renameSelected"]);
  renameMenu->addAction(actions_["renameMultiple"]);
  rename->setMenu(renameMenu);
  tagsToolbar_->addWidget(rename);

  listMenu_ = new QMenu(this);
  listMenu_->addAction(actions_["addFiles"]);
  listMenu_->addAction(actions_["editTags"]);
  listMenu_->setDefaultAction(actions_["editTags"]);
  for (const char* k : {"copyCommonTags", "editTagsMultiple", "renameMultiple", "renameSelected", "openFolder"})
    listMenu_->addAction(actions_[k]);
  listMenu_->addSeparator();
  for (const char* k : {"expandAll", "collapseAll", "checkAll", "uncheckAll"}) listMenu_->addAction(actions_[k]);
  listMenu_->addSeparator();
  listMenu_->addAction(actions_["clearSelected"]);
  listMenu_->addAction(actions_["clearAll"]);
}

void TMain_f::ApplySettings() {
  opener_.options.leadingZero = settings_.Toggle("tgZero");
  model::TDateTime d;
  opener_.options.defaultDate = model::ParseDate(settings_.Value("DateTimePicker1"), d) ? d : model::kDefaultRecordDate;
  if (model_) {
    model_->options.staticText = settings_.Toggle("tgStaticText");
    model_->options.detailsMode = settings_.Number("rgDetails");
  }
}

model::TListState TMain_f::State() const {
  model::TListState s;
  s.files = list_.Count();
  s.focused = view_ && view_->currentIndex().isValid();
  s.checked = int(list_.CheckedIndexes().size());
  s.loading = loading_;
  return s;
}

void TMain_f::UpdateEnabling() {
  const model::TListState s = State();
  for (auto it = commands_.begin(); it != commands_.end(); ++it) it.key()->setEnabled(model::IsCommandEnabled(it.value(), s));
  if (tagsToolbar_) tagsToolbar_->setVisible(s.files > 0);
  if (view_) view_->setVisible(s.files > 0 || loading_);
}

QStringList TMain_f::StatusTexts() const {
  QStringList out;
  for (auto* l : status_) out << l->text();
  return out;
}

void TMain_f::FileClicked(const QModelIndex& index) {
  int row = SongTreeModel::FileRow(index);
  if (row < 0 || row >= list_.Count()) return;
  const model::TMp3Song& s = list_.Song(row);
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::path(s.sFileName), ec)) return;
  status_[0]->setText("File: " + Q(s.sFileName));
  status_[1]->setText("Version: " + Q(s.Version));
  status_[2]->setText("Frames:  " + QString::number(s.Frames));
}

void TMain_f::AddPaths(const QStringList& paths) {
  std::vector<std::string> given;
  for (const auto& p : paths) given.push_back(FromQ(p));
  auto files = model::ExpandPaths(given);
  if (files.empty()) return;
  queue_.insert(queue_.end(), files.begin(), files.end());
  if (loading_) {
    progress_->setMaximum(int(queue_.size()));
    return;
  }
  loading_ = true;
  cancelLoad_ = false;  // a new load never inherits an old Stop
  progress_->setRange(0, int(queue_.size()));
  progress_->setValue(0);
  caption_->clear();
  SetProgressVisible(true);
  UpdateEnabling();
  QTimer::singleShot(0, this, &TMain_f::LoadSlice);
}

void TMain_f::LoadSlice() {
  if (!loading_) return;
  QElapsedTimer timer;
  timer.start();
  // Work in slices of about 40 ms; pending input (Stop, scrolling) runs between them.
  while (queuePos_ < queue_.size() && timer.elapsed() < 40) {
    if (cancelLoad_) break;
    const std::string& file = queue_[queuePos_++];
    caption_->setText("Loading file... " + Q(file));
    const int before = list_.Count();
    model::TOpenOutcome o = model::DoOpenAudioFile(list_, opener_, log_, file);
    if (list_.Count() > before) view_->expand(model_->index(before, 0));
    caption_->setText(Q(o.caption));
    progress_->setValue(int(queuePos_));
  }
  if (cancelLoad_ || queuePos_ >= queue_.size()) {
    FinishLoad();
    return;
  }
  QTimer::singleShot(0, this, &TMain_f::LoadSlice);
}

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
  if (loading_) cancelLoad_ = true;
}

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
  for (auto* l : status_) l->clear();
  UpdateEnabling();
}

void TMain_f::ShowLog() { logWindow_->ShowLog(); }

void TMain_f::ShowSettings() {
  if (settingsDialog_->isVisible()) {
    settingsDialog_->raise();
    return;
  }
  settingsDialog_->LoadControls();
  if (settingsDialog_->exec() == QDialog::Accepted) {
    ApplySettings();
    view_->viewport()->update();
  }
}

QString TMain_f::AboutText() {
  return "<b>BEXO</b><br>Version " + Q(model::ProgramVersion()) +
         "<br><br>An editor for the tags of audio files: MP3, FLAC, Ogg, Opus, MP4, WMA, APE, WavPack, "
         "Musepack, WAV, AIFF, DSF and DFF.";
}

void TMain_f::ShowAbout() {
  QMessageBox box(this);
  box.setWindowTitle("About");
  box.setText(AboutText());
  box.setModal(true);
  box.exec();
}

void TMain_f::closeEvent(QCloseEvent* event) {
  // The load stops before the window goes.
  StopLoading();
  loading_ = false;
  event->accept();
}

void TMain_f::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls() && !loading_) event->acceptProposedAction();
}

void TMain_f::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& u : event->mimeData()->urls())
    if (u.isLocalFile()) paths << u.toLocalFile();
  AddPaths(paths);
  event->acceptProposedAction();
}

}  // namespace bexo::ui
