/*
 * A window for editing one song's tags, or the same tags across a batch of files that share one
 * reference record. Open builds the window around an editor session whose state holds each field's
 * value and lock, the row lists, the lyrics extras and the pictures. BuildPages creates one widget
 * per field and list. ShowField copies state into the widgets while the filling_ guard is set, and
 * the widgets' change signals call StoreField to copy user edits back. Save hands that state to
 * the session and swaps the resulting record into the host's song list, while SaveMultiple opens
 * each listed file in turn, copies the unlocked batch-editable values into it and saves it.
 * Message boxes and file dialogs go through replaceable static function objects.
 */
#include "ui/editor/TagsEditor.h"
#include "core/SafeReplace.h"

#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <filesystem>

#include "core/SafeReplace.h"
#include "core/Text.h"
#include "ui/editor/CommentForm.h"
#include "ui/editor/EditContentsForm.h"
#include "ui/views/EditCoverArt.h"
#include "ui/views/PictureForm.h"

namespace bexo::ui {

using model::TFieldKind;
using model::TRowList;

namespace {

// Converts UTF-8 std::string to QString, passing the byte count explicitly so the whole string is
// read; U converts the other way.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), int(s.size())); }
std::string U(const QString& s) { return s.toUtf8().toStdString(); }
// QFile::encodeName yields the path in the local file system encoding, which is the form the
// model's file functions receive.
std::string FileName(const QString& s) { return QFile::encodeName(s).toStdString(); }

// A small padlock: shut when locked, its shackle open otherwise.
QIcon LockIcon(bool locked) {
  // Starts fully transparent so only the drawn padlock shows on the button.
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QColor body = locked ? QColor(0xB0, 0x80, 0x10) : QColor(0x70, 0x90, 0x70);
  p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1.6));
  p.setBrush(Qt::NoBrush);
  QPainterPath shackle;
  // The shackle is a 7-wide arch; locked it spans x 4.5 to 11.5 over a body spanning 2.5 to 13.5,
  // while unlocked it starts 4 px further right so it looks swung open.
  const double left = locked ? 4.5 : 8.5;
  shackle.moveTo(left, 8);
  shackle.lineTo(left, 5);
  // Starting at 180 degrees and sweeping -180 draws the top half of the 7x7 circle, from the left
  // leg over to the right leg.
  shackle.arcTo(QRectF(left, 1.5, 7, 7), 180, -180);
  // Locked, the right leg runs down to y 8, inside the body whose top is at 7.5; unlocked it stops
  // at 6, leaving a gap above the body.
  shackle.lineTo(left + 7, locked ? 8 : 6);
  p.drawPath(shackle);
  p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
  p.setBrush(body);
  p.drawRoundedRect(QRectF(2.5, 7.5, 11, 7.5), 1.5, 1.5);
  return QIcon(pm);
}

// A picture fitted into a box; large JPEG pictures decode at a fraction of their size.
QImage Thumbnail(const std::vector<uint8_t>& bytes, int box) {
  // fromRawData wraps the vector's bytes without copying them; the vector outlives the buffer and
  // reader because all three live only inside this call.
  QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // The size comes from the image header; it is invalid when the format does not report it, and
  // then the picture decodes at full size and is scaled afterwards.
  QSize size = reader.size();
  if (size.isValid() && (size.width() > box || size.height() > box)) {
    // Example: a 3000x2000 picture in a 150 box is asked for at 150x100.
    size.scale(box, box, Qt::KeepAspectRatio);
    reader.setScaledSize(size);
    reader.setQuality(25);  // a thumbnail: the fast decoder is good enough
  }
  QImage image = reader.read();
  // Covers decoders that ignore the scaled size or reported no size, so the result never exceeds
  // box on either side.
  if (!image.isNull() && (image.width() > box || image.height() > box))
    image = image.scaled(box, box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return image;
}

// Shared by the export and replace dialogs.
const char* const kPictureFilter = "Pictures (*.jpg *.jpeg *.png *.gif *.bmp *.webp *.tif *.tiff);;All files (*)";

}  // namespace

// Returns a non-const reference to a function-local static, so the same object serves every editor
// and can be reassigned; the default runs a modal box and returns the button that was clicked.
TEditor_f::Asker& TEditor_f::Ask() {
  static Asker ask = [](QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text,
                        QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, caption, text, buttons, parent);
    return QMessageBox::StandardButton(box.exec());
  };
  return ask;
}

// The same pattern for file choosing: saving selects the save dialog, and a cancelled dialog
// returns an empty string, which the callers treat as "do nothing".
TEditor_f::FileChooser& TEditor_f::ChooseFile() {
  static FileChooser choose = [](QWidget* parent, const QString& caption, const QString& folder, const QString& filter,
                                 bool saving) {
    return saving ? QFileDialog::getSaveFileName(parent, caption, folder, filter)
                  : QFileDialog::getOpenFileName(parent, caption, folder, filter);
  };
  return choose;
}

// Shows an OK-only box parented to this editor and hands the text back to the caller.
QString TEditor_f::Message(QMessageBox::Icon icon, const QString& caption, const QString& text) {
  Ask()(this, icon, caption, text, QMessageBox::Ok);
  return text;
}

// Heap-allocates the editor, which deletes itself on close; the order below matters because
// ShowValues and ListPictures fill widgets that BuildPages creates, and ShowPage needs the page
// stack.
TEditor_f* TEditor_f::Open(model::TMp3Song& record, const TEditorHost& host, int firstPage, QWidget* parent) {
  auto* editor = new TEditor_f(record, host, parent);
  std::string message;
  // The session reads the record's file; on failure message holds the reason and no widgets have
  // been built yet.
  if (!editor->session_.Open(record, host.options, *host.log, &message)) {
    // Marks the half-made editor as closed and saved before deleting it.
    editor->closing_ = true;
    editor->saved_ = true;
    delete editor;
    // The error box is parented to the caller's widget because the editor no longer exists.
    Ask()(parent, QMessageBox::Critical, "Error", Q(message), QMessageBox::Ok);
    return nullptr;
  }
  editor->BuildPages();
  editor->ShowValues();
  editor->ListPictures();
  // A negative page request opens the first page.
  editor->ShowPage(firstPage >= 0 ? firstPage : 0);
  return editor;
}

TEditor_f* TEditor_f::OpenMultiple(model::TMp3Song& reference, TMultipleFiles files, const TEditorHost& host,
                                   QWidget* parent) {
  // Builds a normal editor around the reference record first, then turns it into a batch editor.
  TEditor_f* editor = Open(reference, host, 0, parent);
  if (!editor) return nullptr;
  editor->multiple_ = true;
  // With record_ null, ListPictures shows the no-artwork notice and nothing refers back to the
  // reference record.
  editor->record_ = nullptr;  // no record of its own: each file's record is its own
  editor->multipleFiles_ = std::move(files);
  editor->setWindowModality(Qt::ApplicationModal);
  // Every lock closed; the fields that differ from file to file cannot be opened.
  editor->FlipLocks();
  // Fields not editable in a batch are locked in state and both their control and lock button are
  // disabled, so the user cannot unlock them; FlipLocks re-locks them too.
  for (int f = 0; f < model::FieldCount(); ++f) {
    if (model::BatchEditableField(f)) continue;
    editor->session_.state.SetLocked(f, true);
    if (editor->controls_[size_t(f)]) editor->controls_[size_t(f)]->setEnabled(false);
    if (editor->locks_[size_t(f)]) editor->locks_[size_t(f)]->setEnabled(false);
  }
  if (editor->lyrics_) editor->lyrics_->setEnabled(false);
  // Redisplays every field so the controls and lock icons reflect the locks set above.
  editor->ShowValues();
  return editor;
}

