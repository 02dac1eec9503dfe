/*
 * Implements the frame explorer, file information and tag inspector tool windows over the model's
 * views. The frame explorer keeps file_, the frame list and the grid rows together; Refresh or
 * ShowRows rebuilds them through Clear. DeleteSelected asks through ViewAsk, deletes through the
 * model, reloads and then reports the outcome. The inspector rebuilds its item model from the
 * shown record on every category change or edit. Its delegate and ItemChanged map value cells back
 * to categories_ through two item data roles. Every message box goes through the replaceable
 * ViewAsk function.
 */
#include "ui/views/ViewWindows.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/FileInfo.h"
#include "tags/ResultCodes.h"
#include "ui/search/FrameDumpView.h"

namespace bexo::ui {

namespace {

// Both helpers convert through UTF-8, so text keeps its characters across the Qt and std::string
// boundary.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }

// Shows the wait cursor for the lifetime of the object; the destructor restores it even on an
// early return.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

QToolButton* ToolButton(QToolBar* bar, const QString& text, const QString& hint) {
  auto* b = new QToolButton(bar);
  b->setText(text);
  b->setToolTip(hint);
  bar->addWidget(b);
  return b;
}

}  // namespace

ViewAsker& ViewAsk() {
  // Yes|No gets a question icon, any other button set an information icon; the return value is the
  // button the user pressed.
  static ViewAsker asker = [](QWidget* parent, const QString& caption, const QString& text, QMessageBox::StandardButtons buttons) {
    QMessageBox box(buttons == (QMessageBox::Yes | QMessageBox::No) ? QMessageBox::Question : QMessageBox::Information,
                    caption, text, buttons, parent);
    return QMessageBox::StandardButton(box.exec());
  };
  return asker;
}

// ---- Frame Explorer ----

TFrameExplorer_f::TFrameExplorer_f(QWidget* parent) : ToolDock("Frame Explorer", parent) {
  setObjectName("FrameExplorer_f");
  auto* body = new QWidget(this);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QToolBar(body);
  layout->addWidget(bar);
  connect(ToolButton(bar, "<", "Previous frame"), &QToolButton::clicked, this, &TFrameExplorer_f::Previous);
  connect(ToolButton(bar, ">", "Next frame"), &QToolButton::clicked, this, &TFrameExplorer_f::Next);
  deleteButton_ = ToolButton(bar, "Delete", "Deletes seleted frame");
  connect(deleteButton_, &QToolButton::clicked, this, &TFrameExplorer_f::DeleteSelected);
  connect(ToolButton(bar, "Close", "Close"), &QToolButton::clicked, this, &QWidget::close);
  auto* onTop = ToolButton(bar, "Stay on top", "Stay on top");
  onTop->setCheckable(true);
  connect(onTop, &QToolButton::toggled, this, &ToolDock::SetStaysOnTop);
  connect(this, &ToolDock::StaysOnTopChanged, onTop, &QToolButton::setChecked);
  connect(ToolButton(bar, "Info", "File information"), &QToolButton::clicked, this, &TFrameExplorer_f::ShowFileInformation);

  // Page 0 holds the frame list and dump, page 1 the name/value grid; Page() and DeleteSelected
  // rely on this order.
  pages_ = new QStackedWidget(body);
  layout->addWidget(pages_);
  auto* framePage = new QWidget(pages_);
  auto* row = new QHBoxLayout(framePage);
  row->setContentsMargins(0, 0, 0, 0);
  frames_ = new QListWidget(framePage);
  frames_->setObjectName("lbAllFrames");
  frames_->setFixedWidth(90);
  dump_ = new FrameDumpView(framePage);
  dump_->setObjectName("Memo1");
  row->addWidget(frames_);
  row->addWidget(dump_, 1);
  pages_->addWidget(framePage);
  grid_ = new QTreeWidget(pages_);
  grid_->setObjectName("lbFlac");
  grid_->setColumnCount(2);
  grid_->setHeaderLabels({"Name", "Value"});
  grid_->setRootIsDecorated(false);
  grid_->header()->resizeSection(0, 150);
  grid_->header()->resizeSection(1, 228);
  pages_->addWidget(grid_);
  setWidget(body);
  // Each change of the selected row shows that frame's dump.
  connect(frames_, &QListWidget::currentRowChanged, this, [this] { ShowDump(); });

  // The pop-up: "Keep on top", "Arrange tabs", "Save tags to file...".
  setContextMenuPolicy(Qt::CustomContextMenu);
  auto* menu = new QMenu(this);
  QAction* keep = menu->addAction("Keep on top");
  keep->setCheckable(true);
  connect(keep, &QAction::toggled, this, &ToolDock::SetStaysOnTop);
  connect(this, &ToolDock::StaysOnTopChanged, keep, &QAction::setChecked);
  connect(menu->addAction("Arrange tabs"), &QAction::triggered, this, &TFrameExplorer_f::ArrangeTabs);
  connect(menu->addAction("Save tags to file..."), &QAction::triggered, this, [this] { SaveNames(); });
  connect(this, &QWidget::customContextMenuRequested, this, [this, menu](const QPoint& p) { menu->popup(mapToGlobal(p)); });
  // Floating, the window stays above the main window until "Keep on top" is unchecked.
  SetStaysOnTop(true);
}

int TFrameExplorer_f::Page() const { return pages_->currentIndex(); }

void TFrameExplorer_f::Clear() {
  // The dump view holds a span into the list: it lets go first.
  dump_->SetData({});
  // Signals are blocked so clearing the list does not fire currentRowChanged into ShowDump.
  frames_->blockSignals(true);
  frames_->clear();
  frames_->blockSignals(false);
  // rows_ and list_ are emptied with the widgets, so delete indexes checked against them cannot
  // outlive the display.
  list_.Clear();
  grid_->clear();
  rows_.clear();
  file_.clear();
}

void TFrameExplorer_f::FillGrid(const std::vector<model::TNameValueRow>& rows) {
  rows_ = rows;
  grid_->clear();
  QList<QTreeWidgetItem*> items;
  for (const auto& r : rows_) items.append(new QTreeWidgetItem(QStringList{Q(r.name), Q(r.value)}));
  grid_->addTopLevelItems(items);
  // Selecting the first row gives DeleteSelected a current item right away.
  if (!items.isEmpty()) grid_->setCurrentItem(items.front());
}

void TFrameExplorer_f::Refresh(const std::string& file) {
  const std::string ext = fileinfo::UpperExtension(file);
  if (ext != ".MP3" && ext != ".FLAC") {
    // Other files: their rows come with their file information (ShowRows).
    if (file != file_) Clear();
    return;
  }
  WaitCursor wait;
  Clear();
  file_ = file;
  if (ext == ".MP3") {
    pages_->setCurrentIndex(0);
    // A load that does not return 0 leaves the window cleared but with file_ set.
    if (list_.Load(file) != 0) return;
    // Blocked so adding items does not dump each frame in turn; setCurrentRow below triggers the
    // one dump.
    frames_->blockSignals(true);
    for (int i = 0; i < list_.Count(); ++i) frames_->addItem(Q(list_.Frame(i).id));
    frames_->blockSignals(false);
    if (list_.Count() > 0) {
      frames_->setCurrentRow(0);
      // A picture's dump waits until it is chosen.
      if (list_.Frame(0).id == "APIC" || list_.Frame(0).id == "PIC") dump_->SetData({});
    }
    return;
  }
  // FLAC files show their comments on the grid page, and the source is recorded so a deletion goes
  // back to the FLAC reader.
  pages_->setCurrentIndex(1);
  rowSource_ = model::TRowSource::Flac;
  FillGrid(model::LoadNameValueRows(file, rowSource_));
}

void TFrameExplorer_f::ShowRows(const std::string& file, const std::vector<model::TNameValueRow>& rows) {
  Clear();
  file_ = file;
  // Unified rows come from the caller; deletion and reload use this source.
  rowSource_ = model::TRowSource::Unified;
  pages_->setCurrentIndex(1);
  FillGrid(rows);
}

void TFrameExplorer_f::ShowDump() {
  const int i = frames_->currentRow();
  WaitCursor wait;
  dump_->SetData(list_.Data(i));
}

void TFrameExplorer_f::SelectFrame(int index) {
  if (index >= 0 && index < frames_->count()) frames_->setCurrentRow(index);
}
int TFrameExplorer_f::SelectedFrame() const { return frames_->currentRow(); }
// At row 0, max(0, -1) gives 0 again; Next on 5 frames at row 4 gives min(4, 5) = 4. With no
// frames, Next asks for -1, which SelectFrame ignores.
void TFrameExplorer_f::Previous() { SelectFrame(std::max(0, SelectedFrame() - 1)); }
void TFrameExplorer_f::Next() { SelectFrame(std::min(frames_->count() - 1, SelectedFrame() + 1)); }

void TFrameExplorer_f::Report(const model::TDeleteOutcome& out) {
  using model::TDeleteStatus;
  switch (out.status) {
    // file_ already holds the reloaded file, since DeleteSelected reloads before reporting.
    case TDeleteStatus::Deleted: emit FileChanged(Q(file_)); break;
    case TDeleteStatus::Missing: ViewAsk()(this, "Information", "Could not locate " + Q(file_), QMessageBox::Ok); break;
    // These outcomes mean the file no longer matches what was shown, so the display is reread and
    // nothing was deleted.
    case TDeleteStatus::Changed:
    case TDeleteStatus::NoFrame:
    case TDeleteStatus::NoTag:
    case TDeleteStatus::WrongId:
      Refresh(file_);
      ViewAsk()(this, "Information", "The file changed since it was shown; its frames were read again and nothing was deleted.",
                QMessageBox::Ok);
      break;
    case TDeleteStatus::Failed:
      ViewAsk()(this, "Error",
                "The frame could not be deleted: " + Q(ResultText(out.result)) + " (" + QString::number(out.result) + ").",
                QMessageBox::Ok);
      break;
  }
}

void TFrameExplorer_f::DeleteSelected() {
  if (file_.empty()) return;
  const bool framePage = Page() == 0;
  const int index = framePage ? SelectedFrame() : grid_->indexOfTopLevelItem(grid_->currentItem());
  // Page 0 checks the index against the frame list, page 1 against the grid rows; a missing
  // selection gives -1 and stops here.
  if (index < 0 || (framePage && index >= list_.Count()) || (!framePage && index >= int(rows_.size()))) return;
  if (ViewAsk()(this, " Confirm", "Are you sure you want to delete this frame?", QMessageBox::Yes | QMessageBox::No) !=
      QMessageBox::Yes)
    return;
  // Copied because Refresh and ShowRows clear file_ through Clear before they read their argument.
  const std::string file = file_;
  model::TDeleteOutcome out;
  {
    WaitCursor wait;
    if (framePage) {
      model::TFrameDeleteRequest r;
      r.file = file;
      r.index = index;
      // The shown id and bytes travel with the index, so the model can tell whether the file still
      // holds that frame.
      r.shownId = list_.Frame(index).id;
      const auto data = list_.Data(index);
      r.shownData = std::vector<uint8_t>(data.begin(), data.end());
      out = model::DeleteFrameAt(r);
    } else {
      out = model::DeleteRowAt(file, rowSource_, index, rows_[size_t(index)]);
    }
  }
  if (out.status == model::TDeleteStatus::Deleted) {
    // Frames and FLAC comments are reread by Refresh; unified rows are loaded again and shown
    // through ShowRows.
    if (framePage || rowSource_ == model::TRowSource::Flac) {
      Refresh(file);
      // Keeps the position, clamped to the new last row: deleting index 4 of 5 frames leaves 4,
      // and min(4, 3) selects 3.
      SelectFrame(std::min(index, frames_->count() - 1));
    } else {
      ShowRows(file, model::LoadNameValueRows(file, rowSource_));
    }
  }
  // Reported after the reload so FileChanged and any message refer to the refreshed state.
  Report(out);
}

bool TFrameExplorer_f::SaveNames(const QString& given) {
  QString file = given;
  // An empty name opens the dialog; cancelling it returns false.
  if (file.isEmpty()) file = QFileDialog::getSaveFileName(this, "Save tags to file...", QString(), "Text files (*.txt);;All files (*)");
  if (file.isEmpty()) return false;
  std::string error;
  // encodeName converts to the platform's file name encoding before the path crosses to
  // std::string.
  if (!model::SaveRowNames(QFile::encodeName(file).toStdString(), rows_, &error)) {
    ViewAsk()(this, "Error", "Could not write " + file + ": " + Q(error), QMessageBox::Ok);
    return false;
  }
  return true;
}

// ---- File information ----

TFileInfo_f::TFileInfo_f(QWidget* parent) : ToolDock("File information for Browser selection", parent) {
  setObjectName("FileInfo_f");
  lines_ = new QListWidget(this);
  lines_->setObjectName("lbFiles");
  setWidget(lines_);
}

void TFileInfo_f::Clear() {
  lines_->clear();
  info_ = model::TFileInformation();
  file_.clear();
}

const model::TFileInformation& TFileInfo_f::ShowFile(const std::string& file) {
  Clear();
  file_ = file;
  // Kept in info_ so the returned reference stays valid until the next ShowFile or Clear.
  info_ = model::ReadFileInformation(file);
  for (const auto& l : info_.lines) lines_->addItem(Q(l));
  return info_;
}

// ---- Tag Inspector ----

namespace {

// Value cells carry their category and item indexes in these roles so the delegate and ItemChanged
// can find the item in categories_.
enum Roles { kCategoryRole = Qt::UserRole + 1, kItemRole };

// Choices from lists, lyrics in a text box, everything else in a line.
class InspectorDelegate : public QStyledItemDelegate {
 public:
  // Holds a reference to the window's categories_, so it always reads what the latest Rebuild
  // wrote.
  InspectorDelegate(const std::vector<model::TInspectorCategory>& cats, QObject* parent)
      : QStyledItemDelegate(parent), cats_(cats) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const model::TInspectorItem* item = ItemOf(index);
    // A kind with choices gets a combo box, checked before Lines; other cells use the default line
    // editor.
    if (item && !model::InspectorChoices(item->kind).empty()) {
      auto* box = new QComboBox(parent);
      for (const auto& c : model::InspectorChoices(item->kind)) box->addItem(Q(c));
      return box;
    }
    if (item && item->kind == model::TInspectorKind::Lines) {
      auto* edit = new QPlainTextEdit(parent);
      edit->setMinimumHeight(120);
      return edit;
    }
    return QStyledItemDelegate::createEditor(parent, option, index);
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    // The plain text editor reads EditRole because a Lines cell displays only its first line.
    if (auto* box = qobject_cast<QComboBox*>(editor)) box->setCurrentText(index.data().toString());
    else if (auto* edit = qobject_cast<QPlainTextEdit*>(editor)) edit->setPlainText(index.data(Qt::EditRole).toString());
    else QStyledItemDelegate::setEditorData(editor, index);
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    if (auto* box = qobject_cast<QComboBox*>(editor)) model->setData(index, box->currentText());
    else if (auto* edit = qobject_cast<QPlainTextEdit*>(editor)) model->setData(index, edit->toPlainText());
    else QStyledItemDelegate::setModelData(editor, model, index);
  }

