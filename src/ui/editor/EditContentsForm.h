#pragma once
// "Edit IDv2 frame content": a comment's or user text's description and its content, the content in
// a memo whose word wrap "Wrap text" switches.

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

namespace bexo::ui {

class TContent_f : public QDialog {
  Q_OBJECT
 public:
  TContent_f(const QString& description, const QString& content, QWidget* parent = nullptr);
  QString Description() const;
  QString Content() const;
  QCheckBox* WrapBox() const { return wrap_; }
  QPlainTextEdit* ContentEdit() const { return content_; }

 private:
  QLineEdit* description_ = nullptr;
  QPlainTextEdit* content_ = nullptr;
  QCheckBox* wrap_ = nullptr;
};

}  // namespace bexo::ui