TEditor_f::TEditor_f(model::TMp3Song& record, const TEditorHost& host, QWidget* parent)
    : QWidget(parent, Qt::Window), record_(&record), host_(host) {
  // Closing destroys the window, so any holder of this pointer must drop it when host_.closed is
  // called.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(Q(model::EditorCaption(record.sFileName)));
  resize(1000, 660);
}

TEditor_f::~TEditor_f() = default;

std::string TEditor_f::EditorCaption() const { return model::EditorCaption(session_.FileName()); }

// Keeps the session's file name and the window title in step with the renamed file.
void TEditor_f::FileRenamed(const std::string& newName) {
  session_.FileRenamed(newName);
  setWindowTitle(Q(model::EditorCaption(newName)));
}

void TEditor_f::ShowEditor() {
  // A minimized window is restored first; otherwise raise and activate would leave it iconified.
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void TEditor_f::CloseEditor(model::TEditorCloseReason reason) {
  // Setting closing_ first stops closeEvent from reporting this close back to the host.
  closing_ = true;  // the registry has unlisted the editor already
  // When the host frees the record, the pointer is dropped so Save and ListPictures never
  // dereference it afterwards.
  if (reason == model::TEditorCloseReason::RecordFreed) record_ = nullptr;
  close();
}

void TEditor_f::closeEvent(QCloseEvent* event) {
  // Any close that was not a successful save is logged as a cancellation.
  if (!saved_ && host_.log) host_.log->Append("Editing tags cancelled for " + session_.FileName());
  saved_ = true;  // the line is written once
  // The host is told only about closes it did not start itself; closing_ then keeps a second close
  // from telling it again.
  if (!closing_ && host_.closed) host_.closed(id_);
  closing_ = true;
  event->accept();
}

// ---- Building ----

void TEditor_f::BuildPages() {
  // controls_, locks_ and dateParts_ hold one entry per field number; entries stay null for fields
  // that no page builds, which is why the field code checks for null.
  const int n = model::FieldCount();
  controls_.assign(size_t(n), nullptr);
  locks_.assign(size_t(n), nullptr);
  dateParts_.assign(size_t(n), {});

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);
  auto* bar = new QToolBar(this);
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // Save returns a bool, so it is wrapped to fit the triggered signal.
  connect(bar->addAction("Save"), &QAction::triggered, this, [this] { Save(); });
  connect(bar->addAction("Cancel"), &QAction::triggered, this, &TEditor_f::Cancel);
  bar->addSeparator();
  lockAll_ = new QToolButton(bar);
  lockAll_->setText("Lock/Unlock all");
  lockAll_->setIcon(LockIcon(false));
  lockAll_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // The button's checked state is set by FlipLocks from allLocked_, not by the field locks.
  lockAll_->setCheckable(true);
  connect(lockAll_, &QToolButton::clicked, this, [this] { FlipLocks(); });
  bar->addWidget(lockAll_);
  connect(bar->addAction("Clear all fields"), &QAction::triggered, this, &TEditor_f::ClearFields);
  outer->addWidget(bar);

  auto* split = new QSplitter(this);
  tree_ = new QTreeWidget(split);
  tree_->setHeaderHidden(true);
  tree_->setMinimumWidth(200);
  tree_->setMaximumWidth(260);
  // The root item carries the file's name; its children are created in page order, so child i
  // selects stack page i.
  auto* root = new QTreeWidgetItem(tree_, {QFileInfo(Q(session_.FileName())).fileName()});
  QFont bold = root->font(0);
  bold.setBold(true);
  root->setFont(0, bold);
  for (int p = 0; p < model::kEditorPageCount; ++p) new QTreeWidgetItem(root, {model::EditorPageName(p)});
  tree_->expandAll();
  tree_->setCurrentItem(root->child(0));
  // Handles page picks from the tree; clicking the root item changes nothing because it has no
  // parent.
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item, QTreeWidgetItem* previous) {
    // Many files have no one picture list to show.
    if (multiple_ && item && item->parent() && item->parent()->indexOfChild(item) == model::epCoverArt) {
      Message(QMessageBox::Information, "Information", "Not available");
      tree_->blockSignals(true);
      tree_->setCurrentItem(previous);
      tree_->blockSignals(false);
      return;
    }
    if (item && item->parent()) pages_->setCurrentIndex(item->parent()->indexOfChild(item));
    // Thumbnails are decoded the first time the cover art page is shown.
    if (pages_->currentIndex() == model::epCoverArt) MakeThumbnails();
  });
  pages_ = new QStackedWidget(split);
  split->addWidget(tree_);
  split->addWidget(pages_);
  split->setStretchFactor(1, 1);
  split->setSizes({230, 770});
  outer->addWidget(split, 1);

  // Only the ID3v2 path shows the comment, URL, UFID and TXXX lists and lays dates out in a second
  // column.
  const bool mp3 = session_.Path() == model::TEditorPath::ID3v2;
  // Wraps a page in a frameless scroll area that resizes its widget.
  auto scroll = [this](QWidget* page) {
    auto* area = new QScrollArea(pages_);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(page);
    return area;
  };
  // Basic info, Extended info.
  // MP3 files edit years: their dates fit a second column.
  pages_->addWidget(scroll(BuildFieldPage(model::epBasicInfo, nullptr, mp3)));
  // Each addWidget appends at the next stack index, so pages must be added in the model's page
  // order for the tree children, ShowPage and the ep constants to agree.
  pages_->addWidget(scroll(BuildFieldPage(model::epExtendedInfo)));
  // Involved people.
  {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->addWidget(BuildListPane(TRowList::People, "Involved people", {"Function", "Name"},
                               {"Add person", "Delete person", "Edit person"}));
    v->addWidget(BuildListPane(TRowList::Musicians, "Musician credits", {"Instrument", "Artist"},
                               {"Add musician", "Delete musician", "Edit musician"}));
    pages_->addWidget(page);
  }
  // Classification & Comment, with the comment list of MP3 files.
  {
    // The list pane is built first so BuildFieldPage can place it under the classification fields;
    // it stays hidden for non-MP3 files.
    QWidget* comments = BuildListPane(TRowList::Comments, "Comments:", {"Description", "Content", "Frame ID"},
                                      {"Add", "Delete", "Edit"});
    comments->setVisible(mp3);
    QWidget* page = BuildFieldPage(model::epClassification, comments);
    // The comment memo exists only after BuildFieldPage; it is given the space that the hidden
    // comment list would otherwise take.
    auto* memo = qobject_cast<QPlainTextEdit*>(controls_[size_t(model::Fields().comment)]);
    if (memo) {
      if (mp3) memo->setFixedHeight(120);
      else memo->setFixedHeight(290);
    }
    pages_->addWidget(scroll(page));
  }
  pages_->addWidget(BuildLyricsPage());
  pages_->addWidget(scroll(BuildFieldPage(model::epSortOrder)));
  {
    // The user URL list appears under the internet fields and only for MP3 files.
    QWidget* urls = BuildListPane(TRowList::Urls, "User defined URLs", {"Description", "URL", "Frame Index"},
                                  {"Add", "Delete", "Edit"});
    urls->setVisible(mp3);
    pages_->addWidget(scroll(BuildFieldPage(model::epInternet, urls)));
  }
  // UFID & TXXX.
  {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    QWidget* ufids = BuildListPane(TRowList::Ufids, "Unique file identifiers", {"Owner identifier", "Identifier", "Frame Index"},
                                   {"Add new unique field identifier", "Delete selected identifier", "Edit selected identifier"});
    QWidget* txxx = BuildListPane(TRowList::Txxx, "TXXX (user information) frames", {"Description", "Content", "Frame Index"},
                                  {"Add new user information frame", "Delete selected user information frame",
                                   "Edit selected user information frame"});
    v->addWidget(ufids);
    v->addWidget(txxx);
    // For non-MP3 files this label takes the place of both lists.
    auto* unsupported = new QLabel("Not supported for file format", page);
    unsupported->setAlignment(Qt::AlignCenter);
    v->addWidget(unsupported);
    ufids->setVisible(mp3);
    txxx->setVisible(mp3);
    unsupported->setVisible(!mp3);
    pages_->addWidget(page);
  }
  pages_->addWidget(BuildPicturePage());
  // Fills each row list from the session state, then sets the New/Delete/Edit buttons for the
  // empty selection.
  for (int l = 0; l < model::kRowListCount; ++l) FillList(TRowList(l));
  UpdateListButtons();
}

