/*
 * Builds the modal search-options dialog over a TSearchOptions reference and copies values both
 * ways between it and the widgets. LoadControls writes the options into the controls, and
 * StoreControls reads the controls back. Handlers that edit a list held in the options (paths,
 * mask rows) either change options_ directly and redraw, or call StoreControls first so pending
 * tick states are kept. Each time the dialog is shown, showEvent resets the content choice,
 * re-adds the last history folder and reloads every control. Start stores, calls dups::StartSearch
 * and closes with OK only when the result is ok.
 */
#include "ui/duplicates/DataForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/duplicates/Desktop.h"

namespace bexo::ui {

namespace dups = model::dups;

namespace {

// Turns a day count since 1970-01-01 into a date: 0 gives 1970-01-01 and 31 gives 1970-02-01.
// DayOfDate produces the day number that StoreControls writes into the options, and LoadControls
// turns it back into a date with DateOfDay.
QDate DateOfDay(int64_t day) { return QDate(1970, 1, 1).addDays(day); }
int64_t DayOfDate(const QDate& d) { return dups::CivilDay(d.year(), d.month(), d.day()); }

}  // namespace

// options_ is held by reference, so the TSearchOptions passed in must outlive the dialog. Every
// widget is parented to the dialog or to one of its pages.
TData_f::TData_f(dups::TSearchOptions& options, QWidget* parent) : QDialog(parent), options_(options) {
  setObjectName("Data_f");
  setWindowTitle("Options");
  setModal(true);
  auto* layout = new QVBoxLayout(this);

  // Folders.
  auto* folders = new QGroupBox("Selected paths to search", this);
  auto* fl = new QGridLayout(folders);
  path_ = new QComboBox(folders);
  path_->setObjectName("cbPath");
  path_->setEditable(true);
  path_->setInsertPolicy(QComboBox::NoInsert);
  auto* add = new QToolButton(folders);
  add->setObjectName("btnAdd");
  add->setText("+");
  // With MenuButtonPopup, clicking the button itself emits clicked and opens the folder picker,
  // while its arrow opens the "Clear all" menu.
  add->setPopupMode(QToolButton::MenuButtonPopup);
  auto* addMenu = new QMenu(add);
  // Empties the folder history, the search paths and the edit field's drop-down together, so
  // nothing from earlier searches is left to be re-added by showEvent.
  addMenu->addAction("Clear all", this, [this] {
    options_.pathHistory.clear();
    options_.paths.clear();
    path_->clear();
    RefreshPaths();
  });
  add->setMenu(addMenu);
  auto* remove = new QToolButton(folders);
  remove->setObjectName("btnRemove");
  remove->setText("X");
  paths_ = new QListWidget(folders);
  paths_->setObjectName("lbPaths");
  paths_->setMaximumHeight(90);
  sub_ = new QCheckBox("Included subdirectories", folders);
  sub_->setObjectName("cbSub");
  depth_ = new QSpinBox(folders);
  depth_->setObjectName("jvDepth");
  depth_->setRange(0, 10);
  fl->addWidget(path_, 0, 0, 1, 3);
  fl->addWidget(add, 0, 3);
  fl->addWidget(remove, 0, 4);
  fl->addWidget(paths_, 1, 0, 1, 5);
  fl->addWidget(sub_, 2, 0);
  fl->addWidget(new QLabel("Recurse depth", folders), 2, 1, Qt::AlignRight);
  fl->addWidget(depth_, 2, 2);
  fl->setColumnStretch(0, 1);
  layout->addWidget(folders);

  connect(add, &QToolButton::clicked, this, [this] {
    // A cancelled picker returns an empty string, and then nothing is added.
    const QString dir = QFileDialog::getExistingDirectory(this, "Select folder");
    if (!dir.isEmpty()) AddFolder(dir);
  });
  connect(remove, &QToolButton::clicked, this, [this] {
    QListWidgetItem* item = paths_->currentItem();
    if (!item || !item->isSelected()) {
      QMessageBox::information(this, "Information", "Select and item in the list fist");
      return;
    }
    // List items show decoded names, so the text is turned back into local bytes to match
    // options_.paths. The erase-remove drops every equal entry, not only the first.
    const std::string p = LocalBytes(item->text());
    options_.paths.erase(std::remove(options_.paths.begin(), options_.paths.end(), p), options_.paths.end());
    RefreshPaths();
  });
  // A folder typed in the edit field joins the list.
  connect(path_->lineEdit(), &QLineEdit::returnPressed, this, [this] {
    const QString typed = path_->currentText().trimmed();
    if (!typed.isEmpty()) AddFolder(typed);
  });
  connect(sub_, &QCheckBox::toggled, this, [this](bool on) {
    // Asks only when the user checks the box, not while LoadControls sets it (loading_), and only
    // if a confirm function is set. On "No" the box is unchecked with its signals blocked so this
    // handler does not run again, and the depth field stays disabled.
    if (!loading_ && on && confirmSubfolders && !confirmSubfolders()) {
      QSignalBlocker block(sub_);
      sub_->setChecked(false);
      on = false;
    }
    depth_->setEnabled(on);
  });
  // Default confirmation; it is a public member, so a caller can replace it after construction,
  // for example to answer without a message box.
  confirmSubfolders = [this] {
    return QMessageBox::question(this, "Confirm", "On large drives selecting scanning all directories may significantly increase scan time.",
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };

  pages_ = new QTabWidget(this);
  pages_->setObjectName("PageControl");
  layout->addWidget(pages_, 1);

  // "Filters".
  auto* filters = new QWidget(pages_);
  auto* fv = new QVBoxLayout(filters);
  masks_ = new QTreeWidget(filters);
  masks_->setObjectName("lvMasks");
  masks_->setHeaderLabels({"Category", "Masks"});
  masks_->setRootIsDecorated(false);
  masks_->header()->resizeSection(0, 110);
  masks_->setMinimumHeight(90);
  fv->addWidget(masks_, 1);
  auto* maskButtons = new QHBoxLayout;
  auto* addMask = new QToolButton(filters);
  addMask->setText("Add");
  addMask->setPopupMode(QToolButton::InstantPopup);
  auto* categories = new QMenu(addMask);
  for (const auto& caption : dups::AddMenuCaptions()) {
    const std::string c = caption;
    // Long captions are cut for the menu only: a 100-character caption shows as its first 77
    // characters plus "...", 80 in all. The lambda captures the full caption for AddMaskCategory.
    QAction* a = categories->addAction(QStr(c.size() > 80 ? c.substr(0, 77) + "..." : c));
    connect(a, &QAction::triggered, this, [this, c] {
      // Saves the current tick states into maskRows before the list changes. The tree gets a row
      // only when AddMaskCategory reports true, and that row is taken from the last element of
      // maskRows.
      StoreControls();
      if (dups::AddMaskCategory(options_.maskRows, c)) AddMaskRow(options_.maskRows.back());
    });
  }
  addMask->setMenu(categories);
  auto* deleteMask = new QPushButton("Delete", filters);
  connect(deleteMask, &QPushButton::clicked, this, [this] {
    StoreControls();
    // Tree rows and maskRows are appended in the same order, so a tree row index is also the
    // maskRows index. With no current item the index is -1 and nothing is deleted.
    const int row = masks_->indexOfTopLevelItem(masks_->currentItem());
    if (row < 0) return;
    options_.maskRows.erase(options_.maskRows.begin() + row);
    delete masks_->takeTopLevelItem(row);
  });
  maskButtons->addWidget(addMask);
  maskButtons->addWidget(deleteMask);
  maskButtons->addStretch();
  fv->addLayout(maskButtons);

  auto* limits = new QGridLayout;
  minOn_ = new QCheckBox("Minimum size (KB)", filters);
  minOn_->setObjectName("cbMinSz");
  min_ = new QComboBox(filters);
  min_->setObjectName("edMin");
  min_->setEditable(true);
  // Offers 1 to 10 as presets, but any number can be typed.
  for (int i = 1; i <= 10; ++i) min_->addItem(QString::number(i));
  // Allows at most 18 digits (999999999999999999 fits a signed 64-bit value), or an empty text.
  // The event filter writes "0" into an empty field when focus leaves it.
  min_->lineEdit()->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,18}"), min_));
  min_->lineEdit()->installEventFilter(this);
  maxOn_ = new QCheckBox("Maximum size (KB)", filters);
  maxOn_->setObjectName("cbMaxSz");
  max_ = new QLineEdit(filters);
  max_->setObjectName("edMax");
  max_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,18}"), max_));
  max_->installEventFilter(this);
  fromOn_ = new QCheckBox("Files from:", filters);
  fromOn_->setObjectName("cbDateFrom");
  from_ = new QDateEdit(filters);
  from_->setObjectName("dtPickerFrom");
  from_->setCalendarPopup(true);
  toOn_ = new QCheckBox("Files to:", filters);
  toOn_->setObjectName("cbDateTo");
  to_ = new QDateEdit(filters);
  to_->setObjectName("dtPickerTo");
  to_->setCalendarPopup(true);
  limits->addWidget(minOn_, 0, 0);
  limits->addWidget(min_, 0, 1);
  limits->addWidget(new QLabel("MB", filters), 0, 2);
  limits->addWidget(fromOn_, 0, 3);
  limits->addWidget(from_, 0, 4);
  limits->addWidget(maxOn_, 1, 0);
  limits->addWidget(max_, 1, 1);
  limits->addWidget(new QLabel("MB", filters), 1, 2);
  limits->addWidget(toOn_, 1, 3);
  limits->addWidget(to_, 1, 4);
  limits->setColumnStretch(5, 1);
  fv->addLayout(limits);
  // Each checkbox enables or disables the field beside it. LoadControls also sets the enabled
  // state directly, because setChecked emits no toggled when the state does not change.
  connect(minOn_, &QCheckBox::toggled, min_, &QWidget::setEnabled);
  connect(maxOn_, &QCheckBox::toggled, max_, &QWidget::setEnabled);
  connect(fromOn_, &QCheckBox::toggled, from_, &QWidget::setEnabled);
  connect(toOn_, &QCheckBox::toggled, to_, &QWidget::setEnabled);
  pages_->addTab(filters, "Filters");

