/*
 * A modal "File explorer" dialog over a TFileExplorer held in explorer_. LoadFile reads a file,
 * refills the facts form and the frame list, and sets the message line. ShowFrame draws the
 * selected frame's size, flags and byte dump, and enables only the buttons that the frame allows.
 * The four change buttons go through Change with a member pointer. That call acts on the frame
 * held by the explorer and reports the result, and the message says the file itself is unchanged.
 */
#include "ui/search/ExplorerWindow.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/Text.h"
#include "tags/ResultCodes.h"
#include "ui/search/FrameDumpView.h"

namespace bexo::ui {

namespace {
// Sanitised first, so tag text that is not UTF-8 still gives readable text.
QString Q(const std::string& s) { return QString::fromUtf8(text::SanitizeUtf8(s).c_str()); }
}  // namespace

TAdvanced_f::TAdvanced_f(QWidget* parent) : QDialog(parent) {
  setWindowTitle("BEXO: File explorer");
  setObjectName("TAdvanced_f");
  setModal(true);
  resize(900, 700);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* info = new QGroupBox("File information", this);
  facts_ = new QFormLayout(info);
  facts_->setLabelAlignment(Qt::AlignRight);
  top->addWidget(info, 3);

  auto* frameBox = new QGroupBox("Frames", this);
  auto* grid = new QGridLayout(frameBox);
  frames_ = new QComboBox(frameBox);
  frames_->setObjectName("cbFrames");
  frames_->setMinimumWidth(140);
  grid->addWidget(new QLabel("Frame:", frameBox), 0, 0);
  grid->addWidget(frames_, 0, 1);
  size_ = new QLabel(frameBox);
  size_->setObjectName("lbSize");
  grid->addWidget(new QLabel("Size:", frameBox), 1, 0);
  grid->addWidget(size_, 1, 1);
  // One row per flag name, starting at row 2 after "Frame" and "Size"; flags_ must have at least
  // as many entries as there are names.
  const auto& names = model::FrameFlagNames();
  for (size_t i = 0; i < names.size(); ++i) {
    grid->addWidget(new QLabel(QString(names[i]) + ":", frameBox), int(i) + 2, 0);
    flags_[i] = new QLabel(frameBox);
    grid->addWidget(flags_[i], int(i) + 2, 1);
  }
  // The stretch keeps the rows above it packed at the top.
  grid->setRowStretch(10, 1);
  top->addWidget(frameBox, 2);
  layout->addLayout(top);

  auto* buttons = new QHBoxLayout;
  auto button = [&](const char* caption) {
    auto* b = new QPushButton(caption, this);
    b->setAutoDefault(false);  // Enter never changes a frame
    buttons->addWidget(b);
    return b;
  };
  compress_ = button("Compress");
  decompress_ = button("DeCompress");
  applyUnsync_ = button("Apply Unsynchronisation");
  removeUnsync_ = button("Remove Unsynchronisation");
  buttons->addStretch();
  close_ = button("Close");
  // As the default button, Close takes Enter, since the other buttons are not auto-default.
  close_->setDefault(true);
  layout->addLayout(buttons);
  message_ = new QLabel(this);
  message_->setObjectName("lbMessage");
  layout->addWidget(message_);
  dump_ = new FrameDumpView(this);
  layout->addWidget(dump_, 1);

  connect(frames_, &QComboBox::currentIndexChanged, this, [this] { ShowFrame(); });
  // Each button passes the explorer member to call and the past-tense word used in the message.
  connect(compress_, &QPushButton::clicked, this, [this] { Change(&model::TFileExplorer::Compress, "compressed"); });
  connect(decompress_, &QPushButton::clicked, this, [this] { Change(&model::TFileExplorer::DeCompress, "decompressed"); });
  connect(applyUnsync_, &QPushButton::clicked, this,
          [this] { Change(&model::TFileExplorer::ApplyUnsynchronisation, "unsynchronised"); });
  connect(removeUnsync_, &QPushButton::clicked, this,
          [this] { Change(&model::TFileExplorer::RemoveUnsynchronisation, "resynchronised"); });
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);
}