// Places every field of the given page, except lyrics, into a grid; each column group takes three
// grid columns (label, control, lock), so the second group starts at grid column 3, and rows[]
// counts rows for each group separately.
QWidget* TEditor_f::BuildFieldPage(int page, QWidget* extra, bool twoColumns) {
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(4);
  int rows[2] = {0, 0};
  const auto& table = model::EditorFieldTable();
  for (int f = 0; f < int(table.size()); ++f) {
    if (table[size_t(f)].page != page || table[size_t(f)].kind == TFieldKind::Lyrics) continue;
    const TFieldKind k = table[size_t(f)].kind;
    // Example: with twoColumns a Date field lands in group 1 at row rows[1], grid columns 3 to 5;
    // text fields stay in group 0.
    const int column = twoColumns && (k == TFieldKind::Date || k == TFieldKind::Number || k == TFieldKind::ReleaseType) ? 1 : 0;
    AddField(f, w, grid, rows[column]++, column * 3);
  }
  // The control columns (1, and 4 for the second group) take the spare width.
  grid->setColumnStretch(1, 1);
  if (twoColumns) grid->setColumnStretch(4, 1);
  v->addLayout(grid);
  // The extra pane is reparented under the page and gets the stretch; without one, a stretch
  // pushes the fields to the top.
  if (extra) {
    extra->setParent(w);
    v->addWidget(extra, 1);
  } else {
    v->addStretch(1);
  }
  return w;
}

void TEditor_f::AddField(int f, QWidget* page, QGridLayout* grid, int row, int column) {
  // Builds the label, control and lock button for field f and records the control and lock under
  // f.
  const model::TEditorField& field = model::EditorFieldTable()[size_t(f)];
  auto* label = new QLabel(field.label, page);
  QWidget* control = nullptr;
  // While filling_ is set, changes come from ShowField and are not written back to state.
  auto store = [this, f] {
    if (!filling_) StoreField(f);
  };
  switch (field.kind) {
    case TFieldKind::Text: {
      auto* e = new QLineEdit(page);
      // textEdited fires only on user edits, not on setText, unlike the memo's textChanged.
      connect(e, &QLineEdit::textEdited, this, store);
      if (f == model::Fields().produced)
        connect(e, &QLineEdit::editingFinished, this, [this, f] {
          session_.state.LeaveProduced();
          ShowField(f);
        });
      control = e;
      break;
    }
    case TFieldKind::Memo: {
      auto* e = new QPlainTextEdit(page);
      connect(e, &QPlainTextEdit::textChanged, this, store);
      control = e;
      break;
    }
    case TFieldKind::Genre:
    case TFieldKind::Key:
    case TFieldKind::ReleaseType:
    case TFieldKind::Rating:
    case TFieldKind::Popularity:
    case TFieldKind::Quality: {
      auto* c = new QComboBox(page);
      // Picks the item list by kind; the position of each item is what StoreField saves for every
      // combo except Genre.
      const auto& items = field.kind == TFieldKind::Genre         ? model::EditorGenreList()
                          : field.kind == TFieldKind::Key         ? model::KeyList()
                          : field.kind == TFieldKind::ReleaseType ? model::ReleaseTypeList()
                          : field.kind == TFieldKind::Rating      ? model::RatingList()
                          : field.kind == TFieldKind::Popularity  ? model::PopularityList()
                                                                  : model::QualityList();
      for (const auto& i : items) c->addItem(Q(i));
      if (field.kind != TFieldKind::Genre) c->setMaximumWidth(240);
      if (field.kind == TFieldKind::Genre) {
        // Genre accepts free text and is stored as text; NoInsert keeps typed genres out of the
        // drop-down list.
        c->setEditable(true);
        c->setMaxVisibleItems(24);
        c->setInsertPolicy(QComboBox::NoInsert);
        connect(c, &QComboBox::currentTextChanged, this, store);
      } else {
        connect(c, &QComboBox::currentIndexChanged, this, store);
      }
      control = c;
      break;
    }
    case TFieldKind::Number: {
      auto* s = new QSpinBox(page);
      // Numbers are held as decimal text in state and edited in the range 0 to 999999.
      s->setRange(0, 999999);
      s->setMaximumWidth(110);
      connect(s, &QSpinBox::valueChanged, this, store);
      control = s;
      break;
    }
    case TFieldKind::Date: {
      auto* box = new QWidget(page);
      auto* h = new QHBoxLayout(box);
      h->setContentsMargins(0, 0, 0, 0);
      h->setSpacing(3);
      // Six boxes for year through second; the year has no caption and is not added to dateParts_,
      // so hiding dateParts_ leaves only the year visible.
      const char* names[6] = {"", "Month", "Day", "Hour", "Min", "Sec"};
      const int low[6] = {0, 1, 1, 0, 0, 0}, high[6] = {9999, 12, 31, 23, 59, 59};
      for (int i = 0; i < 6; ++i) {
        if (i > 0) {
          auto* part = new QLabel(names[i], box);
          h->addWidget(part);
          dateParts_[size_t(f)].push_back(part);
        }
        auto* s = new QSpinBox(box);
        s->setRange(low[i], high[i]);
        // ShowField and StoreField find the boxes by these names, datePart0 to datePart5.
        s->setObjectName(QString("datePart%1").arg(i));
        connect(s, &QSpinBox::valueChanged, this, store);
        h->addWidget(s);
        if (i > 0) dateParts_[size_t(f)].push_back(s);
      }
      h->addStretch(1);
      control = box;
      break;
    }
    // Lyrics fields are skipped by BuildFieldPage and built by BuildLyricsPage.
    case TFieldKind::Lyrics: break;
  }
  control->setObjectName(field.control);
  controls_[size_t(f)] = control;
  auto* lock = new QToolButton(page);
  lock->setIcon(LockIcon(false));
  lock->setCheckable(true);
  lock->setAutoRaise(true);
  lock->setToolTip("Lock");
  // A click passes the button's new checked state into SetLocked.
  connect(lock, &QToolButton::clicked, this, [this, f](bool on) { SetLocked(f, on); });
  locks_[size_t(f)] = lock;
  // Memo rows are tall, so their label and lock are aligned to the top.
  grid->addWidget(label, row, column, field.kind == TFieldKind::Memo ? Qt::AlignTop : Qt::Alignment());
  grid->addWidget(control, row, column + 1);
  grid->addWidget(lock, row, column + 2, field.kind == TFieldKind::Memo ? Qt::AlignTop : Qt::Alignment());
  // MP3 files edit the years of their dates.
  if (session_.Path() == model::TEditorPath::ID3v2)
    for (QWidget* part : dateParts_[size_t(f)]) part->setVisible(false);
}

