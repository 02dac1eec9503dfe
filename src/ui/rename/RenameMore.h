#pragma once
// "Rename files" (TMulti_f): every checked file renamed after its tags by one preset, modal. One
// ticked row per file ("Current file name", "Location", "New file name", "Index", and the outcome);
// "Location" and "Index" are kept at width 0. The names and the moves are TRenameBatch's.

#include <QDialog>
#include <vector>

#include "model/rename/RenamePlan.h"
#include "ui/rename/RenameForm.h"

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QTreeWidget;

namespace bexo::ui {

class TMulti_f : public QDialog {
  Q_OBJECT
 public:
  enum Column { ColName = 0, ColLocation, ColNewName, ColIndex, ColOutcome, ColumnCount };

  TMulti_f(TRenameHost host, QWidget* parent = nullptr);

  // One ticked row per record row given (the checked files, in list order); preset 0.
  void Fill(const std::vector<int>& rows);
  // The new names of the ticked rows, each seeing the rows before it; the outcome column previews.
  void Recompute();
  // "Apply all": the ticked rows in order; returns the steps. The window closes when every file was
  // renamed or already had its name, and stays with each row's outcome otherwise.
  std::vector<model::TRenameStep> ApplyAll();

  QTreeWidget* Files() const { return files_; }
  QComboBox* Presets() const { return presets_; }
  QLineEdit* TemplateField() const { return template_; }
  QButtonGroup* Padding() const { return padding_; }
  QButtonGroup* IfExists() const { return ifExists_; }

 private:
  model::TRenameOptions Options() const;
  void ShowStep(int item, const model::TRenameStep& step, bool done);

  TRenameHost host_;
  QTreeWidget* files_ = nullptr;
  QLineEdit* template_ = nullptr;
  QComboBox* presets_ = nullptr;
  QButtonGroup* padding_ = nullptr;
  QButtonGroup* ifExists_ = nullptr;
};

}  // namespace bexo::ui
