/*
 * Draws each cell of the file list on top of the stock delegate: a thumbnail in the first cell of
 * a detail row, a string of stars at the top right, and the model's static text in a smaller blue
 * font. sizeHint keeps the stock width but fixes the height by row kind, enlarged for a thumbnail.
 */
#include "ui/main/SongDelegate.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>

#include "model/list/Columns.h"
#include "ui/main/SongTreeModel.h"

namespace bexo::ui {

void SongDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem opt(option);
  opt.state &= ~QStyle::State_HasFocus;  // no focus rectangle
  const bool detail = index.data(SongTreeModel::RowKindRole).toInt() == 1;
  QVariant thumbnail = detail && index.column() == 0 ? index.data(SongTreeModel::ThumbnailRole) : QVariant();
  if (thumbnail.isValid()) {
    // The thumbnail heads the detail row's first cell; the cell's text follows it.
    const QImage image = thumbnail.value<QImage>();
    // An invalid index makes the stock paint draw only the background and selection, with no text.
    QStyledItemDelegate::paint(painter, opt, QModelIndex());  // selection background only
    painter->drawImage(QPoint(option.rect.left() + 2, option.rect.top() + 2), image);
    // The text starts 8 px past the image's width: with a 150 px thumbnail, it starts 158 px right
    // of the cell's left edge.
    opt.rect.setLeft(option.rect.left() + image.width() + 8);
  }
  QStyledItemDelegate::paint(painter, opt, index);

  QVariant stars = index.data(SongTreeModel::StarsRole);
  QString extra = index.data(SongTreeModel::StaticTextRole).toString();
  // Nothing more to draw, so the painter is not saved or restored.
  if (!stars.isValid() && extra.isEmpty()) return;
  painter->save();
  QRect r = option.rect.adjusted(4, 2, -4, -2);
  if (stars.isValid()) {
    QFont f = option.font;
    f.setPointSize(12);
    painter->setFont(f);
    painter->setPen(QColor(0xE0, 0x9B, 0x00));
    int n = stars.toInt();
    // Five characters in all: n = 3 gives three of the first and two of the second.
    QString s = QString(n, QChar(0x2605)) + QString(5 - n, QChar(0x2606));
    painter->drawText(r, Qt::AlignRight | Qt::AlignTop, s);
  }
  if (!extra.isEmpty()) {
    QFont normal = index.data(Qt::FontRole).value<QFont>();
    QString text = index.data(Qt::DisplayRole).toString();
    int used = 0;
    // In a file row the static text follows the normal text: its measured width plus 8, plus the
    // decoration width and 24 in column 0. A 100 px text with a 16 px decoration gives used = 148.
    // A detail row uses the whole cell and aligns the text to the bottom.
    if (!detail) {
      QFontMetrics fm(normal);
      used = fm.horizontalAdvance(text) + 8;
      if (index.column() == 0) used += opt.decorationSize.width() + 24;  // the check box
    }
    QFont small = option.font;
    small.setPointSize(model::kStaticTextPointSize);
    painter->setFont(small);
    painter->setPen(Qt::blue);
    QRect target = detail ? r : r.adjusted(used, 0, 0, 0);
    // Elided in the middle to the space left, so it never spills past the cell.
    painter->drawText(target, (detail ? Qt::AlignBottom : Qt::AlignVCenter) | Qt::AlignLeft,
                      QFontMetrics(small).elidedText(extra, Qt::ElideMiddle, target.width()));
  }
  painter->restore();
}

// With a thumbnail, a detail row's first cell grows to the thumbnail's height plus 4 when that is
// taller than kDetailRowHeight: a 150 px image gives 154.
QSize SongDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize s = QStyledItemDelegate::sizeHint(option, index);
  const bool detail = index.data(SongTreeModel::RowKindRole).toInt() == 1;
  int height = detail ? model::kDetailRowHeight : model::kFileRowHeight;
  if (detail && index.column() == 0) {
    QVariant thumbnail = index.data(SongTreeModel::ThumbnailSizeRole);
    if (thumbnail.isValid()) height = std::max(height, thumbnail.toSize().height() + 4);
  }
  s.setHeight(height);
  return s;
}

}  // namespace bexo::ui