// Builds a captioned list with New, Delete and Edit buttons stored at indices 0, 1 and 2 of
// listButtons_[list] and the view stored in lists_[list]; hints needs at least three entries.
QWidget* TEditor_f::BuildListPane(TRowList list, const QString& caption, const QStringList& columns,
                                  const QStringList& hints) {
  auto* pane = new QWidget;
  auto* v = new QVBoxLayout(pane);
  v->setContentsMargins(0, 4, 0, 0);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(caption, pane));
  top->addStretch(1);
  const char* texts[3] = {"New", "Delete", "Edit"};
  for (int b = 0; b < 3; ++b) {
    auto* button = new QToolButton(pane);
    button->setText(texts[b]);
    button->setToolTip(hints[b]);
    listButtons_[int(list)][b] = button;
    top->addWidget(button);
  }
  v->addLayout(top);
  auto* view = new QTreeWidget(pane);
  view->setRootIsDecorated(false);
  view->setHeaderLabels(columns);
  view->setAlternatingRowColors(true);
  // The first column opens at 180 px and can be dragged; the second takes the remaining width.
  view->header()->setStretchLastSection(false);
  view->header()->setSectionResizeMode(0, QHeaderView::Interactive);
  view->header()->resizeSection(0, 180);
  view->header()->setSectionResizeMode(1, QHeaderView::Stretch);
  view->setMinimumHeight(110);
  lists_[int(list)] = view;
  v->addWidget(view, 1);
  connect(listButtons_[int(list)][0], &QToolButton::clicked, this, [this, list] { NewRow(list); });
  connect(listButtons_[int(list)][1], &QToolButton::clicked, this, [this, list] { DeleteRow(list); });
  connect(listButtons_[int(list)][2], &QToolButton::clicked, this, [this, list] { EditRow(list); });
  connect(view, &QTreeWidget::itemSelectionChanged, this, &TEditor_f::UpdateListButtons);
  // Double-clicking edits a row only in the comment and TXXX lists.
  if (list == TRowList::Comments || list == TRowList::Txxx)
    connect(view, &QTreeWidget::itemDoubleClicked, this, [this, list] { EditRow(list); });
  return pane;
}

// Builds the lyrics page: a lock, load/save/clear buttons, the text and hidden language and
// description fields.
QWidget* TEditor_f::BuildLyricsPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  auto* top = new QHBoxLayout;
  const int f = model::Fields().lyrics;
  auto* lock = new QToolButton(page);
  lock->setIcon(LockIcon(false));
  lock->setCheckable(true);
  lock->setAutoRaise(true);
  // This lock is stored like any field's; ShowField gives it its icon and tooltip.
  connect(lock, &QToolButton::clicked, this, [this, f](bool on) { SetLocked(f, on); });
  locks_[size_t(f)] = lock;
  top->addWidget(new QLabel("Lyrics", page));
  top->addWidget(lock);
  top->addStretch(1);
  for (const char* name : {"Load...", "Save...", "Clear"}) {
    auto* b = new QToolButton(page);
    b->setText(name);
    top->addWidget(b);
    // The handler is chosen by comparing the button's text.
    if (std::string(name) == "Load...") connect(b, &QToolButton::clicked, this, [this] { LoadLyrics(); });
    else if (std::string(name) == "Save...") connect(b, &QToolButton::clicked, this, [this] { SaveLyrics(); });
    else connect(b, &QToolButton::clicked, this, [this] { lyrics_->clear(); });
  }
  v->addLayout(top);
  lyrics_ = new QPlainTextEdit(page);
  lyrics_->setObjectName("mLyrics");
  controls_[size_t(f)] = lyrics_;
  // textChanged also fires on setPlainText, so the filling_ guard keeps redisplay from storing;
  // Load and Clear do store.
  connect(lyrics_, &QPlainTextEdit::textChanged, this, [this, f] {
    if (!filling_) StoreField(f);
  });
  v->addWidget(lyrics_, 1);
  // The language and description of the lyrics as read; written back with them.
  auto* hidden = new QHBoxLayout;
  auto* languageLabel = new QLabel("Language Id", page);
  auto* descriptionLabel = new QLabel("Description", page);
  lyricsLanguage_ = new QLineEdit(page);
  // The language field holds at most three characters.
  lyricsLanguage_->setMaxLength(3);
  lyricsDescription_ = new QLineEdit(page);
  hidden->addWidget(languageLabel);
  hidden->addWidget(lyricsLanguage_);
  hidden->addWidget(descriptionLabel);
  hidden->addWidget(lyricsDescription_, 1);
  // These widgets stay hidden; they carry the values read and pass user edits straight to state.
  for (QWidget* w : {static_cast<QWidget*>(languageLabel), static_cast<QWidget*>(descriptionLabel),
                     static_cast<QWidget*>(lyricsLanguage_), static_cast<QWidget*>(lyricsDescription_)})
    w->setVisible(false);
  connect(lyricsLanguage_, &QLineEdit::textEdited, this, [this](const QString& t) { session_.state.lyricsLanguage = U(t); });
  connect(lyricsDescription_, &QLineEdit::textEdited, this,
          [this](const QString& t) { session_.state.lyricsDescription = U(t); });
  v->addLayout(hidden);
  return page;
}