 private:
  const model::TInspectorItem* ItemOf(const QModelIndex& index) const {
    const QVariant c = index.data(kCategoryRole), i = index.data(kItemRole);
    // Header rows carry no roles, and indexes past the current categories yield null, which falls
    // back to the default editor.
    if (!c.isValid() || !i.isValid()) return nullptr;
    const size_t ci = size_t(c.toInt()), ii = size_t(i.toInt());
    return ci < cats_.size() && ii < cats_[ci].items.size() ? &cats_[ci].items[ii] : nullptr;
  }
  const std::vector<model::TInspectorCategory>& cats_;
};

QString StarsText(const std::string& v) {
  // "3" gives three filled and two empty stars; non-numeric text reads as 0 (five empty), "9"
  // clamps to 5.
  const int n = std::clamp(std::atoi(v.c_str()), 0, 5);
  return QString(n, QChar(0x2605)) + QString(5 - n, QChar(0x2606));
}

}  // namespace

TInspector_f::TInspector_f(QWidget* parent) : ToolDock("Tag Inspector", parent) {
  setObjectName("Inspector_f");
  auto* body = new QWidget(this);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* top = new QHBoxLayout();
  chooser_ = new QComboBox(body);
  chooser_->setObjectName("cbxCategory");
  for (const auto& c : model::CategoryChooserCaptions()) chooser_->addItem(Q(c));
  top->addWidget(chooser_, 1);
  auto* save = new QToolButton(body);
  save->setText("Save");
  save->setToolTip("Save edits");
  top->addWidget(save);
  auto* onTop = new QToolButton(body);
  onTop->setText("Top");
  onTop->setToolTip("Keep on top toggle");
  onTop->setCheckable(true);
  top->addWidget(onTop);
  layout->addLayout(top);
  tree_ = new QTreeView(body);
  model_ = new QStandardItemModel(this);
  tree_->setModel(model_);
  // Parented to the tree, so it is deleted with it.
  tree_->setItemDelegate(new InspectorDelegate(categories_, tree_));
  tree_->setAlternatingRowColors(true);
  tree_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  layout->addWidget(tree_);
  setWidget(body);

  // Every category change rebuilds the tree for the current record.
  connect(chooser_, &QComboBox::currentIndexChanged, this, [this] { Rebuild(); });
  connect(save, &QToolButton::clicked, this, [this] {
    if (record_) emit SaveRequested(record_);
  });
  connect(onTop, &QToolButton::toggled, this, &ToolDock::SetStaysOnTop);
  connect(this, &ToolDock::StaysOnTopChanged, onTop, &QToolButton::setChecked);
  connect(model_, &QStandardItemModel::itemChanged, this, &TInspector_f::ItemChanged);

  menu_ = new QMenu(this);
  connect(menu_->addAction("Dock right"), &QAction::triggered, this, &TInspector_f::DockRight);
  connect(menu_->addAction("Arrange tabs"), &QAction::triggered, this, &TInspector_f::ArrangeTabs);
  QAction* keep = menu_->addAction("Keep on top");
  keep->setCheckable(true);
  connect(keep, &QAction::toggled, this, &ToolDock::SetStaysOnTop);
  connect(this, &ToolDock::StaysOnTopChanged, keep, &QAction::setChecked);
  menu_->addSeparator();
  for (const auto& e : model::CategoryMenuEntries()) {
    const int index = e.chooserIndex;
    // Each menu entry selects its chooser index through ChooseCategory.
    connect(menu_->addAction(Q(e.caption)), &QAction::triggered, this, [this, index] { ChooseCategory(index); });
  }
  SetStaysOnTop(true);
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { menu_->popup(tree_->viewport()->mapToGlobal(p)); });
  // With no record yet this shows only the header labels.
  Rebuild();
}

