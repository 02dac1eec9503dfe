#pragma once
// "Rename file" (TRename_f): the focused file renamed after its tags by a preset, or to a typed name.
// Not modal; it keeps its placement and choices in section "Rename_f" and closes when its record
// leaves the list. The names and the moves are TRenameBatch's (src/model/rename).

#include <QDialog>
#include <QMessageBox>
#include <functional>
#include <string>

#include "model/editor/EditorRegistry.h"
#include "model/main/OpenFlow.h"
#include "model/rename/RenamePlan.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace bexo::ui {

// What the rename windows need of the program around them.
struct TRenameHost {
  model::TSongList* list = nullptr;
  model::TLog* log = nullptr;
  model::TEditorRegistry* editors = nullptr;
  std::string iniPath;                                  // "BEXO.ini"
  std::function<void(int row)> renamed;                 // a record's file moved: views draw it again
  std::function<void(const std::string& folder)> folderChanged;  // "Select Files" reads the folder again
};

// After a move: the record, its thumbnail, an open editor and the views follow the file.
void FollowRename(const TRenameHost& host, int row, const std::string& newPath);

// Every message box and save dialog of the rename windows goes through these; tests answer them.
using RenameMessenger = std::function<void(QWidget*, QMessageBox::Icon, const QString& caption, const QString& text)>;
RenameMessenger& RenameMessage();
// (parent, caption, proposed path) -> the path chosen, or empty.
using RenameSaveChooser = std::function<QString(QWidget*, const QString&, const QString&)>;
RenameSaveChooser& RenameChooseSaveFile();

// The controls both windows share: the preset list, "Pad numbers with a leading" and "If file exists".
QComboBox* MakePresetList(QWidget* parent);
QWidget* MakePaddingGroup(QWidget* parent, QButtonGroup*& group);
QWidget* MakeIfExistsGroup(QWidget* parent, QButtonGroup*& group);

class TRename_f : public QDialog {
  Q_OBJECT
 public:
  TRename_f(TRenameHost host, QWidget* parent = nullptr);
  ~TRename_f() override;

  // "Rename selected file...": the window takes the record; false (after "Could not locate file ")
  // when its file is gone.
  bool OpenFor(model::TMp3Song& record);
  const model::TMp3Song* Record() const { return record_; }
  // The record is about to be freed: the window lets go of it and closes.
  void RecordFreed(const model::TMp3Song& record);

  // "Apply": true when the file was renamed (or already had its name) and the window closed.
  bool Apply();
  // The new name as the window shows it, and the outcome line under it.
  QString NewName() const;
  QString Outcome() const;

  QComboBox* Presets() const { return presets_; }
  QLineEdit* TemplateField() const { return template_; }
  QCheckBox* Descriptions() const { return descriptions_; }
  QCheckBox* UseTemplates() const { return useTemplates_; }
  QButtonGroup* Padding() const { return padding_; }
  QButtonGroup* IfExists() const { return ifExists_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  model::TRenameOptions Options() const;
  std::string Wanted() const;
  void Preview();
  void StoreValues();
  void Failed(const std::string& message);

  TRenameHost host_;
  model::TMp3Song* record_ = nullptr;
  std::string folder_, oldName_, extension_;
  bool filling_ = false;
  bool placed_ = false;  // shown once: its geometry is the placement to keep
  QLabel* oldNameLabel_ = nullptr;
  QLabel* folderLabel_ = nullptr;
  QLineEdit* newName_ = nullptr;
  QLabel* outcome_ = nullptr;
  QLineEdit* template_ = nullptr;
  QComboBox* presets_ = nullptr;
  QCheckBox* descriptions_ = nullptr;
  QCheckBox* useTemplates_ = nullptr;
  QButtonGroup* padding_ = nullptr;
  QButtonGroup* ifExists_ = nullptr;
  QPushButton* apply_ = nullptr;
};

}  // namespace bexo::ui