  // "Duplicate criteria".
  auto* criteria = new QWidget(pages_);
  auto* cv = new QVBoxLayout(criteria);
  // Name and size are fixed criteria: always checked and disabled, and StoreControls never reads
  // them.
  auto* sameName = new QCheckBox("Same file name (minimum criterion required)", criteria);
  sameName->setObjectName("cbSameName");
  sameName->setChecked(true);
  sameName->setEnabled(false);
  auto* sameSize = new QCheckBox("Same size (minimum criterion required)", criteria);
  sameSize->setObjectName("cbSize");
  sameSize->setChecked(true);
  sameSize->setEnabled(false);
  sameCreate_ = new QCheckBox("Same creation date", criteria);
  sameCreate_->setObjectName("cbSameCreateDate");
  sameMod_ = new QCheckBox("Same modified date", criteria);
  sameMod_->setObjectName("cbSameModDate");
  for (QWidget* w : std::initializer_list<QWidget*>{sameName, sameSize, sameCreate_, sameMod_}) cv->addWidget(w);
  auto* content = new QGroupBox("File content", criteria);
  content->setObjectName("rgFileContent");
  auto* contentLayout = new QVBoxLayout(content);
  contentSame_ = new QRadioButton("Files must have same content (slower)", content);
  contentIgnore_ = new QRadioButton("Ignore contents of files", content);
  contentLayout->addWidget(contentSame_);
  contentLayout->addWidget(contentIgnore_);
  auto* compareRow = new QFormLayout;
  compare_ = new QComboBox(criteria);
  compare_->setObjectName("cbCompare");
  compare_->addItems({"MD5", "Byte-to-Byte"});
  compareRow->addRow("Content comparism", compare_);
  contentLayout->addLayout(compareRow);
  cv->addWidget(content);
  cv->addStretch();
  // The comparison method can be chosen only while "same content" is selected.
  connect(contentSame_, &QRadioButton::toggled, compare_, &QWidget::setEnabled);
  pages_->addTab(criteria, "Duplicate criteria");

