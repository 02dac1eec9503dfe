#pragma once
// "Cover art": a tool window with two picture panes side by side, the folder picture on the left
// and the focused file's own picture on the right.

#include <string>

#include "ui/main/Docking.h"

namespace bexo::model {
struct TMp3Song;
}

namespace bexo::ui {

class PicturePane;

class TCoverArt_f : public ToolDock {
  Q_OBJECT
 public:
  explicit TCoverArt_f(QWidget* parent = nullptr);

  // The folder picture the collections window chose (empty: none chosen).
  void SetFolderCoverArt(const std::string& path);
  // The file whose pictures are shown (null: none). Read when the window is visible.
  void ShowRecord(const model::TMp3Song* record);

  PicturePane* FolderPane() const { return folder_; }
  PicturePane* FilePane() const { return file_; }
  // The picture files or audio file the panes show, as last read.
  QString FolderSource() const { return folderSource_; }
  QString FileSource() const { return fileSource_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Refresh();
  PicturePane* folder_ = nullptr;
  PicturePane* file_ = nullptr;
  std::string folderCoverArt_;
  std::string audioFile_, loader_;
  bool stale_ = false;
  QString folderSource_, fileSource_;
};

}  // namespace bexo::ui
