/*
 * Drives the main window through its model, view, actions and settings dialog, using files from
 * the test corpus. Each case builds a fresh window after SetUp has pointed BEXO_HOME at a
 * temporary directory, so settings, collections and BEXO.ini are read from and written to a place
 * owned by that case. Adding paths starts an asynchronous load. WaitForLoad spins a nested event
 * loop until LoadFinished arrives or 20 seconds pass, so the checks that follow see a finished
 * list. The thumbnail cases also use TwoColourFolders and the standalone MakeThumbnail and
 * ThumbnailCache.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QEventLoop>
#include <QTimer>
#include <QTreeView>

#include <cstdlib>

#include "support/TestSupport.h"
#include "ui/UiTestApp.h"
#include "ui/main/MainWindow.h"
#include "ui/main/SongTreeModel.h"

namespace bexo::ui {
namespace {

using uitest::App;

// Returns true at once when nothing is loading, so a call made after the load has already ended
// does not block until the timeout. Otherwise the result is whether loading really stopped, so a
// timeout reports false instead of passing silently.
bool WaitForLoad(TMain_f& w) {
  if (!w.IsLoading()) return true;
  QEventLoop loop;
  QObject::connect(&w, &TMain_f::LoadFinished, &loop, &QEventLoop::quit);
  // Bounds the wait: if LoadFinished never comes, the timer quits the loop after 20000 ms and the
  // caller's assertion fails.
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);
  loop.exec();
  return !w.IsLoading();
}

class MainWindowTest : public ::testing::Test {
 protected:
  // App() must run first, because no widget can be built before a QApplication exists. The final
  // argument 1 makes setenv overwrite any inherited BEXO_HOME.
  void SetUp() override {
    App();
    setenv("BEXO_HOME", home.path().c_str(), 1);
  }
  // The ASSERT in this helper only returns from Load, not from the test, so callers follow it with
  // ASSERTs of their own on the list.
  void Load(TMain_f& w, const QStringList& paths) {
    w.AddPaths(paths);
    ASSERT_TRUE(WaitForLoad(w));
  }
  // Constructed before SetUp runs, so its path is valid when BEXO_HOME is set from it.
  test::TempDir home;
};

QString Corpus(const char* name) { return QString::fromStdString(test::CorpusFile(name).string()); }

TEST_F(MainWindowTest, AddCheckAndClearSelectedOnTwoFiles) {
  TMain_f w;
  Load(w, {Corpus("p01-mpeg1-l3-cbr128-id3v23-id3v1-apev2.mp3"), Corpus("p19-flac-16-44k-rich.flac"),
           Corpus("p27-m4a-aac-moov-last.m4a")});
  // The model shows one top-level row per file and one detail child row under each, across 30
  // columns.
  ASSERT_EQ(w.List().Count(), 3);
  SongTreeModel* m = w.Model();
  EXPECT_EQ(m->rowCount(), 3);
  EXPECT_EQ(m->rowCount(m->index(0, 0)), 1);  // the detail row
  EXPECT_EQ(m->columnCount(), 30);
  EXPECT_TRUE(m->data(m->index(0, 0), Qt::DisplayRole).toString().endsWith("-Ночной дозор — 夜の散歩"));

  // Check the last file; the mark belongs to its record.
  ASSERT_TRUE(m->setData(m->index(2, 0), Qt::Checked, Qt::CheckStateRole));
  // The checked index is 2 now; after the first two files are removed below, the same record sits
  // at index 0 and is still checked.
  EXPECT_EQ(w.List().CheckedIndexes(), std::vector<int>{2});

  // Select the first two files (one by its detail row) and clear them.
  auto* sel = w.View()->selectionModel();
  sel->select(m->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // The second file is selected through its detail row (child 0 of file row 1), so ClearSelected
  // must map a detail row back to its file.
  sel->select(m->index(0, 0, m->index(1, 0)), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  w.ClearSelected();
  ASSERT_EQ(w.List().Count(), 1);
  EXPECT_NE(w.List().Song(0).sFileName.find("p27"), std::string::npos);
  EXPECT_TRUE(w.List().Checked(0));
}

// The header menu has one checkable action per column, in column order, so action 10 toggles
// section 10. Column 10 starts hidden. Hiding column 0 and showing it again must restore the width
// it had before.
TEST_F(MainWindowTest, HeaderPopupShowsAndHidesColumns) {
  TMain_f w;
  QMenu* menu = w.HeaderMenu();
  ASSERT_EQ(menu->actions().size(), 30);
  EXPECT_EQ(menu->actions()[24]->text(), "Lyricist");
  EXPECT_TRUE(menu->actions()[0]->isChecked());
  EXPECT_FALSE(menu->actions()[10]->isChecked());
  EXPECT_TRUE(w.View()->header()->isSectionHidden(10));
  menu->actions()[10]->trigger();
  EXPECT_FALSE(w.View()->header()->isSectionHidden(10));
  int width = w.View()->header()->sectionSize(0);
  menu->actions()[0]->trigger();
  EXPECT_TRUE(w.View()->header()->isSectionHidden(0));
  menu->actions()[0]->trigger();
  EXPECT_EQ(w.View()->header()->sectionSize(0), width);
}

// Records the first action text seen for each shortcut string, so a failure names both actions
// that share a key.
TEST_F(MainWindowTest, OneActionPerCommandAndNoAmbiguousShortcut) {
  TMain_f w;
  EXPECT_EQ(w.Action("checkAll")->shortcuts().size(), 2);
  QMap<QString, QString> seen;
  for (QAction* a : w.actions()) {
    for (const QKeySequence& k : a->shortcuts()) {
      QString key = k.toString();
      EXPECT_FALSE(seen.contains(key)) << key.toStdString() << " on " << a->text().toStdString() << " and "
                                       << seen.value(key).toStdString();
      seen[key] = a->text();
    }
  }
  EXPECT_FALSE(w.Action("clearSelected")->isEnabled());  // nothing focused
}

// Loading the whole corpus directory is still running when the next check happens. The addFiles
// action stays disabled until the load ends.
TEST_F(MainWindowTest, StopDuringALoadDropsTheRest) {
  TMain_f w;
  w.AddPaths({QString::fromStdString(test::CorpusDir().string())});
  EXPECT_TRUE(w.IsLoading());
  EXPECT_FALSE(w.Action("addFiles")->isEnabled());
  w.StopLoading();
  ASSERT_TRUE(WaitForLoad(w));
  EXPECT_FALSE(w.IsLoading());
  // Fewer than 32 records shows the load ended early rather than completing.
  EXPECT_LT(w.List().Count(), 32);
  EXPECT_TRUE(w.Action("addFiles")->isEnabled());
}

}  // namespace
}  // namespace bexo::ui

#include "model/main/Collections.h"

namespace bexo::ui {
namespace {

// The collection file is written before the window is built, because the window reads it only at
// start-up. The second entry's path comes back as "/music/Rock", joined under the first entry's
// path.
TEST_F(MainWindowTest, DefaultCollectionIsReadAtStartUp) {
  std::string error;
  ASSERT_TRUE(model::SaveCollection(model::DefaultCollectionFile(), {{"/music", 0, ""}, {"Rock", 1, ""}}, &error)) << error;
  TMain_f w;
  ASSERT_EQ(w.Collections().size(), 2u);
  EXPECT_EQ(w.Collections()[1].path, "/music/Rock");
}

}  // namespace
}  // namespace bexo::ui

#include <QBuffer>
#include <QImage>
#include <QKeyEvent>
#include <QToolButton>

#include "model/song/Pictures.h"
#include "ui/main/Thumbnails.h"

namespace bexo::ui {
namespace {

// Two folders, each with an untagged-picture FLAC file and a folder picture of its own colour.
struct TwoColourFolders {
  test::TempDir dir;
  QString red, blue;
  // For each colour this makes a folder, copies the FLAC into it as song.flac, and saves a 40x20
  // front.png filled with that colour. The folder's path is then stored in red or blue.
  TwoColourFolders() {
    for (auto [name, colour] : {std::pair{"red", Qt::red}, std::pair{"blue", Qt::blue}}) {
      std::filesystem::create_directories(dir / name);
      auto flac = dir.CopyFromCorpus("p22-flac-16-id3v23-in-front.flac", std::string(name) + "/song.flac");
      QImage picture(40, 20, QImage::Format_RGB32);
      picture.fill(colour);
      picture.save(QString::fromStdString((dir / name / "front.png").string()));
      (std::string(name) == "red" ? red : blue) = QString::fromStdString(flac.string());
    }
  }
};

// The thumbnail is read from column 0 of the file's detail row (child 0 of the file row), not from
// the file row itself.
QImage ThumbnailOf(TMain_f& w, int file) {
  SongTreeModel* m = w.Model();
  return m->data(m->index(0, 0, m->index(file, 0)), SongTreeModel::ThumbnailRole).value<QImage>();
}

TEST_F(MainWindowTest, EachRecordKeepsItsOwnThumbnailThroughRemovalAndSizeChanges) {
  TwoColourFolders folders;
  TMain_f w;
  Load(w, {folders.red, folders.blue, Corpus("p19-flac-16-44k-rich.flac")});
  ASSERT_EQ(w.List().Count(), 3);
  QImage red = ThumbnailOf(w, 0), blue = ThumbnailOf(w, 1), own = ThumbnailOf(w, 2);
  ASSERT_FALSE(red.isNull());
  EXPECT_EQ(red.size(), QSize(150, 150));  // stretched to exactly the settings' size
  EXPECT_EQ(QColor(red.pixel(75, 75)), QColor(Qt::red));
  EXPECT_EQ(QColor(blue.pixel(75, 75)), QColor(Qt::blue));
  EXPECT_EQ(own.size(), QSize(150, 150));
  // The bytes go once the thumbnail exists.
  EXPECT_FALSE(w.List().Song(0).Thumbnail->bytes);

  // Remove the first file, then change the size: the rest keep their own pictures.
  w.Model()->RemoveFiles({0});
  w.Model()->SetThumbnailSize(200, 90);
  ASSERT_EQ(w.List().Count(), 2);
  QImage again = ThumbnailOf(w, 0);
  EXPECT_EQ(again.size(), QSize(200, 90));
  // Pixel (100, 45) is the centre of the new 200x90 thumbnail.
  EXPECT_EQ(QColor(again.pixel(100, 45)), QColor(Qt::blue));
  EXPECT_EQ(ThumbnailOf(w, 1).size(), QSize(200, 90));
  // Only the file row's record has one; a detail cell of another column has none.
  SongTreeModel* m = w.Model();
  EXPECT_FALSE(m->data(m->index(0, 1, m->index(0, 0)), SongTreeModel::ThumbnailRole).isValid());
  EXPECT_FALSE(m->data(m->index(0, 0), SongTreeModel::ThumbnailRole).isValid());
}

TEST_F(MainWindowTest, ThumbnailsFitOrStretchAndOnlyTheNewestAreKept) {
  model::TPictureBytes wide;
  {
    QImage picture(300, 100, QImage::Format_RGB32);
    picture.fill(Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    wide.assign(png.begin(), png.end());
  }
  QImage stretched = MakeThumbnail(wide, {120, 80}, model::TThumbnailFit::Stretch);
  EXPECT_EQ(stretched.size(), QSize(120, 80));
  EXPECT_EQ(QColor(stretched.pixel(0, 0)), QColor(Qt::green));
  QImage fitted = MakeThumbnail(wide, {150, 150}, model::TThumbnailFit::Fit);
  EXPECT_EQ(fitted.size(), QSize(150, 150));
  EXPECT_EQ(qAlpha(fitted.pixel(75, 10)), 0);  // above the picture: transparent
  EXPECT_EQ(QColor(fitted.pixel(75, 75)), QColor(Qt::green));
  EXPECT_TRUE(MakeThumbnail({'n', 'o', 't'}, {150, 150}, model::TThumbnailFit::Stretch).isNull());

  // A bounded cache: the oldest thumbnail is dropped and made again (its picture read again) when drawn.
  TwoColourFolders folders;
  model::TSongList list;
  model::TFileOpener opener;
  model::TLog log;
  model::DoOpenAudioFile(list, opener, log, folders.red.toStdString());
  model::DoOpenAudioFile(list, opener, log, folders.blue.toStdString());
  // With room for one thumbnail, getting the second record's thumbnail evicts the first. Its image
  // is cleared, and the next Get builds it again from the picture.
  ThumbnailCache cache(1);
  ASSERT_TRUE(cache.Get(list.Song(0), 100, 100));
  ASSERT_TRUE(cache.Get(list.Song(1), 100, 100));
  EXPECT_EQ(cache.Kept(), 1u);
  EXPECT_FALSE(list.Song(0).Thumbnail->image);
  const QImage* red = cache.Get(list.Song(0), 100, 100);
  ASSERT_TRUE(red);
  EXPECT_EQ(QColor(red->pixel(50, 50)), QColor(Qt::red));
}

TEST_F(MainWindowTest, UpAndDownMoveFromFileToFileAndRemovedRecordsAreLetGo) {
  TMain_f w;
  Load(w, {Corpus("p19-flac-16-44k-rich.flac"), Corpus("p24-ogg-vorbis-q3-mbp.ogg"), Corpus("p27-m4a-aac-moov-last.m4a")});
  ASSERT_EQ(w.List().Count(), 3);
  SongTreeModel* m = w.Model();
  QTreeView* v = w.View();
  // From the first file's detail row, Down goes to the second file's row.
  v->setCurrentIndex(m->index(0, 0, m->index(0, 0)));
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(v, &down);
  EXPECT_EQ(v->currentIndex(), m->index(1, 0));
  EXPECT_EQ(w.PublicSong(), &w.List().Song(1));
  EXPECT_TRUE(w.StatusTexts()[0].contains("p24"));
  EXPECT_EQ(v->selectionModel()->selectedRows().size(), 2);  // the file row and its detail row
  QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
  QApplication::sendEvent(v, &up);
  EXPECT_EQ(v->currentIndex(), m->index(0, 0));
  // Up on the first file empties the focus and leaves the status bar as it was.
  EXPECT_TRUE(w.findChild<QToolButton*>("btnRename")->isEnabled());
  // A second Up on the first file row empties the current index, which disables the rename button.
  QApplication::sendEvent(v, &up);
  EXPECT_FALSE(v->currentIndex().isValid());
  EXPECT_TRUE(w.StatusTexts()[0].contains("p19"));
  EXPECT_FALSE(w.findChild<QToolButton*>("btnRename")->isEnabled());  // nothing focused

  // The window lets go of the record it shows before the record is freed.
  v->setCurrentIndex(m->index(2, 0));
  EXPECT_EQ(w.PublicSong(), &w.List().Song(2));
  v->selectionModel()->clearSelection();
  // With the selection emptied, ClearSelected still drops the count from 3 to 2. The checks after
  // it require PublicSong to be null or to point at a record still listed.
  w.ClearSelected();
  EXPECT_EQ(w.List().Count(), 2);
  // Nothing, or a record still listed (the focus moved on).
  const model::TMp3Song* shown = w.PublicSong();
  EXPECT_TRUE(shown == nullptr || shown == &w.List().Song(0) || shown == &w.List().Song(1));
  v->setCurrentIndex(m->index(0, 0));
  ASSERT_NE(w.PublicSong(), nullptr);
  // ClearAll must reset PublicSong as well as empty the list.
  w.ClearAll();
  EXPECT_EQ(w.PublicSong(), nullptr);
  EXPECT_EQ(w.List().Count(), 0);
}

}  // namespace
}  // namespace bexo::ui

#include <QCheckBox>
#include <QSpinBox>

#include "ui/settings/SettingsDialog.h"

namespace bexo::ui {
namespace {

TEST_F(MainWindowTest, SettingsTakeEffectAsTheyChangeAndCancelKeepsThem) {
  TwoColourFolders folders;
  TMain_f w;
  Load(w, {folders.red});
  ASSERT_EQ(ThumbnailOf(w, 0).size(), QSize(150, 150));
  SettingsDialog* d = w.Settings();
  // Fills the dialog's controls from the current settings before they are read or changed.
  d->LoadControls();
  auto* staticText = qobject_cast<QCheckBox*>(d->Control("tgStaticText"));
  ASSERT_TRUE(staticText);
  EXPECT_EQ(staticText->text(), "Show file details location and size next to song caption");
  EXPECT_TRUE(d->Control("rgDetails")->isEnabled());
  // Unchecking changes the caption and disables rgDetails straight away, and the model's
  // StaticTextRole becomes empty without the dialog being accepted.
  staticText->setChecked(false);
  EXPECT_EQ(staticText->text(), "Do not show additional file details ");
  EXPECT_FALSE(d->Control("rgDetails")->isEnabled());
  SongTreeModel* m = w.Model();
  EXPECT_TRUE(m->data(m->index(0, 0), SongTreeModel::StaticTextRole).toString().isEmpty());
  qobject_cast<QSpinBox*>(d->Control("spWidth"))->setValue(200);
  // Only the width changes: 200 from the spin box, with the height still at its default of 150.
  EXPECT_EQ(ThumbnailOf(w, 0).size(), QSize(200, 150));
  d->reject();  // Cancel: the changes stay
  EXPECT_TRUE(m->data(m->index(0, 0), SongTreeModel::StaticTextRole).toString().isEmpty());
  // The program's end writes them, keeping what it does not own.
  test::WriteFileBytes(home / "BEXO.ini", {'[', 'X', ']', '\n', 'k', '=', '1', '\n'});
  ASSERT_TRUE(w.SaveState());
  model::TIniFile ini;
  ASSERT_TRUE(ini.Load((home / "BEXO.ini").string()));
  EXPECT_EQ(ini.Get("Options_f", "spWidth_Value"), "200");
  EXPECT_EQ(ini.Get("Options_f", "tgStaticText_State"), "tssOff");
  EXPECT_EQ(ini.Get("X", "k"), "1");
}

}  // namespace
}  // namespace bexo::ui