// Builds the cover art page; buttons 1 to 4 act on a selected picture and UpdateListButtons
// enables them only then.
QWidget* TEditor_f::BuildPicturePage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  auto* top = new QHBoxLayout;
  const char* texts[5] = {"New", "Delete", "Edit", "Export...", "Replace..."};
  const char* hints[5] = {"Add cover art", "Delete cover art", "Edit cover art", "Save the picture's bytes to a file",
                          "Replace the picture, keeping its type and description"};
  top->addWidget(new QLabel("Cover art", page));
  top->addStretch(1);
  for (int b = 0; b < 5; ++b) {
    auto* button = new QToolButton(page);
    button->setText(texts[b]);
    button->setToolTip(hints[b]);
    pictureButtons_[b] = button;
    top->addWidget(button);
  }
  connect(pictureButtons_[0], &QToolButton::clicked, this, &TEditor_f::NewPicture);
  connect(pictureButtons_[1], &QToolButton::clicked, this, &TEditor_f::DeletePicture);
  connect(pictureButtons_[2], &QToolButton::clicked, this, &TEditor_f::EditPicture);
  connect(pictureButtons_[3], &QToolButton::clicked, this, &TEditor_f::ExportPicture);
  connect(pictureButtons_[4], &QToolButton::clicked, this, &TEditor_f::ReplacePicture);
  v->addLayout(top);
  // A notice above the list, shown by ListPictures when there is no record or its front cover flag
  // is not set.
  noArtwork_ = new QLabel("This file does not contain any embeded artwork. Using folder cover art for display ", page);
  noArtwork_->setStyleSheet("QLabel { background: #FFF6D5; border: 1px solid #D8C88A; padding: 6px; }");
  v->addWidget(noArtwork_);
  pictures_ = new QTreeWidget(page);
  pictures_->setHeaderLabels({"Cover type", "Description", "Frame"});
  pictures_->header()->resizeSection(0, 300);
  pictures_->header()->resizeSection(1, 260);
  connect(pictures_, &QTreeWidget::itemDoubleClicked, this, &TEditor_f::EditPicture);
  // Qt drops the signal's item arguments, which UpdateListButtons does not take.
  connect(pictures_, &QTreeWidget::currentItemChanged, this, &TEditor_f::UpdateListButtons);
  v->addWidget(pictures_, 1);
  return page;
}

// ---- Fields ----

void TEditor_f::ShowField(int f) {
  // Copies field f's state value into its control and its lock state into the control and lock
  // button; fields without a control are skipped.
  QWidget* c = controls_[size_t(f)];
  if (!c) return;
  // The previous guard is restored rather than cleared, so a call inside ShowValues keeps the
  // guard on for the rest of its loop.
  const bool wasFilling = filling_;
  filling_ = true;
  const std::string& value = session_.state.Value(f);
  const model::TEditorField& field = model::EditorFieldTable()[size_t(f)];
  switch (field.kind) {
    case TFieldKind::Text:
      static_cast<QLineEdit*>(c)->setText(Q(value));
      static_cast<QLineEdit*>(c)->setCursorPosition(0);
      break;
    case TFieldKind::Memo:
    case TFieldKind::Lyrics:
      // The text is replaced only when it differs, which keeps the caret and scroll position when
      // nothing changed.
      if (static_cast<QPlainTextEdit*>(c)->toPlainText() != Q(value)) static_cast<QPlainTextEdit*>(c)->setPlainText(Q(value));
      break;
    case TFieldKind::Genre: static_cast<QComboBox*>(c)->setCurrentText(Q(value)); break;
    // atoi gives 0 for empty or non-numeric text.
    case TFieldKind::Number: static_cast<QSpinBox*>(c)->setValue(std::atoi(value.c_str())); break;
    case TFieldKind::Key:
    case TFieldKind::ReleaseType:
    case TFieldKind::Rating:
    case TFieldKind::Popularity:
    // The state holds the item's position in the list as decimal text.
    case TFieldKind::Quality: static_cast<QComboBox*>(c)->setCurrentIndex(std::atoi(value.c_str())); break;
    case TFieldKind::Date: {
      model::TEditorDate d;
      model::ParseEditorDate(value, d);
      const int parts[6] = {d.year, d.month, d.day, d.hour, d.minute, d.second};
      // Each box is found by the name AddField gave it; parts[0] is the year.
      for (int i = 0; i < 6; ++i) c->findChild<QSpinBox*>(QString("datePart%1").arg(i))->setValue(parts[i]);
      break;
    }
  }
  const bool locked = session_.state.Locked(f);
  // A locked field's control is disabled, not hidden.
  c->setEnabled(!locked);
  if (QToolButton* lock = locks_[size_t(f)]) {
    lock->setChecked(locked);
    lock->setIcon(LockIcon(locked));
    lock->setToolTip(locked ? "Unlock" : "Lock");
  }
  filling_ = wasFilling;
}

void TEditor_f::StoreField(int f) {
  // Reads field f's control into the same text form ShowField reads: plain text, decimal number,
  // combo position or formatted date.
  QWidget* c = controls_[size_t(f)];
  std::string value;
  switch (model::EditorFieldTable()[size_t(f)].kind) {
    case TFieldKind::Text: value = U(static_cast<QLineEdit*>(c)->text()); break;
    case TFieldKind::Memo:
    case TFieldKind::Lyrics: value = U(static_cast<QPlainTextEdit*>(c)->toPlainText()); break;
    case TFieldKind::Genre: value = U(static_cast<QComboBox*>(c)->currentText()); break;
    case TFieldKind::Number: value = std::to_string(static_cast<QSpinBox*>(c)->value()); break;
    case TFieldKind::Key:
    case TFieldKind::ReleaseType:
    case TFieldKind::Rating:
    case TFieldKind::Popularity:
    case TFieldKind::Quality: value = std::to_string(static_cast<QComboBox*>(c)->currentIndex()); break;
    case TFieldKind::Date: {
      int parts[6];
      for (int i = 0; i < 6; ++i) parts[i] = c->findChild<QSpinBox*>(QString("datePart%1").arg(i))->value();
      model::TEditorDate d{parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]};
      // An unset date is replaced by a default TEditorDate before formatting.
      if (d.Unset()) d = model::TEditorDate{};
      // A day past the month's end is the month's last day.
      std::string text = model::FormatEditorDate(d);
      model::TEditorDate check;
      // Example: 31 February fails to parse, so the day steps 31, 30, 29 down to a valid one; the
      // loop never goes below 28, stopping there whether or not that date parses.
      while (!model::ParseEditorDate(text, check) && d.day > 28) {
        --d.day;
        text = model::FormatEditorDate(d);
      }
      value = text;
      break;
    }
  }
  session_.state.Set(f, value);
}

void TEditor_f::ShowValues() {
  // One guard spans the whole refresh, so no control writes back while it is being filled.
  filling_ = true;
  for (int f = 0; f < model::FieldCount(); ++f) ShowField(f);
  if (lyricsLanguage_) lyricsLanguage_->setText(Q(session_.state.lyricsLanguage));
  if (lyricsDescription_) lyricsDescription_->setText(Q(session_.state.lyricsDescription));
  filling_ = false;
}

void TEditor_f::SetLocked(int f, bool on) {
  // Changes state first, then redisplays so the control's enabled state and the lock icon follow.
  session_.state.SetLocked(f, on);
  ShowField(f);
}

void TEditor_f::FlipLocks() {
  // Flips every field's lock in state.
  session_.state.FlipAllLocks();
  // With many files, the fields that differ from file to file stay locked.
  if (multiple_)
    for (int f = 0; f < model::FieldCount(); ++f)
      if (!model::BatchEditableField(f)) session_.state.SetLocked(f, true);
  // allLocked_ only tracks the toolbar toggle; single field locks do not change it.
  allLocked_ = !allLocked_;
  lockAll_->setChecked(allLocked_);
  lockAll_->setIcon(LockIcon(allLocked_));
  ShowValues();
}

void TEditor_f::ClearFields() {
  // Clears all values in state, then refreshes every control.
  session_.state.ClearAll();
  ShowValues();
}

QWidget* TEditor_f::Control(const std::string& key) const {
  // Unknown keys give null rather than an index error.
  const int f = model::FindFieldByKey(key);
  return f < 0 ? nullptr : controls_[size_t(f)];
}

