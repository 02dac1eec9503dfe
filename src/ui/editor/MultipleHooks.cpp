// The main window's side of the multiple-files editor: "Edit tags multiple (Checked only)" and the
// progress area during its Save.

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTreeView>

#include "ui/editor/MultipleTags.h"
#include "ui/editor/TagsEditor.h"
#include "ui/main/Docking.h"
#include "ui/main/MainWindow.h"

namespace bexo::ui {

TEditor_f* TMain_f::MultipleEditor() const { return multipleEditor_.data(); }

void TMain_f::EditTagsMultiple() {
  // These are the list rows whose boxes are checked, in list order.
  const std::vector<int> checked = list_.CheckedIndexes();
  if (checked.empty()) {
    TEditor_f::Ask()(this, QMessageBox::Critical, "Error",
                     "Please select songs to edit by checking the box next to the song name.", QMessageBox::Ok);
    return;
  }
  // The missing-selection error is reported even during a load, but the editor is never opened
  // while loading_ is set.
  if (loading_) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  TMultipleFiles files;
  // The paths follow checked-row order, and the first one is also the reference record passed
  // below.
  for (int row : checked) files.files.push_back(list_.Song(row).sFileName);
  // The first progress call switches the main window into its loading state: it sets the range to
  // the total, shows the progress area and updates enabling. Later calls only move the bar and the
  // caption.
  files.progress = [this](int done, int total, const std::string& file) {
    if (!loading_) {
      // Nothing adds or removes files meanwhile; Stop ends the batch before the next file.
      loading_ = true;
      cancelLoad_ = false;
      progress_->setRange(0, total);
      SetProgressVisible(true);
      UpdateEnabling();
    }
    progress_->setValue(done);
    caption_->setText("Saving file... " + QString::fromUtf8(file.c_str()));
  };
  // The batch polls this. cancelLoad_ is read with load(), because it can be set from the Stop
  // action.
  files.stopped = [this] { return cancelLoad_.load(); };
  // This undoes what the first progress call set up, so the window can load or edit again.
  files.finished = [this] {
    loading_ = false;
    cancelLoad_ = false;
    SetProgressVisible(false);
    UpdateEnabling();
  };
  const TEditorHost host = EditorHost();
  // The reference: the first checked file (the first file when it is checked).
  multipleEditor_ = TEditor_f::OpenMultiple(list_.Song(checked.front()), std::move(files), host, this);
  // The cursor is restored before the editor is shown, and also when OpenMultiple returns nothing.
  QApplication::restoreOverrideCursor();
  if (multipleEditor_) multipleEditor_->ShowEditor();
}

void TMain_f::BuildCopyTagsPanel() {
  TTagMultiHost host;
  host.list = &list_;
  host.log = &log_;
  host.options = opener_.options;
  host.iniPath = iniPath_;
  // After records are replaced, the view repaints and the current row is clicked again so its
  // details are re-read.
  host.saved = [this] {
    view_->viewport()->update();
    FileClicked(view_->currentIndex());
  };
  tagMulti_ = new TTagMulti_f(host, this);
  // The panel is registered under "multiEditor", the same key CopyTags uses to dock it.
  tools_->Register("multiEditor", tagMulti_);
  connect(actions_["copyTags"], &QAction::triggered, this, &TMain_f::CopyTags);
}

void TMain_f::CopyTags() {
  const std::vector<int> checked = list_.CheckedIndexes();
  if (checked.empty()) {
    TEditor_f::Ask()(this, QMessageBox::Critical, "Error",
                     "Please select songs to edit by checking the box next to the song name.", QMessageBox::Ok);
    return;
  }
  std::vector<std::string> targets;
  for (int row : checked) targets.push_back(list_.Song(row).sFileName);
  // The first checked row is the source. Every checked row, the source included, becomes a target.
  tagMulti_->OpenFor(list_.Song(checked.front()), targets);
  tools_->Dock("multiEditor");
  tagMulti_->show();
}

}  // namespace bexo::ui
