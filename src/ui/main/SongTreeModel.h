#pragma once
// The file list's item model: one file row per record with a check box, and one detail row beneath
// it. Texts come from the Qt-free column rules; the model holds no data of its own.

#include <QAbstractItemModel>

#include "model/list/Columns.h"
#include "model/main/OpenFlow.h"
#include "ui/main/Thumbnails.h"

namespace bexo::ui {

class SongTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  // The static text of a cell, drawn small and blue after the normal text.
  static constexpr int StaticTextRole = Qt::UserRole + 1;
  // 0-5 stars for a detail row's column 1, invalid when none.
  static constexpr int StarsRole = Qt::UserRole + 2;
  static constexpr int RowKindRole = Qt::UserRole + 3;
  // The file's thumbnail (a QImage), drawn at the head of column 0 of its detail row.
  static constexpr int ThumbnailRole = Qt::UserRole + 4;
  // Its size (a QSize), known without making it: laying out rows never decodes pictures.
  static constexpr int ThumbnailSizeRole = Qt::UserRole + 5;

  explicit SongTreeModel(model::TSongList& list, QObject* parent = nullptr);
  ~SongTreeModel() override;

  model::TListOptions options;
  // The thumbnail size of the settings (spWidth x spHeight).
  int thumbnailWidth = 150, thumbnailHeight = 150;
  ThumbnailCache& Thumbnails() { return thumbnails_; }
  // A new thumbnail size: every thumbnail is made again, at the new size, when next drawn.
  void SetThumbnailSize(int width, int height);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The record row of any index (a detail row stands for its file).
  static int FileRow(const QModelIndex& index);

  // Removes records and tells the views.
  void RemoveFiles(std::vector<int> rows);
  void ClearAll();
  void SetAllChecked(bool on);

 private:
  model::TSongList& list_;
  mutable ThumbnailCache thumbnails_;
};

}  // namespace bexo::ui
