#pragma once
// "Select Files": the audio files of one folder (its own files, not its sub-folders), flat or in the
// "Organized" tree by their tags; a tool window of the left dock area. Tags are read off the
// interface thread.

#include "ui/main/Docking.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "model/search/Organize.h"

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QTabWidget;
class QTreeWidget;

namespace bexo::ui {

class TMain_f;

class TFiles_f : public ToolDock {
  Q_OBJECT
 public:
  explicit TFiles_f(TMain_f& main, QWidget* parent = nullptr);
  ~TFiles_f() override;

  // Lists the folder's audio files; with `tgOrganize` on, organises them too.
  void ShowFolder(const std::string& folder);
  const std::string& Folder() const { return folder_; }
  std::vector<std::string> ListedFiles(bool selectedOnly = false) const;
  // Builds the "Organized" tree of the listed files by `rgOrganize`, reading them on a worker thread.
  void Organize();
  // From Organize until its tree is shown (or it is stopped).
  bool IsOrganizing() const { return organizing_; }
  // Adds files to the main list; afterwards the main list's first file is selected and, with
  // `tgDetails` off, every row collapsed.
  void AddSelected();
  void AddAll();
  // The settings' "Ok": with `tgOrganize` off the organiser goes; a new `rgOrganize` rebuilds it.
  void SettingsAccepted();
  // A setting changed in the settings window: the organiser button follows `tgOrganize` at once.
  void SettingsChanged();
  // Shows the flat list (0) or the "Organized" tree (1).
  void ShowPage(int page);

  QListWidget* List() const { return list_; }
  QTreeWidget* OrganizedTree() const { return tree_; }
  QTabWidget* Pages() const { return pages_; }
  QLabel* Status() const { return status_; }
  QAction* OrganizerButton() const { return displayCategories_; }
  QMenu* FilesMenu() const { return filesMenu_; }
  QMenu* TreeMenu() const { return treeMenu_; }

 signals:
  void Organized();

 private:
  void AddFiles(const std::vector<std::string>& files);
  void FillTree(const std::vector<model::TOrganizeEntry>& entries, const std::vector<model::TOrganizeNode>& nodes);
  void StopOrganizer();
  void PlayWithDefaultPlayer();
  std::string FocusedFile() const;

  TMain_f& main_;
  std::string folder_;
  QTabWidget* pages_;
  QListWidget* list_;
  QTreeWidget* tree_;
  QLabel* status_;
  QAction* displayCategories_;
  QAction* internalPlayer_;
  QAction* coverArt_;
  QMenu* filesMenu_;
  QMenu* treeMenu_;
  QMenu* playMenu_;
  int organizedBy_ = -1;  // the rgOrganize the tree was last built with
  int generation_ = 0;
  std::thread organizer_;
  std::shared_ptr<std::atomic<bool>> cancelOrganize_;
  bool organizing_ = false;
  QMetaObject::Connection afterLoad_;
};

}  // namespace bexo::ui
