/*
 * A dialog for editing a description line and a multi-line content, both prefilled from the
 * constructor; the caller reads Description() and Content() after it is accepted. A "Wrap text"
 * check box, on by default, switches the content editor between wrapping at the widget width and
 * no wrapping.
 */
#include "ui/editor/EditContentsForm.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace bexo::ui {

TContent_f::TContent_f(const QString& description, const QString& content, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Edit IDv2 frame content");
  auto* v = new QVBoxLayout(this);
  v->addWidget(new QLabel("Description", this));
  description_ = new QLineEdit(description, this);
  v->addWidget(description_);
  v->addWidget(new QLabel("Content", this));
  content_ = new QPlainTextEdit(content, this);
  // The stretch factor of 1 gives the content editor any extra height when the dialog is resized.
  v->addWidget(content_, 1);
  wrap_ = new QCheckBox("Wrap text", this);
  wrap_->setChecked(true);
  // Only later toggles call this. The initial checked state matches QPlainTextEdit's default
  // WidgetWidth mode, so no first call is needed.
  connect(wrap_, &QCheckBox::toggled, this, [this](bool on) {
    content_->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  });
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton("Apply", QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(wrap_);
  bottom->addStretch();
  bottom->addWidget(buttons);
  v->addLayout(bottom);
  resize(520, 360);
}

QString TContent_f::Description() const { return description_->text(); }
// Wrapping is visual only, so the returned text holds only the line breaks the user typed.
QString TContent_f::Content() const { return content_->toPlainText(); }

}  // namespace bexo::ui
