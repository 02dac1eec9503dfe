/*
 * Two Qt models read the same TDuplicateLists. AllModel is a flat six-column table of every entry,
 * or of a chosen subset of entry indices. UserModel is a tree with one header item per user group,
 * holding its file rows and a footer. Both take icons from FileTypes through each entry's
 * imageIndex. UserModel writes check changes back into the user group rows, and AllDelegate
 * changes how selected AllModel rows are drawn.
 */
#include "ui/duplicates/ListModels.h"

#include <QFile>
#include <QFont>

#include "model/duplicates/Records.h"
#include "ui/duplicates/Desktop.h"

namespace bexo::ui {

namespace dups = model::dups;

AllModel::AllModel(dups::TDuplicateLists& lists, FileTypes& types, QObject* parent)
    : QAbstractTableModel(parent), lists_(lists), types_(types) {}

int AllModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  // While a filter is set, only the listed entries count as rows.
  return int(filter_ ? filter_->size() : lists_.Entries().size());
}

int AllModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 6; }

// Maps a view row to an entry index: with filter {4, 9}, row 1 gives entry 9 and row 2 gives -1.
int AllModel::EntryIndex(int row) const {
  if (row < 0 || row >= rowCount()) return -1;
  return filter_ ? int((*filter_)[size_t(row)]) : row;
}

QVariant AllModel::data(const QModelIndex& index, int role) const {
  const int i = EntryIndex(index.row());
  // Also guards against filter indices that point past the entries.
  if (i < 0 || size_t(i) >= lists_.Entries().size()) return {};
  const dups::TCloneEntry& e = lists_.Entries()[size_t(i)];
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case 0: return QFile::decodeName(e.path.c_str());
        case 1: return QStr(e.fileType);
        case 2: return QStr(dups::DisplaySize(e.size));
        case 3: return QStr(e.dateModified);
        case 4: return "Group " + QString::number(e.groupId);
        // The colour id column shows -1 while filtered, matching the missing group colours.
        case 5: return filter_ ? -1 : e.colorId;
      }
      return {};
    case Qt::DecorationRole:
      return index.column() == 0 ? QVariant(types_.Icon(e.imageIndex)) : QVariant();
    case Qt::BackgroundRole:
      if (filter_) return {};
      // Group colours apply only without a filter: colorId 1 uses color1 and any other value uses
      // color2.
      return e.colorId == 1 ? color1 : color2;
    case Qt::TextAlignmentRole:
      return index.column() == 2 ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    case Qt::ToolTipRole:
      return index.column() == 0 ? QVariant(QFile::decodeName(e.path.c_str())) : QVariant();
  }
  return {};
}

QVariant AllModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* names[] = {"File", "Type", "Size", "Date Modified", "Grouping", "Color ID"};
  return section >= 0 && section < 6 ? names[section] : QVariant();
}

void AllModel::SetFilter(std::optional<std::vector<size_t>> indices) {
  // A model reset makes views drop their cached rows. Passing nullopt removes the filter.
  beginResetModel();
  filter_ = std::move(indices);
  endResetModel();
}

void AllModel::Refresh() {
  // Resets even when no filter is set, so views re-read the entries after the lists change.
  beginResetModel();
  if (filter_) filter_.reset();
  endResetModel();
}

void AllDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  if (!(option->state & QStyle::State_Selected)) return;
  // A selected entry keeps its group colour and is drawn bold (or struck out).
  option->state &= ~QStyle::State_Selected;
  if (strikeOut)
    option->font.setStrikeOut(true);
  else
    option->font.setBold(true);
  option->palette.setColor(QPalette::Text, QColor(0, 0, 0x80));
}

UserModel::UserModel(dups::TDuplicateLists& lists, FileTypes& types, QObject* parent)
    : QStandardItemModel(parent), lists_(lists), types_(types) {
  setHorizontalHeaderLabels({"File", "Type", "Size", "Date", "Group ID", "Duplicate ID"});
  connect(this, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
    // Ignores changes made while Rebuild fills the model and changes to anything but a checkable
    // file cell. It then updates the checked flag of the group row whose id matches.
    if (rebuilding_ || item->column() != 0 || !item->isCheckable()) return;
    const int group = item->data(kGroupRole).toInt();
    const int id = item->data(kEntryIdRole).toInt();
    auto& groups = lists_.UserGroups();
    if (group < 0 || size_t(group) >= groups.size()) return;
    for (auto& r : groups[size_t(group)].rows)
      if (r.id == id) r.checked = item->checkState() == Qt::Checked;
  });
}

void UserModel::Rebuild(int placement) {
  rebuilding_ = true;
  // Removes every group before rebuilding, with rebuilding_ set so the check handler stays quiet.
  removeRows(0, rowCount());
  const auto& groups = lists_.UserGroups();
  for (size_t g = 0; g < groups.size(); ++g) {
    // Placement 2 centres every header and footer, placement 0 alternates them with odd groups on
    // the right (g = 1 is right-aligned), and any other value aligns left.
    const Qt::Alignment align = placement == 2                   ? Qt::AlignHCenter
                                : placement == 0 && (g % 2 == 1) ? Qt::AlignRight
                                                                 : Qt::AlignLeft;
    auto* header = new QStandardItem(QStr(groups[g].name));
    QFont bold = header->font();
    bold.setBold(true);
    header->setFont(bold);
    header->setTextAlignment(align | Qt::AlignVCenter);
    header->setEditable(false);
    header->setData(int(g), kGroupRole);
    for (const auto& r : groups[g].rows) {
      const dups::TCloneEntry* e = lists_.EntryById(r.id);
      // Rows whose id matches no entry are left out of the tree.
      if (!e) continue;
      QList<QStandardItem*> row;
      auto* file = new QStandardItem(types_.Icon(e->imageIndex), QFile::decodeName(e->path.c_str()));
      file->setCheckable(true);
      file->setCheckState(r.checked ? Qt::Checked : Qt::Unchecked);
      file->setData(r.id, kEntryIdRole);
      file->setData(int(g), kGroupRole);
      row << file << new QStandardItem(QStr(e->fileType)) << new QStandardItem(QStr(dups::DisplaySize(e->size)))
          << new QStandardItem(QStr(e->dateModified)) << new QStandardItem(QString::number(e->groupId))
          << new QStandardItem(QString::number(e->id));
      // Every cell of a row carries its group index, so any cell can identify the group.
      for (auto* it : row) {
        it->setEditable(false);
        it->setData(int(g), kGroupRole);
      }
      header->appendRow(row);
    }
    auto* footer = new QStandardItem(QStr(lists_.UserGroupFooter(groups[g])));
    QFont italic = footer->font();
    italic.setItalic(true);
    footer->setFont(italic);
    footer->setTextAlignment(align | Qt::AlignVCenter);
    footer->setEditable(false);
    // Footers are marked with kFooterRole, and unlike file rows they are not checkable.
    footer->setData(true, kFooterRole);
    footer->setData(int(g), kGroupRole);
    header->appendRow(footer);
    appendRow(header);
  }
  rebuilding_ = false;
}

}  // namespace bexo::ui
