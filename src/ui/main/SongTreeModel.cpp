/*
 * Shows the shared song list as a two-level tree: each record is a top-level file row, and its
 * only child is its detail row. The index's internal id tells the two apart, so nothing per row is
 * stored here. The constructor hooks the list's append callbacks so that views learn of appended
 * rows, and the destructor unhooks them. Removal, clearing and check changes go through this
 * model, so begin/end notices surround each list change. Thumbnails are cached here and dropped
 * when their size changes.
 */
#include "ui/main/SongTreeModel.h"

#include <QFont>

#include <algorithm>

namespace bexo::ui {

namespace {
// internalId 0 marks a file row; n + 1 marks the detail row of file n.
constexpr quintptr kFileRowId = 0;
// Converts using the byte length, so the whole string is taken even past an embedded NUL.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
}  // namespace

SongTreeModel::SongTreeModel(model::TSongList& list, QObject* parent) : QAbstractItemModel(parent), list_(list) {
  // Each append is wrapped in a begin/end pair of row-insert notices for that one row.
  list_.beforeAppend = [this](int row) { beginInsertRows({}, row, row); };
  list_.afterAppend = [this](int) { endInsertRows(); };
}

SongTreeModel::~SongTreeModel() {
  // Unhooked, so the list does not call into a destroyed model.
  list_.beforeAppend = nullptr;
  list_.afterAppend = nullptr;
}

QModelIndex SongTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column < 0 || column >= model::kColumnCount || row < 0) return {};
  if (!parent.isValid()) return row < list_.Count() ? createIndex(row, column, kFileRowId) : QModelIndex();
  if (parent.internalId() != kFileRowId || row != 0) return {};
  // The detail row under file n has internal id n + 1: file 4 gives id 5, leaving id 0 for file
  // rows.
  return createIndex(0, column, quintptr(parent.row()) + 1);
}

QModelIndex SongTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || child.internalId() == kFileRowId) return {};
  // Id 5 leads back to file row 4, column 0.
  return createIndex(int(child.internalId() - 1), 0, kFileRowId);
}

int SongTreeModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return list_.Count();
  // Only column 0 of a file row has a child, so a detail row appears once, not once per column.
  if (parent.internalId() == kFileRowId && parent.column() == 0) return 1;
  return 0;
}

int SongTreeModel::columnCount(const QModelIndex&) const { return model::kColumnCount; }

int SongTreeModel::FileRow(const QModelIndex& index) {
  if (!index.isValid()) return -1;
  return index.internalId() == kFileRowId ? index.row() : int(index.internalId() - 1);
}

QVariant SongTreeModel::data(const QModelIndex& index, int role) const {
  int file = FileRow(index);
  // Guards against indexes a view still holds after records were removed.
  if (file < 0 || file >= list_.Count()) return {};
  const model::TMp3Song& song = list_.Song(file);
  const bool detail = index.internalId() != kFileRowId;
  const model::TRowKind kind = detail ? model::TRowKind::Detail : model::TRowKind::File;
  switch (role) {
    case Qt::DisplayRole: {
      std::string t = model::CellText(song, kind, index.column(), options);
      // Qt breaks lines on LF; the record's texts keep their CR LF.
      QString q = Q(t);
      q.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
      return q;
    }
    case StaticTextRole: return Q(model::CellStaticText(song, kind, index.column(), options));
    case StarsRole: {
      if (!detail || index.column() != 1) return {};
      auto stars = model::RatingStars(song);
      return stars ? QVariant(*stars) : QVariant();
    }
    case RowKindRole: return detail ? 1 : 0;
    case ThumbnailSizeRole: {
      // Answers from the stored thumbnail's size alone; ThumbnailRole is the one that asks the
      // cache for the image, which may return null.
      if (!detail || index.column() != 0 || !song.Thumbnail) return {};
      const model::TThumbnailSize size = model::ThumbnailSizeFor(*song.Thumbnail, thumbnailWidth, thumbnailHeight);
      return QSize(size.width, size.height);
    }
    case ThumbnailRole: {
      if (!detail || index.column() != 0) return {};
      const QImage* image = thumbnails_.Get(song, thumbnailWidth, thumbnailHeight);
      return image ? QVariant(*image) : QVariant();
    }
    case Qt::CheckStateRole:
      if (!detail && index.column() == 0) return list_.Checked(file) ? Qt::Checked : Qt::Unchecked;
      return {};
    case Qt::FontRole: {
      QFont f;
      // File rows are bold; both rows take their point size from the column rules.
      f.setPointSize(detail ? model::kDetailRowPointSize : model::kFileRowPointSize);
      f.setBold(!detail);
      return f;
    }
    case Qt::ToolTipRole: return detail ? QVariant() : QVariant(Q(song.sFileName));
    default: return {};
  }
}

bool SongTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Only the check box of a file row, in column 0, can be set.
  if (role != Qt::CheckStateRole || !index.isValid() || index.internalId() != kFileRowId || index.column() != 0)
    return false;
  list_.SetChecked(index.row(), value.toInt() == Qt::Checked);
  emit dataChanged(index, index, {Qt::CheckStateRole});
  return true;
}

Qt::ItemFlags SongTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
  if (index.internalId() == kFileRowId && index.column() == 0) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant SongTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return QString::fromUtf8(model::ColumnInfo(section).title);
}

void SongTreeModel::RemoveFiles(std::vector<int> rows) {
  // Sorted and deduplicated, then removed from the highest row down so that lower row numbers stay
  // valid: {5, 2, 5} removes 5, then 2. Rows out of range are skipped.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    if (*it < 0 || *it >= list_.Count()) continue;
    beginRemoveRows({}, *it, *it);
    list_.Remove({*it});
    endRemoveRows();
  }
}

void SongTreeModel::SetThumbnailSize(int width, int height) {
  if (width == thumbnailWidth && height == thumbnailHeight) return;
  thumbnailWidth = width;
  thumbnailHeight = height;
  // The cache is emptied first; the layout signals then make the views ask for row heights again
  // at the new size.
  thumbnails_.DropAll();
  emit layoutAboutToBeChanged();
  emit layoutChanged();
}

void SongTreeModel::ClearAll() {
  beginResetModel();
  list_.Clear();
  endResetModel();
}

void SongTreeModel::SetAllChecked(bool on) {
  for (int i = 0; i < list_.Count(); ++i) list_.SetChecked(i, on);
  // One notice covers column 0 of every file row; none is sent for an empty list.
  if (list_.Count() > 0) emit dataChanged(index(0, 0), index(list_.Count() - 1, 0), {Qt::CheckStateRole});
}

}  // namespace bexo::ui
