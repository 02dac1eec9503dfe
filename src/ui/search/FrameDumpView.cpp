/*
 * Paints a hex dump of a byte span lazily: only the lines in the viewport are made through
 * FrameDumpLine and drawn. The vertical scroll bar counts lines and the horizontal one pixels.
 * UpdateScrollBars recomputes both on new data and on resize, and paintEvent draws what
 * VisibleText yields from the vertical scroll value on.
 */
#include "ui/search/FrameDumpView.h"

#include <QFontDatabase>
#include <QPainter>
#include <QScrollBar>

#include "formats/id3v2/FrameDump.h"

namespace bexo::ui {

FrameDumpView::FrameDumpView(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName("Memo1");
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  setFont(font);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  const QFontMetrics fm(font);
  // Offset, sixteen bytes in hexadecimal and their characters, with a little room.
  setMinimumWidth(fm.horizontalAdvance(QString(80, 'W')) / 1 + verticalScrollBar()->sizeHint().width());
}

void FrameDumpView::SetData(std::span<const uint8_t> data) {
  data_ = data;
  // A new frame always starts at its top-left corner.
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  UpdateScrollBars();
  viewport()->update();
}

size_t FrameDumpView::LineCount() const { return FrameDumpLineCount(data_.size()); }

size_t FrameDumpView::VisibleLineCount() const {
  const int h = fontMetrics().lineSpacing();
  // At least one line is reported, even for a zero-height viewport or a zero line spacing.
  return size_t(std::max(1, viewport()->height() / std::max(1, h)));
}

size_t FrameDumpView::FirstVisibleLine() const { return size_t(std::max(0, verticalScrollBar()->value())); }

QStringList FrameDumpView::VisibleText() const {
  QStringList out;
  const size_t first = FirstVisibleLine();
  const size_t end = std::min(LineCount(), first + VisibleLineCount() + 1);
  for (size_t i = first; i < end; ++i) out << QString::fromStdString(FrameDumpLine(data_, i));
  return out;
}

void FrameDumpView::UpdateScrollBars() {
  const size_t lines = LineCount();
  const size_t visible = VisibleLineCount();
  // The top line can go up to lines − visible, so the last page fills the view: 100 lines with 30
  // visible give a range of 0 to 70. The range is clamped to the int range.
  verticalScrollBar()->setRange(0, int(std::min<size_t>(lines > visible ? lines - visible : 0, size_t(INT32_MAX))));
  verticalScrollBar()->setPageStep(int(visible));
  const int width = fontMetrics().horizontalAdvance(QString::fromStdString(FrameDumpLine(data_, lines ? lines - 1 : 0))) + 8;
  horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
}

void FrameDumpView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

void FrameDumpView::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.setFont(font());
  p.setPen(palette().color(QPalette::Text));
  const int h = fontMetrics().lineSpacing();
  // The text shifts left by the horizontal scroll value. The first baseline is at ascent + 2, so
  // that line starts two pixels below the top.
  const int x = 4 - horizontalScrollBar()->value();
  int y = fontMetrics().ascent() + 2;
  const QStringList lines = VisibleText();
  for (const QString& line : lines) {
    p.drawText(x, y, line);
    y += h;
  }
}

}  // namespace bexo::ui
