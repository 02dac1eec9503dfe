/*
 * Builds the duplicates manager window: the "All" and "User" pages over one shared lists object, a
 * navigator dock, a toolbar with actions and pop-up menus, and a status bar with three panels. A
 * scan and a file action each run on a worker thread that reports through a shared progress
 * object. A 100 ms timer polls that object on the interface thread. When the worker sets its done
 * flag, the poll joins the thread and runs the stored `whenDone_` continuation, which puts the
 * results into the lists and refreshes both models. Every command's enabled state is derived again
 * from one `State()` snapshot in `UpdateEnabling`, which most changes call.
 */
#include "ui/duplicates/MainForm.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "model/settings/Settings.h"
#include "ui/duplicates/DataForm.h"
#include "ui/duplicates/Desktop.h"
#include "ui/duplicates/ListModels.h"
#include "ui/duplicates/Navigator.h"
#include "ui/duplicates/WorkForm.h"

namespace bexo::ui {

namespace dups = model::dups;
using dups::TActionKind;
using dups::TListKind;
using dups::TManagerCommand;

// Loads the stored options and preferences before building any widget. The two list switches are
// copied into `lists_` here, so from the start the lists follow the saved orphan and
// multiple-group choices.
TMainForm_f::TMainForm_f(const model::TSettings& settings, QWidget* parent)
    : QMainWindow(parent), settings_(settings), types_(std::make_unique<FileTypes>()) {
  setObjectName("MainForm_f");
  setWindowTitle("Duplicates manager");
  resize(1100, 680);
  model::TIniFile store;
  store.Load(dups::StoreFile());
  dups::LoadStore(store, options_, prefs_);
  lists_.removeOrphans = prefs_.removeOrphans;
  lists_.multipleGroups = prefs_.multipleGroups;

  // The dialogs are held in function members, and the rest of the form asks and informs only
  // through them. Returns true only when Yes is pressed; `yesIsDefault` chooses which button Enter
  // triggers.
  ask = [this](const QString& caption, const QString& text, bool yesIsDefault) {
    return QMessageBox::question(this, caption, text, QMessageBox::Yes | QMessageBox::No,
                                 yesIsDefault ? QMessageBox::Yes : QMessageBox::No) == QMessageBox::Yes;
  };
  // A caption of exactly "Error" picks the critical icon. Every other caption gets an information
  // box.
  inform = [this](const QString& caption, const QString& text) {
    if (caption == "Error")
      QMessageBox::critical(this, caption, text);
    else
      QMessageBox::information(this, caption, text);
  };
  // Returns an empty string when the dialog is cancelled or nothing is chosen, and `RunAction`
  // treats empty as "abort". `replace` is set only when a file name comes back.
  askArchive = [this](bool& replace) {
    QFileDialog dialog(this, "Save duplicate files in Zip archive");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter("Zip archive (*.zip)");
    dialog.setDefaultSuffix("zip");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    const QString file = dialog.selectedFiles().first();
    replace = QFile::exists(file);  // the dialog asked before overwriting
    return file;
  };

  // The lists: "All" and "User" on pages without tabs, a title above them.
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(4, 4, 4, 0);
  pageTitle_ = new QLabel("All", central);
  QFont titleFont = pageTitle_->font();
  titleFont.setBold(true);
  pageTitle_->setFont(titleFont);
  layout->addWidget(pageTitle_);
  pages_ = new QStackedWidget(central);
  layout->addWidget(pages_, 1);
  setCentralWidget(central);

  allModel_ = new AllModel(lists_, *types_, this);
  allView_ = new QTreeView(pages_);
  allView_->setObjectName("vtAll");
  allView_->setModel(allModel_);
  allView_->setRootIsDecorated(false);
  allView_->setUniformRowHeights(true);
  allView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  allView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  allView_->setAllColumnsShowFocus(true);
  allView_->setContextMenuPolicy(Qt::CustomContextMenu);
  allDelegate_ = new AllDelegate(allView_);
  allView_->setItemDelegate(allDelegate_);
  // Six column widths, shared by both views. The loops below assume the models have at least six
  // columns.
  const int allWidths[] = {460, 110, 70, 140, 70, 60};
  for (int c = 0; c < 6; ++c) allView_->header()->resizeSection(c, allWidths[c]);
  pages_->addWidget(allView_);

  userModel_ = new UserModel(lists_, *types_, this);
  userView_ = new QTreeView(pages_);
  userView_->setObjectName("vtUser");
  userView_->setModel(userModel_);
  userView_->setUniformRowHeights(true);
  userView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  userView_->setAllColumnsShowFocus(true);
  userView_->setContextMenuPolicy(Qt::CustomContextMenu);
  for (int c = 0; c < 6; ++c) userView_->header()->resizeSection(c, allWidths[c]);
  pages_->addWidget(userView_);

  navigator_ = new TNavigator_f(this);
  addDockWidget(Qt::LeftDockWidgetArea, navigator_);
  resizeDocks({navigator_}, {300}, Qt::Horizontal);
  navigator_->ShowFilters(prefs_.filtersPanel);

  data_ = new TData_f(options_, this);
  work_ = new TWork_f(this);
  // Three status panels: 0 shows the current folder or the scan summary, 1 shows unread files, and
  // 2 shows the selection count. The first panel gets a stretch of 4 against 1 for each of the
  // others.
  for (int i = 0; i < 3; ++i) {
    status_[i] = new QLabel(this);
    statusBar()->addWidget(status_[i], i == 0 ? 4 : 1);
  }
  // Polls the worker's progress every 100 ms. It runs only between a `StartScan` or `RunAction`
  // and the worker's finish.
  poll_ = new QTimer(this);
  poll_->setInterval(100);
  connect(poll_, &QTimer::timeout, this, &TMainForm_f::PollProgress);

  // Actions must exist before the menus, because `BuildMenus` fetches them from `actions_` by key.
  BuildActions();
  BuildMenus();

  // Clicking the root starts a scan when there is nothing listed. Otherwise it drops any filter
  // and returns to the "All" page. It does nothing while a scan or action runs.
  connect(navigator_, &TNavigator_f::RootClicked, this, [this] {
    if (busy_) return;
    if (lists_.Entries().empty()) {
      Analyze();
    } else {
      CancelFilter();
      ShowAll();
    }
  });
  connect(navigator_, &TNavigator_f::NameClicked, this, [this](const QString& name) { AddNameToUser(name); });
  connect(navigator_, &TNavigator_f::ApplyClicked, this, &TMainForm_f::ApplyFilter);
  connect(navigator_, &TNavigator_f::CancelClicked, this, &TMainForm_f::CancelFilter);
  connect(navigator_, &TNavigator_f::FiltersVisibilityChanged, this, [this](bool shown) {
    prefs_.filtersPanel = shown;
    UpdateEnabling();
  });
  connect(work_, &TWork_f::CancelRequested, this, &TMainForm_f::CancelScan);
  connect(allView_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    UpdateSelectionStatus();
    UpdateEnabling();
  });
  connect(allView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    UpdateEnabling();
    menus_["all"]->popup(allView_->viewport()->mapToGlobal(p));
  });
  connect(userView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    UpdateEnabling();
    menus_["user"]->popup(userView_->viewport()->mapToGlobal(p));
  });
  navigator_->Tree()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(navigator_->Tree(), &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    UpdateEnabling();
    menus_["user"]->popup(navigator_->Tree()->viewport()->mapToGlobal(p));
  });
  connect(userModel_, &QStandardItemModel::itemChanged, this, [this] { UpdateEnabling(); });
  connect(userView_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateEnabling(); });
  // Colours and the highlight style are read before the first paint. `showEvent` reads them again
  // on every show.
  ApplySettings();
  ShowAll();
  UpdateEnabling();
}

