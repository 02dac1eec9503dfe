/*
 * Builds the "Search for files" window: tag criteria, a folder, and a result list filled by a
 * worker thread that walks the folder through model::SearchFolders. StartSearch checks the
 * location and then starts the thread, which posts progress texts, each hit and the final totals
 * back to the interface thread as queued calls. AddRow appends one row per hit, and Finish joins
 * the thread and restores the controls. The cancel flag is shared with the worker and is raised by
 * the Cancel button, by closing the window and by the destructor. The three "Ignore case" boxes
 * are loaded from the ini file at iniPath_ and saved there whenever one changes.
 */
#include "ui/search/SearchWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <chrono>
#include <filesystem>

#include "core/Text.h"
#include "model/settings/IniFile.h"
#include "ui/main/MainWindow.h"

namespace bexo::ui {

namespace {
// Display strings are sanitised before decoding, so paths with arbitrary bytes can still be shown.
QString Q(const std::string& s) { return QString::fromUtf8(text::SanitizeUtf8(s).c_str()); }
// encodeName turns text back into the bytes the file system holds.
std::string FromQ(const QString& s) { return QFile::encodeName(s).toStdString(); }
// A row keeps its file name as the bytes the file system holds.
constexpr int kFileRole = Qt::UserRole + 1;
}  // namespace

TSearch_f::TSearch_f(TMain_f& main, std::string iniPath, QWidget* parent)
    : QWidget(parent, Qt::Window), main_(main), iniPath_(std::move(iniPath)), cancelSearch_(std::make_shared<std::atomic<bool>>(false)) {
  setWindowTitle("Search for files");
  setObjectName("TSearch_f");
  resize(900, 600);
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  auto field = [&](int row, const char* caption, const char* name) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    auto* label = new QLabel(caption, this);
    label->setBuddy(edit);
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    return edit;
  };
  auto box = [&](int row, const char* name) {
    auto* b = new QCheckBox("Ignore case", this);
    b->setObjectName(name);
    b->setChecked(true);
    grid->addWidget(b, row, 2);
    // Every toggle saves the three boxes to the ini file immediately.
    connect(b, &QCheckBox::toggled, this, [this] { SaveIgnoreCase(); });
    return b;
  };
  artist_ = field(0, "Artist:", "edArtist");
  artistCase_ = box(0, "cbArtistIgnoreCase");
  album_ = field(1, "Album:", "edAlbum");
  albumCase_ = box(1, "cbAlbumIgnoreCase");
  genre_ = field(2, "Genre:", "edGenre");
  genreCase_ = box(2, "cbGenreIgnoreCase");
  year_ = field(3, "Year:", "edYear");
  // Digits only, at most nine, and empty is allowed; Criteria converts the text with
  // ParseYearCriterion.
  year_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,9}"), year_));
  year_->setMaximumWidth(120);
  location_ = field(4, "Location:", "edLocation");
  auto* browse = new QPushButton("...", this);
  browse->setToolTip("Choose the folder to search");
  grid->addWidget(browse, 4, 2);
  connect(browse, &QPushButton::clicked, this, [this] {
    QString d = QFileDialog::getExistingDirectory(this, "Location", location_->text());
    if (!d.isEmpty()) location_->setText(d);
  });
  clearPrevious_ = new QCheckBox("Clear previous results", this);
  clearPrevious_->setChecked(true);
  grid->addWidget(clearPrevious_, 5, 1);
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);

  // The kept boxes; a missing or unreadable file leaves them ticked.
  {
    model::TIniFile ini;
    ini.Load(iniPath_);
    model::TSearchCriteria c;
    model::LoadSearchOptions(ini, c);
    // The blockers keep the loaded values from firing SaveIgnoreCase, which would otherwise
    // rewrite the ini file during construction.
    const QSignalBlocker b1(artistCase_), b2(albumCase_), b3(genreCase_);
    artistCase_->setChecked(c.ignoreCaseArtist);
    albumCase_->setChecked(c.ignoreCaseAlbum);
    genreCase_->setChecked(c.ignoreCaseGenre);
  }

  auto* buttons = new QHBoxLayout;
  auto button = [&](const char* caption) {
    auto* b = new QPushButton(caption, this);
    buttons->addWidget(b);
    return b;
  };
  search_ = button("Search");
  cancelButton_ = button("Cancel");
  clearResults_ = button("Clear results");
  clearAll_ = button("Clear all");
  add_ = button("Add");
  add_->setToolTip("Add to Browser");
  buttons->addStretch();
  close_ = button("Close");
  layout->addLayout(buttons);
  // As the default button, Search is pressed by Enter.
  search_->setDefault(true);

  results_ = new QTreeWidget(this);
  results_->setObjectName("lvResults");
  results_->setHeaderLabels({"Filename", "Artist", "Album", "Genre", "Year"});
  results_->setRootIsDecorated(false);
  results_->setUniformRowHeights(true);
  results_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  results_->setContextMenuPolicy(Qt::CustomContextMenu);
  results_->header()->resizeSection(0, 380);
  // Columns 1 to 3 get 140 pixels; the year column keeps its default width.
  for (int c = 1; c < 4; ++c) results_->header()->resizeSection(c, 140);
  layout->addWidget(results_, 1);
  progress_ = new QLabel(this);
  progress_->setObjectName("lbProgress");
  progress_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(progress_);

  menu_ = new QMenu(this);
  auto entry = [this](const char* caption, auto fn) { connect(menu_->addAction(caption), &QAction::triggered, this, fn); };
  entry("Add selected", [this] { AddRows(true); });
  entry("Add all", [this] { AddRows(false); });
  entry("Search", [this] { StartSearch(); });
  entry("Select all", [this] { results_->selectAll(); });
  entry("Clear all", [this] { ClearAll(); });
  entry("Clear selected", [this] { ClearSelected(); });
  entry("Clear results", [this] { ClearResults(); });
  connect(results_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { menu_->popup(results_->viewport()->mapToGlobal(p)); });
  connect(results_, &QTreeWidget::itemDoubleClicked, this, [this] { AddRows(true); });

  connect(search_, &QPushButton::clicked, this, [this] { StartSearch(); });
  connect(cancelButton_, &QPushButton::clicked, this, &TSearch_f::CancelSearch);
  connect(clearResults_, &QPushButton::clicked, this, &TSearch_f::ClearResults);
  connect(clearAll_, &QPushButton::clicked, this, &TSearch_f::ClearAll);
  // Adds the selected rows when any are selected, and otherwise every row.
  connect(add_, &QPushButton::clicked, this, [this] { AddRows(!results_->selectedItems().isEmpty()); });
  connect(close_, &QPushButton::clicked, this, &QWidget::close);
  connect(results_, &QTreeWidget::itemSelectionChanged, this, &TSearch_f::UpdateButtons);
  // The list starts empty, so Add and Clear results start disabled.
  UpdateButtons();
}

