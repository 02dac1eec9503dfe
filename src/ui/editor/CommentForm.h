#pragma once
// "Information": the two values (and, for comments, the language) of one row of an editor's list.
// "Apply && Close" accepts; "Apply && New" hands the row to the editor and empties the fields for
// the next one.

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace bexo::ui {

class TComment_f : public QDialog {
  Q_OBJECT
 public:
  // `applyNew` receives each row made with "Apply && New" (first, second, language).
  using ApplyNew = std::function<void(const QString&, const QString&, const QString&)>;
  TComment_f(const QString& itemCaption, const QString& subItemCaption, bool withLanguage, ApplyNew applyNew,
             QWidget* parent = nullptr);
  void SetValues(const QString& first, const QString& second, const QString& language = {});
  QString First() const;
  QString Second() const;
  QString Language() const;
  // The rows taken with "Apply && New" so far.
  int RowsAdded() const { return added_; }
  void ApplyAndNew();

  QLabel* lblItem = nullptr;
  QLabel* lblSubItem = nullptr;
  QPushButton* applyNew = nullptr;

 private:
  QLineEdit* first_ = nullptr;
  QLineEdit* second_ = nullptr;
  QLineEdit* language_ = nullptr;
  ApplyNew applyNew_;
  int added_ = 0;
};

}  // namespace bexo::ui
