/*
 * A modal dialog for one embedded picture: it shows the picture's bytes in a PicturePane and lets
 * the user edit the picture type and description. The picture itself is only displayed, never
 * changed. Edit builds the dialog on the stack, runs it, and writes the type and description back
 * into the caller's variables only when "Apply" closes it.
 */
#include "ui/views/EditCoverArt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "model/editor/PictureInfo.h"
#include "ui/views/PicturePane.h"

namespace bexo::ui {

TfrmCoverArt::TfrmCoverArt(const std::vector<uint8_t>& picture, uint32_t type, const std::string& description,
                           QWidget* parent)
    : QDialog(parent) {
  setWindowTitle("Edit cover art");
  setObjectName("TfrmCoverArt");
  auto* layout = new QVBoxLayout(this);
  picture_ = new PicturePane(this);
  picture_->SetImage(DecodePicture(picture, QSize(500, 500)));
  picture_->SetEmptyText("The picture cannot be shown");
  // Starts unstretched to match the unchecked box; after that, each toggle of the box drives
  // SetStretched.
  picture_->SetStretched(false);
  layout->addWidget(picture_, 1);
  stretch_ = new QCheckBox("Stretch picture", this);
  connect(stretch_, &QCheckBox::toggled, picture_, &PicturePane::SetStretched);
  layout->addWidget(stretch_);
  layout->addWidget(new QLabel("Description", this));
  description_ = new QPlainTextEdit(QString::fromUtf8(description.c_str()), this);
  description_->setFixedHeight(60);
  layout->addWidget(description_);
  type_ = new QComboBox(this);
  for (const auto& caption : model::PictureTypeCaptions()) type_->addItem(QString::fromUtf8(caption.c_str()));
  // A type with no caption falls back to index 0, so an out-of-range stored type shows the first
  // entry instead of an empty box.
  type_->setCurrentIndex(type < model::PictureTypeCaptions().size() ? int(type) : 0);
  layout->addWidget(type_);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton("Apply", QDialogButtonBox::AcceptRole);
  buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(460, 560);
}

// The index is -1 while the box is empty; clamping to 0 keeps the unsigned conversion from
// wrapping to a huge value.
uint32_t TfrmCoverArt::Type() const { return uint32_t(std::max(0, type_->currentIndex())); }

std::string TfrmCoverArt::Description() const { return description_->toPlainText().toStdString(); }

bool TfrmCoverArt::Edit(QWidget* parent, const std::vector<uint8_t>& picture, uint32_t& type, std::string& description) {
  TfrmCoverArt dialog(picture, type, description, parent);
  // Cancel, Escape or closing the window all return false and leave type and description exactly
  // as the caller passed them.
  if (dialog.exec() != QDialog::Accepted) return false;
  type = dialog.Type();
  description = dialog.Description();
  return true;
}

}  // namespace bexo::ui
