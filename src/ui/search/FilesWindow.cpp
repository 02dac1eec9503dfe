/*
 * Builds the "Select Files" tool window: a flat list of one folder's files, an "Organized" tree
 * filled by a worker thread, and toolbars and context menus whose commands hand files to the main
 * window. ShowFolder fills the list and, with tgOrganize on, calls Organize. Organize stops any
 * running worker, raises generation_ and starts a thread that reads each listed file's tags,
 * builds the node tree and posts progress texts and the finished tree back to the interface
 * thread, where FillTree makes the items and joins the thread. A queued post runs only while the
 * window exists and generation_ still equals the number its run started with. AddFiles passes
 * files to the main window and arms a one-shot LoadFinished handler that updates the status and
 * selection.
 */
#include "ui/search/FilesWindow.h"

#include <QAction>
#include <QDesktopServices>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <chrono>
#include <filesystem>

#include "core/Text.h"
#include "model/main/OpenFlow.h"
#include "tags/Tags.h"
#include "ui/main/MainWindow.h"
#include "ui/main/SongTreeModel.h"

namespace bexo::ui {

namespace {
// Every display string goes through text::SanitizeUtf8 before the UTF-8 decode, so file names with
// arbitrary bytes can still be shown.
QString Q(const std::string& s) { return QString::fromUtf8(text::SanitizeUtf8(s).c_str()); }
// Items keep the full path as the file system's bytes under this role, while their text is only a
// file name or category. Every command that passes files on reads this role and never the text.
constexpr int kFileRole = Qt::UserRole + 1;
}  // namespace

TFiles_f::TFiles_f(TMain_f& main, QWidget* parent)
    : ToolDock("Select Files", parent),
      main_(main),
      cancelOrganize_(std::make_shared<std::atomic<bool>>(false)) {
  setObjectName("TFiles_f");
  auto* body = new QWidget(this);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(2, 2, 2, 2);
  // Two rows of commands: the window is narrow when docked.
  auto* bar = new QToolBar(body);
  auto* views = new QToolBar(body);
  QAction* add = bar->addAction("Add");
  add->setToolTip("Add the selected files to the list");
  QAction* selectAll = bar->addAction("Select all");
  QAction* displayFiles = views->addAction("Display files");
  displayCategories_ = views->addAction("Display categories");
  // One Play menu serves twice: it is the toolbar button's menu and is also added as a submenu of
  // the list's context menu.
  playMenu_ = new QMenu("Play", this);
  internalPlayer_ = playMenu_->addAction("Internal player");
  QAction* defaultPlayer = playMenu_->addAction("Default player");
  auto* play = new QToolButton(bar);
  play->setText("Play");
  play->setMenu(playMenu_);
  play->setPopupMode(QToolButton::InstantPopup);
  bar->addWidget(play);
  coverArt_ = bar->addAction("Cover Art");
  QAction* settings = bar->addAction("Settings");
  layout->addWidget(bar);
  layout->addWidget(views);

  // Tab 0 is the flat list and tab 1 the tree; ShowPage and SettingsAccepted address the tabs by
  // these indices.
  pages_ = new QTabWidget(body);
  list_ = new QListWidget(pages_);
  list_->setObjectName("lbFiles");
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  pages_->addTab(list_, "Files");
  tree_ = new QTreeWidget(pages_);
  tree_->setObjectName("tvOrganized");
  tree_->setHeaderLabels({"Organized", "Size"});
  tree_->header()->setStretchLastSection(false);
  tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  // The Size column stays 80 pixels wide and the name column takes the rest of the width.
  tree_->header()->resizeSection(1, 80);
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  pages_->addTab(tree_, "Organized");
  // Docked below the collections the window is 200 pixels high: the pages give way, not the commands.
  pages_->setMinimumHeight(80);
  layout->addWidget(pages_, 1);
  status_ = new QLabel(body);
  status_->setObjectName("lbStatus");
  status_->setWordWrap(true);
  layout->addWidget(status_);
  setWidget(body);

  connect(add, &QAction::triggered, this, &TFiles_f::AddSelected);
  connect(selectAll, &QAction::triggered, list_, &QListWidget::selectAll);
  connect(displayFiles, &QAction::triggered, this, [this] { ShowPage(0); });
  connect(displayCategories_, &QAction::triggered, this, [this] { ShowPage(1); });
  // Triggers the main window's "play" action only if it exists and is enabled. The aboutToShow
  // handler below greys the entry out on the same test each time the menu opens.
  connect(internalPlayer_, &QAction::triggered, this, [this] {
    if (QAction* a = main_.Action("play"); a && a->isEnabled()) a->trigger();
  });
  connect(defaultPlayer, &QAction::triggered, this, &TFiles_f::PlayWithDefaultPlayer);
  connect(playMenu_, &QMenu::aboutToShow, this, [this] {
    QAction* p = main_.Action("play");
    internalPlayer_->setEnabled(p && p->isEnabled());
  });
  // The cover-art window is looked up by object name at click time and made application-modal
  // before it is shown.
  connect(coverArt_, &QAction::triggered, this, [this] {
    if (auto* w = main_.findChild<QWidget*>("TCoverArt_f")) {
      w->setWindowModality(Qt::ApplicationModal);
      w->show();
    }
  });
  connect(settings, &QAction::triggered, &main_, &TMain_f::ShowSettings);
  connect(list_, &QListWidget::itemDoubleClicked, this, &TFiles_f::AddSelected);
  // Only leaves that carry a file are added. Category nodes are left to the tree's own
  // double-click handling.
  connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    if (item && item->childCount() == 0 && !item->data(0, kFileRole).isNull())
      AddFiles({item->data(0, kFileRole).toByteArray().toStdString()});
  });

  // The window starts on top. Each menu gets a checkable entry that stays in step both ways:
  // ticking it calls SetStaysOnTop, and StaysOnTopChanged sets the tick, so the entries of both
  // menus agree.
  SetStaysOnTop(true);
  auto keepOnTop = [this](QMenu* menu) {
    QAction* a = menu->addAction("Keep on top");
    a->setCheckable(true);
    a->setChecked(StaysOnTop());
    connect(a, &QAction::triggered, this, &ToolDock::SetStaysOnTop);
    connect(this, &ToolDock::StaysOnTopChanged, a, &QAction::setChecked);
  };
  filesMenu_ = new QMenu(this);
  connect(filesMenu_->addAction("Add selected"), &QAction::triggered, this, &TFiles_f::AddSelected);
  connect(filesMenu_->addAction("Add all"), &QAction::triggered, this, &TFiles_f::AddAll);
  connect(filesMenu_->addAction("Select all"), &QAction::triggered, list_, &QListWidget::selectAll);
  connect(filesMenu_->addAction("Unselect all"), &QAction::triggered, list_, &QListWidget::clearSelection);
  // Opens the shown folder itself, not a file, with the desktop's handler. It does nothing before
  // a folder has been shown.
  connect(filesMenu_->addAction("Open file location"), &QAction::triggered, this, [this] {
    if (!folder_.empty()) QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(folder_.c_str())));
  });
  filesMenu_->addMenu(playMenu_);
  filesMenu_->addSeparator();
  keepOnTop(filesMenu_);
  // Item views report context-menu positions in viewport coordinates, so the point is mapped from
  // the viewport to the screen.
  connect(list_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { filesMenu_->popup(list_->viewport()->mapToGlobal(p)); });

  treeMenu_ = new QMenu(this);
  // Refresh reruns the whole organise step and rereads every file's tags.
  connect(treeMenu_->addAction("Refresh"), &QAction::triggered, this, &TFiles_f::Organize);
  // Walks the current item recursively: a leaf yields its own file and a category yields every
  // file below it. With no current item the list stays empty and AddFiles returns at once.
  connect(treeMenu_->addAction("Add"), &QAction::triggered, this, [this] {
    std::vector<std::string> files;
    std::function<void(QTreeWidgetItem*)> collect = [&](QTreeWidgetItem* item) {
      if (item->childCount() == 0 && !item->data(0, kFileRole).isNull())
        files.push_back(item->data(0, kFileRole).toByteArray().toStdString());
      for (int i = 0; i < item->childCount(); ++i) collect(item->child(i));
    };
    if (QTreeWidgetItem* item = tree_->currentItem()) collect(item);
    AddFiles(files);
  });
  connect(treeMenu_->addAction("Expand"), &QAction::triggered, this, [this] {
    if (QTreeWidgetItem* item = tree_->currentItem()) item->setExpanded(true);
  });
  connect(treeMenu_->addAction("Collapse"), &QAction::triggered, this, [this] {
    if (QTreeWidgetItem* item = tree_->currentItem()) item->setExpanded(false);
  });
  connect(treeMenu_->addAction("Expand all"), &QAction::triggered, tree_, &QTreeWidget::expandAll);
  connect(treeMenu_->addAction("Collapse all"), &QAction::triggered, tree_, &QTreeWidget::collapseAll);
  connect(treeMenu_->addAction("Close"), &QAction::triggered, this, &QWidget::hide);
  connect(treeMenu_->addAction("Arrange tabs"), &QAction::triggered, this, [this] { main_.Tools()->TabsLeft(); });
  treeMenu_->addSeparator();
  keepOnTop(treeMenu_);
  connect(tree_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { treeMenu_->popup(tree_->viewport()->mapToGlobal(p)); });
  // Cover Art starts disabled; ShowFolder enables it once the cover-art window is found.
  coverArt_->setEnabled(false);
  // Sets the organiser button from tgOrganize. The tab's visibility is left to SettingsAccepted.
  SettingsChanged();
}

