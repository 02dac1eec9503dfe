/*
 * A modal "Rename files" window over a TRenameBatch. Fill makes one ticked row per list row, with
 * the list row number kept in the zero-width "Index" column as the only link back to the record.
 * Recompute plans every row afresh in one batch, and only the ticked rows are recorded in that
 * batch, so each later row sees the names the earlier ones will take. ApplyAll starts a new batch
 * and renames the ticked rows in order, following each move, logging it and showing its outcome.
 * Text set by the code is written under a QSignalBlocker so that itemChanged does not start
 * Recompute again.
 */
#include "ui/rename/RenameMore.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <filesystem>

namespace bexo::ui {

namespace {
// Takes the bytes as UTF-8, which is how tag-built names and paths reach the view.
QString Q(const std::string& s) { return QString::fromUtf8(s.c_str()); }
// Goes back to bytes through QFile::encodeName, the encoding Qt uses for local file names.
std::string FromQ(const QString& s) { return QFile::encodeName(s).toStdString(); }

// With done false this is the preview text; with done true it is the text after "Apply all". In
// the preview, a Rename step whose newName differs from wanted means the wanted name was taken: if
// "A - B.mp3" exists and another name was planned, the text is Numbered: "A - B.mp3" exists. After
// applying, a step still marked Rename shows nothing.
QString OutcomeText(const model::TRenameStep& step, bool done) {
  using S = model::TRenameStatus;
  switch (step.status) {
    case S::Rename: return done ? QString() : (step.newName != step.wanted ? Q("Numbered: \"" + step.wanted + "\" exists") : QString());
    case S::Renamed: return "Renamed";
    case S::Unchanged: return "Unchanged: the file already has this name";
    case S::Skipped: return "Skipped: " + Q(step.error);
    case S::Refused: return "Refused: " + Q(step.error);
    case S::Failed: return "Failed: " + Q(step.error);
  }
  // Reached only for a status value outside the six cases above.
  return {};
}
}  // namespace

TMulti_f::TMulti_f(TRenameHost host, QWidget* parent) : QDialog(parent), host_(std::move(host)) {
  setObjectName("TMulti_f");
  setWindowTitle("Rename files");
  setModal(true);
  files_ = new QTreeWidget(this);
  files_->setObjectName("lvFiles");
  files_->setColumnCount(ColumnCount);
  files_->setHeaderLabels({"Current file name", "Location", "New file name", "Index", "Outcome"});
  files_->setRootIsDecorated(false);
  files_->setAllColumnsShowFocus(true);
  QHeaderView* header = files_->header();
  header->setStretchLastSection(true);
  // A minimum of 0 lets "Location" and "Index" collapse fully; they stay in the model so that
  // Recompute and ApplyAll can still read the row number.
  header->setMinimumSectionSize(0);
  header->resizeSection(ColName, 260);
  header->resizeSection(ColNewName, 320);
  header->resizeSection(ColLocation, 0);
  header->resizeSection(ColIndex, 0);
  // A right click on "Location" or "Index" puts it back to width 0.
  header->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(header, &QWidget::customContextMenuRequested, this, [header](const QPoint& p) {
    const int column = header->logicalIndexAt(p);
    if (column == ColLocation || column == ColIndex) header->resizeSection(column, 0);
  });

  template_ = new QLineEdit(this);
  template_->setObjectName("edTemplate");
  // Read-only: Recompute writes the template of the chosen preset here.
  template_->setReadOnly(true);
  presets_ = MakePresetList(this);
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Rename template", this), 0, 0);
  grid->addWidget(template_, 0, 1);
  grid->addWidget(new QLabel("Template presets", this), 1, 0);
  grid->addWidget(presets_, 1, 1);
  auto* groups = new QHBoxLayout;
  groups->addWidget(MakePaddingGroup(this, padding_));
  groups->addWidget(MakeIfExistsGroup(this, ifExists_));
  auto* apply = new QPushButton("Apply all", this);
  auto* close = new QPushButton("Close", this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(apply);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(files_, 1);
  layout->addLayout(grid);
  layout->addLayout(groups);
  layout->addLayout(buttons);
  resize(900, 560);

  connect(presets_, &QComboBox::currentIndexChanged, this, &TMulti_f::Recompute);
  // idToggled fires once for the button turned off and once for the button turned on; only the
  // second call recomputes, so a switch recomputes once.
  connect(padding_, &QButtonGroup::idToggled, this, [this](int, bool on) {
    if (on) Recompute();
  });
  connect(ifExists_, &QButtonGroup::idToggled, this, [this](int, bool on) {
    if (on) Recompute();
  });
  // A row ticked or unticked changes what the rows after it see.
  connect(files_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int column) {
    // The check box sits in the name column. Other columns are only written under signal blockers,
    // so they do not reach this call.
    if (column == ColName) Recompute();
  });
  connect(apply, &QPushButton::clicked, this, [this] { ApplyAll(); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

model::TRenameOptions TMulti_f::Options() const {
  model::TRenameOptions o;
  // An empty preset list gives -1, which is clamped to preset 0.
  o.preset = std::max(0, presets_->currentIndex());
  // The id of the checked button is taken directly as the enum value.
  o.pad = model::TRenamePad(padding_->checkedId());
  o.ifExists = model::TIfExists(ifExists_->checkedId());
  return o;
}

void TMulti_f::Fill(const std::vector<int>& rows) {
  // Without the blocker, each item added would emit itemChanged and run Recompute over a
  // half-filled list.
  const QSignalBlocker block(files_);
  files_->clear();
  for (int row : rows) {
    // A row that no longer names a record gets no item, so the item count can be smaller than
    // rows.
    if (!host_.list || row < 0 || row >= host_.list->Count()) continue;
    std::string folder, name;
    model::SplitPath(host_.list->Song(row).sFileName, folder, name);
    auto* item = new QTreeWidgetItem(files_);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(ColName, Qt::Checked);
    item->setText(ColName, Q(name));
    item->setText(ColLocation, Q(folder));
    item->setText(ColIndex, QString::number(row));
  }
  // Recompute below replaces this with the text of the preset.
  template_->setText("%Artist% - %Title%");
  {
    // Blocked so that setting the preset does not recompute as well. The explicit Recompute below
    // runs exactly once, even when the index was already 0 and no signal would have fired.
    const QSignalBlocker blockPresets(presets_);
    presets_->setCurrentIndex(0);
  }
  Recompute();
}

void TMulti_f::ShowStep(int i, const model::TRenameStep& step, bool done) {
  QTreeWidgetItem* item = files_->topLevelItem(i);
  const QSignalBlocker block(files_);
  // Before a name is settled, newName is empty and the wanted name is shown.
  item->setText(ColNewName, Q(step.newName.empty() ? step.wanted : step.newName));
  item->setText(ColOutcome, OutcomeText(step, done));
  const bool bad = step.status == model::TRenameStatus::Refused || step.status == model::TRenameStatus::Failed;
  item->setForeground(ColOutcome, bad ? QBrush(QColor(0xa0, 0, 0)) : QBrush());
}

void TMulti_f::Recompute() {
  template_->setText(Q(model::RenamePreset(presets_->currentIndex()).templateText));
  // A new batch on each call, so claims from an earlier preview never carry over.
  model::TRenameBatch batch(Options());
  for (int i = 0; i < files_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = files_->topLevelItem(i);
    const int row = item->text(ColIndex).toInt();
    if (!host_.list || row < 0 || row >= host_.list->Count()) continue;
    const model::TMp3Song& song = host_.list->Song(row);
    // The extension comes from the name shown in the first column. After "Apply all" that column
    // holds the new name, so a later preview starts from the file as it is now.
    model::TRenameStep step = batch.Plan(
        song.sFileName, model::PresetFileName(song, Options(), model::NameExtension(FromQ(item->text(ColName)))));
    // Only ticked rows are assumed into the batch. If two ticked files both yield "X - Y.mp3", the
    // second sees the first's name as taken.
    if (item->checkState(ColName) == Qt::Checked) {
      batch.Assume(step);
      ShowStep(i, step, false);
    } else {
      // Unticked rows show their would-be name without an outcome, and they claim nothing.
      const QSignalBlocker block(files_);
      item->setText(ColNewName, Q(step.newName.empty() ? step.wanted : step.newName));
      item->setText(ColOutcome, QString());
    }
  }
}

std::vector<model::TRenameStep> TMulti_f::ApplyAll() {
  // The cursor is restored before the report box opens.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  model::TRenameBatch batch(Options());
  std::vector<model::TRenameStep> steps;
  bool allDone = true;
  for (int i = 0; i < files_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = files_->topLevelItem(i);
    if (item->checkState(ColName) != Qt::Checked) continue;
    const int row = item->text(ColIndex).toInt();
    if (!host_.list || row < 0 || row >= host_.list->Count()) continue;
    const model::TMp3Song& song = host_.list->Song(row);
    // Plans from the record itself rather than from the preview text, in a new batch, so moves
    // made here are seen by the rows after them.
    model::TRenameStep step = batch.PlanRecord(song);
    batch.Apply(step);
    if (step.status == model::TRenameStatus::Renamed) {
      FollowRename(host_, row, step.NewPath());
      const QSignalBlocker block(files_);
      // Written under a blocker so that the change does not start Recompute, which would replace
      // the outcomes shown.
      item->setText(ColName, Q(step.newName));
    } else if (step.status != model::TRenameStatus::Unchanged) {
      allDone = false;
    }
    if (host_.log) {
      // Steps that give an empty log line are not logged.
      const std::string line = model::RenameLogLine(step);
      if (!line.empty()) host_.log->Append(line);
    }
    ShowStep(i, step, true);
    steps.push_back(std::move(step));
  }
  QApplication::restoreOverrideCursor();
  // The report is shown even when no row was ticked.
  RenameMessage()(this, QMessageBox::Information, "Information", Q(model::RenameReport(steps)));
  // With no ticked rows allDone stays true, so the window closes after the report.
  if (allDone) accept();
  return steps;
}

}  // namespace bexo::ui