QToolButton* TEditor_f::LockButton(const std::string& key) const {
  const int f = model::FindFieldByKey(key);
  return f < 0 ? nullptr : locks_[size_t(f)];
}

void TEditor_f::ShowPage(int page) {
  // Out-of-range pages fall back to the first page.
  if (page < 0 || page >= model::kEditorPageCount) page = 0;
  // In batch mode the cover art page is refused and the current page stays.
  if (multiple_ && page == model::epCoverArt) {
    Message(QMessageBox::Information, "Information", "Not available");
    return;
  }
  pages_->setCurrentIndex(page);
  if (page == model::epCoverArt) MakeThumbnails();
  QTreeWidgetItem* root = tree_->topLevelItem(0);
  // The tree follows the stack with signals blocked so its handler does not run a second time.
  tree_->blockSignals(true);
  tree_->setCurrentItem(root->child(page));
  tree_->blockSignals(false);
}

int TEditor_f::CurrentPage() const { return pages_->currentIndex(); }

// ---- Save and close ----

bool TEditor_f::Save() {
  // The first attempt uses a default request; when the session needs the version question
  // answered, Yes retries with confirmVersion set and Cancel leaves the editor open.
  if (multiple_) return SaveMultiple();
  model::TSaveRequest request;
  model::TSaveOutcome out = session_.Save(request, *host_.log);
  if (out.status == model::TSaveStatus::NeedsConfirmation) {
    if (Ask()(this, QMessageBox::Question, "Confirm", model::kVersion22Question, QMessageBox::Yes | QMessageBox::Cancel) !=
        QMessageBox::Yes)
      return false;
    request.confirmVersion = true;
    out = session_.Save(request, *host_.log);
  }
  switch (out.status) {
    case model::TSaveStatus::Saved:
      // The new record replaces the old one at its row, if the old one is still listed; record_ is
      // null in batch mode or after RecordFreed.
      if (record_ && out.record && host_.list) {
        const int row = host_.list->IndexOf(record_);
        if (row >= 0) host_.list->Replace(row, std::move(out.record));
      }
      if (host_.saved) host_.saved();
      // A save also takes the Nothing path: marked saved so closeEvent logs no cancellation, then
      // closed.
      [[fallthrough]];
    case model::TSaveStatus::Nothing:
      saved_ = true;
      close();
      return true;
    // Busy and any other failure keep the editor open and return false.
    case model::TSaveStatus::Busy: Message(QMessageBox::Critical, "Error", model::kBusyFileMessage); return false;
    // The session's message is preferred, with the error text as fallback.
    default: Message(QMessageBox::Critical, "Error", Q(out.message.empty() ? out.error : out.message)); return false;
  }
}

void TEditor_f::Cancel() { close(); }

