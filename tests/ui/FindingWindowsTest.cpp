/*
 * Drives the Explorer, Search, Collections, Files and tool-dock windows in-process and checks them
 * against the CLI commands `frames` and `find`, which cover the same ground. SetUp points
 * BEXO_HOME and HOME at a fresh temporary folder, so the settings file, the collection file and
 * the Music folder belong to one test. Asynchronous work such as searching, loading and organising
 * is awaited with WaitFor. Message boxes are closed by a MessageBoxCatcher created just before the
 * call that shows them.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/Text.h"
#include "formats/id3v2/FrameDump.h"
#include "formats/id3v2/ID3v2Tag.h"
#include "model/main/Collections.h"
#include "model/settings/Paths.h"
#include "support/TestSupport.h"
#include "ui/UiTestApp.h"
#include "ui/main/MainWindow.h"
#include "ui/main/SongTreeModel.h"
#include "ui/search/CollectionsWindow.h"
#include "ui/search/ExplorerWindow.h"
#include "ui/search/FilesWindow.h"
#include "ui/search/FrameDumpView.h"
#include "ui/search/SearchWindow.h"

namespace bexo::ui {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

using uitest::App;

// Checks done first, because the signal may already have been emitted. Otherwise it runs a local
// loop until the signal fires or 20000 ms pass. It wakes only once, so it returns false on timeout
// or if the condition is still unmet after that first signal.
template <typename Object, typename Signal>
bool WaitFor(Object* sender, Signal signal, const std::function<bool()>& done) {
  if (done()) return true;
  QEventLoop loop;
  QObject::connect(sender, signal, &loop, &QEventLoop::quit);
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);
  loop.exec();
  return done();
}

// Closes the next message box and keeps its caption and text.
struct MessageBoxCatcher {
  QString caption, text;
  MessageBoxCatcher() {
    // A zero-delay timer runs at the next event-loop pass, which is the modal loop of the box
    // shown by the following call. If no modal widget is active at that moment, caption and text
    // stay empty.
    QTimer::singleShot(0, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        caption = box->windowTitle();
        text = box->text();
        box->close();
      }
    });
  }
};

class FindingWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // App() is called first so an application object exists before any widget is made.
    App();
    setenv("BEXO_HOME", home.path().c_str(), 1);
    // The music folder of these tests: $HOME/Music, made where a test wants it.
    oldHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", home.path().c_str(), 1);
  }
  void TearDown() override { setenv("HOME", oldHome.c_str(), 1); }
  test::TempDir home;
  std::string oldHome;
};

// For every frame of the 2.2 and the unsynchronised 2.4 tag, the window shows what `frames --json`
// lists and the dump of the frame as loaded.
TEST_F(FindingWindowsTest, ExplorerShowsEachFrameAsTheFramesCommandDoes) {
  TAdvanced_f ex;
  ex.resize(900, 700);
  ex.show();
  for (const char* name : {"p06-mpeg1-l3-id3v22.mp3", "p07-mpeg1-l3-id3v24-unsync-footer.mp3"}) {
    const std::string file = test::CorpusFile(name).string();
    // The CLI's frame list is the reference; the window must list the same frames in the same
    // order.
    const auto frames = json::parse(test::RunCli({"frames", "--json", file}).out)[0]["frames"];
    TID3v2Tag tag;
    ASSERT_EQ(tag.LoadFromFile(file), 0);
    ASSERT_EQ(ex.LoadFile(file), 0);
    ASSERT_EQ(size_t(ex.Frames()->count()), frames.size());
    EXPECT_EQ(ex.SelectedFrame(), 0);
    for (int i = 0; i < ex.Frames()->count(); ++i) {
      ex.SelectFrame(i);
      QApplication::processEvents();
      const auto& want = frames[size_t(i)];
      EXPECT_TRUE(ex.Frames()->currentText().startsWith(QString::fromStdString(want["id"])));
      EXPECT_EQ(ex.SizeLabel()->text().toStdString(), std::to_string(want["size"].get<int>()));
      // The flags value arrives as a hexadecimal string.
      const unsigned w = unsigned(std::stoul(want["flags"].get<std::string>(), nullptr, 16));
      // Flags of a 2.4 frame: unsynchronised and data length indicator are the low bits.
      if (std::string(name).find("v24") != std::string::npos) {
        // Flag 2 drives label 6 and flag 1 drives label 7; for example, flags "0003" shows True on
        // both.
        EXPECT_EQ(ex.FlagLabel(6)->text(), (w & 2) ? "True" : "False");
        EXPECT_EQ(ex.FlagLabel(7)->text(), (w & 1) ? "True" : "False");
      }
      // Labels 0 to 5 are False for every frame of these two files.
      for (int k : {0, 1, 2, 3, 4, 5}) EXPECT_EQ(ex.FlagLabel(k)->text(), "False");
      const auto lines = FrameDumpLines(tag.Frames[size_t(i)]->Data);
      const QStringList shown = ex.Dump()->VisibleText();
      ASSERT_FALSE(shown.isEmpty());
      // Only the lines in view are produced, so they must equal the first lines of the full dump,
      // one by one.
      ASSERT_LE(size_t(shown.size()), lines.size());
      for (int k = 0; k < shown.size(); ++k) EXPECT_EQ(shown[k].toStdString(), lines[size_t(k)]);
    }
  }
}

TEST_F(FindingWindowsTest, ExplorerShowsALargeFrameAtOnceAndChangesOnlyItsCopy) {
  test::TempDir dir;
  const auto file = dir.CopyFromCorpus("p09-mpeg1-l3-notags.mp3");
  {
    TID3v2Tag tag;
    const int i = tag.AddFrame("APIC");
    // The picture is 16 × 1024 × 1024 = 16,777,216 bytes, enough for more than a million dump
    // lines.
    std::vector<uint8_t> picture(16 * 1024 * 1024, 0x41);
    ASSERT_TRUE(tag.SetUnicodeCoverPictureFromStream(i, "big", picture, "image/jpeg", 3));
    ASSERT_EQ(tag.SaveToFile(file.string()), 0);
  }
  const auto before = test::ReadFileBytes(file);
  TAdvanced_f ex;
  ex.resize(900, 700);
  ex.show();
  ASSERT_EQ(ex.LoadFile(file.string()), 0);
  QApplication::processEvents();
  EXPECT_GT(ex.Dump()->LineCount(), 1000000u);
  EXPECT_LT(size_t(ex.Dump()->VisibleText().size()), 100u);  // only the lines in view are made
  // Scrolling to the maximum must bring the end of the dump into view, produced on demand.
  ex.Dump()->verticalScrollBar()->setValue(ex.Dump()->verticalScrollBar()->maximum());
  EXPECT_TRUE(ex.Dump()->VisibleText().back().startsWith("16777"));
  EXPECT_TRUE(ex.Button("Compress")->isEnabled());
  EXPECT_FALSE(ex.Button("DeCompress")->isEnabled());
  // Compressing sets flag 4 and swaps which of the two buttons is enabled. It only changes the
  // loaded copy, so the file on disk stays identical.
  ex.Button("Compress")->click();
  EXPECT_EQ(ex.FlagLabel(4)->text(), "True");
  EXPECT_FALSE(ex.Button("Compress")->isEnabled());
  EXPECT_TRUE(ex.Button("DeCompress")->isEnabled());
  EXPECT_FALSE(ex.Button("Remove Unsynchronisation")->isEnabled());
  EXPECT_EQ(test::ReadFileBytes(file), before);
}

TEST_F(FindingWindowsTest, SearchFindsWhatFindFindsAndAddsRowsByTheirBytes) {
  test::TempDir dir;
  fs::create_directories(dir / "sub");
  for (const char* name : {"p02-mpeg1-l3-vbr-xing-id3v24.mp3", "p19-flac-16-44k-rich.flac", "p10-mpeg1-l3-id3v11-only.mp3"})
    dir.CopyFromCorpus(name, std::string("sub/") + name);
  // The byte 0xE9 makes the name invalid UTF-8. The row shows U+FFFD in its place, but adding it
  // must use the original bytes.
  const auto odd = dir.CopyFromCorpus("p27-m4a-aac-moov-last.m4a", "caf\xE9.m4a");
  TMain_f w;
  TSearch_f* s = w.SearchWindow();
  s->SetLocation(QString::fromStdString(dir.path().string()));
  s->Field("Artist:")->setText("BJÖRK GUÐMUNDSDÓTTIR");
  s->Field("Year:")->setText("2019");
  ASSERT_TRUE(s->StartSearch());
  ASSERT_TRUE(WaitFor(s, &TSearch_f::SearchFinished, [s] { return !s->IsSearching(); }));
  auto found = test::RunCli({"find", "--where", "artist=BJÖRK GUÐMUNDSDÓTTIR", "--where", "year=2019", dir.path().string()});
  std::vector<std::string> want;
  for (const auto& line : text::SplitLines(found.out))
    if (!line.empty()) want.push_back(line.substr(0, line.find('\t')));
  ASSERT_EQ(want.size(), 3u);
  ASSERT_EQ(s->Results()->topLevelItemCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s->Results()->topLevelItem(i)->text(0).toStdString(), want[size_t(i)]);
  EXPECT_EQ(s->Results()->topLevelItem(0)->text(0).toStdString(), dir.path().string() + "/caf\uFFFD.m4a");
  // Four files are read (three under sub plus the odd one) and three match.
  EXPECT_TRUE(s->ProgressLine()->text().startsWith("Search finished: 4 files read, 3 matched"));

  // The first row goes to the list under its own bytes.
  s->Results()->topLevelItem(0)->setSelected(true);
  s->AddRows(true);
  ASSERT_TRUE(WaitFor(&w, &TMain_f::LoadFinished, [&w] { return !w.IsLoading(); }));
  ASSERT_EQ(w.List().Count(), 1);
  EXPECT_EQ(w.List().Song(0).sFileName, odd.string());

  // A location that is no folder stops before anything starts.
  s->SetLocation(QString::fromStdString((dir / "nowhere").string()));
  // Built just before StartSearch so its timer fires inside the message box's modal loop.
  MessageBoxCatcher box;
  EXPECT_FALSE(s->StartSearch());
  EXPECT_EQ(box.caption, "BEXO");
  EXPECT_EQ(box.text, "Please specify location for search to continue.");
}

// Cancel while a file is being read: that file is finished, the next one never read.
TEST_F(FindingWindowsTest, SearchStopsAtCancelBeforeTheNextFile) {
  test::TempDir dir;
  for (const char* f : {"1.mp3", "2.mp3", "3.mp3"}) test::WriteFileBytes(dir / f, {});
  TMain_f w;
  TSearch_f* s = w.SearchWindow();
  // Held in shared_ptrs so the reader's copies and the test thread share one mutex, condition
  // variable and pair of flags.
  auto m = std::make_shared<std::mutex>();
  auto cv = std::make_shared<std::condition_variable>();
  auto reading = std::make_shared<int>(0);
  auto release = std::make_shared<bool>(false);
  s->SetReaderFactory([=] {
    return model::TValuesReader([=](const std::string&, model::TFileValues& out) {
      std::unique_lock<std::mutex> lock(*m);
      ++*reading;
      cv->notify_all();
      // wait releases the mutex while blocked, letting the test thread see reading == 1 and later
      // set release.
      cv->wait(lock, [&] { return *release; });
      out.artist = {"x"};
      return 0;
    });
  });
  s->SetLocation(QString::fromStdString(dir.path().string()));
  s->Field("Artist:")->setText("x");
  ASSERT_TRUE(s->StartSearch());
  EXPECT_FALSE(s->Button("Search")->isEnabled());
  EXPECT_TRUE(s->Button("Cancel")->isEnabled());
  {
    std::unique_lock<std::mutex> lock(*m);
    // Cancel is clicked only once the first read is known to be in progress.
    ASSERT_TRUE(cv->wait_for(lock, std::chrono::seconds(20), [&] { return *reading == 1; }));
  }
  s->Button("Cancel")->click();
  {
    std::lock_guard<std::mutex> lock(*m);
    *release = true;
  }
  cv->notify_all();
  ASSERT_TRUE(WaitFor(s, &TSearch_f::SearchFinished, [s] { return !s->IsSearching(); }));
  QApplication::processEvents();
  // The read in progress finishes and yields its one result; no other file is read.
  EXPECT_EQ(*reading, 1);
  EXPECT_EQ(s->Results()->topLevelItemCount(), 1);
  EXPECT_TRUE(s->ProgressLine()->text().startsWith("Search cancelled: 1 files read"));
  EXPECT_TRUE(s->Button("Search")->isEnabled());
  EXPECT_FALSE(s->Button("Cancel")->isEnabled());
}

TEST_F(FindingWindowsTest, IgnoreCaseBoxesAreKeptInTheSettingsFile) {
  {
    // The first window is destroyed before the second is built, so the unchecked box can only
    // reach the second through the settings file under BEXO_HOME.
    TMain_f w;
    EXPECT_TRUE(w.SearchWindow()->IgnoreCase("Album:")->isChecked());
    w.SearchWindow()->IgnoreCase("Album:")->setChecked(false);
  }
  TMain_f again;
  EXPECT_FALSE(again.SearchWindow()->IgnoreCase("Album:")->isChecked());
  EXPECT_TRUE(again.SearchWindow()->IgnoreCase("Artist:")->isChecked());
}

// Start-up keeps a one-node collection file and adds the music folder beside it, once.
TEST_F(FindingWindowsTest, CollectionsAtStartUpAndFolderClicks) {
  const fs::path music = home.path() / "Music";
  fs::create_directories(music / "Rock");
  test::TempDir other;
  fs::create_directories(other / "Saved");
  const std::string saved = (other / "Saved").string();
  // The collection file starts with a single node, for a folder outside the music folder.
  ASSERT_TRUE(model::SaveCollection(model::DefaultCollectionFile(), {{saved, 0, saved}}, nullptr));
  std::vector<std::string> paths;
  {
    TMain_f w;
    for (const auto& n : w.CollectionNodes()) paths.push_back(n.path);
    // Start-up keeps the saved node and adds Music and its Rock subfolder after it.
    EXPECT_EQ(paths, (std::vector<std::string>{saved, music.string(), (music / "Rock").string()}));
    ASSERT_TRUE(model::SaveCollection(model::DefaultCollectionFile(), w.CollectionNodes(), nullptr));
  }
  TMain_f w;
  std::vector<std::string> again;
  for (const auto& n : w.CollectionNodes()) again.push_back(n.path);
  // The next start reads back the same three nodes, so the music folder is not added a second
  // time.
  EXPECT_EQ(again, paths);

  // "Add folder" of a folder already there changes nothing; a new one comes filled.
  TControls_f* c = w.CollectionsWindow();
  EXPECT_FALSE(c->AddFolder(music.string()));
  const std::string corpus = test::CorpusDir().string();
  EXPECT_TRUE(c->AddFolder(corpus));
  // 3 + 2 = 5: the corpus folder and its "expected" subfolder are added.
  EXPECT_EQ(w.CollectionNodes().size(), 5u);  // the corpus and its "expected" folder

  // Clicking the corpus node lists its files; with tgLoad on, they are all loaded.
  ASSERT_TRUE(w.SettingValues().Set("tgLoad", "tssOn"));
  // Node order is saved, Music, Rock, corpus, expected, so index 3 is the corpus.
  c->FolderClicked(3);
  EXPECT_EQ(c->FolderEdit()->text().toStdString(), fs::path(corpus).lexically_normal().string());
  EXPECT_EQ(w.FilesWindow()->List()->count(), 32);
  ASSERT_TRUE(WaitFor(&w, &TMain_f::LoadFinished, [&w] { return !w.IsLoading(); }));
  EXPECT_EQ(w.List().Count(), 32);
  EXPECT_EQ(w.View()->currentIndex().row(), 0);  // the list's first file is selected

  // A node whose folder has gone gives the message, and nothing else changes.
  fs::remove_all(music / "Rock");
  MessageBoxCatcher box;
  // Index 2 is the Rock node removed just above.
  c->FolderClicked(2);
  EXPECT_EQ(box.caption, "Please try again");
  EXPECT_EQ(box.text,
            "Error selecting folder. Please make  sure that this is a valid file folder and that it is ready for access.");
  EXPECT_EQ(w.FilesWindow()->List()->count(), 32);
}

TEST_F(FindingWindowsTest, SelectFilesOrganisesBothWaysAndFollowsTheSettings) {
  TMain_f w;
  TFiles_f* f = w.FilesWindow();
  f->ShowFolder(test::CorpusDir().string());
  ASSERT_TRUE(WaitFor(f, &TFiles_f::Organized, [f] { return !f->IsOrganizing(); }));
  EXPECT_EQ(f->Status()->text(), "Organized: 32 files");
  QTreeWidget* t = f->OrganizedTree();
  ASSERT_EQ(t->topLevelItemCount(), 2);
  EXPECT_EQ(t->topLevelItem(0)->text(0), "Year: 2019");
  EXPECT_EQ(t->topLevelItem(1)->text(0), "Year: Unknown Year");

  // rgOrganize 1 groups by genre instead of year.
  ASSERT_TRUE(w.SettingValues().Set("rgOrganize", "1"));
  f->SettingsAccepted();
  ASSERT_TRUE(WaitFor(f, &TFiles_f::Organized, [f] { return !f->IsOrganizing(); }));
  EXPECT_EQ(t->topLevelItem(0)->text(0), "Genre: Electronic");

  // Switching organising off hides the button and the second tab and empties the tree.
  ASSERT_TRUE(w.SettingValues().Set("tgOrganize", "tssOff"));
  f->SettingsAccepted();
  EXPECT_FALSE(f->OrganizerButton()->isVisible());
  EXPECT_FALSE(f->Pages()->isTabVisible(1));
  EXPECT_EQ(t->topLevelItemCount(), 0);

  // With "Summary tags only" the rows are collapsed after loading.
  ASSERT_TRUE(w.SettingValues().Set("tgDetails", "tssOff"));
  // Rows 0 and 18 are two corpus files; two songs must arrive in the list.
  f->List()->item(0)->setSelected(true);
  f->List()->item(18)->setSelected(true);
  f->AddSelected();
  ASSERT_TRUE(WaitFor(&w, &TMain_f::LoadFinished, [&w] { return !w.IsLoading(); }));
  QApplication::processEvents();
  ASSERT_EQ(w.List().Count(), 2);
  EXPECT_FALSE(w.View()->isExpanded(w.Model()->index(0, 0)));
}

TEST_F(FindingWindowsTest, CommandsAreEnabledWhenTheyWork) {
  TMain_f w;
  EXPECT_TRUE(w.Action("search")->isEnabled());
  EXPECT_FALSE(w.Action("fileExplorer")->isEnabled());  // no file focused
  for (const char* k : {"tool:Files", "showFiles", "tool:Music collections", "showLocations"})
    EXPECT_TRUE(w.Action(k)->isEnabled()) << k;
  w.Action("showLocations")->trigger();
  // The action is checked exactly when the window is visible.
  EXPECT_TRUE(w.CollectionsWindow()->isHidden() != w.Action("showLocations")->isChecked());
}

// Both windows are tool windows of the left area: "Keep on top" (ticked at first) is the window's
// own state in each menu offering it, "Arrange tabs" makes them two tabs, and a window the settings
// keep closed at start docks when its entry is checked.
TEST_F(FindingWindowsTest, TheLeftWindowsAreToolWindows) {
  // The static_cast gives both returns the same type, so the lambda's return type is QAction*. It
  // returns the first action whose text matches exactly, or null.
  auto entry = [](QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
      if (a->text() == text) return a;
    return static_cast<QAction*>(nullptr);
  };
  {
    TMain_f w;
    TControls_f* c = w.CollectionsWindow();
    TFiles_f* f = w.FilesWindow();
    EXPECT_TRUE(c->StaysOnTop() && f->StaysOnTop());
    EXPECT_TRUE(entry(c->ContextMenu(), "Keep on top")->isChecked());
    // The Files window's setting is shared by its menus, so toggling it in the tree menu clears
    // the entry in the files menu.
    entry(f->TreeMenu(), "Keep on top")->trigger();
    EXPECT_FALSE(f->StaysOnTop());
    EXPECT_FALSE(entry(f->FilesMenu(), "Keep on top")->isChecked());

    entry(f->TreeMenu(), "Arrange tabs")->trigger();
    EXPECT_TRUE(w.tabifiedDockWidgets(c).contains(f));
    ASSERT_TRUE(w.SettingValues().Set("tgFolders", "tssOff"));
    // With tgFolders off and the state saved, the next window must start with the collections
    // window closed.
    ASSERT_TRUE(w.SaveState());
  }
  TMain_f w;
  ToolDock* c = w.CollectionsWindow();
  EXPECT_TRUE(c->isHidden());
  EXPECT_FALSE(w.Action("showLocations")->isChecked() || w.Action("tool:Music collections")->isChecked());
  EXPECT_TRUE(w.Tools()->Areas().IsDocked(Qt::LeftDockWidgetArea, w.FilesWindow()));
  // Checking the entry docks the closed window in the left area beside the Files window.
  w.Action("tool:Music collections")->trigger();
  EXPECT_TRUE(w.Tools()->Areas().IsDocked(Qt::LeftDockWidgetArea, c));
  EXPECT_FALSE(c->isHidden());
  EXPECT_TRUE(w.Action("showLocations")->isChecked());
}

}  // namespace
}  // namespace bexo::ui
