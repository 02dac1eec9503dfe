#pragma once
// The Qt models over the duplicates manager's lists: "All" (every entry, or the filtered ones) and
// "User" (groups of checked rows with a header and a footer each), and the delegate that draws
// "All" in the group colours with the selection bold or struck out.

#include <QAbstractTableModel>
#include <QColor>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

#include <optional>
#include <vector>

#include "model/duplicates/Lists.h"

namespace bexo::ui {

class FileTypes;

class AllModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  AllModel(model::dups::TDuplicateLists& lists, FileTypes& types, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Shows the entries with these indices (filtered: no group colours), or all of them.
  void SetFilter(std::optional<std::vector<size_t>> indices);
  bool Filtered() const { return filter_.has_value(); }
  void Refresh();
  // The entry a row shows; -1 for none.
  int EntryIndex(int row) const;
  QColor color1 = QColor(0xC8, 0xC8, 0xC8), color2 = Qt::white;

 private:
  model::dups::TDuplicateLists& lists_;
  FileTypes& types_;
  std::optional<std::vector<size_t>> filter_;
};

class AllDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  bool strikeOut = false;  // else bold

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// "User": a top-level row per group (its file name), its files as checkable rows, and a footer row.
class UserModel : public QStandardItemModel {
  Q_OBJECT
 public:
  static constexpr int kEntryIdRole = Qt::UserRole + 1;  // file rows: the entry's id
  static constexpr int kGroupRole = Qt::UserRole + 2;    // every row: its group's index
  static constexpr int kFooterRole = Qt::UserRole + 3;   // footer rows: true

  UserModel(model::dups::TDuplicateLists& lists, FileTypes& types, QObject* parent = nullptr);
  // Rebuilds the rows from the lists' "User" groups. `placement`: 0 alternate, 1 left, 2 centre.
  void Rebuild(int placement);

 private:
  model::dups::TDuplicateLists& lists_;
  FileTypes& types_;
  bool rebuilding_ = false;
};

}  // namespace bexo::ui
