/*
 * Tests the multiple-files tag editor and the copy-tags panel over three corpus files copied into
 * a temporary directory and opened into one song list, whose rows follow the copy order.
 * TEditor_f's message hook is replaced, so Save runs with no dialog, and the batch's progress
 * callback records one value per file. Open builds a host and a TMultipleFiles batch over all
 * three paths, optionally with a stop predicate. Each case then unlocks a field, saves, and
 * compares the records in the list with the files read again from disk.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include "model/editor/EditorFields.h"
#include "support/TestSupport.h"
#include "ui/UiTestApp.h"
#include "model/settings/IniFile.h"
#include "ui/editor/MultipleTags.h"
#include "ui/editor/TagsEditor.h"

namespace bexo::ui {
namespace {

namespace fs = std::filesystem;

// Three checked files (FLAC, ID3v2.4 MP3, M4A) and the multiple-files editor over them, every
// message answered Yes and remembered.
class MultipleEditorTest : public ::testing::Test {
 protected:
  // App() comes first so that a QApplication exists. Each message is stored as "caption: text", so
  // a test can check whole texts.
  void SetUp() override {
    uitest::App();
    TEditor_f::Ask() = [this](QWidget*, QMessageBox::Icon, const QString& caption, const QString& text,
                              QMessageBox::StandardButtons) {
      messages << caption + ": " + text;
      return QMessageBox::Yes;
    };
    for (const char* c : {"p19-flac-16-44k-rich.flac", "p02-mpeg1-l3-vbr-xing-id3v24.mp3", "p27-m4a-aac-moov-last.m4a"}) {
      auto path = dir.CopyFromCorpus(c).string();
      files.push_back(path);
      model::DoOpenAudioFile(list, opener, log, path);
    }
  }
  // Pending events are processed before the list is cleared.
  void TearDown() override {
    QApplication::processEvents();
    list.Clear();
  }
  // The stop predicate is empty by default. The progress lambda keeps only the first argument of
  // each call.
  TEditor_f* Open(std::function<bool()> stopped = {}) {
    TEditorHost host;
    host.list = &list;
    host.log = &log;
    host.options = opener.options;
    TMultipleFiles m;
    m.files = files;
    m.progress = [this](int done, int, const std::string&) { progress.push_back(done); };
    m.stopped = std::move(stopped);
    return TEditor_f::OpenMultiple(list.Song(0), m, host);
  }
  // Every field starts locked. Clicking the genre lock button unlocks it, and the new value is set
  // in the session state that Save writes. The ASSERT here only returns from the helper.
  void UnlockGenre(TEditor_f* e, const std::string& value) {
    const int genre = model::FindFieldByKey("genre");
    e->LockButton("genre")->click();
    ASSERT_FALSE(e->Session().state.Locked(genre));
    e->Session().state.Set(genre, value);
  }
  std::string Genre(int row) { return list.Song(row).TCON_GenreCOntentType; }

  test::TempDir dir;
  model::TSongList list;
  model::TFileOpener opener;
  model::TLog log;
  std::vector<std::string> files;
  QStringList messages;
  std::vector<int> progress;
};

TEST_F(MultipleEditorTest, SavesTheUnlockedFieldIntoEveryFileAndTheRecordsFollow) {
  TEditor_f* e = Open();
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->MultipleFiles());
  EXPECT_FALSE(e->Control("title")->isEnabled());
  EXPECT_FALSE(e->Control("track")->isEnabled());
  EXPECT_FALSE(e->Control("subtitle")->isEnabled());
  for (int f = 0; f < model::FieldCount(); ++f) EXPECT_TRUE(e->Session().state.Locked(f)) << f;
  e->ShowPage(model::epCoverArt);
  EXPECT_EQ(messages.value(0), "Information: Not available");
  EXPECT_NE(e->CurrentPage(), int(model::epCoverArt));
  messages.clear();

  // The titles are taken before saving, to prove that locked fields are left as they were in every
  // file.
  const std::vector<std::string> titles = {list.Song(0).TIT2_TitleSongName, list.Song(1).TIT2_TitleSongName,
                                           list.Song(2).TIT2_TitleSongName};
  UnlockGenre(e, "Jazz");
  ASSERT_TRUE(e->Save());
  EXPECT_EQ(messages.value(0), "Confirm: Are you sure you want to edit tags for selected songs");
  EXPECT_EQ(messages.value(1), "Information: 3 of 3 saved");
  // One progress call per file, each with the value 0, 1 or 2 in order.
  EXPECT_EQ(progress, (std::vector<int>{0, 1, 2}));
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(Genre(row), "Jazz") << row;
    EXPECT_EQ(list.Song(row).TIT2_TitleSongName, titles[size_t(row)]) << row;
    // The record is the file read again.
    model::TFileOpener fresh;
    std::string loader;
    // A fresh opener reads the file from disk, so the check does not depend on the list's record.
    auto again = fresh.Read(files[size_t(row)], loader);
    ASSERT_TRUE(again.song);
    EXPECT_EQ(again.song->TCON_GenreCOntentType, "Jazz");
  }
}

TEST_F(MultipleEditorTest, AFailedFileKeepsItsRecordAndStopEndsBeforeTheNextFile) {
  TEditor_f* e = Open();
  ASSERT_NE(e, nullptr);
  UnlockGenre(e, "Jazz");
  const std::string genreBefore = Genre(1);
  // Deleting the second file makes its save fail. Its record must keep the genre it had before,
  // while the other two files still save.
  fs::remove(files[1]);
  ASSERT_TRUE(e->Save());
  ASSERT_EQ(messages.size(), 2);
  EXPECT_TRUE(messages[1].startsWith("Information: 2 of 3 saved\nfailed: " + QString::fromStdString(files[1])))
      << messages[1].toStdString();
  EXPECT_EQ(Genre(0), "Jazz");
  EXPECT_EQ(Genre(1), genreBefore);
  EXPECT_EQ(Genre(2), "Jazz");

  // Stop pressed while the first file saves: the batch ends before the second, and says so.
  messages.clear();
  progress.clear();
  // Copies the same corpus file again, so files[1] exists once more for the second batch.
  dir.CopyFromCorpus("p02-mpeg1-l3-vbr-xing-id3v24.mp3");
  // The predicate turns true once two progress values are recorded. The report then lists the
  // second and third files as stopped.
  TEditor_f* again = Open([this] { return progress.size() >= 2; });
  ASSERT_NE(again, nullptr);
  UnlockGenre(again, "Blues");
  ASSERT_TRUE(again->Save());
  ASSERT_EQ(messages.size(), 2);
  EXPECT_EQ(messages[1].toStdString(), "Information: 1 of 3 saved\nnot saved (stopped): " + files[1] +
                                           "\nnot saved (stopped): " + files[2]);
  EXPECT_EQ(Genre(0), "Blues");
  // The third file keeps "Jazz" from the first batch, because the stopped batch never wrote it.
  EXPECT_EQ(Genre(2), "Jazz");
}

}  // namespace
}  // namespace bexo::ui

namespace bexo::ui {
namespace {

// The copy-tags panel: "Album:" switched off, a FLAC "<Change>" source, "Apply" into every ticked
// target through its own path; the records follow and the report counts.
TEST_F(MultipleEditorTest, CopyTagsPanelCopiesTheToggledFields) {
  // The panel has its own message hook, which records "caption: text" and shows nothing.
  QStringList panelMessages;
  TTagMulti_f::Message() = [&](QWidget*, QMessageBox::Icon, const QString& caption, const QString& text) {
    panelMessages << caption + ": " + text;
  };
  TTagMultiHost host;
  host.list = &list;
  host.log = &log;
  host.options = opener.options;
  host.iniPath = (dir / "BEXO.ini").string();
  TTagMulti_f panel(host);
  panel.OpenFor(list.Song(1), files);
  EXPECT_EQ(panel.SourceLabel()->text().toStdString(), "Source = " + files[1]);
  EXPECT_EQ(panel.Targets()->count(), 3);
  // A source that cannot be read returns false and reports an error. The source is then switched
  // to the corpus FLAC itself, not one of the copies.
  EXPECT_FALSE(panel.ChangeSource((dir / "missing.flac").string()));
  EXPECT_TRUE(panelMessages.value(0).startsWith("Error: Could not read "));
  ASSERT_TRUE(panel.ChangeSource(test::CorpusFile("p19-flac-16-44k-rich.flac").string()));
  panel.Text(model::cfArtist)->setText("Abba");
  // Switching Album off relabels the toggle "No" and disables its text.
  panel.Toggle(model::cfAlbum)->click();
  EXPECT_EQ(panel.Toggle(model::cfAlbum)->text(), "No");
  EXPECT_FALSE(panel.Text(model::cfAlbum)->isEnabled());
  const std::string album1 = list.Song(1).TALB_AlbumMovieShowTitle;
  // Changes the first file's album on disk through the command-line tool without touching its
  // record. Because Album is off, Apply must leave "Keep me" in that file.
  test::RunCli({"edit", "--set", "ALBUM=Keep me", files[0]});
  panel.Text(model::cfGenre)->setText("Jazz");

  // Returns one outcome per ticked target: three here.
  const auto outcomes = panel.Apply();
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_EQ(panelMessages.back(), "Information: 3 of 3 saved");
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(list.Song(row).TPE1_LeadPerformerSoloist, "Abba") << row;
    EXPECT_EQ(list.Song(row).TCON_GenreCOntentType, "Jazz") << row;
  }
  EXPECT_EQ(list.Song(1).TALB_AlbumMovieShowTitle, album1);
  model::TFileOpener fresh;
  std::string loader;
  EXPECT_EQ(fresh.Read(files[0], loader).song->TALB_AlbumMovieShowTitle, "Keep me");
  // The toggle is kept.
  model::TIniFile ini;
  ini.Load((dir / "BEXO.ini").string());
  // The toggle's state is stored under TagMulti_f in the ini file named by the host's iniPath.
  EXPECT_EQ(ini.Get("TagMulti_f", "tgAlbum_State").value_or(""), "tssOff");
}

}  // namespace
}  // namespace bexo::ui
