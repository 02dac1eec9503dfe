/*
 * Steps the main window through a fixed series of states and saves a picture of each: search
 * results, the collections tree, "Select Files" flat and organised both ways, and the file
 * explorer. WaitFor runs a nested event loop until the search or organise signal comes, so the
 * worker posts are delivered before the picture is taken. Every step takes its files from the
 * folder of the main list's first song, and nothing happens when the list is empty.
 */
#include "ui/search/FindingScreenshots.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QListWidget>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <filesystem>

#include "ui/main/MainWindow.h"
#include "ui/search/CollectionsWindow.h"
#include "ui/search/ExplorerWindow.h"
#include "ui/search/FilesWindow.h"
#include "ui/search/SearchWindow.h"
#include "ui/main/Screenshots.h"

namespace bexo::ui {

namespace {

// Runs the event loop until `signal` comes (or 60 seconds pass).
template <typename Object, typename Signal>
void WaitFor(Object* sender, Signal signal) {
  // Returns when the signal arrives or after 60 seconds. A signal emitted before this connect is
  // not seen, so callers wait only after checking that work has started.
  QEventLoop loop;
  QObject::connect(sender, signal, &loop, &QEventLoop::quit);
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

void SetFindingDocksVisible(TMain_f& w, bool on) {
  // The keys are the names under which the main window registers the two tool windows. Docking
  // shows them again, and off hides each window.
  for (const char* key : {"locations", "files"}) {
    if (on)
      w.Tools()->Dock(key);
    else
      w.Tools()->Window(key)->hide();
  }
}

void TakeFindingScreenshots(TMain_f& w, const QString& folder) {
  if (w.List().Count() == 0) return;
  const std::string first = w.List().Song(0).sFileName;
  const std::string corpus = std::filesystem::path(first).parent_path().string();
  const QString corpusQ = QFile::decodeName(corpus.c_str());

  // The search window with the corpus's files of one year.
  TSearch_f* search = w.SearchWindow();
  search->ShowForSearch();
  search->SetLocation(corpusQ);
  search->Field("Artist:")->setText("björk guðmundsdóttir");
  search->Field("Year:")->setText("2019");
  search->resize(1100, 620);
  // StartSearch returns false when a search is already running or the location is not a folder.
  // Then there is no wait, and the picture shows whatever is listed.
  if (search->StartSearch()) WaitFor(search, &TSearch_f::SearchFinished);
  // Selects rows 2 to 4, as far as they exist.
  for (int r = 2; r < 5 && r < search->Results()->topLevelItemCount(); ++r) search->Results()->topLevelItem(r)->setSelected(true);
  SaveShot(search, folder + "/search-results.png");
  search->hide();

  // The collections tree with the corpus folder and a nested folder, and "Select Files" beside it.
  QTemporaryDir nested;
  for (const char* d : {"Music/Artists/ABBA/Gold", "Music/Artists/ABBA/Arrival", "Music/Artists/Miles Davis/Kind of Blue",
                        "Music/Compilations/2019"})
    QDir(nested.path()).mkpath(d);
  TControls_f* controls = w.CollectionsWindow();
  TFiles_f* files = w.FilesWindow();
  controls->AddFolder(corpus);
  // encodeName turns the path back into the bytes the file system holds.
  controls->AddFolder(QFile::encodeName(nested.path() + "/Music").toStdString());
  w.View()->collapseAll();
  w.resize(1366, 768);
  SetFindingDocksVisible(w, true);
  // Lets the docking and resize take effect before the folder is clicked.
  QApplication::processEvents();
  int corpusNode = -1;
  // Finds the corpus folder's collection node by path; the last match wins, and -1 remains if none
  // matches.
  for (size_t i = 0; i < w.CollectionNodes().size(); ++i)
    if (w.CollectionNodes()[i].path == corpus) corpusNode = int(i);
  controls->FolderClicked(corpusNode);
  // Waits only if the click actually started organising.
  if (files->IsOrganizing()) WaitFor(files, &TFiles_f::Organized);
  controls->Tree()->expandAll();
  SaveShot(controls, folder + "/collections.png");
  SaveShot(&w, folder + "/main-with-collections-and-files.png");
  // "Select Files" floats a moment, tall enough to show a whole folder.
  w.Tools()->Areas().Float(files);
  files->resize(440, 740);
  files->ShowPage(0);
  files->List()->setCurrentRow(1);
  SaveShot(files, folder + "/select-files-flat.png");
  files->ShowPage(1);
  SaveShot(files, folder + "/select-files-organized-year.png");
  // The setting is changed directly and Organize is called, without going through the settings
  // window. The setting is put back to 0 afterwards.
  w.SettingValues().Set("rgOrganize", "1");
  files->Organize();
  if (files->IsOrganizing()) WaitFor(files, &TFiles_f::Organized);
  SaveShot(files, folder + "/select-files-organized-genre.png");
  w.SettingValues().Set("rgOrganize", "0");
  w.Tools()->Dock("files");

  // The file explorer on an MP3 with its first picture frame selected.
  TAdvanced_f* explorer = w.FileExplorer();
  std::string mp3;
  // Prefers a specific MP3 from the list by name, otherwise the first song.
  for (int i = 0; i < w.List().Count() && mp3.empty(); ++i)
    if (w.List().Song(i).sFileName.find("vbr-xing-id3v24.mp3") != std::string::npos) mp3 = w.List().Song(i).sFileName;
  if (mp3.empty()) mp3 = first;
  explorer->LoadFile(mp3);
  const int apic = explorer->Frames()->findText("APIC");
  if (apic >= 0) explorer->SelectFrame(apic);
  // Made non-modal so show() returns and the picture can be taken; modality is restored
  // afterwards.
  explorer->setModal(false);
  explorer->show();
  SaveShot(explorer, folder + "/file-explorer.png");
  explorer->hide();
  explorer->setModal(true);
}

}  // namespace bexo::ui