TFiles_f::~TFiles_f() {
  // Drops a pending after-load handler before the window goes.
  if (afterLoad_) disconnect(afterLoad_);
  // The worker must be joined here, because destroying a joinable std::thread calls
  // std::terminate.
  StopOrganizer();
}

void TFiles_f::ShowFolder(const std::string& folder) {
  folder_ = folder;
  // "Cover Art" shows the cover-art window where the program has one.
  coverArt_->setEnabled(main_.findChild<QWidget*>("TCoverArt_f") != nullptr);
  list_->clear();
  for (const auto& f : model::ListFolder(folder)) {
    // The list shows only file names; the full path goes into kFileRole and the tooltip.
    auto* item = new QListWidgetItem(Q(std::filesystem::path(f).filename().string()), list_);
    item->setData(kFileRole, QByteArray::fromStdString(f));
    item->setToolTip(Q(f));
  }
  status_->setText(QString("%1 files in %2").arg(list_->count()).arg(Q(folder)));
  // With tgOrganize off the old tree is cleared, so it never shows a previous folder's categories.
  if (main_.SettingValues().Toggle("tgOrganize"))
    Organize();
  else
    tree_->clear();
}

std::vector<std::string> TFiles_f::ListedFiles(bool selectedOnly) const {
  std::vector<std::string> files;
  // Keeps list order. With selectedOnly false every row is returned.
  for (int i = 0; i < list_->count(); ++i)
    if (!selectedOnly || list_->item(i)->isSelected()) files.push_back(list_->item(i)->data(kFileRole).toByteArray().toStdString());
  return files;
}