bool TEditor_f::SaveMultiple() {
  // Nothing is written unless the user answers Yes.
  if (Ask()(this, QMessageBox::Critical, "Confirm", "Are you sure you want to edit tags for selected songs",
            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return false;
  std::vector<int> unlocked;
  // Only fields that are both unlocked and batch-editable are carried into the files.
  for (int f = 0; f < model::FieldCount(); ++f)
    if (!session_.state.Locked(f) && model::BatchEditableField(f)) unlocked.push_back(f);
  const model::TBatchEditPlan plan(unlocked);
  batchOutcomes_.clear();
  // The main window's progress bar and Stop show the batch: the editor steps aside.
  hide();
  const auto& files = multipleFiles_.files;
  {
    // Writes in place are made durable together, as `bexo-tag batch-edit` makes them.
    TSyncBatch syncBatch;
    bool stopped = false;
    // Every file gets exactly one outcome entry, in file order, so the final report covers the
    // whole selection.
    for (size_t i = 0; i < files.size(); ++i) {
      model::TBatchFileOutcome o;
      o.file = files[i];
      // Progress stops being reported once the batch is stopped.
      if (!stopped && multipleFiles_.progress) multipleFiles_.progress(int(i), int(files.size()), files[i]);
      // Stop is seen between two files.
      QApplication::processEvents();
      // After Stop, the rest of the files are recorded as stopped without being opened.
      if (stopped || (multipleFiles_.stopped && multipleFiles_.stopped())) {
        stopped = true;
        o.stopped = true;
        batchOutcomes_.push_back(o);
        continue;
      }
      // A file no longer in the host list is recorded as unlisted and skipped.
      const int row = host_.list ? host_.list->Find(files[i]) : -1;
      if (row < 0) {
        o.listed = false;
        batchOutcomes_.push_back(o);
        continue;
      }
      model::TEditorSession target;
      std::string message;
      // Opens a session for that file's song; a failure is recorded as Missing with the reason.
      if (!plan.Open(target, host_.list->Song(row), host_.options, *host_.log, &message)) {
        o.status = model::TSaveStatus::Missing;
        o.error = message;
        host_.log->Append("Error saving file: " + files[i]);
        batchOutcomes_.push_back(o);
        continue;
      }
      std::string why;
      bool applied = true;
      for (int f : unlocked) {
        const std::string& value = session_.state.Value(f);
        // A value the file's format takes is set as is; otherwise the date fallback below is
        // tried.
        if (target.state.Set(f, value, &why)) continue;
        // A date goes to an MP3 file as its year; the rest of that file's date stays.
        model::TEditorDate date, shown;
        // Example: editor date year 2021 and a file date of year 1999 with month 3: the file gets
        // year 2021 and keeps month 3.
        if (model::EditorFieldTable()[size_t(f)].kind == model::TFieldKind::Date && model::ParseEditorDate(value, date) &&
            model::ParseEditorDate(target.state.Value(f), shown)) {
          shown.year = date.year;
          if (target.state.Set(f, model::FormatEditorDate(shown), &why)) continue;
        }
        applied = false;
        break;
      }
      // The first value that cannot be set skips the whole file, so it is never saved
      // half-changed.
      if (!applied) {
        o.status = model::TSaveStatus::Failed;
        o.error = why;
        host_.log->Append("Error saving file: " + files[i]);
        batchOutcomes_.push_back(o);
        continue;
      }
      model::TSaveOutcome out = target.Save(plan.Request({}), *host_.log);
      o.status = out.status;
      o.error = out.error.empty() ? out.message : out.error;
      // A saved file's new record replaces the listed one at the row found above.
      if (out.status == model::TSaveStatus::Saved && out.record) host_.list->Replace(row, std::move(out.record));
      batchOutcomes_.push_back(o);
    }
    // Sync runs after all files; any file it reports as failed has its outcome rewritten to
    // Failed.
    if (!syncBatch.Sync()) {
      for (const auto& failure : syncBatch.Failures())
        for (auto& o : batchOutcomes_)
          if (o.file == failure.path) {
            o.status = model::TSaveStatus::Failed;
            o.error = "the change did not reach the disk and was undone";
          }
    }
  }
  // Tells the main window the batch ended, tells the host something was saved, then reports every
  // outcome.
  if (multipleFiles_.finished) multipleFiles_.finished();
  if (host_.saved) host_.saved();
  Message(QMessageBox::Information, "Information", Q(model::BatchSaveReport(batchOutcomes_)));
  saved_ = true;
  close();
  return true;
}

// ---- Lists ----

void TEditor_f::FillList(TRowList list) {
  // Rebuilds the view from state in row order, so a view row index is also the state row index.
  QTreeWidget* view = lists_[int(list)];
  if (!view) return;
  view->clear();
  // The person and musician lists have two columns; the others add the frame number.
  const bool frames = list != TRowList::People && list != TRowList::Musicians;
  for (const auto& r : session_.state.Rows(list)) {
    QStringList cells{Q(r.first), Q(r.second)};
    if (frames) cells << QString::number(r.frame);
    new QTreeWidgetItem(view, cells);
  }
}

int TEditor_f::SelectedRow(TRowList list) const {
  QTreeWidget* view = lists_[int(list)];
  // The current item counts only while it is also selected; otherwise -1.
  if (!view || !view->currentItem() || !view->currentItem()->isSelected()) return -1;
  return view->indexOfTopLevelItem(view->currentItem());
}

int TEditor_f::SelectedPicture() const {
  // Clicking a thumbnail row selects its child item, which maps to its parent picture's index.
  QTreeWidgetItem* item = pictures_ ? pictures_->currentItem() : nullptr;
  if (!item) return -1;
  if (item->parent()) item = item->parent();
  return pictures_->indexOfTopLevelItem(item);
}

void TEditor_f::UpdateListButtons() {
  // Delete and Edit need a selected row in their list; New stays enabled.
  for (int l = 0; l < model::kRowListCount; ++l) {
    const bool selected = SelectedRow(TRowList(l)) >= 0;
    if (listButtons_[l][1]) listButtons_[l][1]->setEnabled(selected);
    if (listButtons_[l][2]) listButtons_[l][2]->setEnabled(selected);
  }
  const bool picture = SelectedPicture() >= 0;
  for (int b = 1; b < 5; ++b)
    if (pictureButtons_[b]) pictureButtons_[b]->setEnabled(picture);
}

namespace {
// Captions for the row dialog's two fields; any list not named, the URLs among them, gets
// Description/URL.
struct RowCaptions {
  const char *first, *second;
};
RowCaptions CaptionsOf(TRowList list) {
  switch (list) {
    case TRowList::People: return {"Function", "Person name"};
    case TRowList::Musicians: return {"Instrument", "Artist name"};
    case TRowList::Comments: return {"Description", "Comment"};
    case TRowList::Txxx: return {"Description", "Content"};
    case TRowList::Ufids: return {"Owner ID", "Identifier"};
    default: return {"Description", "URL"};
  }
}
}  // namespace

void TEditor_f::NewRow(TRowList list) {
  const RowCaptions c = CaptionsOf(list);
  // New rows carry frame -1 and the flag true; the same callback is handed to the dialog, which
  // may call it while open, and the accepted values are added once more on OK.
  auto add = [this, list](const QString& first, const QString& second, const QString& language) {
    session_.state.AddRow(list, {U(first), U(second), U(language), -1, true});
    FillList(list);
  };
  TComment_f dialog(c.first, c.second, list == TRowList::Comments, add, this);
  if (dialog.exec() == QDialog::Accepted) add(dialog.First(), dialog.Second(), dialog.Language());
  UpdateListButtons();
}

void TEditor_f::EditRow(TRowList list) {
  const int row = SelectedRow(list);
  if (row < 0) return;
  // A copy, since editing the row changes the list it came from.
  const model::TEditorRow r = session_.state.Rows(list)[size_t(row)];
  if (list == TRowList::Comments || list == TRowList::Txxx) {
    TContent_f dialog(Q(r.first), Q(r.second), this);
    if (dialog.exec() != QDialog::Accepted) return;
    // The row's language is kept; these dialogs edit only the two texts.
    session_.state.EditRow(list, row, U(dialog.Description()), U(dialog.Content()), r.language);
  } else {
    const RowCaptions c = CaptionsOf(list);
    // No add callback: this dialog only edits the one row.
    TComment_f dialog(c.first, c.second, false, {}, this);
    dialog.SetValues(Q(r.first), Q(r.second), Q(r.language));
    if (dialog.exec() != QDialog::Accepted) return;
    session_.state.EditRow(list, row, U(dialog.First()), U(dialog.Second()), r.language);
  }
  FillList(list);
}

void TEditor_f::DeleteRow(TRowList list) {
  const int row = SelectedRow(list);
  if (row < 0) return;
  QString question;
  // The two people lists ask without an icon; the others with a question icon.
  QMessageBox::Icon icon = QMessageBox::Question;
  switch (list) {
    case TRowList::Comments: question = "Are you sure you want to delete this comment?"; break;
    case TRowList::Txxx: question = "Are you sure you want to delete this TXXX?"; break;
    case TRowList::Ufids: question = "Are you sure you want to delete this UFID?"; break;
    case TRowList::Urls: question = "Are you sure you want to delete this URL?"; break;
    default:
      question = "Are you sure you want to delete from the list?";
      icon = QMessageBox::NoIcon;
      break;
  }
  // Nothing is deleted unless the user answers Yes.
  if (Ask()(this, icon, "Confirm", question, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) return;
  session_.state.DeleteRow(list, row);
  FillList(list);
  UpdateListButtons();
}

// ---- Lyrics ----

void TEditor_f::LoadLyrics(const QString& given) {
  // An empty argument asks for a file, starting in the song's folder; a cancelled dialog returns
  // empty and nothing loads.
  const QString file = given.isEmpty() ? ChooseFile()(this, "Load lyrics", QFileInfo(Q(session_.FileName())).path(),
                                                      "Text files (*.txt *.lrc);;All files (*)", false)
                                       : given;
  if (file.isEmpty()) return;
  std::string text, why;
  if (!model::ReadLyricsFile(FileName(file), text, &why)) {
    Message(QMessageBox::Critical, "Error", Q(why));
    return;
  }
  // Setting the text fires textChanged outside the filling_ guard, so the lyrics field in state is
  // updated too.
  lyrics_->setPlainText(Q(text));
}

void TEditor_f::SaveLyrics(const QString& given) {
  // The lyrics already are the editor's (written by Save); here they also go to a text file.
  StoreField(model::Fields().lyrics);
  // An empty argument asks where to save, starting in the song's folder.
  const QString file = given.isEmpty() ? ChooseFile()(this, "Save lyrics", QFileInfo(Q(session_.FileName())).path(),
                                                      "Text files (*.txt);;All files (*)", true)
                                       : given;
  if (file.isEmpty()) return;
  std::string why;
  // Writes the text shown in the editor; failures are shown with the reason.
  if (!model::WriteLyricsFile(FileName(file), U(lyrics_->toPlainText()), &why))
    Message(QMessageBox::Critical, "Error", Q(why));
}

// ---- Pictures ----

void TEditor_f::ListPictures() {
  // Rebuilds the picture list: one bold top row per picture with a child row hosting a thumbnail
  // label and a text summary.
  if (!pictures_) return;
  pictures_->clear();
  const auto& pictures = session_.state.pictures;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const model::TEditorPicture& p = pictures[i];
    const QString type = Q(model::PictureTypeText(p.type, session_.Path()));
    // The frame column shows the picture's handle.
    auto* item = new QTreeWidgetItem(pictures_, {type, Q(p.description), QString::number(p.handle)});
    QFont f = item->font(0);
    f.setBold(true);
    f.setPointSize(12);
    item->setFont(0, f);
    item->setSizeHint(0, QSize(-1, 40));
    auto* child = new QTreeWidgetItem(item);
    child->setSizeHint(0, QSize(-1, 150));
    auto* cell = new QWidget;
    auto* h = new QHBoxLayout(cell);
    h->setContentsMargins(2, 2, 2, 2);
    auto* thumb = new QLabel(cell);
    thumb->setFixedSize(150, 150);
    thumb->setAlignment(Qt::AlignCenter);
    thumb->setObjectName("thumbnail");
    auto* text = new QLabel(cell);
    QFont small = text->font();
    small.setPointSize(10);
    text->setFont(small);
    text->setText("Cover type: " + type + "\nPicture type: " + Q(p.mime) + "\nFile size: " +
                  Q(model::PictureSizeText(p.Size())) + "\nDimentions: " + QString::number(p.height) + " x " +
                  QString::number(p.width) + "\nDescription: " + Q(p.description));
    h->addWidget(thumb);
    h->addWidget(text, 1);
    pictures_->setItemWidget(child, 0, cell);
    // The picture's own row keeps its separate columns.
    pictures_->setFirstColumnSpanned(pictures_->indexOfTopLevelItem(item), QModelIndex(), false);
  }
  pictures_->expandAll();
  // The child row, row 0 under each picture, spans all columns so its widget has the full width.
  for (int i = 0; i < pictures_->topLevelItemCount(); ++i)
    pictures_->setFirstColumnSpanned(0, pictures_->indexFromItem(pictures_->topLevelItem(i)), true);
  // The notice shows when there is no record or it has no front cover flag.
  if (noArtwork_) noArtwork_->setVisible(!record_ || !record_->CoverArtFront);
  // Rebuilt rows have empty thumbnails, so they are made now only if the cover art page is showing
  // and otherwise when it is next shown.
  thumbnailsMade_ = false;
  if (CurrentPage() == model::epCoverArt) MakeThumbnails();
  UpdateListButtons();
}

void TEditor_f::MakeThumbnails() {
  // Large pictures take a while to decode: only when the page is shown.
  if (thumbnailsMade_ || !pictures_) return;
  // Set before decoding so thumbnails are made once for each rebuild of the list.
  thumbnailsMade_ = true;
  const auto& pictures = session_.state.pictures;
  // Bounded by both counts, so a list and state that disagree in length cannot be indexed past
  // either end.
  for (int i = 0; i < pictures_->topLevelItemCount() && i < int(pictures.size()); ++i) {
    QTreeWidgetItem* child = pictures_->topLevelItem(i)->child(0);
    QWidget* cell = child ? pictures_->itemWidget(child, 0) : nullptr;
    auto* thumb = cell ? cell->findChild<QLabel*>("thumbnail") : nullptr;
    // A picture without bytes keeps an empty thumbnail.
    if (thumb && pictures[size_t(i)].bytes) thumb->setPixmap(QPixmap::fromImage(Thumbnail(*pictures[size_t(i)].bytes, 150)));
  }
}

void TEditor_f::NewPicture() {
  // The dialog hands over the picture it made; the editor keeps it until Save.
  TPicture_f dialog(
      session_.FileName(),
      [this](const TNewPicture& p) {
        std::string why;
        // On failure the callback reports and returns false, telling the dialog the picture was
        // not added.
        if (!session_.state.AddPicture(p.bytes, p.sourceFile, p.type, p.description, &why)) {
          Message(QMessageBox::Critical, "Error", "Error while adding cover art.");
          return false;
        }
        // Remembered so the next New dialog preselects this type.
        session_.state.currentPictureType = p.type;
        return true;
      },
      this);
  dialog.setWindowTitle(dialog.windowTitle() + " " + Q(session_.FileName()));
  dialog.ShowFolder(QFileInfo(Q(session_.FileName())).path());
  if (dialog.TypeBox()) dialog.TypeBox()->setCurrentIndex(int(session_.state.currentPictureType));
  if (dialog.DescriptionEdit()) dialog.DescriptionEdit()->setText(model::kNewPictureDescription);
  dialog.exec();
  // Relists after the dialog closes, however it closed.
  ListPictures();
}

void TEditor_f::EditPicture() {
  // Edits need a selection; otherwise the user is told and nothing opens.
  const int i = SelectedPicture();
  if (i < 0) {
    Message(QMessageBox::Information, "Information", "Please select a cover art first");
    return;
  }
  const model::TEditorPicture& p = session_.state.pictures[size_t(i)];
  uint32_t type = p.type;
  std::string description = p.description;
  // The dialog edits copies of type and description; state changes only when it returns true.
  if (!p.bytes || !TfrmCoverArt::Edit(this, *p.bytes, type, description)) return;
  session_.state.EditPicture(i, type, description);
  ListPictures();
}

void TEditor_f::DeletePicture() {
  const int i = SelectedPicture();
  if (i < 0) {
    Message(QMessageBox::Information, "Information", "Select cover art first");
    return;
  }
  // Nothing is deleted unless the user answers Yes.
  if (Ask()(this, QMessageBox::Question, "Delete cover art?", "Are you sure yo want to delete this cover art",
            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  session_.state.DeletePicture(i);
  ListPictures();
}

void TEditor_f::ExportPicture() {
  const int i = SelectedPicture();
  if (i < 0) return;
  const model::TEditorPicture& p = session_.state.pictures[size_t(i)];
  // The file extension follows the MIME type; anything other than PNG, GIF or BMP is suggested as
  // jpg.
  const QString extension = p.mime == "image/png"   ? "png"
                            : p.mime == "image/gif" ? "gif"
                            : p.mime == "image/bmp" ? "bmp"
                                                    : "jpg";
  // The suggested name is cover.<extension> in the song's folder.
  const QString file = ChooseFile()(this, "Export...", QFileInfo(Q(session_.FileName())).path() + "/cover." + extension,
                                    kPictureFilter, true);
  if (file.isEmpty()) return;
  std::string why;
  if (!model::ExportPicture(p, FileName(file), &why)) Message(QMessageBox::Critical, "Error", Q(why));
}

void TEditor_f::ReplacePicture() {
  const int i = SelectedPicture();
  if (i < 0) return;
  const QString file =
      ChooseFile()(this, "Replace...", QFileInfo(Q(session_.FileName())).path(), kPictureFilter, false);
  if (file.isEmpty()) return;
  std::vector<uint8_t> bytes;
  std::string why;
  // Reads the file's bytes, then swaps them into the picture; why comes from whichever step
  // failed.
  if (!model::ReadPictureFileBytes(FileName(file), bytes, &why) ||
      !session_.state.ReplacePicture(i, bytes, FileName(file), &why)) {
    Message(QMessageBox::Critical, "Error", Q(why));
    return;
  }
  ListPictures();
}

// ---- The main window's editors ----

std::function<model::IEditorWindow*(model::TMp3Song&, int)> TagEditorFactory(const std::function<TEditorHost()>& host,
                                                                                QWidget* parent) {
  // The host is fetched on each open, so every editor gets the host values current at the time it
  // opens.
  return [host, parent](model::TMp3Song& record, int firstPage) -> model::IEditorWindow* {
    return TEditor_f::Open(record, host(), firstPage, parent);
  };
}

}  // namespace bexo::ui