void TInspector_f::ShowRecord(model::TMp3Song* record) {
  record_ = record;
  Rebuild();
}

void TInspector_f::ChooseCategory(int index) {
  if (index < 0 || index >= chooser_->count()) return;
  // Setting the index already current emits no change signal, so the tree is rebuilt directly.
  if (chooser_->currentIndex() == index) Rebuild();
  else chooser_->setCurrentIndex(index);
}

int TInspector_f::Category() const { return chooser_->currentIndex(); }

void TInspector_f::Rebuild() {
  WaitCursor wait;
  // itemChanged signals raised while building are ignored by ItemChanged through this flag.
  filling_ = true;
  tree_->setUpdatesEnabled(false);
  model_->clear();
  model_->setHorizontalHeaderLabels({"Property", "Value"});
  // An empty chooser reports -1, clamped to 0.
  categories_ = record_ ? model::InspectorCategories(*record_, std::max(0, chooser_->currentIndex())) : std::vector<model::TInspectorCategory>{};
  QFont bold = tree_->font();
  bold.setBold(true);
  for (size_t c = 0; c < categories_.size(); ++c) {
    const auto& cat = categories_[c];
    auto* head = new QStandardItem(Q(cat.caption));
    head->setFont(bold);
    head->setEditable(false);
    auto* headValue = new QStandardItem();
    headValue->setEditable(false);
    for (size_t i = 0; i < cat.items.size(); ++i) {
      const auto& it = cat.items[i];
      auto* caption = new QStandardItem(Q(it.caption));
      caption->setEditable(false);
      auto* value = new QStandardItem();
      value->setData(int(c), kCategoryRole);
      value->setData(int(i), kItemRole);
      value->setForeground(QColor(0, 0, 128));
      using K = model::TInspectorKind;
      switch (it.kind) {
        case K::Stars:
          value->setText(StarsText(it.value));
          value->setEditable(false);
          break;
        case K::Picture:
          value->setText(record_ && record_->CoverArtFront
                             ? Q(record_->CoverArtFront->MIMEType) + ", " + QString::number(record_->CoverArtFront->Size) + " bytes"
                             : QString());
          value->setEditable(false);
          break;
        case K::Lines:
          value->setData(Q(it.value), Qt::EditRole);
          // "a\nb" is stored whole for the editor and displayed as "a ...".
          value->setData(Q(it.value).section('\n', 0, 0) + (it.value.find('\n') != std::string::npos ? " ..." : ""), Qt::DisplayRole);
          break;
        default:
          value->setText(Q(it.value));
          value->setEditable(it.kind != K::ReadOnly);
      }
      head->appendRow({caption, value});
    }
    model_->appendRow({head, headValue});
    // Expansion is set after the head is appended, since its index is valid only then.
    tree_->setExpanded(head->index(), cat.expanded);
  }
  tree_->header()->resizeSection(0, 180);
  tree_->setUpdatesEnabled(true);
  filling_ = false;
}