void TFiles_f::StopOrganizer() {
  // The worker checks the flag only between files and before the tree is built, so the join can
  // wait for a read in progress or for the whole tree build. Posts already queued by that worker
  // are not removed here; callers that need them dropped raise generation_.
  organizing_ = false;
  *cancelOrganize_ = true;
  if (organizer_.joinable()) organizer_.join();
}

void TFiles_f::Organize() {
  StopOrganizer();
  tree_->clear();
  // Each run gets a new number. A status text or tree that was queued by an earlier, stopped run
  // still finds an older number and is dropped.
  const int generation = ++generation_;
  // An rgOrganize of 1 selects mode 1 and any other value mode 0. organizedBy_ records the mode so
  // SettingsAccepted can tell whether a rebuild is needed.
  const auto by = model::TOrganizeBy(main_.SettingValues().Number("rgOrganize") == 1 ? 1 : 0);
  organizedBy_ = int(by);
  // A new flag for each run: the thread holds its own shared_ptr copy, so replacing
  // cancelOrganize_ later never touches the flag an older worker reads.
  cancelOrganize_ = std::make_shared<std::atomic<bool>>(false);
  organizing_ = true;
  QPointer<TFiles_f> self(this);
  // post runs fn on the interface thread through a queued call. There the QPointer and the
  // generation are checked before anything is touched.
  auto post = [self, generation](auto fn) {
    QMetaObject::invokeMethod(self, [self, generation, fn = std::move(fn)] {
      if (self && self->generation_ == generation) fn(*self);
    }, Qt::QueuedConnection);
  };
  // The file list is copied when the thread starts, so later changes to the list do not affect
  // this run. The worker reads tags with its own TTags.
  organizer_ = std::thread([post, files = ListedFiles(), by, cancel = cancelOrganize_] {
    using Clock = std::chrono::steady_clock;
    // During the reading phase the progress text names the first category.
    const std::string first = model::OrganizeCategories(by).front();
    // lastPost starts a second in the past, so the first progress text is posted at once.
    auto lastPost = Clock::now() - std::chrono::seconds(1);
    auto progress = [&](const std::string& category, int n, int total) {
      // At most one post per 50 ms, but the final step (n == total) is always posted. For example,
      // 1000 files read in 2 seconds give about 40 posts plus the last one instead of 1000.
      if (n < total && Clock::now() - lastPost < std::chrono::milliseconds(50)) return;
      lastPost = Clock::now();
      post([t = model::OrganizeProgressText(category, n, total)](TFiles_f& w) { w.status_->setText(QString::fromUtf8(t.c_str())); });
    };
    TTags tags;
    std::vector<model::TOrganizeEntry> entries;
    for (const auto& f : files) {
      // A cancelled run posts no tree, and the entries read so far are discarded.
      if (cancel->load()) break;
      entries.push_back(model::ReadOrganizeEntry(tags, f));
      progress(first, int(entries.size()), int(files.size()));
    }
    if (!cancel->load()) {
      // The tree build reports through the same throttled progress callback.
      auto nodes = model::OrganizeTree(entries, by, progress);
      // Nodes refer to entries by index, so the entries are moved into the same post as the nodes.
      post([entries = std::move(entries), nodes = std::move(nodes)](TFiles_f& w) { w.FillTree(entries, nodes); });
    }
  });
}

