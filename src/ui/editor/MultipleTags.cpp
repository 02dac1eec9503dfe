/*
 * A dockable panel that copies up to nine tag fields from one source file into a list of target
 * files. OpenFor lists the targets, all checked, and fills the fields from the source record when
 * auto-fill is on; ChangeSource reads the values from another file instead. Apply builds a
 * TCopyTagsPlan from Values() and Toggles(), then opens and saves an editor session for each
 * checked target found in the host list and replaces its saved record. At the end it shows one
 * report of all outcomes. The toggle states and the auto-fill box are read from the INI file at
 * construction and written back on every change. Message and ChooseSource are static hooks that
 * can be replaced.
 */
#include "ui/editor/MultipleTags.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/SafeReplace.h"
#include "model/editor/EditorSession.h"
#include "model/settings/IniFile.h"

namespace bexo::ui {

namespace {
QString Q(const std::string& s) { return QString::fromUtf8(s.c_str()); }
// Paths chosen in the dialog are converted with the local file-name encoding.
std::string FromQ(const QString& s) { return QFile::encodeName(s).toStdString(); }
const char* const kSection = "TagMulti_f";
// Entry i is the object name of toggle i and the stem of its INI key, so this order must match the
// rows array built in the constructor.
const char* const kToggleNames[model::kCopyFieldCount] = {"tgArtist", "tgAlbum", "tgTotalTracks", "tgCDs", "tgYear",
                                                          "tgGenre", "tgReleaseYear", "tgStudio", "tgCopyright"};
// The first day a date edit can show stands for "not set".
const QDate kNotSet(1899, 12, 31);

// An unset date maps to kNotSet, which the date edits show as "not set" because it is also their
// minimum date.
QDate ToQDate(const model::TEditorDate& d) { return d.Unset() ? kNotSet : QDate(d.year, d.month, d.day); }
model::TEditorDate FromQDate(const QDate& q) {
  model::TEditorDate d;
  // Invalid dates and anything up to kNotSet give a default TEditorDate. ToQDate followed by
  // FromQDate therefore brings an unset date back as a default TEditorDate.
  if (!q.isValid() || q <= kNotSet) return d;
  d.year = q.year();
  d.month = q.month();
  d.day = q.day();
  return d;
}
}  // namespace

// Both hooks are function-local statics returned by reference, so assigning to the result changes
// every later call. The default shows a modal box.
TTagMulti_f::Messenger& TTagMulti_f::Message() {
  static Messenger m = [](QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text) {
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    box.exec();
  };
  return m;
}

// The default is an open-file dialog. Its empty result on cancel makes ChangeSource give up.
TTagMulti_f::Chooser& TTagMulti_f::ChooseSource() {
  static Chooser c = [](QWidget* parent, const QString& folder) {
    return QFileDialog::getOpenFileName(parent, "Select source file", folder);
  };
  return c;
}

TTagMulti_f::TTagMulti_f(TTagMultiHost host, QWidget* parent) : ToolDock("Copy tags", parent), host_(std::move(host)) {
  setObjectName("TTagMulti_f");
  auto* body = new QWidget(this);
  auto* outer = new QVBoxLayout(body);
  auto* caption = new QLabel(
      "Copy tags from source files to target files. Tags from source file will be copied to target files. Uncheck a "
      "file to exclude it. Selecting ''No'' on the toggle button will prevent the tag from being copied to any of the "
      "target files.",
      body);
  caption->setWordWrap(true);
  outer->addWidget(caption);
  auto* columns = new QHBoxLayout;
  auto* grid = new QGridLayout;
  artist_ = new QLineEdit(body);
  artist_->setObjectName("edArtist");
  album_ = new QLineEdit(body);
  album_->setObjectName("edAlbum");
  totalTracks_ = new QLineEdit(body);
  totalTracks_->setObjectName("edTotalTracks");
  cd_ = new QSpinBox(body);
  cd_->setObjectName("spCD");
  // Both spin boxes start at 1, so disc values are never below 1, and Clear resets them to 1.
  cd_->setRange(1, 10000000);
  cds_ = new QSpinBox(body);
  cds_->setObjectName("spCDs");
  cds_->setRange(1, 1000000);
  // The two spin boxes share one grid cell, so the "Part of Set:" toggle enables or disables both
  // together.
  auto* set = new QWidget(body);
  auto* setLayout = new QHBoxLayout(set);
  setLayout->setContentsMargins(0, 0, 0, 0);
  setLayout->addWidget(cd_);
  setLayout->addWidget(cds_);
  // The minimum date equals kNotSet, so a date edit set to kNotSet shows the special text "not
  // set".
  auto makeDate = [body](const char* name) {
    auto* d = new QDateEdit(body);
    d->setObjectName(name);
    d->setDisplayFormat("yyyy-MM-dd");
    d->setMinimumDate(kNotSet);
    d->setSpecialValueText("not set");
    d->setCalendarPopup(true);
    d->setDate(kNotSet);
    return d;
  };
  year_ = makeDate("dtYear");
  genre_ = new QLineEdit(body);
  genre_->setObjectName("edGenre");
  releaseYear_ = makeDate("dtReleaseYear");
  studio_ = new QLineEdit(body);
  studio_->setObjectName("edStudio");
  copyright_ = new QLineEdit(body);
  copyright_->setObjectName("edCopyright");
  // Row i is paired with toggles_[i], and Toggle(f) indexes toggles_ by the field's value, so this
  // order must follow TCopyField.
  const std::pair<const char*, QWidget*> rows[model::kCopyFieldCount] = {
      {"Artist:", artist_}, {"Album:", album_},       {"Total tracks:", totalTracks_}, {"Part of Set:", set},
      {"Recording Year:", year_}, {"Genre:", genre_}, {"ReleaseYear:", releaseYear_}, {"Studio:", studio_},
      {"Copyright:", copyright_}};
  for (int i = 0; i < model::kCopyFieldCount; ++i) {
    auto* label = new QLabel(rows[i].first, body);
    auto* toggle = new QPushButton("Yes", body);
    toggle->setObjectName(kToggleNames[i]);
    toggle->setCheckable(true);
    toggle->setChecked(true);
    toggle->setFixedWidth(48);
    grid->addWidget(label, i, 0);
    grid->addWidget(rows[i].second, i, 1);
    grid->addWidget(toggle, i, 2);
    toggles_[size_t(i)] = toggle;
    rowWidgets_[size_t(i)] = {label, rows[i].second};
    // A toggle only enables or disables its row. Values() still reads disabled fields, and the
    // plan receives the on/off choice through Toggles().
    connect(toggle, &QPushButton::toggled, this, [this, i, toggle](bool on) {
      toggle->setText(on ? "Yes" : "No");
      for (QWidget* w : rowWidgets_[size_t(i)]) w->setEnabled(on);
      // This also runs when a toggle is switched off while the INI file is loaded below, so the
      // INI is rewritten then as well.
      StoreSettings();
    });
  }
  columns->addLayout(grid, 1);
  auto* right = new QVBoxLayout;
  right->addWidget(new QLabel("Target files", body));
  targets_ = new QListWidget(body);
  targets_->setObjectName("lbFiles");
  // With sorting on, the list order can differ from the targets vector, and Apply walks the list
  // as displayed.
  targets_->setSortingEnabled(true);
  right->addWidget(targets_, 1);
  source_ = new QLabel("Source = ", body);
  source_->setObjectName("lblSource");
  right->addWidget(source_);
  auto* fillRow = new QHBoxLayout;
  fill_ = new QCheckBox("Fill automatically from selected song", body);
  fill_->setChecked(true);
  change_ = new QPushButton("<Change>", body);
  change_->setFlat(true);
  fillRow->addWidget(fill_);
  fillRow->addWidget(change_);
  fillRow->addStretch();
  right->addLayout(fillRow);
  columns->addLayout(right, 1);
  outer->addLayout(columns, 1);
  auto* note = new QLabel(
      "Selected tags will be added to checked files in the list above. Use for songs in an album or set. Only checked "
      "files will be affected",
      body);
  note->setWordWrap(true);
  outer->addWidget(note);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* apply = new QPushButton("Apply", body);
  apply->setToolTip("Apply selections to files");
  auto* clear = new QPushButton("Clear", body);
  clear->setToolTip("Clear fields");
  auto* close = new QPushButton("Close", body);
  buttons->addWidget(apply);
  buttons->addWidget(close);
  buttons->addWidget(clear);
  outer->addLayout(buttons);
  setWidget(body);

  // The kept toggles and check box.
  model::TIniFile ini;
  // The load result is not checked. Missing keys leave every toggle on and auto-fill checked.
  ini.Load(host_.iniPath);
  for (int i = 0; i < model::kCopyFieldCount; ++i) {
    auto v = ini.Get(kSection, std::string(kToggleNames[i]) + "_State");
    // Only the exact value "tssOff" turns a toggle off; any other stored value leaves it on.
    if (v && *v == "tssOff") toggles_[size_t(i)]->setChecked(false);
  }
  // A value that does not parse as a boolean counts as checked.
  if (auto v = ini.Get(kSection, "cbAutoFill_Checked")) fill_->setChecked(model::ParseIniBool(*v).value_or(true));
  // The box was set before its handler was connected, so the button's enabled state is synced by
  // hand here.
  change_->setEnabled(fill_->isChecked());
  connect(fill_, &QCheckBox::toggled, this, [this](bool on) {
    change_->setEnabled(on);
    StoreSettings();
  });
  connect(change_, &QPushButton::clicked, this, [this] { ChangeSource(); });
  connect(apply, &QPushButton::clicked, this, [this] { Apply(); });
  connect(clear, &QPushButton::clicked, this, &TTagMulti_f::Clear);
  connect(close, &QPushButton::clicked, this, &QWidget::hide);
}

// Only the six text fields have line edits. The part-of-set and date rows return nullptr.
QLineEdit* TTagMulti_f::Text(model::TCopyField f) const {
  switch (f) {
    case model::cfArtist: return artist_;
    case model::cfAlbum: return album_;
    case model::cfTotalTracks: return totalTracks_;
    case model::cfGenre: return genre_;
    case model::cfStudio: return studio_;
    case model::cfCopyright: return copyright_;
    default: return nullptr;
  }
}

void TTagMulti_f::StoreSettings() {
  // Without an INI path, the toggles and the box are never stored.
  if (host_.iniPath.empty()) return;
  model::TIniFile ini;
  if (!ini.Load(host_.iniPath)) return;  // an unreadable settings file is never overwritten
  for (int i = 0; i < model::kCopyFieldCount; ++i)
    ini.Set(kSection, std::string(kToggleNames[i]) + "_State", toggles_[size_t(i)]->isChecked() ? "tssOn" : "tssOff");
  ini.Set(kSection, "cbAutoFill_Checked", fill_->isChecked() ? "TRUE" : "FALSE");
  // Every toggle and the box are written each time, not only the one that changed.
  ini.Save(host_.iniPath);
}

void TTagMulti_f::SetValues(const model::TCopyTagsValues& v) {
  artist_->setText(Q(v.artist));
  album_->setText(Q(v.album));
  totalTracks_->setText(Q(v.totalTracks));
  cd_->setValue(v.disc);
  cds_->setValue(v.discs);
  year_->setDate(ToQDate(v.recording));
  genre_->setText(Q(v.genre));
  releaseYear_->setDate(ToQDate(v.release));
  studio_->setText(Q(v.studio));
  copyright_->setText(Q(v.copyright));
}

model::TCopyTagsValues TTagMulti_f::Values() const {
  model::TCopyTagsValues v;
  v.artist = artist_->text().toStdString();
  v.album = album_->text().toStdString();
  v.totalTracks = totalTracks_->text().toStdString();
  v.disc = cd_->value();
  v.discs = cds_->value();
  v.recording = FromQDate(year_->date());
  v.genre = genre_->text().toStdString();
  v.release = FromQDate(releaseYear_->date());
  v.studio = studio_->text().toStdString();
  v.copyright = copyright_->text().toStdString();
  return v;
}

std::array<bool, model::kCopyFieldCount> TTagMulti_f::Toggles() const {
  std::array<bool, model::kCopyFieldCount> t{};
  for (int i = 0; i < model::kCopyFieldCount; ++i) t[size_t(i)] = toggles_[size_t(i)]->isChecked();
  return t;
}

void TTagMulti_f::PopulateFields(const model::TMp3Song& song) {
  // When auto-fill is off, the fields keep whatever they held before.
  if (fill_->isChecked()) SetValues(model::CopyTagsFromRecord(song));
}

void TTagMulti_f::OpenFor(const model::TMp3Song& source, const std::vector<std::string>& targets) {
  // The target list is rebuilt each time; the fields are only replaced through PopulateFields.
  targets_->clear();
  sourceFile_ = source.sFileName;
  PopulateFields(source);
  source_->setText("Source = " + Q(source.sFileName));
  for (const auto& t : targets) {
    auto* item = new QListWidgetItem(Q(t), targets_);
    // The full path is stored as bytes in UserRole. Apply reads it from there, not from the
    // displayed text.
    item->setData(Qt::UserRole, QByteArray::fromStdString(t));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
  }
}

bool TTagMulti_f::ChangeSource(const std::string& given) {
  std::string file = given;
  // With no file given, the dialog starts in the current source's folder. A cancel returns false
  // without any message.
  if (file.empty()) {
    const QString chosen = ChooseSource()(this, QFileInfo(Q(sourceFile_)).path());
    if (chosen.isEmpty()) return false;
    file = FromQ(chosen);
  }
  model::TFileOpener opener;
  opener.options = host_.options;
  model::TCopyTagsValues v;
  std::string why;
  // On failure, the source, the fields and the label stay as they were.
  if (!model::CopyTagsFromFile(opener, file, v, &why)) {
    Message()(this, QMessageBox::Critical, "Error", Q("Could not read " + file + ": " + why));
    return false;
  }
  sourceFile_ = model::NormalisePath(file);
  SetValues(v);
  source_->setText("Source = " + Q(sourceFile_));
  return true;
}

std::vector<model::TBatchFileOutcome> TTagMulti_f::Apply() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The plan is fixed from the fields and toggles as they are when Apply is clicked.
  const model::TCopyTagsPlan plan(Values(), Toggles());
  std::vector<model::TBatchFileOutcome> outcomes;
  {
    // Writes in place are made durable together.
    TSyncBatch syncBatch;
    for (int i = 0; i < targets_->count(); ++i) {
      QListWidgetItem* item = targets_->item(i);
      // Unchecked targets are skipped entirely and appear in no outcome.
      if (item->checkState() != Qt::Checked) continue;
      model::TBatchFileOutcome o;
      o.file = item->data(Qt::UserRole).toByteArray().toStdString();
      // Without a host list, every target is reported as not listed and nothing is saved.
      const int row = host_.list ? host_.list->Find(o.file) : -1;
      if (row < 0) {
        o.listed = false;
        outcomes.push_back(o);
        continue;
      }
      model::TEditorSession session;
      std::string message;
      if (!plan.Open(session, host_.list->Song(row), host_.options, *host_.log, &message)) {
        o.status = model::TSaveStatus::Failed;
        o.error = message;
        // The log records only the file name; the reason goes into the outcome.
        host_.log->Append("Error saving file: " + o.file);
        outcomes.push_back(o);
        continue;
      }
      model::TSaveOutcome out = session.Save(plan.Request(), *host_.log);
      o.status = out.status;
      // The error text is preferred, and the save message is used when there is no error.
      o.error = out.error.empty() ? out.message : out.error;
      // The list record is replaced only after a successful save that returned a new record.
      if (out.status == model::TSaveStatus::Saved && out.record) host_.list->Replace(row, std::move(out.record));
      outcomes.push_back(o);
    }
    // Any outcome whose path exactly matches a sync failure is turned into Failed, even if its
    // save had succeeded.
    if (!syncBatch.Sync())
      for (const auto& failure : syncBatch.Failures())
        for (auto& o : outcomes)
          if (o.file == failure.path) {
            o.status = model::TSaveStatus::Failed;
            o.error = "the change did not reach the disk and was undone";
          }
  }
  QApplication::restoreOverrideCursor();
  // The views are refreshed before the report box appears.
  if (host_.saved) host_.saved();
  // One Information box reports the whole batch.
  Message()(this, QMessageBox::Information, "Information", Q(model::BatchSaveReport(outcomes)));
  return outcomes;
}

void TTagMulti_f::Clear() {
  for (QLineEdit* e : {artist_, album_, totalTracks_, genre_, studio_, copyright_}) e->clear();
  // These defaults make Values() return disc values of 1 and unset dates. The toggles and the
  // target list are left untouched.
  cd_->setValue(1);
  cds_->setValue(1);
  year_->setDate(kNotSet);
  releaseYear_->setDate(kNotSet);
}

}  // namespace bexo::ui
