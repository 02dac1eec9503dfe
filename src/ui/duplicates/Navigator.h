#pragma once
// The duplicates manager's navigator: a root line telling the state, a row per distinct file name
// (its icon and "(total in n files.)"), and the filters panel (date, size, type; "Apply", "Cancel",
// "X"). Docked at the left of the manager, not closable.

#include <QDockWidget>

#include <string>
#include <vector>

#include "model/duplicates/Lists.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace bexo::ui {

class FileTypes;

class TNavigator_f : public QDockWidget {
  Q_OBJECT
 public:
  explicit TNavigator_f(QWidget* parent = nullptr);
  void SetRootText(const QString& text);
  QString RootText() const;
  void SetNames(const std::vector<model::dups::TNodeItem>& nodes, const FileTypes& types);
  void SetTypeNames(const std::vector<std::string>& types);
  void ShowFilters(bool on);
  bool FiltersShown() const;
  // The filter as set in the panel ("Min (kb)" and "Max (kb)": digits, empty counts as 0).
  model::dups::TListFilter Filter() const;
  QTreeWidget* Tree() const { return tree_; }
  QWidget* FiltersPanel() const { return filters_; }
  // The name of the focused name row, empty on the root line.
  QString FocusedName() const;

 signals:
  void RootClicked();
  void NameClicked(const QString& name);
  void ApplyClicked();
  void CancelClicked();
  void FiltersVisibilityChanged(bool shown);

 private:
  QTreeWidget* tree_;
  QTreeWidgetItem* root_;
  QWidget* filters_;
  QCheckBox *byDate_, *bySize_, *byType_;
  QDateEdit *from_, *to_;
  QLineEdit *min_, *max_;
  QComboBox* type_;
};

}  // namespace bexo::ui
