/*
 * A "Collections" dock that draws the main window's collection nodes as a tree. The nodes are a
 * flat list in tree order, each with a depth. Every tree item stores its node's index in
 * kNodeRole, and clicks and menu commands use that index into main_.CollectionNodes(). Adding or
 * deleting a node goes through the model functions first and is followed by Refresh, which
 * rebuilds the whole tree. The folder edit keeps the raw bytes of the folder so that names that
 * are not UTF-8 reach the TFiles_f window unchanged.
 */
#include "ui/search/CollectionsWindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>

#include "core/Text.h"
#include "model/search/CollectionRules.h"
#include "ui/main/MainWindow.h"
#include "ui/search/FilesWindow.h"

namespace bexo::ui {

namespace {
// The bytes are sanitised first, so a folder name that is not UTF-8 still gives readable text.
QString Q(const std::string& s) { return QString::fromUtf8(text::SanitizeUtf8(s).c_str()); }
std::string FromQ(const QString& s) { return QFile::encodeName(s).toStdString(); }
// The role that holds the index of the item's node in CollectionNodes.
constexpr int kNodeRole = Qt::UserRole + 1;

// The busy cursor for as long as a click is handled, whatever way it ends.
struct BusyCursor {
  // The cursor is restored in the destructor, so any early return also restores it.
  BusyCursor() { QApplication::setOverrideCursor(Qt::BusyCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};
}  // namespace

TControls_f::TControls_f(TMain_f& main, TFiles_f& files, QWidget* parent)
    : ToolDock("Collections", parent), main_(main), files_(files) {
  setObjectName("TControls_f");
  auto* body = new QWidget(this);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* bar = new QToolBar(body);
  QAction* addFolder = bar->addAction("Add folder");
  QAction* up = bar->addAction("Up one level");
  layout->addWidget(bar);
  folder_ = new QLineEdit(body);
  folder_->setObjectName("edFolder");
  layout->addWidget(folder_);
  masks_ = new QComboBox(body);
  masks_->setObjectName("cbMasks");
  // The list of masks is shown as it always was; the files shown follow the supported extensions.
  masks_->addItems({"*.* All supported formats", "*.ape", "*.flac ", "*.mp3 ", "*.oog", "*.wma"});
  layout->addWidget(masks_);
  model_ = new QStandardItemModel(this);
  tree_ = new QTreeView(body);
  tree_->setObjectName("tvCollections");
  tree_->setModel(model_);
  tree_->setHeaderHidden(true);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(tree_, 1);
  setWidget(body);

  auto chooseFolder = [this] {
    // When the edit is empty, the dialog opens in the user's music folder.
    QString start = folder_->text().isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::MusicLocation) : folder_->text();
    QString d = QFileDialog::getExistingDirectory(this, "Select folder where mp3 music files are located.", start);
    // A cancelled dialog returns an empty string and adds nothing.
    if (!d.isEmpty()) AddFolder(FromQ(d));
  };
  connect(addFolder, &QAction::triggered, this, chooseFolder);
  connect(up, &QAction::triggered, this, &TControls_f::UpOneLevel);
  connect(folder_, &QLineEdit::returnPressed, this, [this] {
    std::error_code ec;
    // The error_code overload does not throw; a path that cannot be read is treated as not a
    // folder.
    if (std::filesystem::is_directory(Folder(), ec)) files_.ShowFolder(Folder());
  });
  connect(tree_, &QTreeView::clicked, this, [this](const QModelIndex& i) { FolderClicked(i.data(kNodeRole).toInt()); });

  menu_ = new QMenu(this);
  // The dock starts on top, and the menu check below copies that state.
  SetStaysOnTop(true);
  QAction* keepOnTop = menu_->addAction("Keep on top");
  keepOnTop->setCheckable(true);
  keepOnTop->setChecked(StaysOnTop());
  connect(keepOnTop, &QAction::triggered, this, &ToolDock::SetStaysOnTop);
  // Keeps the check mark right when the state is changed elsewhere.
  connect(this, &ToolDock::StaysOnTopChanged, keepOnTop, &QAction::setChecked);
  connect(menu_->addAction("Add folder"), &QAction::triggered, this, chooseFolder);
  // Forwards to the main window's action of that key; an unknown key does nothing.
  auto mainCommand = [this](const char* caption, const char* key) {
    connect(menu_->addAction(caption), &QAction::triggered, this, [this, key] {
      if (QAction* a = main_.Action(key)) a->trigger();
    });
  };
  mainCommand("Open locations...", "openLocations");
  mainCommand("Save locations", "saveLocations");
  mainCommand("Save locations as...", "saveLocationsAs");
  connect(menu_->addAction("Delete selected (No files are deleted)"), &QAction::triggered, this, &TControls_f::DeleteSelected);
  connect(menu_->addAction("Open folder (External)..."), &QAction::triggered, this, [this] {
    const int n = SelectedNode();
    if (n >= 0) QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(main_.CollectionNodes()[size_t(n)].path.c_str())));
  });
  connect(menu_->addAction("Expand all"), &QAction::triggered, tree_, &QTreeView::expandAll);
  connect(menu_->addAction("Collapse all"), &QAction::triggered, tree_, &QTreeView::collapseAll);
  connect(menu_->addAction("Arrange tabs"), &QAction::triggered, this, [this] { main_.Tools()->TabsLeft(); });
  connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    // The two node commands are matched by caption and are enabled only while a node is current.
    for (QAction* a : menu_->actions())
      if (a->text() == "Delete selected (No files are deleted)" || a->text() == "Open folder (External)...")
        a->setEnabled(SelectedNode() >= 0);
    menu_->popup(tree_->viewport()->mapToGlobal(p));
  });
  connect(&main_, &TMain_f::CollectionsChanged, this, &TControls_f::Refresh);
  Refresh();
}