  // The pages kept hidden: their defaults always apply.
  auto* excl = new QWidget(pages_);
  auto* ev = new QVBoxLayout(excl);
  exclusions_ = new QListWidget(excl);
  exclusions_->setObjectName("ListBox1");
  exclusions_->setEnabled(false);
  ev->addWidget(new QLabel("Exclusions", excl));
  ev->addWidget(exclusions_);
  pages_->addTab(excl, "Exclusions");
  auto* attrs = new QWidget(pages_);
  auto* av = new QVBoxLayout(attrs);
  system_ = new QCheckBox("Ignore System files", attrs);
  system_->setObjectName("cbSystem");
  hidden_ = new QCheckBox("Ignore hidden files", attrs);
  hidden_->setObjectName("cbHidden");
  readOnly_ = new QCheckBox("Ignore read only files", attrs);
  readOnly_->setObjectName("cbReadOnly");
  // The zero-byte box is shown half-checked and disabled, and its state is not stored in the
  // options.
  auto* zero = new QCheckBox("Ignore 0 bytes files", attrs);
  zero->setObjectName("cb0Bytes");
  zero->setTristate(true);
  zero->setCheckState(Qt::PartiallyChecked);
  zero->setEnabled(false);
  for (QWidget* w : std::initializer_list<QWidget*>{system_, hidden_, readOnly_, zero}) av->addWidget(w);
  av->addStretch();
  pages_->addTab(attrs, "Attributes");
  logs_ = new QPlainTextEdit(pages_);
  logs_->setReadOnly(true);
  pages_->addTab(logs_, "Logs");
  // Hides tabs 2 onward (Exclusions, Attributes, Logs). Their widgets still exist, so LoadControls
  // and StoreControls keep reading and writing their values.
  for (int i = 2; i < pages_->count(); ++i) pages_->setTabVisible(i, false);

