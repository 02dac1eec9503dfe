/*
 * Shows the editor registry as a two-column table of row name and id. The model reads the registry
 * on each request and keeps no copy, so Refresh must run after the registry changes to make views
 * ask again. TWindows_f builds its actions once under string keys, and the toolbar, the pop-up
 * menu and Action() share those same objects. Its commands go to the registry, and after any call
 * that may close editors they look each editor up again by id.
 */
#include "ui/main/WindowList.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QStyle>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace bexo::ui {

EditorListModel::EditorListModel(const model::TEditorRegistry& registry, QObject* parent)
    : QAbstractTableModel(parent), registry_(registry) {}

// The table is flat: a valid parent has no children, and the top level has one row per registry
// entry.
int EditorListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : registry_.Count(); }

int EditorListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant EditorListModel::data(const QModelIndex& index, int role) const {
  // The row bound guards against a view asking for a row after the registry shrank but before
  // Refresh ran.
  if (!index.isValid() || index.row() >= registry_.Count()) return {};
  const auto& e = registry_.Entry(index.row());
  if (role == Qt::DisplayRole) {
    // Column 0 shows the shortened row name, with the full caption as its tooltip. Column 1 shows
    // the editor id.
    if (index.column() == 0) return QString::fromUtf8(model::EditorRowName(e.window->EditorCaption()).c_str());
    return QString::number(e.id);
  }
  if (role == Qt::ToolTipRole && index.column() == 0) return QString::fromUtf8(e.window->EditorCaption().c_str());
  if (role == Qt::DecorationRole && index.column() == 0)
    return QApplication::style()->standardIcon(QStyle::SP_FileDialogDetailedView);
  return {};
}

QVariant EditorListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return section == 0 ? QString("Editor") : QString("Index");
}

// The model holds no rows of its own, so an empty reset is enough to make views re-query rowCount
// and data.
void EditorListModel::Refresh() {
  beginResetModel();
  endResetModel();
}

TWindows_f::TWindows_f(model::TEditorRegistry& registry, std::function<void(const model::TMp3Song*)> focusRecord,
                       std::function<void()> dockRight, QWidget* parent)
    : ToolDock("Tag Editors", parent), registry_(registry), focusRecord_(std::move(focusRecord)) {
  setObjectName("TWindows_f");
  auto* body = new QWidget(this);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // Each action is owned by the dock and stored under its key. "show" and "showSelected" run the
  // same command but are separate actions, one for the toolbar and one for the pop-up.
  auto make = [this](const QString& key, const QString& caption, auto slot) {
    auto* a = new QAction(caption, this);
    connect(a, &QAction::triggered, this, slot);
    actions_[key] = a;
    return a;
  };
  make("show", "Show", [this] { ShowSelected(); });
  make("showAll", "Show all", [this] { ShowAll(); });
  make("closeAll", "Close all", [this] { CloseAll(); });
  make("close", "Close", [this] { hide(); });
  // A checkable action passes its checked state to the slot. The connection below keeps the check
  // mark in step when stay-on-top changes elsewhere.
  QAction* onTop = make("stayOnTop", "Stay on top", [this](bool on) { SetStaysOnTop(on); });
  onTop->setCheckable(true);
  connect(this, &ToolDock::StaysOnTopChanged, onTop, &QAction::setChecked);
  make("showSelected", "Show selected", [this] { ShowSelected(); });
  make("closeSelected", "Close selected", [this] { CloseSelected(); });
  // The dock keeps its own copy of the dockRight callback.
  make("dockRight", "Dock right", [dockRight] { dockRight(); });

  auto* bar = new QToolBar(body);
  bar->setIconSize(QSize(16, 16));
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  for (const char* k : {"show", "showAll", "closeAll", "close", "stayOnTop"}) bar->addAction(actions_[k]);
  layout->addWidget(bar);

  model_ = new EditorListModel(registry_, this);
  list_ = new QTreeView(body);
  list_->setObjectName("lvWindows");
  list_->setModel(model_);
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The two columns keep fixed widths of 200 and 50, and neither stretches.
  list_->header()->setStretchLastSection(false);
  list_->header()->resizeSection(0, 200);
  list_->header()->resizeSection(1, 50);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(list_);
  setWidget(body);
  connect(list_, &QTreeView::doubleClicked, this, [this] { ShowSelected(); });

  popup_ = new QMenu(this);
  for (const char* k : {"showSelected", "showAll", "closeSelected", "closeAll", "", "dockRight"})
    *k ? (void)popup_->addAction(actions_[k]) : (void)popup_->addSeparator();
  connect(list_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { popup_->popup(list_->viewport()->mapToGlobal(p)); });
}

QAction* TWindows_f::Action(const QString& key) const { return actions_.value(key); }

// The selected row wins. Without one the current row is used, and -1 means neither exists.
int TWindows_f::SelectedRow() const {
  const QModelIndexList rows = list_->selectionModel()->selectedRows();
  if (!rows.isEmpty()) return rows.front().row();
  return list_->currentIndex().isValid() ? list_->currentIndex().row() : -1;
}

void TWindows_f::ShowSelected() {
  const int row = SelectedRow();
  // The row may be stale if the registry changed, so it is checked against the count before use.
  if (row < 0 || row >= registry_.Count()) return;
  // The entry is copied by value, so its id and record outlive any registry change that
  // focusRecord_ causes.
  const auto entry = registry_.Entry(row);
  if (focusRecord_) focusRecord_(entry.record);
  // Focusing the file may have run code that closed editors: look the editor up again.
  if (model::IEditorWindow* w = registry_.ById(entry.id)) w->ShowEditor();
}

void TWindows_f::ShowAll() {
  // Copied first: an editor may close itself while it is shown.
  const auto entries = registry_.Entries();
  for (const auto& e : entries)
    if (model::IEditorWindow* w = registry_.ById(e.id)) w->ShowEditor();
}

void TWindows_f::CloseSelected() {
  const int row = SelectedRow();
  // The editor is closed by id with the User reason. Nothing happens without a valid row.
  if (row >= 0 && row < registry_.Count()) registry_.Close(registry_.Entry(row).id, model::TEditorCloseReason::User);
}

void TWindows_f::CloseAll() { registry_.CloseAll(model::TEditorCloseReason::User); }

}  // namespace bexo::ui