void TControls_f::Refresh() {
  // Clearing the model also loses which nodes were expanded, which is why AddFolder expands its
  // new node again.
  model_->clear();
  const auto& nodes = main_.CollectionNodes();
  std::vector<QStandardItem*> parents;
  for (size_t i = 0; i < nodes.size(); ++i) {
    auto* item = new QStandardItem(Q(nodes[i].text));
    item->setData(int(i), kNodeRole);
    item->setToolTip(Q(nodes[i].path));
    // parents holds the last item seen at each depth. For depths 0, 1, 2, 1, the fourth node
    // shrinks parents to one entry and goes under the first node. A negative depth counts as 0.
    const size_t depth = size_t(std::max(0, nodes[i].depth));
    parents.resize(depth);
    if (depth == 0)
      model_->appendRow(item);
    else
      parents.back()->appendRow(item);
    parents.push_back(item);
  }
}

void TControls_f::ExpandNode(int node) {
  // A depth-first search that expands and scrolls to the first item carrying the node index.
  std::function<bool(const QModelIndex&)> find = [&](const QModelIndex& parent) {
    for (int r = 0; r < model_->rowCount(parent); ++r) {
      QModelIndex i = model_->index(r, 0, parent);
      if (i.data(kNodeRole).toInt() == node) {
        tree_->expand(i);
        tree_->scrollTo(i);
        return true;
      }
      if (find(i)) return true;
    }
    return false;
  };
  find({});
}

void TControls_f::AddMusicFolder() {
  // Returns the index of the added node, or a negative value when nothing was added.
  const int added = model::AddMusicFolderAtStartup(main_.CollectionNodes(),
                                                   FromQ(QStandardPaths::writableLocation(QStandardPaths::MusicLocation)));
  Refresh();
  // Only the edit is set; no files are shown.
  if (added >= 0) SetFolder(main_.CollectionNodes()[size_t(added)].path);
}

bool TControls_f::AddFolder(const std::string& folder) {
  // Negative when the folder is already in the tree.
  const int added = model::AddFolderToCollections(main_.CollectionNodes(), folder);
  if (added < 0) return false;
  Refresh();
  ExpandNode(added);
  return true;
}

void TControls_f::SetFolder(const std::string& folder) {
  // Stores the bytes so that Folder() can return them while the edit still shows this text.
  folderBytes_ = folder;
  folder_->setText(Q(folder));
}

std::string TControls_f::Folder() const {
  // A name that is not UTF-8 keeps its bytes while the edit shows it unchanged.
  return folder_->text() == Q(folderBytes_) ? folderBytes_ : FromQ(folder_->text());
}

int TControls_f::SelectedNode() const {
  QModelIndex i = tree_->currentIndex();
  return i.isValid() ? i.data(kNodeRole).toInt() : -1;
}

void TControls_f::FolderClicked(int node) {
  auto& nodes = main_.CollectionNodes();
  // A stale or negative index is ignored.
  if (node < 0 || node >= int(nodes.size())) return;
  BusyCursor busy;
  const model::TSettings& settings = main_.SettingValues();
  // With "Only one album/folder will be loaded" the list starts empty.
  if (!settings.Toggle("tgClearEditor")) main_.ClearAll();
  const std::string folder = nodes[size_t(node)].path;
  std::error_code ec;
  if (!std::filesystem::is_directory(std::filesystem::path(folder), ec)) {
    QMessageBox::critical(this, "Please try again",
                          "Error selecting folder. Please make  sure that this is a valid file folder and that it is "
                          "ready for access.");
    return;
  }
  SetFolder(folder);
  files_.ShowFolder(folder);
  // The picture is chosen by the edAPIC setting and sent as a QString through QFile::decodeName.
  folderCoverArt_ = model::FolderPicture(folder, settings.Value("edAPIC"));
  emit FolderCoverArtChanged(QFile::decodeName(folderCoverArt_.c_str()));
  // With tgLoad, every file shown is added to the list.
  if (settings.Toggle("tgLoad")) files_.AddAll();
}

void TControls_f::UpOneLevel() {
  if (folder_->text().isEmpty()) return;
  // The edit moves up even when the folder above cannot be read; files are shown only when it is a
  // folder.
  const std::string up = model::ParentFolder(Folder());
  SetFolder(up);
  std::error_code ec;
  if (std::filesystem::is_directory(up, ec)) files_.ShowFolder(up);
}

void TControls_f::DeleteSelected() {
  const int n = SelectedNode();
  if (n < 0) return;
  // The nodes after the removed one shift down, and Refresh gives each item its new index.
  model::RemoveCollectionNode(main_.CollectionNodes(), n);
  Refresh();
}

}  // namespace bexo::ui
