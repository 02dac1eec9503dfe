/*
 * A dialog for two text values and, optionally, a language code of up to three letters. The caller
 * can prefill it with SetValues and read the values back with First, Second and Language after it
 * is accepted. When an ApplyNew callback is given, each "Apply && New" click sends the current
 * values to that callback, counts one row and empties the fields for the next entry, and the
 * dialog stays open.
 */
#include "ui/editor/CommentForm.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

namespace bexo::ui {

TComment_f::TComment_f(const QString& itemCaption, const QString& subItemCaption, bool withLanguage, ApplyNew applyNew,
                       QWidget* parent)
    : QDialog(parent), applyNew_(std::move(applyNew)) {
  setWindowTitle("Information");
  auto* grid = new QGridLayout(this);
  lblItem = new QLabel(itemCaption, this);
  lblSubItem = new QLabel(subItemCaption, this);
  first_ = new QLineEdit(this);
  second_ = new QLineEdit(this);
  language_ = new QLineEdit(this);
  language_->setMaxLength(3);
  // Only ASCII letters are accepted, from zero to three of them, so short codes such as "en" pass;
  // setMaxLength sets the same limit on the widget itself.
  language_->setValidator(new QRegularExpressionValidator(QRegularExpression("[A-Za-z]{0,3}"), language_));
  grid->addWidget(lblItem, 0, 0);
  grid->addWidget(first_, 0, 1);
  grid->addWidget(lblSubItem, 1, 0);
  grid->addWidget(second_, 1, 1);
  auto* languageLabel = new QLabel("Language", this);
  grid->addWidget(languageLabel, 2, 0);
  grid->addWidget(language_, 2, 1);
  // The language row is always built and is only hidden, so Language() still returns whatever
  // SetValues put there when withLanguage is false.
  languageLabel->setVisible(withLanguage);
  language_->setVisible(withLanguage);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* close = buttons->addButton("Apply && Close", QDialogButtonBox::AcceptRole);
  // `this->` is needed because the constructor parameter applyNew hides the member button of the
  // same name.
  this->applyNew = buttons->addButton("Apply && New", QDialogButtonBox::ActionRole);
  buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  close->setDefault(true);
  // The test uses applyNew_ because the parameter was emptied by the move; an empty callback hides
  // the button.
  this->applyNew->setVisible(bool(applyNew_));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // The click does not close the dialog. ApplyAndNew keeps it open for further rows.
  connect(this->applyNew, &QPushButton::clicked, this, &TComment_f::ApplyAndNew);
  grid->addWidget(buttons, 3, 0, 1, 2);
  setMinimumWidth(420);
}

void TComment_f::SetValues(const QString& first, const QString& second, const QString& language) {
  first_->setText(first);
  second_->setText(second);
  language_->setText(language);
}

QString TComment_f::First() const { return first_->text(); }
QString TComment_f::Second() const { return second_->text(); }
QString TComment_f::Language() const { return language_->text(); }

void TComment_f::ApplyAndNew() {
  // This guards direct calls when no callback was given.
  if (!applyNew_) return;
  applyNew_(First(), Second(), Language());
  ++added_;
  // The fields are cleared only after the callback has received their values.
  SetValues({}, {}, {});
  first_->setFocus();
}

}  // namespace bexo::ui
