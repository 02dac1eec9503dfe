#pragma once
// "Collections": the tree of music folders the main window keeps, a tool window of the left dock
// area. Clicking a folder shows its files in "Select Files"; "Add folder" adds a folder with its
// sub-folders.

#include "ui/main/Docking.h"

#include <string>

class QComboBox;
class QLineEdit;
class QMenu;
class QStandardItemModel;
class QTreeView;

namespace bexo::ui {

class TMain_f;
class TFiles_f;

class TControls_f : public ToolDock {
  Q_OBJECT
 public:
  TControls_f(TMain_f& main, TFiles_f& files, QWidget* parent = nullptr);

  // Start-up: the music folder becomes a filled top node when it exists and is not in the tree yet.
  void AddMusicFolder();
  // "Add folder" after its dialog (and each folder the settings' "Ok" hands over): a folder not yet in
  // the tree becomes a top node with its sub-folders, expanded. False when it was there already.
  bool AddFolder(const std::string& folder);
  // Builds the tree view again from the main window's nodes.
  void Refresh();
  // Clicking a node: the click rules of the settings (tgClearEditor, tgOrganize, edAPIC, tgLoad).
  void FolderClicked(int node);
  // "Up one level": the folder edit moves to the folder above.
  void UpOneLevel();
  void DeleteSelected();

  QTreeView* Tree() const { return tree_; }
  QStandardItemModel* TreeModel() const { return model_; }
  QLineEdit* FolderEdit() const { return folder_; }
  // The folder the edit names, as the bytes the file system holds.
  std::string Folder() const;
  void SetFolder(const std::string& folder);
  QComboBox* Masks() const { return masks_; }
  QMenu* ContextMenu() const { return menu_; }
  // The folder picture of the folder clicked last (the setting edAPIC), empty when it has none.
  const std::string& FolderCoverArt() const { return folderCoverArt_; }

 signals:
  void FolderCoverArtChanged(const QString& picture);

 private:
  int SelectedNode() const;
  void ExpandNode(int node);

  TMain_f& main_;
  TFiles_f& files_;
  QTreeView* tree_;
  QStandardItemModel* model_;
  QLineEdit* folder_;
  QComboBox* masks_;
  QMenu* menu_;
  std::string folderCoverArt_;
  std::string folderBytes_;
};

}  // namespace bexo::ui