// Finds a button by its caption, or returns nullptr when no caption matches.
QPushButton* TAdvanced_f::Button(const QString& caption) const {
  for (auto* b : {compress_, decompress_, applyUnsync_, removeUnsync_, close_})
    if (b->text() == caption) return b;
  return nullptr;
}

QStringList TAdvanced_f::FactTexts() const {
  QStringList out;
  for (int r = 0; r < facts_->rowCount(); ++r) {
    // Only rows whose label and field are both QLabels are listed, as "label value".
    auto* label = qobject_cast<QLabel*>(facts_->itemAt(r, QFormLayout::LabelRole)->widget());
    auto* value = qobject_cast<QLabel*>(facts_->itemAt(r, QFormLayout::FieldRole)->widget());
    if (label && value) out << label->text() + " " + value->text();
  }
  return out;
}

int TAdvanced_f::LoadFile(const std::string& file) {
  // The form and the frame list are rebuilt from what the explorer reports, even when the read
  // failed.
  const int rc = explorer_.Load(file);
  while (facts_->rowCount() > 0) facts_->removeRow(0);
  for (const auto& [label, value] : explorer_.Facts()) {
    auto* v = new QLabel(Q(value));
    v->setTextInteractionFlags(Qt::TextSelectableByMouse);
    facts_->addRow(Q(label), v);
  }
  // Blocked so that filling the list does not call ShowFrame once per item; it runs once at the
  // end.
  const QSignalBlocker block(frames_);
  frames_->clear();
  for (int i = 0; i < explorer_.FrameCount(); ++i) frames_->addItem(Q(explorer_.Frame(i).id));
  // A read error takes priority over "no tag", and the message is cleared only when frames were
  // found.
  if (rc != 0)
    message_->setText(Q(std::string("The file could not be read: ") + ResultText(rc)));
  else if (explorer_.FrameCount() == 0)
    message_->setText("The file has no ID3v2 tag.");
  else
    message_->clear();
  // With no frames the index is -1, so ShowFrame clears the size, flags and dump.
  frames_->setCurrentIndex(explorer_.FrameCount() > 0 ? 0 : -1);
  ShowFrame();
  return rc;
}

void TAdvanced_f::SelectFrame(int index) { frames_->setCurrentIndex(index); }
int TAdvanced_f::SelectedFrame() const { return frames_->currentIndex(); }

void TAdvanced_f::ShowFrame() {
  const int i = frames_->currentIndex();
  const bool any = i >= 0 && i < explorer_.FrameCount();
  // With no valid index, a default frame decides which buttons are enabled.
  const model::TExplorerFrame f = any ? explorer_.Frame(i) : model::TExplorerFrame{};
  size_->setText(any ? QString::number(f.size) : QString());
  for (size_t k = 0; k < flags_.size(); ++k) flags_[k]->setText(any ? model::FlagText(f.flags[k]) : "");
  compress_->setEnabled(f.canCompress);
  decompress_->setEnabled(f.canDeCompress);
  applyUnsync_->setEnabled(f.canApplyUnsync);
  removeUnsync_->setEnabled(f.canRemoveUnsync);
  // An empty span empties the dump view.
  dump_->SetData(any ? explorer_.Data(i) : std::span<const uint8_t>());
}

void TAdvanced_f::Change(bool (model::TFileExplorer::*action)(int), const char* what) {
  const int i = frames_->currentIndex();
  // The action receives the current index, even -1 when the list is empty, and its result picks
  // the message.
  if ((explorer_.*action)(i))
    message_->setText(QString("Frame %1 %2 in this window; the file is unchanged.").arg(frames_->currentText(), what));
  else
    message_->setText(QString("Frame %1 could not be %2.").arg(frames_->currentText(), what));
  // Redraws the frame so that the size, flags and buttons match the changed frame.
  ShowFrame();
}

}  // namespace bexo::ui
