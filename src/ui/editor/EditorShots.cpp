/*
 * Drives the tag editor to capture PNG screenshots. For each of three file-name prefixes it finds
 * the first listed song whose path contains that prefix, opens an editor on it and grabs the
 * requested pages. The first editor that opens is kept, and any later ones are closed. With the
 * kept editor as parent, it then grabs two TComment_f variants, a TContent_f and four message
 * boxes. For the whole run the static TEditor_f::Ask hook is replaced by one that answers No, and
 * the old hook is restored at the end.
 */
#include "ui/editor/EditorShots.h"

#include <QApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QTreeWidget>

#include "ui/editor/CommentForm.h"
#include "ui/editor/EditContentsForm.h"
#include "ui/editor/TagsEditor.h"
#include "ui/main/MainWindow.h"

namespace bexo::ui {

namespace {

// Showing the widget and processing events lets it be laid out and painted before grab(). The
// image format follows the file extension.
void Grab(QWidget* w, const QString& file) {
  w->show();
  QApplication::processEvents();
  w->grab().save(file);
}

// This is a substring match on the stored path, and the first matching row wins. It returns -1
// when no row matches.
int RowOf(TMain_f& w, const char* prefix) {
  for (int i = 0; i < w.List().Count(); ++i)
    if (w.List().Song(i).sFileName.find(prefix) != std::string::npos) return i;
  return -1;
}

// Only the list and the log are set; every other host field keeps its default.
TEditorHost Host(TMain_f& w) {
  TEditorHost h;
  h.list = &w.List();
  h.log = &w.LogLines();
  return h;
}

}  // namespace

void TakeEditorScreenshots(TMain_f& w, const QString& folder) {
  // Message boxes are pictured, not waited for.
  auto ask = TEditor_f::Ask();
  // Any question asked while an editor opens gets No at once, instead of a modal box that would
  // wait.
  TEditor_f::Ask() = [](QWidget*, QMessageBox::Icon, const QString&, const QString&, QMessageBox::StandardButtons) {
    return QMessageBox::No;
  };
  struct Shot {
    const char* file;
    const char* name;
    std::vector<int> pages;
  } shots[] = {{"/p02-", "p02", {0, 1, 2, 3, 4, 5, 6, 7, 8}}, {"/p19-", "p19", {0, 8}}, {"/p27-", "p27", {0, 8}}};
  TEditor_f* mp3 = nullptr;
  for (const auto& s : shots) {
    const int row = RowOf(w, s.file);
    if (row < 0) continue;
    TEditor_f* e = TEditor_f::Open(w.List().Song(row), Host(w), 0);
    if (!e) continue;
    e->resize(1000, 660);
    for (int page : s.pages) {
      e->ShowPage(page);
      // On page index 8, the first picture is selected before the grab, when the list has any.
      if (page == 8 && e->PictureList()->topLevelItemCount() > 0)
        e->PictureList()->setCurrentItem(e->PictureList()->topLevelItem(0));
      Grab(e, QString("%1/editor-%2-page%3.png").arg(folder, s.name).arg(page + 1));
    }
    // Only the first editor that opened successfully stays open as the parent for the dialog
    // shots.
    if (!mp3) mp3 = e;
    else e->close();
  }
  if (mp3) {
    // The no-op callback is a non-empty function, so the "Apply && New" button is visible in the
    // shot.
    TComment_f info("Function", "Person name", false, [](const QString&, const QString&, const QString&) {}, mp3);
    info.SetValues("Producer", "Pat Example");
    Grab(&info, folder + "/editor-dialog-information.png");
    info.hide();
    TComment_f comment("Description", "Comment", true, [](const QString&, const QString&, const QString&) {}, mp3);
    comment.SetValues("Note", "A comment of the file", "eng");
    Grab(&comment, folder + "/editor-dialog-information-comment.png");
    comment.hide();
    TContent_f content("MUSICBRAINZ_TRACKID", "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0", mp3);
    Grab(&content, folder + "/editor-dialog-edit-frame-content.png");
    content.hide();
    // Each tuple gives the file-name part, the icon, the caption and the text. The Critical box
    // gets only Ok, and the others get Yes and No.
    for (auto [name, icon, caption, text] :
         {std::tuple{"busy", QMessageBox::Critical, "Error", QString(model::kBusyFileMessage)},
          std::tuple{"version22", QMessageBox::Question, "Confirm", QString(model::kVersion22Question)},
          std::tuple{"delete-comment", QMessageBox::Question, "Confirm",
                     QString("Are you sure you want to delete this comment?")},
          std::tuple{"delete-cover-art", QMessageBox::Question, "Delete cover art?",
                     QString("Are you sure yo want to delete this cover art")}}) {
      QMessageBox box(icon, caption, text,
                      icon == QMessageBox::Critical ? QMessageBox::Ok : QMessageBox::Yes | QMessageBox::No, mp3);
      Grab(&box, QString("%1/editor-message-%2.png").arg(folder, name));
      box.hide();
    }
    mp3->close();
  }
  // Pending close and hide events run before the original hook is put back.
  QApplication::processEvents();
  TEditor_f::Ask() = ask;
}

}  // namespace bexo::ui
