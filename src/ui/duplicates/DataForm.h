#pragma once
// "Options": what a duplicate search covers (folders, masks, size and date filters, depth, criteria),
// bound to TSearchOptions. "Start" applies the search rules and closes the window with OK; "Close"
// cancels. The pages "Exclusions", "Attributes" and "Logs" are kept hidden, so their defaults apply.

#include <QDialog>

#include <functional>

#include "model/duplicates/SearchOptions.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;

namespace bexo::ui {

class TData_f : public QDialog {
  Q_OBJECT
 public:
  TData_f(model::dups::TSearchOptions& options, QWidget* parent = nullptr);
  // Sets the controls from the options.
  void LoadControls();
  // The result of the last "Start".
  const model::dups::TStartResult& LastStart() const { return start_; }
  QTabWidget* Pages() const { return pages_; }
  // Presses "Start" (also for tests): true when the window closes with OK.
  bool Start();
  // Asks before a search of every sub-folder; overridable for tests.
  std::function<bool()> confirmSubfolders;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void StoreControls();
  void AddFolder(const QString& folder);
  void RefreshPaths();
  void AddMaskRow(const model::dups::TMaskRow& row);

  model::dups::TSearchOptions& options_;
  model::dups::TStartResult start_;
  bool loading_ = false;
  QComboBox* path_;
  QListWidget* paths_;
  QCheckBox* sub_;
  QSpinBox* depth_;
  QTabWidget* pages_;
  QTreeWidget* masks_;
  QCheckBox *minOn_, *maxOn_, *fromOn_, *toOn_;
  QComboBox* min_;
  QLineEdit* max_;
  QDateEdit *from_, *to_;
  QCheckBox *sameCreate_, *sameMod_;
  QRadioButton *contentSame_, *contentIgnore_;
  QComboBox* compare_;
  QListWidget* exclusions_;
  QCheckBox *system_, *hidden_, *readOnly_;
  QPlainTextEdit* logs_;
};

}  // namespace bexo::ui
