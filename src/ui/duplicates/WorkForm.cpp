/*
 * Builds a tool window with a title bar but no close or minimise buttons. It shows a caption,
 * three counters, a constantly animating activity bar and a progress bar scaled to 1000 steps. The
 * owner pushes state in through SetCaption, SetCounts and SetProgress. The Cancel button and any
 * attempt to close the window both emit CancelRequested, and the dialog never hides itself.
 */
#include "ui/duplicates/WorkForm.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace bexo::ui {

TWork_f::TWork_f(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint) {
  setObjectName("Work_f");
  setWindowTitle("Duplicates manager");
  setMinimumSize(196, 111);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 8, 10, 8);
  layout->setSpacing(4);
  caption_ = new QLabel("Working on it...", this);
  QFont bold = caption_->font();
  bold.setBold(true);
  caption_->setFont(bold);
  layout->addWidget(caption_);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(1);
  auto addRow = [&](int row, const char* text) {
    grid->addWidget(new QLabel(text, this), row, 0);
    auto* value = new QLabel("0", this);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(value, row, 1);
    return value;
  };
  scanned_ = addRow(0, "Files scanned");
  processed_ = addRow(1, "Processed");
  compared_ = addRow(2, "Compared");
  layout->addLayout(grid);
  activity_ = new QProgressBar(this);
  // A range of 0 to 0 makes the bar animate without a value, showing activity even when progress
  // is unknown.
  activity_->setRange(0, 0);
  activity_->setTextVisible(false);
  activity_->setFixedHeight(6);
  layout->addWidget(activity_);
  progress_ = new QProgressBar(this);
  // A scale of 1000 steps gives per-mille resolution, and the value always fits in the bar's int.
  progress_->setRange(0, 1000);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(14);
  layout->addWidget(progress_);
  cancel_ = new QPushButton("Cancel", this);
  layout->addWidget(cancel_, 0, Qt::AlignRight);
  connect(cancel_, &QPushButton::clicked, this, &TWork_f::CancelRequested);
  resize(240, 170);
}

void TWork_f::SetCaption(const QString& caption) { caption_->setText(caption); }
QString TWork_f::Caption() const { return caption_->text(); }

// The default locale adds digit grouping to the counters.
void TWork_f::SetCounts(qint64 scanned, qint64 processed, qint64 compared) {
  const QLocale locale;
  scanned_->setText(locale.toString(scanned));
  processed_->setText(locale.toString(processed));
  compared_->setText(locale.toString(compared));
}

void TWork_f::SetProgress(qint64 value, qint64 maximum) {
  // A maximum of zero or less switches to a busy bar, which also avoids dividing by zero.
  if (maximum <= 0) {
    progress_->setRange(0, 0);
    return;
  }
  progress_->setRange(0, 1000);
  // For example, 350 of 700 gives 350*1000/700 = 500, which fills half the bar. A value above the
  // maximum is clamped to 1000.
  progress_->setValue(int(std::min<qint64>(1000, value * 1000 / maximum)));
}

void TWork_f::closeEvent(QCloseEvent* event) {
  // Closing the window while work runs is a cancel; the owner hides it when the work has stopped.
  if (isVisible()) emit CancelRequested();
  // The close is always refused. The owner's later hide() does not pass through closeEvent, so it
  // still works.
  event->ignore();
}

}  // namespace bexo::ui