  auto* buttons = new QHBoxLayout;
  auto* start = new QPushButton("Start", this);
  start->setObjectName("btnStart");
  start->setDefault(true);
  auto* close = new QPushButton("Close", this);
  close->setObjectName("btnClose");
  buttons->addStretch();
  buttons->addWidget(start);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  connect(start, &QPushButton::clicked, this, [this] { Start(); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  resize(640, 560);
  // Runs last, after every control it writes has been created.
  LoadControls();
}

void TData_f::AddMaskRow(const dups::TMaskRow& row) {
  auto* item = new QTreeWidgetItem(masks_, {QStr(row.category), QStr(row.masks)});
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(0, row.checked ? Qt::Checked : Qt::Unchecked);
  item->setToolTip(1, QStr(row.masks));
}

void TData_f::RefreshPaths() {
  paths_->clear();
  // Shown sorted; searched in the order given.
  std::vector<std::string> sorted = options_.paths;
  std::sort(sorted.begin(), sorted.end());
  for (const auto& p : sorted) paths_->addItem(QFile::decodeName(p.c_str()));
}

void TData_f::AddFolder(const QString& folder) {
  const std::string f = LocalBytes(folder);
  dups::AddSearchFolder(options_, f);
  // A folder enters the drop-down once, however often it is added. Whether options_.paths grows is
  // left to AddSearchFolder.
  if (path_->findText(folder) < 0) path_->addItem(folder);
  path_->setCurrentText(folder);
  RefreshPaths();
}

void TData_f::LoadControls() {
  // Marks the load so the subfolder handler does not ask for confirmation while the stored state
  // is applied.
  loading_ = true;
  path_->clear();
  for (const auto& p : options_.pathHistory) path_->addItem(QFile::decodeName(p.c_str()));
  path_->setCurrentText(QFile::decodeName(options_.pathText.c_str()));
  RefreshPaths();
  sub_->setChecked(options_.includeSubfolders);
  depth_->setValue(options_.depth);
  depth_->setEnabled(options_.includeSubfolders);
  masks_->clear();
  for (const auto& r : options_.maskRows) AddMaskRow(r);
  minOn_->setChecked(options_.minSizeOn);
  min_->setCurrentText(QString::number(options_.minSize));
  min_->setEnabled(options_.minSizeOn);
  maxOn_->setChecked(options_.maxSizeOn);
  max_->setText(QString::number(options_.maxSize));
  max_->setEnabled(options_.maxSizeOn);
  fromOn_->setChecked(options_.dateFromOn);
  // Day 0 counts as "no date" and shows today, so a stored 1970-01-01 is displayed as the current
  // date.
  from_->setDate(options_.dateFrom ? DateOfDay(options_.dateFrom) : QDate::currentDate());
  from_->setEnabled(options_.dateFromOn);
  toOn_->setChecked(options_.dateToOn);
  to_->setDate(options_.dateTo ? DateOfDay(options_.dateTo) : QDate::currentDate());
  to_->setEnabled(options_.dateToOn);
  sameCreate_->setChecked(options_.sameCreateDate);
  sameMod_->setChecked(options_.sameModDate);
  (options_.fileContent == 0 ? contentSame_ : contentIgnore_)->setChecked(true);
  compare_->setCurrentIndex(options_.compare);
  compare_->setEnabled(options_.fileContent == 0);
  exclusions_->clear();
  for (const auto& e : options_.exclusions) exclusions_->addItem(QFile::decodeName(e.c_str()));
  system_->setChecked(options_.ignoreSystem);
  hidden_->setChecked(options_.ignoreHidden);
  readOnly_->setChecked(options_.ignoreReadOnly);
  loading_ = false;
}

void TData_f::StoreControls() {
  options_.pathText = LocalBytes(path_->currentText());
  options_.includeSubfolders = sub_->isChecked();
  options_.depth = depth_->value();
  // Bounded by both counts, so a tree and a maskRows list of different lengths never index past
  // either.
  for (int i = 0; i < masks_->topLevelItemCount() && size_t(i) < options_.maskRows.size(); ++i)
    options_.maskRows[size_t(i)].checked = masks_->topLevelItem(i)->checkState(0) == Qt::Checked;
  options_.minSizeOn = minOn_->isChecked();
  // Both size fields go through ParseNumberField as local bytes; the minimum is read from the
  // combo's edited text, not its selected preset.
  options_.minSize = dups::ParseNumberField(LocalBytes(min_->currentText()));
  options_.maxSizeOn = maxOn_->isChecked();
  options_.maxSize = dups::ParseNumberField(LocalBytes(max_->text()));
  options_.dateFromOn = fromOn_->isChecked();
  // Dates are stored even while their checkbox is off, so the picked date is kept for the next
  // showing.
  options_.dateFrom = DayOfDate(from_->date());
  options_.dateToOn = toOn_->isChecked();
  options_.dateTo = DayOfDate(to_->date());
  options_.sameCreateDate = sameCreate_->isChecked();
  options_.sameModDate = sameMod_->isChecked();
  options_.fileContent = contentSame_->isChecked() ? 0 : 1;
  options_.compare = compare_->currentIndex();
  options_.ignoreSystem = system_->isChecked();
  options_.ignoreHidden = hidden_->isChecked();
  options_.ignoreReadOnly = readOnly_->isChecked();
}

bool TData_f::Start() {
  StoreControls();
  // The result is kept for LastStart even when the search is refused, and its message is shown to
  // the user.
  start_ = dups::StartSearch(options_);
  if (!start_.ok) {
    QMessageBox::information(this, "Information", QStr(start_.message));
    return false;
  }
  // Redrawn from options_.paths as they stand after StartSearch.
  RefreshPaths();
  QString masks;
  // Lists each effective mask on its own line in the hidden Logs page.
  for (const auto& m : start_.effectiveMasks) masks += QStr(m) + "\n";
  logs_->setPlainText(masks);
  accept();
  return true;
}

void TData_f::showEvent(QShowEvent* event) {
  // Every showing starts from "Ignore contents of files", with the last folder used in the list.
  options_.fileContent = 1;
  if (!options_.pathHistory.empty()) dups::AddSearchFolder(options_, options_.pathHistory.back());
  LoadControls();
  // Selects the last row of the sorted list, which is the alphabetically last path and not
  // necessarily the folder just re-added.
  if (paths_->count() > 0) paths_->setCurrentRow(paths_->count() - 1);
  pages_->setCurrentIndex(0);
  QDialog::showEvent(event);
}

// Entering either size field clears it, so the old value is gone once focus arrives. Leaving it
// empty writes "0". The base class result is returned, so these events are not consumed.
bool TData_f::eventFilter(QObject* watched, QEvent* event) {
  // The number fields empty as they are entered and show "0" when left empty.
  auto* edit = qobject_cast<QLineEdit*>(watched);
  if (edit && (edit == max_ || edit == min_->lineEdit())) {
    if (event->type() == QEvent::FocusIn) edit->clear();
    if (event->type() == QEvent::FocusOut && edit->text().isEmpty()) edit->setText("0");
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace bexo::ui