void TFiles_f::FillTree(const std::vector<model::TOrganizeEntry>& entries, const std::vector<model::TOrganizeNode>& nodes) {
  tree_->clear();
  std::function<void(QTreeWidgetItem*, const model::TOrganizeNode&)> add = [&](QTreeWidgetItem* item, const model::TOrganizeNode& n) {
    item->setText(0, Q(n.text));
    item->setText(1, Q(n.size));
    // A node with entry >= 0 holds a file and gets its path and a tooltip with the entry's texts,
    // one per line. Categories get neither, so every command skips them.
    if (n.entry >= 0) {
      item->setData(0, kFileRole, QByteArray::fromStdString(entries[size_t(n.entry)].file));
      std::string tip = entries[size_t(n.entry)].file;
      for (const auto& t : model::OrganizeEntryTexts(entries[size_t(n.entry)])) tip += "\n" + t;
      item->setToolTip(0, Q(tip));
    }
    for (const auto& c : n.children) add(new QTreeWidgetItem(item), c);
  };
  for (const auto& n : nodes) add(new QTreeWidgetItem(tree_), n);
  tree_->expandAll();
  status_->setText(Q(model::OrganizedText(int(entries.size()))));
  // FillTree is the worker's last post, so the join returns once the thread function ends. It must
  // come before organizer_ gets a new thread, because assigning to a joinable std::thread
  // terminates.
  if (organizer_.joinable()) organizer_.join();
  organizing_ = false;
  // Emitted only after organizing_ is cleared, so a caller that waits for Organized sees
  // IsOrganizing() false.
  emit Organized();
}