TSearch_f::~TSearch_f() {
  *cancelSearch_ = true;
  // The join waits until the worker notices the flag, because destroying a joinable std::thread
  // calls std::terminate.
  JoinWorker();
}

QLineEdit* TSearch_f::Field(const QString& name) const {
  if (name == "Artist:") return artist_;
  if (name == "Album:") return album_;
  if (name == "Genre:") return genre_;
  if (name == "Year:") return year_;
  // An unknown caption yields nullptr.
  return name == "Location:" ? location_ : nullptr;
}

QCheckBox* TSearch_f::IgnoreCase(const QString& name) const {
  if (name == "Artist:") return artistCase_;
  if (name == "Album:") return albumCase_;
  return name == "Genre:" ? genreCase_ : nullptr;
}

QPushButton* TSearch_f::Button(const QString& caption) const {
  // Returns the first child button whose text matches the caption, or nullptr.
  for (auto* b : findChildren<QPushButton*>())
    if (b->text() == caption) return b;
  return nullptr;
}

void TSearch_f::ShowForSearch() {
  QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
  // Falls back to Documents when the Music location is empty or missing. Each call overwrites any
  // location typed earlier.
  if (music.isEmpty() || !QDir(music).exists()) music = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  SetLocation(music);
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void TSearch_f::SetLocation(const QString& folder) { location_->setText(folder); }

model::TSearchCriteria TSearch_f::Criteria() const {
  model::TSearchCriteria c;
  c.artist = artist_->text().toStdString();
  c.album = album_->text().toStdString();
  c.genre = genre_->text().toStdString();
  c.year = model::ParseYearCriterion(year_->text().toStdString());
  c.ignoreCaseArtist = artistCase_->isChecked();
  c.ignoreCaseAlbum = albumCase_->isChecked();
  c.ignoreCaseGenre = genreCase_->isChecked();
  return c;
}

void TSearch_f::SaveIgnoreCase() {
  model::TIniFile ini;
  std::string error;
  // The whole file is loaded first, so the options are written into its current contents rather
  // than into an empty file. If it cannot be read, an error is shown and nothing is written.
  if (!ini.Load(iniPath_, &error)) {
    QMessageBox::critical(this, "Error", Q(iniPath_ + ": cannot be read (" + error + ")"));
    return;
  }
  model::StoreSearchOptions(ini, Criteria());
  if (!ini.Save(iniPath_, &error)) QMessageBox::critical(this, "Error", Q(iniPath_ + ": cannot be written (" + error + ")"));
}

bool TSearch_f::StartSearch() {
  // Returns false while a search is running. A true result means a SearchFinished signal will
  // follow.
  if (IsSearching()) return false;
  const std::string root = FromQ(location_->text());
  std::error_code ec;
  // Uses the error-code form, so a path that cannot be checked counts as no folder instead of
  // throwing.
  if (location_->text().isEmpty() || !std::filesystem::is_directory(std::filesystem::path(root), ec)) {
    QMessageBox::information(this, "BEXO", "Please specify location for search to continue.");
    return false;
  }
  // Without "Clear previous results" the new hits are appended to the old rows.
  if (clearPrevious_->isChecked()) results_->clear();
  *cancelSearch_ = false;
  setCursor(Qt::BusyCursor);
  search_->setEnabled(false);
  cancelButton_->setEnabled(true);
  progress_->setText(Q(model::SearchProgressText(root, {})));

  // The worker posts to this window; a post that arrives after the window is gone is dropped.
  QPointer<TSearch_f> self(this);
  auto post = [self](auto fn) {
    QMetaObject::invokeMethod(self, [self, fn = std::move(fn)] {
      if (self) fn(*self);
    }, Qt::QueuedConnection);
  };
  // The thread takes copies of the root, the criteria and the reader factory at the start, so
  // edits made during the search do not affect it. It also holds its own pointer to the cancel
  // flag.
  worker_ = std::thread([post, root, criteria = Criteria(), factory = readerFactory_, cancel = cancelSearch_] {
    using Clock = std::chrono::steady_clock;
    // lastPost starts a second in the past, so the first progress text is posted at once.
    auto lastPost = Clock::now() - std::chrono::seconds(1);
    // The folder being walked; events.folder updates it, and the progress text names it.
    std::string folder = root;
    model::TSearchEvents events;
    auto progress = [&](const model::TSearchTotals& sofar, bool force) {
      // Progress texts are limited to one every 50 ms.
      if (!force && Clock::now() - lastPost < std::chrono::milliseconds(50)) return;
      lastPost = Clock::now();
      post([text = model::SearchProgressText(folder, sofar)](TSearch_f& w) { w.progress_->setText(QString::fromUtf8(text.c_str())); });
    };
    events.folder = [&](const std::string& f, const model::TSearchTotals& sofar) {
      folder = f;
      progress(sofar, false);
    };
    events.progress = [&](const std::string&, const model::TSearchTotals& sofar) { progress(sofar, false); };
    // Hits are not throttled: each one is posted and becomes a row.
    events.hit = [&](const model::TSearchHit& hit) { post([hit](TSearch_f& w) { w.AddRow(hit); }); };
    const model::TSearchTotals totals = model::SearchFolders({root}, criteria, factory, *cancel, events);
    // Posted after SearchFolders returns, whether or not the search was cancelled. Queued calls
    // from one thread arrive in order, so Finish comes after every row.
    post([totals](TSearch_f& w) { w.Finish(totals); });
  });
  return true;
}

void TSearch_f::AddRow(const model::TSearchHit& hit) {
  auto* item = new QTreeWidgetItem(results_);
  const auto& v = hit.values;
  // The row shows sanitised text but keeps the exact bytes in kFileRole for adding.
  item->setText(0, Q(hit.file));
  item->setData(0, kFileRole, QByteArray::fromStdString(hit.file));
  item->setText(1, Q(model::JoinValues(v.artist)));
  item->setText(2, Q(model::JoinValues(v.album)));
  item->setText(3, Q(model::JoinValues(v.genre)));
  item->setText(4, Q(model::OneLine(v.year)));
  UpdateButtons();
}

void TSearch_f::Finish(const model::TSearchTotals& totals) {
  // The worker is at its end once this post runs, so the join is short.
  JoinWorker();
  progress_->setText(Q(model::SearchDoneText(totals)));
  unsetCursor();
  UpdateButtons();
  emit SearchFinished();
}

void TSearch_f::JoinWorker() {
  if (worker_.joinable()) worker_.join();
}

// Only raises the flag; the controls come back when the worker's final post reaches Finish.
void TSearch_f::CancelSearch() { *cancelSearch_ = true; }

void TSearch_f::UpdateButtons() {
  const bool rows = results_->topLevelItemCount() > 0;
  search_->setEnabled(!IsSearching());
  cancelButton_->setEnabled(IsSearching());
  add_->setEnabled(rows);
  clearResults_->setEnabled(rows);
}

std::vector<std::string> TSearch_f::RowFiles(bool selectedOnly) const {
  std::vector<std::string> files;
  for (int i = 0; i < results_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = results_->topLevelItem(i);
    if (!selectedOnly || item->isSelected()) files.push_back(item->data(0, kFileRole).toByteArray().toStdString());
  }
  return files;
}

void TSearch_f::AddRows(bool selectedOnly) {
  auto files = RowFiles(selectedOnly);
  // Nothing is passed on when no row qualifies.
  if (!files.empty()) main_.AddFiles(files);
}

void TSearch_f::ClearResults() {
  results_->clear();
  UpdateButtons();
}

void TSearch_f::ClearAll() {
  ClearResults();
  // The criteria fields are emptied, but the ignore-case boxes and "Clear previous results" keep
  // their state.
  for (QLineEdit* e : {artist_, album_, genre_, year_, location_}) e->clear();
}

void TSearch_f::ClearSelected() {
  // Deleting the items removes them from the list.
  qDeleteAll(results_->selectedItems());
  UpdateButtons();
}

void TSearch_f::closeEvent(QCloseEvent* event) {
  // Does not wait for the worker: the window closes, and Finish joins the thread when the final
  // post arrives.
  CancelSearch();
  event->accept();
}

}  // namespace bexo::ui
