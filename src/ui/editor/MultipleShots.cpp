#include "ui/editor/MultipleShots.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>

#include <filesystem>

#include "model/editor/EditorFields.h"
#include "ui/editor/MultipleTags.h"
#include "ui/editor/TagsEditor.h"
#include "ui/main/SongTreeModel.h"
#include "ui/main/MainWindow.h"
#include "ui/main/Screenshots.h"

namespace bexo::ui {

// Captures three scenes for the screenshots. The first is the multiple-files editor over every
// listed song, with Genre and Album unlocked and set, then cancelled. The second is the copy-tags
// panel with every row checked, grabbed in a 1366×768 window and then hidden. The third is the
// report of a Save over temporary copies of the first three files that copy and open, after one
// copy is removed from disk. The copies live in a QTemporaryDir, so they last only until the
// function returns. During the Save, Ask is swapped for a hook that answers Yes and grabs the
// Information box.
void TakeMultipleEditorScreenshots(TMain_f& w, const QString& folder) {
  if (w.List().Count() == 0) return;
  // The helper clicks the field's lock button first, then writes the value into the session state
  // for the field found by the same key.
  auto unlock = [](TEditor_f* e, const char* key, const std::string& value) {
    e->LockButton(key)->click();
    e->Session().state.Set(model::FindFieldByKey(key), value);
  };
  {
    TEditorHost host;
    host.list = &w.List();
    host.log = &w.LogLines();
    TMultipleFiles files;
    for (int i = 0; i < w.List().Count(); ++i) files.files.push_back(w.List().Song(i).sFileName);
    TEditor_f* e = TEditor_f::OpenMultiple(w.List().Song(0), files, host, &w);
    if (e) {
      unlock(e, "genre", "Jazz");
      unlock(e, "album", "Greatest Hits");
      e->ShowValues();
      e->setWindowModality(Qt::NonModal);
      e->show();
      SaveShot(e, folder + "/editor-multiple.png");
      // Cancel ends the editor without saving, so the listed files keep their tags.
      e->Cancel();
    }
  }
  // The copy-tags panel docked at the bottom, every file checked (nothing is applied).
  w.Model()->SetAllChecked(true);
  // Every row is checked, so every listed file becomes a target. Apply is never clicked.
  w.CopyTags();
  if (w.CopyTagsPanel()) {
    w.resize(1366, 768);
    SaveShot(&w, folder + "/copy-tags-docked.png");
    w.CopyTagsPanel()->hide();
  }
  w.Model()->SetAllChecked(false);

  // A Save over copies: three files, the second deleted after it was checked.
  QTemporaryDir dir;
  model::TSongList list;
  model::TFileOpener opener;
  model::TLog log;
  TMultipleFiles files;
  // The loop stops once three files are kept or the list ends. A file that fails to copy or open
  // is skipped, so more than three may be tried.
  for (int i = 0; i < w.List().Count() && files.files.size() < 3; ++i) {
    const std::string from = w.List().Song(i).sFileName;
    const std::string to = dir.path().toStdString() + "/" + std::filesystem::path(from).filename().string();
    std::error_code ec;
    std::filesystem::copy_file(from, to, ec);
    // Owner write permission is added so copies of read-only sources can be saved. Errors land in
    // ec and are not checked.
    std::filesystem::permissions(to, std::filesystem::perms::owner_write, std::filesystem::perm_options::add, ec);
    // Only copies that open into the local list are kept. Each path is normalised the same way as
    // the paths stored in the list.
    if (model::DoOpenAudioFile(list, opener, log, to).index >= 0) files.files.push_back(model::NormalisePath(to));
  }
  // With fewer than three copies, no Save shot is taken.
  if (files.files.size() < 3) return;
  TEditorHost host;
  host.list = &list;
  host.log = &log;
  host.options = opener.options;
  TEditor_f* e = TEditor_f::OpenMultiple(list.Song(0), files, host, &w);
  if (!e) return;
  unlock(e, "genre", "Jazz");
  // The editor still lists the removed file, so the Save has a file it cannot write, and the
  // report shows it.
  std::filesystem::remove(files.files[1]);
  const TEditor_f::Asker ask = TEditor_f::Ask();
  TEditor_f::Ask() = [&folder](QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text,
                               QMessageBox::StandardButtons) {
    // Every confirmation is answered Yes. Only the box captioned "Information", the report, is
    // shown, grabbed and answered Ok.
    if (caption != "Information") return QMessageBox::Yes;
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    box.show();
    SaveShot(&box, folder + "/editor-multiple-report.png");
    return QMessageBox::Ok;
  };
  e->Save();
  TEditor_f::Ask() = ask;
  QApplication::processEvents();
}

}  // namespace bexo::ui
