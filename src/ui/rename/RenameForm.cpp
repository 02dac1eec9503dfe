/*
 * A modeless dialog that renames one record's file and previews the new name as the options
 * change. The name comes from a preset template, or from the template field as typed when
 * templates are off. TRenameBatch plans the step and either applies it, or, when the wanted name
 * is taken, lets the user choose a target that RenameNoReplace then moves to. FollowRename updates
 * the list, the editors and the host callbacks afterwards. Options and placement are read from the
 * ini file at construction and written back on each change and on hide. Message boxes and the save
 * dialog go through replaceable static function objects.
 */
#include "ui/rename/RenameForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <filesystem>

#include "model/editor/EditorSession.h"
#include "model/settings/IniFile.h"

namespace bexo::ui {

namespace {
QString Q(const std::string& s) { return QString::fromUtf8(s.c_str()); }
// File names go back to the bytes the file system holds.
std::string FromQ(const QString& s) { return QFile::encodeName(s).toStdString(); }
bool Exists(const std::string& path) {
  std::error_code ec;
  // The error_code overload makes errors count as absent instead of throwing. symlink_status makes
  // a dangling link count as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}
}  // namespace

// The static function object is returned by reference so callers can replace it. By default it
// shows a modal box.
RenameMessenger& RenameMessage() {
  static RenameMessenger messenger = [](QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                        const QString& text) {
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    box.exec();
  };
  return messenger;
}

RenameSaveChooser& RenameChooseSaveFile() {
  static RenameSaveChooser chooser = [](QWidget* parent, const QString& caption, const QString& proposed) {
    // The move itself refuses a taken name; the dialog does not ask to overwrite.
    return QFileDialog::getSaveFileName(parent, caption, proposed, "All files (*)", nullptr,
                                        QFileDialog::DontConfirmOverwrite);
  };
  return chooser;
}

// Nothing happens for a missing list or an out-of-range row. The old path is read before Rename
// replaces it, and the normalised new path goes to both the list and the editors.
void FollowRename(const TRenameHost& host, int row, const std::string& newPath) {
  if (!host.list || row < 0 || row >= host.list->Count()) return;
  const std::string oldPath = host.list->Song(row).sFileName;
  const std::string normal = model::NormalisePath(newPath);
  host.list->Rename(row, normal);
  if (host.editors) host.editors->RecordRenamed(&host.list->Song(row), normal);
  if (host.renamed) host.renamed(row);
  // Renaming /a/x.mp3 to /b/y.mp3 reports "/a" and then "/b". Renaming it to /a/y.mp3 reports "/a"
  // once.
  if (host.folderChanged) {
    const std::string oldFolder = std::filesystem::path(oldPath).parent_path().string();
    const std::string newFolder = std::filesystem::path(normal).parent_path().string();
    host.folderChanged(oldFolder);
    if (newFolder != oldFolder) host.folderChanged(newFolder);
  }
}

QComboBox* MakePresetList(QWidget* parent) {
  auto* presets = new QComboBox(parent);
  presets->setObjectName("cbPresets");
  for (int i = 0; i < model::kRenamePresetCount; ++i) presets->addItem(Q(model::RenamePreset(i).name));
  return presets;
}

QWidget* MakePaddingGroup(QWidget* parent, QButtonGroup*& group) {
  auto* box = new QGroupBox("Pad numbers with a leading", parent);
  box->setObjectName("rgPadding");
  auto* layout = new QVBoxLayout(box);
  group = new QButtonGroup(box);
  // Button ids 0 to 2 are cast to TRenamePad values both when reading options and when restoring
  // them.
  const char* captions[] = {"No padding", "'0' (Two characters)", "'00' (Three Characters)"};
  for (int i = 0; i < 3; ++i) {
    auto* b = new QRadioButton(captions[i], box);
    group->addButton(b, i);
    layout->addWidget(b);
  }
  // The default checked ids below apply only until the kept values are restored.
  group->button(1)->setChecked(true);
  return box;
}

QWidget* MakeIfExistsGroup(QWidget* parent, QButtonGroup*& group) {
  auto* box = new QGroupBox("If file exists", parent);
  box->setObjectName("rgFileExists");
  auto* layout = new QVBoxLayout(box);
  group = new QButtonGroup(box);
  const char* captions[] = {"Skip file", "Append number to file "};
  for (int i = 0; i < 2; ++i) {
    auto* b = new QRadioButton(captions[i], box);
    group->addButton(b, i);
    layout->addWidget(b);
  }
  group->button(1)->setChecked(true);
  return box;
}

TRename_f::TRename_f(TRenameHost host, QWidget* parent) : QDialog(parent), host_(std::move(host)) {
  setObjectName("TRename_f");
  setWindowTitle("Rename file");
  setModal(false);
  auto* grid = new QGridLayout;
  int row = 0;
  auto addRow = [&](const char* caption, QWidget* w) {
    grid->addWidget(new QLabel(caption, this), row, 0);
    grid->addWidget(w, row++, 1);
  };
  oldNameLabel_ = new QLabel(this);
  oldNameLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  folderLabel_ = new QLabel(this);
  folderLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  newName_ = new QLineEdit(this);
  newName_->setReadOnly(true);
  newName_->setObjectName("edNewName");
  template_ = new QLineEdit(this);
  template_->setObjectName("edTemplate");
  template_->setReadOnly(true);
  presets_ = MakePresetList(this);
  addRow("Current file name:", oldNameLabel_);
  addRow("File folder:", folderLabel_);
  addRow("New file name:", newName_);
  outcome_ = new QLabel(this);
  outcome_->setObjectName("lbOutcome");
  outcome_->setStyleSheet("color: #a00000");
  outcome_->setWordWrap(true);
  grid->addWidget(outcome_, row++, 1);
  addRow("Rename template:", template_);
  addRow("Template presets:", presets_);
  descriptions_ = new QCheckBox("Include descriptions ", this);
  descriptions_->setObjectName("cbDescriptions");
  useTemplates_ = new QCheckBox("Use templates", this);
  useTemplates_->setObjectName("cbUseTemplates");
  useTemplates_->setChecked(true);
  auto* checks = new QHBoxLayout;
  checks->addWidget(descriptions_);
  checks->addWidget(useTemplates_);
  checks->addStretch();
  grid->addLayout(checks, row++, 1);
  auto* groups = new QHBoxLayout;
  groups->addWidget(MakePaddingGroup(this, padding_));
  groups->addWidget(MakeIfExistsGroup(this, ifExists_));
  apply_ = new QPushButton("Apply", this);
  auto* close = new QPushButton("Close", this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(apply_);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(groups);
  layout->addLayout(buttons);
  resize(560, 360);

  // The kept values and placement.
  model::TIniFile ini;
  ini.Load(host_.iniPath);
  const model::TRenameFormValues v = model::LoadRenameFormValues(ini);
  filling_ = true;
  presets_->setCurrentIndex(v.options.preset);
  padding_->button(int(v.options.pad))->setChecked(true);
  ifExists_->button(int(v.options.ifExists))->setChecked(true);
  descriptions_->setChecked(v.options.descriptions);
  useTemplates_->setChecked(v.useTemplates);
  // With templates on, the field shows the preset's template text and is read-only.
  template_->setReadOnly(v.useTemplates);
  filling_ = false;
  // Placement is restored only when a positive size was stored.
  if (v.width > 0 && v.height > 0) setGeometry(v.left, v.top, v.width, v.height);

  // Every option change previews the new name and then stores the values. Signals are ignored
  // while filling_ is set.
  auto changed = [this] {
    if (filling_) return;
    Preview();
    StoreValues();
  };
  connect(presets_, &QComboBox::currentIndexChanged, this, changed);
  // idToggled fires for the button turning off as well as the one turning on. Acting only on "on"
  // gives one preview per change.
  connect(padding_, &QButtonGroup::idToggled, this, [changed](int, bool on) {
    if (on) changed();
  });
  connect(ifExists_, &QButtonGroup::idToggled, this, [changed](int, bool on) {
    if (on) changed();
  });
  connect(descriptions_, &QCheckBox::toggled, this, changed);
  connect(useTemplates_, &QCheckBox::toggled, this, [this, changed](bool on) {
    template_->setReadOnly(!on);
    // Ticked again: the field names the preset.
    if (on) template_->setText(Q(model::RenamePreset(presets_->currentIndex()).name));
    changed();
  });
  // Each key typed in the template field makes the new name.
  connect(template_, &QLineEdit::textEdited, this, [this] {
    if (!useTemplates_->isChecked()) Preview();
  });
  connect(apply_, &QPushButton::clicked, this, [this] { Apply(); });
  connect(close, &QPushButton::clicked, this, &QDialog::close);
}

TRename_f::~TRename_f() = default;

model::TRenameOptions TRename_f::Options() const {
  model::TRenameOptions o;
  // currentIndex is -1 when no item is current, so it is clamped to preset 0.
  o.preset = std::max(0, presets_->currentIndex());
  o.pad = model::TRenamePad(padding_->checkedId());
  o.ifExists = model::TIfExists(ifExists_->checkedId());
  o.descriptions = descriptions_->isChecked();
  return o;
}

// Free text is converted to file-system bytes. A preset name keeps the old file's extension_.
std::string TRename_f::Wanted() const {
  if (!record_) return {};
  if (!useTemplates_->isChecked()) return FromQ(template_->text());
  return model::PresetFileName(*record_, Options(), extension_);
}

bool TRename_f::OpenFor(model::TMp3Song& record) {
  // A missing file shows an error, and the dialog is neither bound nor shown.
  if (!Exists(record.sFileName)) {
    RenameMessage()(parentWidget(), QMessageBox::Critical, "Error", Q(model::MissingFileMessage(record.sFileName)));
    return false;
  }
  record_ = &record;
  model::SplitPath(record.sFileName, folder_, oldName_);
  extension_ = model::NameExtension(oldName_);
  setWindowTitle("Rename: " + Q(oldName_));
  oldNameLabel_->setText(Q(oldName_));
  folderLabel_->setText(Q(folder_));
  // With templates off, the field starts from the current file name.
  if (!useTemplates_->isChecked()) template_->setText(Q(oldName_));
  Preview();
  show();
  // placed_ is set only once shown, so geometry is stored only after the dialog has appeared.
  placed_ = true;
  raise();
  activateWindow();
  return true;
}

// Closing when its record is freed ensures record_ never points at a freed record.
void TRename_f::RecordFreed(const model::TMp3Song& record) {
  if (&record != record_) return;
  record_ = nullptr;
  close();
}

QString TRename_f::NewName() const { return newName_->text(); }
QString TRename_f::Outcome() const { return outcome_->text(); }

void TRename_f::Preview() {
  if (useTemplates_->isChecked()) template_->setText(Q(model::RenamePreset(presets_->currentIndex()).templateText));
  if (!record_) return;
  // A fresh batch plans each preview, so no step from an earlier preview affects it.
  model::TRenameBatch batch(Options());
  const model::TRenameStep step = batch.Plan(record_->sFileName, Wanted());
  newName_->setText(Q(step.newName.empty() ? step.wanted : step.newName));
  newName_->setCursorPosition(0);
  switch (step.status) {
    case model::TRenameStatus::Unchanged: outcome_->setText("The file already has this name."); break;
    case model::TRenameStatus::Refused:
    case model::TRenameStatus::Skipped: outcome_->setText(Q(step.error)); break;
    default:
      // A name that differs from the wanted one means the wanted name was taken and a number was
      // added.
      outcome_->setText(step.newName != step.wanted ? Q("Numbered: \"" + step.wanted + "\" exists") : QString());
      break;
  }
}

// A failure is logged when a log exists, shown under the new name and reported in a box.
void TRename_f::Failed(const std::string& message) {
  if (host_.log) host_.log->Append(message);
  outcome_->setText(Q(message));
  RenameMessage()(this, QMessageBox::Critical, "Error", Q(message));
}

bool TRename_f::Apply() {
  if (!record_) return false;
  const std::string oldPath = record_->sFileName;
  if (!Exists(oldPath)) {
    RenameMessage()(this, QMessageBox::Critical, "Error", Q(model::MissingFileMessage(oldPath)));
    close();
    return false;
  }
  model::TRenameBatch batch(Options());
  model::TRenameStep step = batch.Plan(oldPath, Wanted());
  // The row is looked up by pointer before the rename, while the record still has its old name.
  const int row = host_.list ? host_.list->IndexOf(record_) : -1;
  // On success the dialog logs, updates the host, shows the new file name and closes.
  auto succeeded = [&](const std::string& newPath) {
    if (host_.log) host_.log->Append("Successfully renamed... " + oldPath + " to " + newPath);
    FollowRename(host_, row, newPath);
    oldNameLabel_->setText(Q(std::filesystem::path(newPath).filename().string()));
    close();
    return true;
  };
  switch (step.status) {
    case model::TRenameStatus::Unchanged:
      close();
      return true;
    case model::TRenameStatus::Refused:
      Failed("Failed to rename... " + oldPath + ": " + step.error);
      return false;
    case model::TRenameStatus::Skipped:
      outcome_->setText(Q(step.error));
      return false;
    default: break;
  }
  // The save dialog offers the numbered path. Choosing the old path again counts as unchanged, and
  // cancelling returns false and leaves the dialog open.
  if (step.newName != step.wanted) {
    // The name is taken: a numbered one is offered, and the user may pick any other.
    const QString chosen = RenameChooseSaveFile()(this, "Rename file", Q(step.NewPath()));
    if (chosen.isEmpty()) return false;
    const std::string target = FromQ(chosen);
    if (model::NormalisePath(target) == model::NormalisePath(oldPath)) {
      close();
      return true;
    }
    const std::string name = std::filesystem::path(target).filename().string();
    // The chosen name is checked here because the dialog accepts any name.
    if (std::string why = model::RefusedNameReason(name); !why.empty()) {
      Failed("Failed to rename... " + oldPath + ": " + why);
      return false;
    }
    std::string why;
    switch (RenameNoReplace(oldPath, target, &why)) {
      case TMoveResult::Ok: return succeeded(target);
      case TMoveResult::Taken:
        Failed("Failed to rename... " + oldPath + ": a file named \"" + target + "\" exists");
        return false;
      case TMoveResult::NotFound:
        RenameMessage()(this, QMessageBox::Critical, "Error", Q(model::MissingFileMessage(oldPath)));
        close();
        return false;
      default:
        Failed("Failed to rename... " + oldPath + ": " + why);
        return false;
    }
  }
  // Apply updates step.status, and the switch below reads the result.
  batch.Apply(step);
  switch (step.status) {
    case model::TRenameStatus::Renamed: return succeeded(step.NewPath());
    case model::TRenameStatus::Unchanged:
      close();
      return true;
    case model::TRenameStatus::Skipped:
      outcome_->setText(Q(step.error));
      return false;
    default:
      Failed("Failed to rename... " + oldPath + ": " + step.error);
      return false;
  }
}

void TRename_f::StoreValues() {
  if (host_.iniPath.empty()) return;
  model::TIniFile ini;
  std::string error;
  if (!ini.Load(host_.iniPath, &error)) return;  // an unreadable settings file is never overwritten
  model::TRenameFormValues v;
  v.options = Options();
  v.useTemplates = useTemplates_->isChecked();
  // Before the first show a zero rect is stored, and loading skips it because its width is 0.
  const QRect g = placed_ ? geometry() : QRect();
  v.left = g.left();
  v.top = g.top();
  v.width = g.width();
  v.height = g.height();
  model::StoreRenameFormValues(ini, v);
  ini.Save(host_.iniPath, &error);
}

void TRename_f::closeEvent(QCloseEvent* event) { QDialog::closeEvent(event); }

// Closing hides the dialog, so options and placement are stored on every close as well.
void TRename_f::hideEvent(QHideEvent* event) {
  StoreValues();
  QDialog::hideEvent(event);
}

}  // namespace bexo::ui
