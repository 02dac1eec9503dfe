#pragma once
// "Tag Editors": the list of open tag editors, one row per editor in opening order (its file name
// and its id), with buttons and a pop-up to show and close them.

#include <QAbstractTableModel>

#include <functional>

#include "model/editor/EditorRegistry.h"
#include "ui/main/Docking.h"

class QAction;
class QTreeView;

namespace bexo::ui {

class EditorListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit EditorListModel(const model::TEditorRegistry& registry, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // The registry changed: the rows are made again.
  void Refresh();

 private:
  const model::TEditorRegistry& registry_;
};

class TWindows_f : public ToolDock {
  Q_OBJECT
 public:
  // `focusRecord` selects an editor's file in the main list; `dockRight` docks this window.
  TWindows_f(model::TEditorRegistry& registry, std::function<void(const model::TMp3Song*)> focusRecord,
             std::function<void()> dockRight, QWidget* parent = nullptr);

  QTreeView* List() const { return list_; }
  EditorListModel* Model() const { return model_; }
  QAction* Action(const QString& key) const;
  QMenu* Popup() const { return popup_; }

  // The commands of the buttons and the pop-up.
  void ShowSelected();
  void ShowAll();
  void CloseSelected();
  void CloseAll();

 private:
  int SelectedRow() const;
  model::TEditorRegistry& registry_;
  std::function<void(const model::TMp3Song*)> focusRecord_;
  EditorListModel* model_ = nullptr;
  QTreeView* list_ = nullptr;
  QMenu* popup_ = nullptr;
  QMap<QString, QAction*> actions_;
};

}  // namespace bexo::ui
