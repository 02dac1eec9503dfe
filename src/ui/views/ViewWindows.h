#pragma once
// The windows that show details of the clicked file: "Frame Explorer" (the ID3v2 frames of an MP3
// file with a dump of the selected one, or the name/value rows of any other file, and the deletion of
// one of them), "File information for Browser selection" and "Tag Inspector". Each is a tool window
// over src/model/views and holds no rules of its own.

#include <QMessageBox>
#include <QStandardItemModel>

#include <functional>
#include <string>
#include <vector>

#include "model/views/FileInformation.h"
#include "model/views/FrameList.h"
#include "model/views/Inspector.h"
#include "ui/main/Docking.h"

class QComboBox;
class QListWidget;
class QStackedWidget;
class QToolButton;
class QTreeView;
class QTreeWidget;

namespace bexo::ui {

class FrameDumpView;

// Every message box of these windows goes through this; tests answer it.
using ViewAsker = std::function<QMessageBox::StandardButton(QWidget*, const QString& caption, const QString& text,
                                                            QMessageBox::StandardButtons)>;
ViewAsker& ViewAsk();

class TFrameExplorer_f : public ToolDock {
  Q_OBJECT
 public:
  explicit TFrameExplorer_f(QWidget* parent = nullptr);

  // "Frame explorer" refresh for a file: an ".MP3" file's frames (page 0), a ".FLAC" file's comments
  // (page 1); other files keep what ShowRows gave. Everything is emptied first.
  void Refresh(const std::string& file);
  // Page 1 with a file's unified items (from the file information of that file).
  void ShowRows(const std::string& file, const std::vector<model::TNameValueRow>& rows);
  void Clear();
  const std::string& File() const { return file_; }
  int Page() const;

  void SelectFrame(int index);
  int SelectedFrame() const;
  void Previous();
  void Next();
  // The delete button: asks, then deletes the selected frame (page 0) or grid row (page 1).
  void DeleteSelected();
  // "Save tags to file...": the grid's names into a file (chosen by a dialog when empty).
  bool SaveNames(const QString& file = {});

  QListWidget* Frames() const { return frames_; }
  FrameDumpView* Dump() const { return dump_; }
  QTreeWidget* Grid() const { return grid_; }
  QToolButton* DeleteButton() const { return deleteButton_; }

 signals:
  // A frame or row was deleted from the file: its record and views are read again.
  void FileChanged(const QString& file);
  void ShowFileInformation();
  void ArrangeTabs();

 private:
  void ShowDump();
  void FillGrid(const std::vector<model::TNameValueRow>& rows);
  void Report(const model::TDeleteOutcome& out);
  QStackedWidget* pages_ = nullptr;
  QListWidget* frames_ = nullptr;
  FrameDumpView* dump_ = nullptr;
  QTreeWidget* grid_ = nullptr;
  QToolButton* deleteButton_ = nullptr;
  model::TFrameList list_;
  std::vector<model::TNameValueRow> rows_;
  model::TRowSource rowSource_ = model::TRowSource::Unified;
  std::string file_;
};

class TFileInfo_f : public ToolDock {
  Q_OBJECT
 public:
  explicit TFileInfo_f(QWidget* parent = nullptr);
  // Reads the file and shows its lines; the information stays available for the frame explorer.
  const model::TFileInformation& ShowFile(const std::string& file);
  void Clear();
  const std::string& File() const { return file_; }
  QListWidget* Lines() const { return lines_; }

 private:
  QListWidget* lines_ = nullptr;
  model::TFileInformation info_;
  std::string file_;
};

class TInspector_f : public ToolDock {
  Q_OBJECT
 public:
  explicit TInspector_f(QWidget* parent = nullptr);

  // Shows a record (null: empty). The record must stay alive until ShowRecord(nullptr) or another one.
  void ShowRecord(model::TMp3Song* record);
  model::TMp3Song* Record() const { return record_; }
  // The chooser's category (0: all).
  void ChooseCategory(int index);
  int Category() const;
  // An edit of an item as its editor makes it (captions as shown).
  bool Edit(const QString& category, const QString& caption, const QString& value);

  QTreeView* Tree() const { return tree_; }
  QStandardItemModel* Model() const { return model_; }
  QComboBox* Chooser() const { return chooser_; }
  QMenu* PopupMenu() const { return menu_; }

 signals:
  // The record changed: its list rows are drawn again and an open editor takes the fields over.
  void RecordChanged(model::TMp3Song* record, const model::TMp3Song& before, const std::vector<std::string>& fields);
  // "Save": the record's editor opens (or shows), where saving happens.
  void SaveRequested(model::TMp3Song* record);
  void DockRight();
  void ArrangeTabs();

 private:
  void Rebuild();
  void ItemChanged(QStandardItem* item);
  QComboBox* chooser_ = nullptr;
  QTreeView* tree_ = nullptr;
  QStandardItemModel* model_ = nullptr;
  QMenu* menu_ = nullptr;
  model::TMp3Song* record_ = nullptr;
  std::vector<model::TInspectorCategory> categories_;
  bool filling_ = false;
};

}  // namespace bexo::ui