// The first head whose text matches and its first editable row with that caption take the value;
// setData raises itemChanged, so the edit goes through ItemChanged like a user edit. Returns false
// when none matches.
bool TInspector_f::Edit(const QString& category, const QString& caption, const QString& value) {
  for (int c = 0; c < model_->rowCount(); ++c) {
    QStandardItem* head = model_->item(c);
    if (head->text() != category) continue;
    for (int r = 0; r < head->rowCount(); ++r)
      if (head->child(r, 0)->text() == caption && head->child(r, 1)->isEditable()) {
        head->child(r, 1)->setData(value, Qt::EditRole);
        return true;
      }
  }
  return false;
}

void TInspector_f::ItemChanged(QStandardItem* item) {
  if (filling_ || !record_) return;
  const QVariant c = item->data(kCategoryRole), i = item->data(kItemRole);
  // Indexes are checked against categories_ as it stands now, which a later Rebuild may have
  // replaced.
  if (!c.isValid() || !i.isValid() || size_t(c.toInt()) >= categories_.size()) return;
  const auto& cat = categories_[size_t(c.toInt())];
  if (size_t(i.toInt()) >= cat.items.size()) return;
  // A copy, because the deferred Rebuild replaces categories_.
  const model::TInspectorItem edited = cat.items[size_t(i.toInt())];
  // The change goes to the record this window shows, whichever row the list has focused now.
  model::TMp3Song* record = record_;
  // The prior state goes with RecordChanged so listeners can compare it with the new fields.
  const model::TMp3Song before = *record;
  const model::TInspectorChange change = model::ApplyInspectorEdit(*record, edited, S(item->data(Qt::EditRole).toString()));
  if (change.accepted) emit RecordChanged(record, before, change.fields);
  // Shown again from the record (a refused text goes back; a choice shows what it wrote).
  QTimer::singleShot(0, this, [this] { Rebuild(); });
}

}  // namespace bexo::ui
