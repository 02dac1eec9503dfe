#pragma once
// Paints the file list's cells: the default drawing, then the static text small and blue after the
// normal text, and the rating stars of a detail row. Fixes the two row heights.

#include <QStyledItemDelegate>

namespace bexo::ui {

class SongDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override { return nullptr; }
};

}  // namespace bexo::ui