void TFiles_f::AddFiles(const std::vector<std::string>& files) {
  // An empty list changes nothing: no status text and no handler.
  if (files.empty()) return;
  status_->setText("Loading file... " + Q(files.front()));
  // After the load: the first file of the list is selected; "Summary tags only" collapses the rows.
  if (afterLoad_) disconnect(afterLoad_);
  afterLoad_ = connect(&main_, &TMain_f::LoadFinished, this, [this, last = files.back()] {
    // The handler disconnects itself on the first LoadFinished, so it runs once.
    disconnect(afterLoad_);
    status_->setText("Successfully loaded... " + Q(last));
    QTreeView* view = main_.View();
    if (!main_.SettingValues().Toggle("tgDetails")) view->collapseAll();
    if (view->model() && view->model()->rowCount() > 0) {
      view->setCurrentIndex(view->model()->index(0, 0));
    }
  });
  // The handler is connected before the call, so it is already in place whenever LoadFinished
  // arrives.
  main_.AddFiles(files);
}

void TFiles_f::AddSelected() { AddFiles(ListedFiles(true)); }
void TFiles_f::AddAll() { AddFiles(ListedFiles(false)); }

void TFiles_f::ShowPage(int page) {
  // The tree page can be shown only while its tab is visible, that is after tgOrganize was
  // accepted.
  if (page == 1 && !pages_->isTabVisible(1)) return;
  pages_->setCurrentIndex(page);
}

void TFiles_f::SettingsChanged() {
  // Only the button follows the setting at once; the tab and the tree wait for SettingsAccepted.
  const bool on = main_.SettingValues().Toggle("tgOrganize");
  displayCategories_->setVisible(on);
}

void TFiles_f::SettingsAccepted() {
  const model::TSettings& s = main_.SettingValues();
  if (!s.Toggle("tgOrganize")) {
    displayCategories_->setVisible(false);
    pages_->setTabVisible(1, false);
    pages_->setCurrentIndex(0);
    StopOrganizer();
    // Raising generation_ makes any status text or tree that the stopped worker had already queued
    // be dropped.
    ++generation_;
    tree_->clear();
    return;
  }
  displayCategories_->setVisible(true);
  pages_->setTabVisible(1, true);
  // The tree is rebuilt only when the mode differs from the last build and a folder has been
  // shown. For example, a tree built with 0 and an accepted 1 trigger Organize, while accepting 0
  // again keeps the tree.
  if (s.Number("rgOrganize") != organizedBy_ && !folder_.empty()) Organize();
}

std::string TFiles_f::FocusedFile() const {
  // The list's current item wins even while the tree page is shown. If neither view has a current
  // file, the result is an empty string.
  if (QListWidgetItem* item = list_->currentItem()) return item->data(kFileRole).toByteArray().toStdString();
  if (QTreeWidgetItem* item = tree_->currentItem(); item && !item->data(0, kFileRole).isNull())
    return item->data(0, kFileRole).toByteArray().toStdString();
  return {};
}

void TFiles_f::PlayWithDefaultPlayer() {
  const std::string file = FocusedFile();
  // Opens the file with the desktop's default handler. It does nothing when no file is focused.
  if (!file.empty()) QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(file.c_str())));
}

}  // namespace bexo::ui