// Raises both cancel flags so a running worker stops early, then joins both threads. Neither
// thread may outlive the form, since the worker writes into its members.
TMainForm_f::~TMainForm_f() {
  if (scanProgress_) scanProgress_->cancel = true;
  if (actionProgress_) actionProgress_->cancel = true;
  if (worker_.joinable()) worker_.join();
  if (listWriter_.joinable()) listWriter_.join();
}

// Registers the action under `key` in `actions_`. Every key that later code looks up in `actions_`
// has to be created through here first. The callable is moved into the slot lambda.
QAction* TMainForm_f::MakeAction(const QString& key, const QString& caption, std::function<void()> run) {
  auto* a = new QAction(caption, this);
  a->setObjectName(key);
  actions_[key] = a;
  connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
  return a;
}

void TMainForm_f::BuildActions() {
  MakeAction("analyze", "Analyze", [this] { Analyze(); });
  MakeAction("cancel", "Cancel", [this] { CancelScan(); });
  // "Select"
  auto clearSelections = [this] {
    // On the "User" page, clearing means unchecking every row and rebuilding the tree from the
    // lists. On "All" it only clears the view's selection.
    if (UserShown())
      lists_.UncheckAllUser(), userModel_->Rebuild(settings_.Number("rgPlaceGroup")), userView_->expandAll();
    else
      allView_->clearSelection();
    UpdateSelectionStatus();
  };
  auto selectOne = [this] {
    if (UserShown()) {
      lists_.CheckFirstOfEachUserGroup();
      userModel_->Rebuild(settings_.Number("rgPlaceGroup"));
      userView_->expandAll();
      UpdateSelectionStatus();
    } else {
      // The selection rules return row numbers into the unfiltered entry list. `ApplySelection`
      // turns them into view selections.
      ApplySelection(dups::SelectOneInEachGroup(lists_.Entries()));
    }
  };
  auto selectAll = [this] { ApplySelection(dups::SelectAllButFirstInEachGroup(lists_.Entries())); };
  auto selectType = [this] { ApplySelection(dups::SelectAllOfType(lists_.Entries(), FocusedType().toStdString())); };
  MakeAction("clearSelections", "Clear selections", clearSelections);
  MakeAction("selectOne", "Select one duplicate in each group", selectOne);
  MakeAction("selectAll", "Select All duplicates in each group", selectAll);
  // The caption starts with no type. `UpdateEnabling` rewrites it with the type of the focused
  // row.
  MakeAction("selectType", QStr(dups::SelectTypeCaption("", false)), selectType);
  // "Manage"
  MakeAction("clearAll", "Clear &All", [this] {
    if (!ask("Confirm", "This will clear the duplicate files list. Continue?", true)) return;
    lists_.Clear();
    RefreshLists();
    SetNavigatorState(dups::TNavigatorState::Idle);
  });
  MakeAction("search", "Search for duplicates", [this] { Analyze(); });
  MakeAction("manageTrash", "&Delete selected duplicates to Recycle Bin",
             [this] { RunAction(TActionKind::Trash, UserShown() ? TListKind::User : TListKind::All); });
  MakeAction("manageZipTrash", "Zip and delete selected duplicates to Recycle Bin",
             [this] { RunAction(TActionKind::ArchiveTrash, UserShown() ? TListKind::User : TListKind::All); });
  MakeAction("manageZipDelete", "Zip and delete selected duplicates permanently",
             [this] { RunAction(TActionKind::ArchiveDelete, UserShown() ? TListKind::User : TListKind::All); });
  MakeAction("manageDelete", "Delete selected files permanently",
             [this] { RunAction(TActionKind::Delete, UserShown() ? TListKind::User : TListKind::All); });
  // "Automatically remove group orphans": three entries, one setting.
  for (const char* key : {"orphansManage", "orphansAll", "orphansUser"}) {
    // The three entries share one preference, so their own trigger does nothing; all the work is
    // in the `toggled` handler.
    QAction* a = MakeAction(key, "Automatically remove group orphans", [] {});
    a->setCheckable(true);
    a->setChecked(prefs_.removeOrphans);
    // Writes the preference and the lists' switch together, then checks the sibling entries.
    // `QSignalBlocker` keeps those `setChecked` calls from firing `toggled` again and looping
    // through this handler.
    connect(a, &QAction::toggled, this, [this](bool on) {
      prefs_.removeOrphans = lists_.removeOrphans = on;
      for (const char* k : {"orphansManage", "orphansAll", "orphansUser"}) {
        QSignalBlocker block(actions_[k]);
        actions_[k]->setChecked(on);
      }
    });
  }
  // Shared by both pop-ups.
  auto focusedPath = [this]() -> std::string {
    // An empty path means no file has focus, for example a header or footer row of "User". The
    // open and location lambdas then do nothing.
    const int i = FocusedEntryIndex();
    return i < 0 ? std::string() : lists_.Entries()[size_t(i)].path;
  };
  auto open = [this, focusedPath] {
    if (auto p = focusedPath(); !p.empty()) OpenExternal(p);
  };
  auto location = [this, focusedPath] {
    if (auto p = focusedPath(); !p.empty()) ShowFileLocation(p);
  };
  auto properties = [this] {
    const int i = FocusedEntryIndex();
    if (i < 0) return;
    const auto& e = lists_.Entries()[size_t(i)];
    inform("Properties", FileDetails(e.path, e.fileType));
  };
  // Each action is made twice, once under "all." and once under "user.". The two pop-ups therefore
  // hold separate action objects whose captions and enabled states are set one by one.
  for (const char* list : {"all", "user"}) {
    const QString k = list;
    MakeAction(k + ".open", "Open (external)", open);
    MakeAction(k + ".location", k == "all" ? "Open file location in Windows Explorer..." : "Open file location in Windows Explorer",
               location);
    MakeAction(k + ".properties", "Properties", properties);
    MakeAction(k + ".filters", k == "all" ? "Show filters panel" : "Show filters", [this] { TogglePanel(dups::TPanel::Filters); });
    MakeAction(k + ".navigator", "Hide Duplicates Navigator", [this] { TogglePanel(dups::TPanel::Navigator); });
    MakeAction(k + ".toolbar", "Hide toolbar", [this] { TogglePanel(dups::TPanel::Toolbar); });
  }
  MakeAction("all.invert", "Invert selection", [this] {
    // One range covers every cell. `Toggle` with `Rows` flips each row's selection in a single
    // call.
    QItemSelection all(allModel_->index(0, 0), allModel_->index(allModel_->rowCount() - 1, allModel_->columnCount() - 1));
    allView_->selectionModel()->select(all, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
  });
  MakeAction("all.deselect", "Deselect all", [this] { allView_->clearSelection(); });
  // Builds a flag per view row from the current selection and asks `JumpToMarked` for the next or
  // previous flagged row from the current one. A negative result means there is none. `NoUpdate`
  // moves focus without changing the selection.
  auto jump = [this](bool next) {
    std::vector<bool> marked(size_t(allModel_->rowCount()), false);
    for (const QModelIndex& i : allView_->selectionModel()->selectedRows()) marked[size_t(i.row())] = true;
    const int row = dups::JumpToMarked(marked, allView_->currentIndex().row(), next);
    if (row < 0) return;
    allView_->selectionModel()->setCurrentIndex(allModel_->index(row, 0), QItemSelectionModel::NoUpdate);
    allView_->scrollTo(allModel_->index(row, 0));
  };
  MakeAction("all.previous", "Jump to previous marked file", [jump] { jump(false); });
  MakeAction("all.next", "Jump to next marked file", [jump] { jump(true); });
  MakeAction("all.selectOne", "Select one duplicate in each group",
             [this] { ApplySelection(dups::SelectOneInEachGroup(lists_.Entries())); });
  MakeAction("all.selectAll", "Select all duplicates in each group", selectAll);
  MakeAction("all.selectType", QStr(dups::SelectTypeCaption("", true)), selectType);
  MakeAction("all.trash", "Delete selected files to Recycle Bin", [this] { RunAction(TActionKind::Trash, TListKind::All); });
  // "User" shown anew after its rows changed.
  auto userChanged = [this] {
    userModel_->Rebuild(settings_.Number("rgPlaceGroup"));
    userView_->expandAll();
    UpdateEnabling();
  };
  MakeAction("user.invert", "Invert selection", [this, userChanged] {
    lists_.InvertUserChecks();
    userChanged();
  });
  MakeAction("user.deselect", "Deselect all", [this, userChanged] {
    lists_.UncheckAllUser();
    userChanged();
  });
  MakeAction("user.collapse", "Collapse all groups", [this] { userView_->collapseAll(); });
  MakeAction("user.expand", "Expand all groups", [this] { userView_->expandAll(); });
  MakeAction("user.vault", "Move selected files to Rescue vault", [this] { RunAction(TActionKind::Vault, TListKind::User); });
  MakeAction("user.trash", "Delete selected files to Recycle Bin", [this] { RunAction(TActionKind::Trash, TListKind::User); });
  MakeAction("user.zipTrash", "Zip and delete to Recycle Bin", [this] { RunAction(TActionKind::ArchiveTrash, TListKind::User); });
  MakeAction("user.clear", "Clear all (no files are deleted)", [this, userChanged] {
    lists_.ClearUser();
    userChanged();
  });
  MakeAction("user.removeFiles", "Remove selected files from list (no files are deleted)", [this, userChanged] {
    lists_.RemoveCheckedUserRows();
    userChanged();
  });
  MakeAction("user.removeGroup", "Remove selected groups from list (no files are deleted)", [this, userChanged] {
    const QModelIndex i = userView_->currentIndex();
    if (!i.isValid()) return;
    // The group index comes from column 0 of the focused row. `UserModel` stores it on header,
    // file and footer rows alike, so any row of a group can name it.
    lists_.RemoveUserGroup(size_t(i.siblingAtColumn(0).data(UserModel::kGroupRole).toInt()));
    userChanged();
  });
  QAction* multiple = MakeAction("user.multiple", "Allow multiple groups in lists", [] {});
  multiple->setCheckable(true);
  multiple->setChecked(prefs_.multipleGroups);
  connect(multiple, &QAction::toggled, this, [this](bool on) { prefs_.multipleGroups = lists_.multipleGroups = on; });
}

void TMainForm_f::BuildMenus() {
  toolbar_ = addToolBar("Duplicates");
  toolbar_->setObjectName("DuplicatesToolbar");
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  toolbar_->addAction(actions_["analyze"]);
  toolbar_->addAction(actions_["cancel"]);
  toolbar_->addSeparator();
  // An empty key in these arrays stands for a separator. `*k` is false only for "".
  auto* select = menus_["select"] = new QMenu("Select", this);
  for (const char* k : {"clearSelections", "selectOne", "selectAll", "selectType"}) select->addAction(actions_[k]);
  auto* manage = menus_["manage"] = new QMenu("Manage", this);
  for (const char* k : {"clearAll", "search", "", "manageTrash", "manageZipTrash", "manageZipDelete", "manageDelete", "",
                        "orphansManage"})
    *k ? (void)manage->addAction(actions_[k]) : (void)manage->addSeparator();
  // Two toolbar buttons open the Select and Manage menus at once, without a separate arrow. The
  // button pointers are kept for `UpdateEnabling`.
  for (auto [button, menu, name] : {std::tuple{&selectButton_, select, "Select"}, std::tuple{&manageButton_, manage, "Manage"}}) {
    auto* b = *button = new QToolButton(this);
    b->setText(name);
    b->setObjectName(QString("btn") + name);
    b->setPopupMode(QToolButton::InstantPopup);
    b->setMenu(menu);
    toolbar_->addWidget(b);
  }
  auto* all = menus_["all"] = new QMenu(this);
  for (const char* k : {"all.open", "all.location", "all.properties", "", "all.filters", "all.navigator", "all.toolbar", "",
                        "all.invert", "all.deselect", "all.previous", "all.next", "", "all.selectOne", "all.selectAll",
                        "all.selectType", "", "all.trash", "orphansAll"})
    *k ? (void)all->addAction(actions_[k]) : (void)all->addSeparator();
  auto* user = menus_["user"] = new QMenu(this);
  for (const char* k : {"user.open", "user.location", "user.properties", "", "user.filters", "user.navigator",
                        "user.toolbar", "", "user.invert", "user.deselect", "user.collapse", "user.expand", "", "user.vault",
                        "user.trash", "user.zipTrash", "", "user.clear", "user.removeFiles", "user.removeGroup", "",
                        "user.multiple", "orphansUser"})
    *k ? (void)user->addAction(actions_[k]) : (void)user->addSeparator();
  // Enabled states are refreshed just before any menu opens, so the menus show the current
  // selection and focus.
  for (QMenu* m : {select, manage, all, user}) connect(m, &QMenu::aboutToShow, this, &TMainForm_f::UpdateEnabling);
}

QString TMainForm_f::PageTitle() const { return pageTitle_->text(); }
bool TMainForm_f::UserShown() const { return pages_->currentWidget() == userView_; }
// Out-of-range panels give an empty string instead of indexing past `status_`.
QString TMainForm_f::StatusText(int panel) const { return panel >= 0 && panel < 3 ? status_[panel]->text() : QString(); }

// Takes one snapshot of everything the enabling rules look at. `selected` counts rows selected on
// "All", and `checked` counts checked rows in "User".
dups::TManagerState TMainForm_f::State() const {
  dups::TManagerState s;
  s.entries = int(lists_.Entries().size());
  s.filtered = allModel_->Filtered();
  s.busy = busy_;
  s.selected = int(allView_->selectionModel()->selectedRows().size());
  s.checked = lists_.CheckedCount();
  s.focusedFile = FocusedEntryIndex() >= 0;
  s.focusedUserGroup = userView_->currentIndex().isValid();
  return s;
}

// Each command's state comes from `IsManagerCommandEnabled` over the snapshot. Keys that share a
// rule are set in loops, so a new action needs its key added to the right loop.
void TMainForm_f::UpdateEnabling() {
  const dups::TManagerState s = State();
  auto on = [&s](TManagerCommand c) { return dups::IsManagerCommandEnabled(c, s); };
  actions_["analyze"]->setEnabled(on(TManagerCommand::Analyze));
  actions_["search"]->setEnabled(on(TManagerCommand::Analyze));
  actions_["cancel"]->setEnabled(on(TManagerCommand::Cancel));
  selectButton_->setEnabled(on(TManagerCommand::Select));
  manageButton_->setEnabled(on(TManagerCommand::Manage));
  actions_["clearAll"]->setEnabled(on(TManagerCommand::ClearAll));
  for (const char* k : {"clearSelections", "selectOne", "selectAll", "selectType", "all.selectOne", "all.selectAll",
                        "all.selectType", "all.invert", "all.deselect"})
    actions_[k]->setEnabled(on(TManagerCommand::SelectionRule));
  for (const char* k : {"manageTrash", "manageZipTrash", "manageZipDelete", "manageDelete", "all.trash"})
    actions_[k]->setEnabled(on(TManagerCommand::DeleteToTrash));
  for (const char* k : {"user.vault", "user.trash", "user.zipTrash", "user.deselect"})
    actions_[k]->setEnabled(on(TManagerCommand::UserFileAction));
  actions_["user.removeFiles"]->setEnabled(on(TManagerCommand::RemoveUserFiles));
  actions_["user.removeGroup"]->setEnabled(on(TManagerCommand::RemoveUserGroup));
  for (const char* k : {"all.previous", "all.next"}) actions_[k]->setEnabled(on(TManagerCommand::JumpToMarked));
  for (const char* list : {"all", "user"}) {
    const QString k = list;
    actions_[k + ".open"]->setEnabled(on(TManagerCommand::OpenFile));
    actions_[k + ".location"]->setEnabled(on(TManagerCommand::ShowFileLocation));
    actions_[k + ".properties"]->setEnabled(on(TManagerCommand::Properties));
  }
  // Captions that follow the lists.
  const std::string type = FocusedType().toStdString();
  actions_["selectType"]->setText(QStr(dups::SelectTypeCaption(type, false)));
  actions_["all.selectType"]->setText(QStr(dups::SelectTypeCaption(type, true)));
  // With checks present, the caption includes their count. With none, it goes back to the generic
  // text.
  if (s.checked > 0) actions_["user.removeFiles"]->setText(QStr(dups::RemoveFilesCaption(s.checked)));
  else actions_["user.removeFiles"]->setText("Remove selected files from list (no files are deleted)");
  const QModelIndex focused = userView_->currentIndex();
  const int group = focused.isValid() ? focused.siblingAtColumn(0).data(UserModel::kGroupRole).toInt() : -1;
  // The group index is checked against the current group count before it is used to read a name.
  // If no row is focused, the index is -1 and the generic caption is kept.
  if (group >= 0 && size_t(group) < lists_.UserGroups().size())
    actions_["user.removeGroup"]->setText(QStr(dups::RemoveGroupCaption(lists_.UserGroups()[size_t(group)].name)));
  else
    actions_["user.removeGroup"]->setText("Remove selected groups from list (no files are deleted)");
}

// Each case flips one panel. Filters returns early because its captions sit under ".filters".
// Navigator and toolbar fall through to the shared caption update below. Showing the filters also
// shows the navigator if it was hidden.
void TMainForm_f::TogglePanel(dups::TPanel panel) {
  bool shown = false;
  switch (panel) {
    case dups::TPanel::Filters:
      navigator_->ShowFilters(!navigator_->FiltersShown());
      shown = navigator_->FiltersShown();
      if (shown && navigator_->isHidden()) navigator_->show();
      actions_["all.filters"]->setText(QStr(dups::ShowHideCaption(panel, shown)));
      actions_["user.filters"]->setText(QStr(dups::ShowHideCaption(panel, shown)));
      return;
    case dups::TPanel::Navigator:
      // `setVisible(isHidden())` inverts the visibility: a hidden dock becomes visible, and a
      // visible one becomes hidden.
      navigator_->setVisible(navigator_->isHidden());
      shown = !navigator_->isHidden();
      break;
    case dups::TPanel::Toolbar:
      toolbar_->setVisible(toolbar_->isHidden());
      shown = !toolbar_->isHidden();
      break;
  }
  const QString key = panel == dups::TPanel::Navigator ? ".navigator" : ".toolbar";
  for (const char* list : {"all", "user"}) actions_[list + key]->setText(QStr(dups::ShowHideCaption(panel, shown)));
}

void TMainForm_f::ApplySettings() {
  allModel_->color1 = ColorFromSetting(settings_.Value("cbColor1"), QColor(0xC8, 0xC8, 0xC8));
  allModel_->color2 = ColorFromSetting(settings_.Value("cbColor2"), Qt::white);
  // A highlight setting of 1 strikes out the selected rows of "All". Any other value makes them
  // bold.
  allDelegate_->strikeOut = settings_.Number("rgHighlight") == 1;
}

void TMainForm_f::SetNavigatorState(dups::TNavigatorState state) { navigator_->SetRootText(QStr(dups::NavigatorRootText(state))); }

void TMainForm_f::ShowAll() {
  pages_->setCurrentWidget(allView_);
  // The title marks a filtered "All" list, so the user can see that rows are hidden.
  pageTitle_->setText(allModel_->Filtered() ? "All (filtered)" : "All");
  UpdateSelectionStatus();
  UpdateEnabling();
}

void TMainForm_f::ShowUser() {
  pages_->setCurrentWidget(userView_);
  pageTitle_->setText("User");
  UpdateSelectionStatus();
  UpdateEnabling();
}

void TMainForm_f::AddNameToUser(const QString& name) {
  // Adds the files with this name to "User". The callback reports whether a path still exists;
  // `lstat` is used, so a dangling link still counts as existing.
  lists_.AddNameToUser(LocalBytes(name), [](const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
  });
  userModel_->Rebuild(settings_.Number("rgPlaceGroup"));
  userView_->expandAll();
  // Column 0 keeps its fixed width, and columns 1 to 5 are fitted to the new rows.
  for (int c = 1; c < 6; ++c) userView_->resizeColumnToContents(c);
  ShowUser();
}

// Pushes the lists' current contents into every view: the "All" model, the "User" tree, and the
// navigator's names and types. It is called after any change to `lists_`.
void TMainForm_f::RefreshLists() {
  allModel_->Refresh();
  userModel_->Rebuild(settings_.Number("rgPlaceGroup"));
  userView_->expandAll();
  navigator_->SetNames(lists_.Nodes(), *types_);
  navigator_->SetTypeNames(lists_.TypeNames());
  pageTitle_->setText(UserShown() ? "User" : "All");
  UpdateSelectionStatus();
  UpdateEnabling();
}

// Maps selected view rows back to entry indices, which differ from row numbers when a filter is
// on. Rows with no entry (-1) are dropped, and the result is sorted.
std::vector<int> TMainForm_f::SelectedEntryIndices() const {
  std::vector<int> out;
  for (const QModelIndex& i : allView_->selectionModel()->selectedRows()) {
    const int e = allModel_->EntryIndex(i.row());
    if (e >= 0) out.push_back(e);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// On "User", rows carry an entry id and not an index, so the id is looked up in the lists. Rows
// without an id, such as group headers and footers, give -1.
int TMainForm_f::FocusedEntryIndex() const {
  if (UserShown()) {
    const QModelIndex i = userView_->currentIndex();
    if (!i.isValid()) return -1;
    const QVariant id = i.siblingAtColumn(0).data(UserModel::kEntryIdRole);
    return id.isValid() ? lists_.IndexOfId(id.toInt()) : -1;
  }
  const QModelIndex i = allView_->currentIndex();
  return i.isValid() ? allModel_->EntryIndex(i.row()) : -1;
}

// Always reads the "All" view, even when "User" is shown, so the select-by-type caption follows
// the focused "All" row.
QString TMainForm_f::FocusedType() const {
  const QModelIndex i = allView_->currentIndex();
  const int e = i.isValid() ? allModel_->EntryIndex(i.row()) : -1;
  return e < 0 ? QString() : QStr(lists_.Entries()[size_t(e)].fileType);
}

// Replaces the whole selection with the given rows. Each run of consecutive row numbers becomes
// one range. For example, rows {2, 3, 4, 7} give ranges 2–4 and 7–7 rather than four ranges.
void TMainForm_f::ApplySelection(const std::vector<size_t>& rows) {
  QItemSelection selection;
  // Runs of neighbouring rows as one range each.
  for (size_t i = 0; i < rows.size();) {
    size_t j = i;
    while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
    selection.select(allModel_->index(int(rows[i]), 0), allModel_->index(int(rows[j]), allModel_->columnCount() - 1));
    i = j + 1;
  }
  allView_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  UpdateSelectionStatus();
}

void TMainForm_f::UpdateSelectionStatus() {
  // Panel 2 counts checked rows on "User" and selected rows on "All".
  const int n = UserShown() ? lists_.CheckedCount() : int(allView_->selectionModel()->selectedRows().size());
  status_[2]->setText(QStr(dups::SelectedStatus(n)));
}

// ---- Scanning ----

void TMainForm_f::Analyze() {
  // Scanning is refused while busy. It is also refused while a filter is active, since a new scan
  // would replace the lists the filter was built from.
  if (busy_) return;
  if (allModel_->Filtered()) {
    inform("Information", dups::kFiltersActiveMessage);
    return;
  }
  if (const int empty = lists_.EmptyFolderCount(); empty > 0) {
    if (ask("Confirm", QStr(dups::EmptyFoldersQuestion(empty)), true)) return;
    lists_.ClearFoldersList();
  }
  // The options dialog must be accepted. Its last start result then carries the roots, the filter
  // and the compare keys.
  if (data_->exec() != QDialog::Accepted) return;
  StartScan(data_->LastStart());
}

void TMainForm_f::StartScan(const dups::TStartResult& start) {
  // A result with `ok` false starts nothing.
  if (busy_ || !start.ok) return;
  busy_ = scanning_ = true;
  // The old lists and any filter are dropped before the worker starts, so the views show empty
  // while searching.
  lists_.Clear();
  allModel_->SetFilter(std::nullopt);
  RefreshLists();
  ShowAll();
  SetNavigatorState(dups::TNavigatorState::Searching);
  work_->SetCaption("Working on it...");
  work_->SetCounts(0, 0, 0);
  work_->SetProgress(0, 0);
  work_->show();
  work_->raise();
  QApplication::setOverrideCursor(Qt::BusyCursor);
  UpdateEnabling();

  dups::TScanRequest request;
  request.roots = start.roots;
  request.filter = start.filter;
  request.keys = start.keys;
  request.neverWalk = dups::DefaultNeverWalk();
  // The progress object is owned here and handed to the worker as a raw pointer. It is replaced
  // only at the next `StartScan`, after the previous worker has been joined.
  scanProgress_ = std::make_unique<dups::TScanProgress>();
  scanResult_.reset();
  workerDone_ = false;
  // A `std::thread` that is still joinable must not be assigned over, so any earlier worker is
  // joined first.
  if (worker_.joinable()) worker_.join();
  dups::TScanProgress* progress = scanProgress_.get();
  // The worker stores its result before setting `workerDone_`. The poll joins the thread before
  // running the continuation, so the result is fully written by the time `FinishScan` reads it.
  worker_ = std::thread([this, request = std::move(request), progress] {
    auto result = std::make_unique<dups::TScanResult>(dups::ScanForDuplicates(request, progress));
    scanResult_ = std::move(result);
    workerDone_ = true;
    // The interface learns at once, not at its next look at the progress.
    QMetaObject::invokeMethod(this, [this] { PollProgress(); }, Qt::QueuedConnection);
  });
  // The continuation that `PollProgress` runs once the worker has finished and been joined.
  whenDone_ = [this] { FinishScan(); };
  poll_->start();
}

// Only raises the cancel flags; the worker notices them and ends on its own. The usual poll then
// completes the scan or action through `whenDone_`.
void TMainForm_f::CancelScan() {
  if (!busy_) return;
  work_->SetCaption("Cancelling...");
  if (scanProgress_) scanProgress_->cancel = true;
  if (actionProgress_) actionProgress_->cancel = true;
  status_[0]->clear();
  if (scanning_ && lists_.Entries().empty()) SetNavigatorState(dups::TNavigatorState::Idle);
}

// The counters are read live while the worker runs. During the search phase there is no known
// total, so (0, 0) is passed. Afterwards progress counts bytes read when a byte total exists, and
// otherwise comparisons against candidates, with the total kept at least 1.
void TMainForm_f::PollProgress() {
  if (scanning_ && scanProgress_) {
    const dups::TScanProgress& p = *scanProgress_;
    work_->SetCounts(p.filesScanned.load(), p.processed.load(), p.compared.load());
    const auto phase = dups::TScanPhase(p.phase.load());
    if (phase == dups::TScanPhase::Searching) {
      work_->SetProgress(0, 0);
      if (!p.cancel) status_[0]->setText("Directory: " + QFile::decodeName(p.Folder().c_str()));
    } else {
      if (!p.cancel) SetNavigatorState(dups::TNavigatorState::Comparing);
      const qint64 total = p.bytesToRead.load();
      if (total > 0)
        work_->SetProgress(p.bytesRead.load(), total);
      else
        work_->SetProgress(p.compared.load(), std::max<qint64>(1, p.candidates.load()));
    }
  } else if (actionProgress_) {
    work_->SetCounts(actionProgress_->done.load(), actionProgress_->done.load(), actionProgress_->done.load());
    work_->SetProgress(actionProgress_->done.load(), std::max<qint64>(1, actionProgress_->total.load()));
  }
  // Finishing runs at most once. The timer is stopped and the thread joined. `whenDone_` is moved
  // out and cleared before it is called, so a second queued `PollProgress` (the one the worker
  // posts, or one run by `processEvents` inside the continuation) finds nothing left to run.
  if (!workerDone_) return;
  poll_->stop();
  if (worker_.joinable()) worker_.join();
  auto done = std::move(whenDone_);
  whenDone_ = nullptr;
  if (done) done();
}

// A scan counts as cancelled if no result came back, if the result says so, or if the cancel flag
// was raised. In that case the lists are emptied instead of filled.
void TMainForm_f::FinishScan() {
  std::unique_ptr<dups::TScanResult> result = std::move(scanResult_);
  const bool cancelled = !result || result->cancelled || scanProgress_->cancel;
  if (!cancelled) {
    SetNavigatorState(dups::TNavigatorState::Listing);
    // Lets the new navigator text paint while the lists are built, but keeps user input out until
    // the scan state is cleared at the end.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    lists_.SetFromScan(*result, types_->Provider());
    SetNavigatorState(dups::TNavigatorState::Indexing);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // The work lists are written beside the interface, which goes on meanwhile.
    auto entries = std::make_shared<std::string>(), nodes = std::make_shared<std::string>();
    // The list files are encoded on this thread into shared strings and written on `listWriter_`.
    // Any previous writer is joined first, because a joinable thread cannot be overwritten.
    lists_.EncodeListFiles(false, *entries, *nodes, nullptr);
    if (listWriter_.joinable()) listWriter_.join();
    listWriter_ = std::thread([entries, nodes] {
      std::string error;
      dups::WriteListFilePair(dups::WorkListFile(), *entries, dups::WorkNodeFile(), *nodes, &error);
    });
  } else {
    lists_.Clear();
  }
  RefreshLists();
  // Room for the bold text of a selected row.
  for (int c = 1; c < 6; ++c) {
    allView_->resizeColumnToContents(c);
    // Widens each fitted column by a tenth plus 8 pixels to leave room for bold text. For example,
    // 100 becomes 100 * 11 / 10 + 8 = 118.
    allView_->header()->resizeSection(c, allView_->header()->sectionSize(c) * 11 / 10 + 8);
  }
  SetNavigatorState(cancelled ? dups::TNavigatorState::Idle : dups::TNavigatorState::Listed);
  status_[0]->setText(cancelled || !result
                          ? QString()
                          : QString("%1 files searched, %2 duplicates in %3 groups")
                                .arg(result->scanned)
                                .arg(lists_.Entries().size())
                                .arg(result->groups.size()));
  if (!cancelled && !result->skipped.empty()) {
    status_[1]->setText(QString("%1 not read").arg(result->skipped.size()));
    QString why;
    // The tooltip lists at most the first 20 unread files, one "path: error" per line.
    for (size_t i = 0; i < result->skipped.size() && i < 20; ++i)
      why += QFile::decodeName(result->skipped[i].path.c_str()) + ": " + QStr(result->skipped[i].error) + "\n";
    status_[1]->setToolTip(why);
  } else {
    status_[1]->clear();
  }
  // The busy flags are cleared only at the end, after the views are refreshed. Until then every
  // guarded command stays refused.
  busy_ = scanning_ = false;
  work_->hide();
  QApplication::restoreOverrideCursor();
  UpdateEnabling();
  emit ScanFinished();
}

// ---- Filters ----

void TMainForm_f::ApplyFilter() {
  // The filter runs over the unfiltered entries. A message means it could not be applied and is
  // shown instead; `applied` false leaves the view as it is.
  dups::TFilterOutcome out = dups::ApplyListFilter(lists_.Entries(), navigator_->Filter());
  if (!out.message.empty()) {
    inform("Information", QStr(out.message));
    return;
  }
  if (!out.applied) return;
  allModel_->SetFilter(std::move(out.indices));
  ShowAll();
}

void TMainForm_f::CancelFilter() {
  if (!allModel_->Filtered()) return;
  allModel_->SetFilter(std::nullopt);
  ShowAll();
}

// ---- Actions ----

void TMainForm_f::RunAction(TActionKind kind, TListKind list) {
  // The "All" list is refused while filtered, so that actions never run on a partial view. The
  // "User" list takes its checked ids and maps each one to a current entry index, skipping ids no
  // longer listed.
  if (busy_) return;
  if (list == TListKind::All && allModel_->Filtered()) {
    inform("Information", dups::kFiltersActiveMessage);
    return;
  }
  std::vector<int> chosen;
  if (list == TListKind::All) {
    chosen = SelectedEntryIndices();
  } else {
    for (int id : lists_.CheckedIds())
      if (int i = lists_.IndexOfId(id); i >= 0) chosen.push_back(i);
  }
  if (chosen.empty()) {
    inform("Information", QStr(dups::NothingSelectedMessage(list)));
    return;
  }
  if (!ask("Confirm", QStr(dups::ConfirmQuestion(kind, int(chosen.size()))), true)) return;

  dups::TActionRequest request;
  request.kind = kind;
  std::set<int> groups;
  std::vector<int> targetIds;
  // `request.targets` and `targetIds` are built in step, one per chosen entry. The finish
  // continuation pairs outcome i with `targetIds[i]`, so the two must stay parallel.
  for (int i : chosen) {
    const auto& e = lists_.Entries()[size_t(i)];
    request.targets.push_back(dups::ActionFileOf(e));
    targetIds.push_back(e.id);
    groups.insert(e.groupId);
  }
  // `members` holds every listed entry of each group touched, so the action can tell whether a
  // group would lose all its copies.
  for (const auto& e : lists_.Entries())
    if (groups.count(e.groupId)) request.members.push_back(dups::ActionFileOf(e));
  // Taking every copy of a group needs its own yes; No leaves those groups out.
  const std::vector<int> whole = dups::GroupsLeftWithoutCopy(request.targets, request.members);
  if (!whole.empty()) {
    // No is the default here. On No, the targets of those groups are dropped. For example, with
    // targets in groups 5 and 9 and every copy of group 9 chosen, `whole` is {9}, and only the
    // group 5 targets stay. If none remain, nothing runs.
    if (ask("Confirm", QStr(dups::NoCopyQuestion(int(whole.size()))), false)) {
      request.leaveNoCopy.insert(whole.begin(), whole.end());
    } else {
      std::vector<dups::TActionFile> kept;
      std::vector<int> keptIds;
      for (size_t i = 0; i < request.targets.size(); ++i)
        if (std::find(whole.begin(), whole.end(), request.targets[i].group) == whole.end()) {
          kept.push_back(request.targets[i]);
          keptIds.push_back(targetIds[i]);
        }
      request.targets = std::move(kept);
      targetIds = std::move(keptIds);
      if (request.targets.empty()) return;
    }
  }
  if (kind == TActionKind::ArchiveTrash || kind == TActionKind::ArchiveDelete) {
    bool replace = false;
    const QString archive = askArchive(replace);
    if (archive.isEmpty()) return;
    request.archivePath = LocalBytes(archive);
    request.replaceArchive = replace;
    std::vector<std::string> listed;
    // Every listed path is passed to `CheckArchivePath`. A non-empty reason is shown as an error
    // and stops the action.
    for (const auto& e : lists_.Entries()) listed.push_back(e.path);
    const std::string why = dups::CheckArchivePath(request.archivePath, listed);
    if (!why.empty()) {
      inform("Error", QStr(why));
      return;
    }
  }

  // `scanning_` false makes `PollProgress` read `actionProgress_` instead of the scan counters.
  busy_ = true;
  scanning_ = false;
  actionProgress_ = std::make_unique<dups::TActionProgress>();
  actionProgress_->total = qint64(request.targets.size());
  work_->SetCaption("Working on it...");
  work_->SetCounts(0, 0, 0);
  work_->SetProgress(0, qint64(request.targets.size()));
  work_->show();
  QApplication::setOverrideCursor(Qt::BusyCursor);
  UpdateEnabling();
  auto outcomes = std::make_shared<std::vector<dups::TActionOutcome>>();
  workerDone_ = false;
  if (worker_.joinable()) worker_.join();
  dups::TActionProgress* progress = actionProgress_.get();
  // The request is copied into the worker, so later changes here cannot reach it. The outcomes go
  // into a shared vector that the continuation also holds.
  worker_ = std::thread([this, request, progress, outcomes] {
    *outcomes = dups::RunActions(request, progress);
    workerDone_ = true;
    QMetaObject::invokeMethod(this, [this] { PollProgress(); }, Qt::QueuedConnection);
  });
  // Runs on the interface thread after the join. Only targets whose outcome is Done are removed
  // from the lists. Then the views are refreshed, the busy state is cleared, and a failure report
  // is shown if there is one.
  whenDone_ = [this, kind, list, outcomes, targetIds] {
    std::vector<int> handled;
    for (size_t i = 0; i < outcomes->size(); ++i)
      if ((*outcomes)[i].status == dups::TActionStatus::Done) handled.push_back(targetIds[i]);
    lists_.RemoveHandled(handled);
    allView_->clearSelection();
    RefreshLists();
    if (lists_.Entries().empty()) SetNavigatorState(dups::TNavigatorState::Idle);
    busy_ = false;
    actionProgress_.reset();
    work_->hide();
    QApplication::restoreOverrideCursor();
    UpdateEnabling();
    const std::string report = dups::FailureReport(kind, list, *outcomes);
    if (!report.empty()) inform("Error", QStr(report));
    emit ActionFinished();
  };
  poll_->start();
}

// ---- Opening and closing ----

void TMainForm_f::WaitForListFiles() {
  // Waits for the background write of the work list files to end before they are deleted or read.
  if (listWriter_.joinable()) listWriter_.join();
}

// Fills the lists from the saved list file, showing the work window while it reads. User input
// stays blocked while the caption paints.
void TMainForm_f::LoadSavedLists() {
  work_->SetCaption("Opening list...");
  work_->SetProgress(0, 0);
  work_->show();
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  lists_.ReadListFiles(dups::SavedListFile(), types_->Provider());
  RefreshLists();
  SetNavigatorState(lists_.Entries().empty() ? dups::TNavigatorState::Idle : dups::TNavigatorState::Listed);
  work_->hide();
}

// Settings are read again on every show, so changed colours apply. Saved lists load only on the
// first show, and only into empty lists. The zero-delay timer lets the window appear before
// loading starts.
void TMainForm_f::showEvent(QShowEvent* event) {
  ApplySettings();
  if (!loadedSaved_) {
    loadedSaved_ = true;
    if (settings_.Checked("cbLoadLists") && lists_.Entries().empty()) QTimer::singleShot(0, this, [this] { LoadSavedLists(); });
  }
  QMainWindow::showEvent(event);
}

// A running worker is cancelled and joined. `workerDone_` is then forced so that `PollProgress`
// runs the pending continuation at once. That leaves the lists settled before they are saved.
void TMainForm_f::closeEvent(QCloseEvent* event) {
  if (busy_) {
    CancelScan();
    if (worker_.joinable()) worker_.join();
    workerDone_ = true;
    PollProgress();
  }
  WaitForListFiles();
  // The work lists are deleted only after their writer has finished. When the setting is on,
  // non-empty lists are saved to the saved-list files.
  dups::DeleteWorkLists();
  if (settings_.Checked("cbSaveDuplicates") && !lists_.Entries().empty()) {
    work_->SetCaption("Working on it...");
    work_->show();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    std::string error;
    lists_.WriteListFiles(dups::SavedListFile(), dups::SavedNodeFile(), true, nullptr, &error);
    work_->hide();
  }
  // The store is loaded before saving so the current options and preferences are written over the
  // existing contents.
  model::TIniFile store;
  store.Load(dups::StoreFile());
  dups::SaveStore(store, options_, prefs_);
  store.Save(dups::StoreFile());
  QMainWindow::closeEvent(event);
}

}  // namespace bexo::ui
