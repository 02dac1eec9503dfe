/*
 * Tests the single-file and multiple-files rename windows on corpus copies whose artist, title and
 * track number are first set through the command-line tool. The fixture routes message boxes and
 * save dialogs to lambdas that record what was shown, answers editor questions Yes, and ties the
 * list's beforeFree hook to both the editor registry and the current rename window. Removing a
 * record therefore closes whatever shows it. Tests follow names from template and presets to disk,
 * the numbered name offered when one is taken, refusals that replace nothing, choices kept in an
 * ini file, and the main window's wiring of both commands.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QTreeView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeWidget>

#include "model/editor/EditorRegistry.h"
#include "model/settings/IniFile.h"
#include "support/TestSupport.h"
#include "ui/UiTestApp.h"
#include "ui/editor/TagsEditor.h"
#include "ui/main/MainWindow.h"
#include "ui/main/SongTreeModel.h"
#include "ui/rename/RenameForm.h"
#include "ui/rename/RenameMore.h"

namespace bexo::ui {
namespace {

namespace fs = std::filesystem;

// A list of tagged corpus copies, an editor registry, and every message and save dialog answered.
class RenameWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::App();
    RenameMessage() = [this](QWidget*, QMessageBox::Icon, const QString& caption, const QString& text) {
      messages << caption + ": " + text;
    };
    // Each proposed path is recorded, and the proposal is returned unless a test has set chosen to
    // pick another name.
    RenameChooseSaveFile() = [this](QWidget*, const QString&, const QString& proposed) {
      proposedPaths << proposed;
      return chosen.isNull() ? proposed : chosen;
    };
    // Editor questions are answered Yes here; the last test swaps this hook to read the
    // multiple-files tools' errors.
    TEditor_f::Ask() = [](QWidget*, QMessageBox::Icon, const QString&, const QString&, QMessageBox::StandardButtons) {
      return QMessageBox::Yes;
    };
    // Each test points window at its local rename window and sets it back to null before the
    // window is destroyed, so TearDown's Clear does not reach it.
    list.beforeFree = [this](const model::TMp3Song& s) {
      registry.RecordFreed(s);
      if (window) window->RecordFreed(s);
    };
  }
  // Editors are closed and their events processed before Clear frees the records they show.
  void TearDown() override {
    registry.CloseAll(model::TEditorCloseReason::Shutdown);
    QApplication::processEvents();
    list.Clear();
  }
  // The CLI removes ARTIST and sets it again with TITLE and TRACKNUMBER=7, so each file yields
  // known template names; a non-zero status fails the test with the tool's error text.
  int Add(const std::string& corpus, const std::string& as, const std::string& artist, const std::string& title) {
    auto path = dir.CopyFromCorpus(corpus, as).string();
    auto r = test::RunCli({"edit", "--remove", "ARTIST", "--set", "ARTIST=" + artist, "--set", "TITLE=" + title, "--set", "TRACKNUMBER=7", path});
    EXPECT_EQ(r.status, 0) << r.err;
    return model::DoOpenAudioFile(list, opener, log, path).index;
  }
  // renamed collects the row of each successful rename in order; iniPath keeps the window's saved
  // choices inside the temporary folder.
  TRenameHost Host() {
    TRenameHost h;
    h.list = &list;
    h.log = &log;
    h.editors = &registry;
    h.iniPath = (dir / "BEXO.ini").string();
    h.renamed = [this](int row) { renamedRows.push_back(row); };
    return h;
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }

  test::TempDir dir;
  model::TSongList list;
  model::TFileOpener opener;
  model::TLog log;
  model::TEditorRegistry registry;
  QStringList messages, proposedPaths;
  QString chosen;
  std::vector<int> renamedRows;
  TRename_f* window = nullptr;
};

TEST_F(RenameWindowsTest, RenameFileMovesTheFileAndTheRecordAndEditorFollow) {
  const int row = Add("p19-flac-16-44k-rich.flac", "x.flac", "Abba", "SOS");
  TEditorHost editorHost;
  editorHost.list = &list;
  editorHost.log = &log;
  editorHost.closed = [this](model::TEditorId id) { registry.Remove(id); };
  // An editor is open on the record so the test can show its caption follows the rename.
  model::IEditorWindow* editor = registry.Open(
      list.Song(row), [&](const model::TMp3Song&) { return TEditor_f::Open(list.Song(row), editorHost, 0); });
  ASSERT_NE(editor, nullptr);

  TRename_f w(Host());
  window = &w;
  ASSERT_TRUE(w.OpenFor(list.Song(row)));
  EXPECT_EQ(w.windowTitle(), "Rename: x.flac");
  // The default template %Artist%-%Title% plus the file's own extension gives Abba-SOS.flac.
  EXPECT_EQ(w.NewName(), "Abba-SOS.flac");
  EXPECT_EQ(w.TemplateField()->text(), "%Artist%-%Title%");
  // Preset 2 adds the track number, 7 shown as 07; padding button 2 then widens it to 007.
  w.Presets()->setCurrentIndex(2);
  EXPECT_EQ(w.NewName(), "07-Abba-SOS.flac");
  EXPECT_EQ(w.TemplateField()->text(), "%Track No%-%Artist%-%Title%");
  w.Padding()->button(2)->click();
  EXPECT_EQ(w.NewName(), "007-Abba-SOS.flac");
  // Descriptions puts each field's name before its value; the second click turns it off again
  // before Apply.
  w.Descriptions()->click();
  EXPECT_EQ(w.NewName(), "Track- 007, Artist- Abba, Title- SOS.flac");
  w.Descriptions()->click();

  // A successful Apply hides the window, moves the file, gives the record and the list's lookup
  // the new path, updates the editor's caption and calls renamed once with the row.
  ASSERT_TRUE(w.Apply()) << messages.join("\n").toStdString();
  EXPECT_FALSE(w.isVisible());
  EXPECT_TRUE(fs::exists(Path("007-Abba-SOS.flac")));
  EXPECT_FALSE(fs::exists(Path("x.flac")));
  EXPECT_EQ(list.Song(row).sFileName, Path("007-Abba-SOS.flac"));
  EXPECT_EQ(list.Find(Path("007-Abba-SOS.flac")), row);
  EXPECT_EQ(editor->EditorCaption(), "Tag editor:- " + Path("007-Abba-SOS.flac"));
  EXPECT_EQ(dynamic_cast<TEditor_f*>(editor)->windowTitle().toStdString(), "Tag editor:- " + Path("007-Abba-SOS.flac"));
  EXPECT_EQ(renamedRows, std::vector<int>{row});
  // The choices are kept in "Rename_f".
  model::TIniFile ini;
  // The preset and padding choices and the window's width are stored under Rename_f, and a new
  // window on the same host reads them back.
  ini.Load(Path("BEXO.ini"));
  EXPECT_EQ(ini.Get("Rename_f", "cbPresets_ItemIndex").value_or(""), "2");
  EXPECT_EQ(ini.Get("Rename_f", "rgPadding_ItemIndex").value_or(""), "2");
  EXPECT_TRUE(ini.Get("Rename_f", "Placement_Width").has_value());
  TRename_f again(Host());
  EXPECT_EQ(again.Presets()->currentIndex(), 2);
  EXPECT_EQ(again.Padding()->checkedId(), 2);
  window = nullptr;
}

TEST_F(RenameWindowsTest, ATakenNameGoesThroughTheSaveDialogAndNothingIsReplaced) {
  const int row = Add("p02-mpeg1-l3-vbr-xing-id3v24.mp3", "x.mp3", "Abba", "SOS");
  // Abba-SOS.mp3 already exists, so the window offers Abba-SOS(1).mp3.
  test::WriteFileBytes(dir / "Abba-SOS.mp3", {'a'});
  test::WriteFileBytes(dir / "other.mp3", {'o'});
  TRename_f w(Host());
  window = &w;
  ASSERT_TRUE(w.OpenFor(list.Song(row)));
  EXPECT_EQ(w.NewName(), "Abba-SOS(1).mp3");
  // The user picks a name that exists: the move refuses it, the window says so and stays.
  chosen = QString::fromStdString(Path("other.mp3"));
  // The dialog answers with the existing other.mp3: Apply fails with one Error box, the window
  // stays, and other.mp3 keeps its single byte.
  EXPECT_FALSE(w.Apply());
  EXPECT_EQ(proposedPaths.value(0).toStdString(), Path("Abba-SOS(1).mp3"));
  EXPECT_TRUE(w.isVisible());
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].startsWith("Error: Failed to rename... ")) << messages[0].toStdString();
  EXPECT_EQ(test::ReadFileBytes(dir / "other.mp3"), std::vector<uint8_t>{'o'});
  EXPECT_FALSE(log.messages.empty());
  // The offered numbered name.
  chosen = QString();
  // A null chosen returns the proposed Abba-SOS(1).mp3, which succeeds and leaves the taken
  // Abba-SOS.mp3 as it was.
  EXPECT_TRUE(w.Apply());
  EXPECT_EQ(list.Song(row).sFileName, Path("Abba-SOS(1).mp3"));
  EXPECT_EQ(test::ReadFileBytes(dir / "Abba-SOS.mp3"), std::vector<uint8_t>{'a'});
  // "Skip file" leaves a taken name alone and keeps the window open.
  w.OpenFor(list.Song(row));
  // The record already has the numbered name, so the window proposes it again and reports that
  // nothing changes.
  EXPECT_EQ(w.NewName(), "Abba-SOS(1).mp3");
  EXPECT_EQ(w.Outcome(), "The file already has this name.");
  // After button 0 of the if-exists group the plain taken name is shown, and the outcome reports
  // that it exists.
  w.IfExists()->button(0)->click();
  EXPECT_EQ(w.NewName(), "Abba-SOS.mp3");
  EXPECT_TRUE(w.Outcome().contains("exists"));
  w.UseTemplates()->click();
  w.TemplateField()->setText("other.mp3");
  // textEdited is emitted by hand so the typed template is applied; it names an existing file,
  // which Apply refuses while the window stays.
  emit w.TemplateField()->textEdited("other.mp3");
  EXPECT_EQ(w.NewName(), "other.mp3");
  EXPECT_FALSE(w.Apply());
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(w.Outcome().contains("exists"));
  EXPECT_TRUE(fs::exists(Path("Abba-SOS(1).mp3")));
  window = nullptr;
}

TEST_F(RenameWindowsTest, RenameFileClosesWithItsRecordAndMissesAGoneFile) {
  const int row = Add("p02-mpeg1-l3-vbr-xing-id3v24.mp3", "x.mp3", "Abba", "SOS");
  const int gone = Add("p02-mpeg1-l3-vbr-xing-id3v24.mp3", "y.mp3", "Abba", "SOS");
  TRename_f w(Host());
  window = &w;
  // y.mp3 is deleted after being opened, so OpenFor fails and reports it cannot locate the file.
  fs::remove(Path("y.mp3"));
  EXPECT_FALSE(w.OpenFor(list.Song(gone)));
  EXPECT_EQ(messages.value(0).toStdString(), "Error: Could not locate file " + Path("y.mp3"));
  ASSERT_TRUE(w.OpenFor(list.Song(row)));
  // Removing the record runs beforeFree, which hides the window and clears its record.
  list.Remove({row});
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.Record(), nullptr);
  window = nullptr;
}

TEST_F(RenameWindowsTest, RenameFilesAppliesAllAndReportsEachRow) {
  // Four rows: two MP3s that would both be Abba-SOS, one whose artist contains a slash, and a FLAC
  // already at its template name.
  std::vector<int> rows = {Add("p02-mpeg1-l3-vbr-xing-id3v24.mp3", "a.mp3", "Abba", "SOS"),
                           Add("p02-mpeg1-l3-vbr-xing-id3v24.mp3", "b.mp3", "AC/DC", "TNT"),
                           Add("p02-mpeg1-l3-vbr-xing-id3v24.mp3", "c.mp3", "Abba", "SOS"),
                           Add("p19-flac-16-44k-rich.flac", "Abba-Fernando.flac", "Abba", "Fernando")};
  TMulti_f w(Host());
  w.Fill(rows);
  QTreeWidget* files = w.Files();
  ASSERT_EQ(files->topLevelItemCount(), 4);
  // The location and index columns have width zero but still hold the folder with a trailing slash
  // and the list row.
  EXPECT_EQ(files->header()->sectionSize(TMulti_f::ColLocation), 0);
  EXPECT_EQ(files->header()->sectionSize(TMulti_f::ColIndex), 0);
  EXPECT_EQ(files->topLevelItem(1)->text(TMulti_f::ColLocation).toStdString(), dir.path().string() + "/");
  EXPECT_EQ(files->topLevelItem(1)->text(TMulti_f::ColIndex), QString::number(rows[1]));
  EXPECT_EQ(w.TemplateField()->text(), "%Artist%-%Title%");
  // The preview: the second "Abba-SOS" is numbered, "/" is refused, the fourth is at its name.
  EXPECT_EQ(files->topLevelItem(0)->text(TMulti_f::ColNewName), "Abba-SOS.mp3");
  EXPECT_TRUE(files->topLevelItem(1)->text(TMulti_f::ColOutcome).startsWith("Refused"));
  EXPECT_EQ(files->topLevelItem(2)->text(TMulti_f::ColNewName), "Abba-SOS(1).mp3");
  EXPECT_TRUE(files->topLevelItem(3)->text(TMulti_f::ColOutcome).startsWith("Unchanged"));
  // An unticked row is left out, and the rows after it see its name free.
  files->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
  // Unchecking row 0 frees Abba-SOS.mp3 for row 2 in the preview straight away.
  EXPECT_EQ(files->topLevelItem(2)->text(TMulti_f::ColNewName), "Abba-SOS.mp3");
  files->topLevelItem(0)->setCheckState(0, Qt::Checked);

  // One step is returned per row: both Abba-SOS files are renamed, b.mp3 is refused, the FLAC is
  // unchanged, and one Information box sums it up.
  const auto steps = w.ApplyAll();
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(list.Song(rows[0]).sFileName, Path("Abba-SOS.mp3"));
  EXPECT_EQ(list.Song(rows[1]).sFileName, Path("b.mp3"));
  EXPECT_EQ(list.Song(rows[2]).sFileName, Path("Abba-SOS(1).mp3"));
  EXPECT_EQ(files->topLevelItem(2)->text(TMulti_f::ColName), "Abba-SOS(1).mp3");
  EXPECT_EQ(files->topLevelItem(0)->text(TMulti_f::ColOutcome), "Renamed");
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].startsWith("Information: 2 of 4 renamed\nrefused: " + QString::fromStdString(Path("b.mp3"))))
      << messages[0].toStdString();
  // The folder still holds exactly four audio files, so no existing file was replaced.
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"Abba-Fernando.flac", "Abba-SOS(1).mp3", "Abba-SOS.mp3", "b.mp3"}));
  bool logged = false;
  // rfind with position 0 finds the text only at the start of a line, a starts-with test.
  for (const auto& m : log.messages) logged = logged || m.rfind("Failed to rename... " + Path("b.mp3"), 0) == 0;
  EXPECT_TRUE(logged);
}

// The main window: the commands' enabling, the "Error" box with nothing checked, a rename from the
// focused row (status bar and list follow), and "Rename file" closing when its file is cleared.
TEST_F(RenameWindowsTest, TheMainWindowWiresBothCommands) {
  // A separate home folder keeps the main window's own files apart from the renamed ones.
  test::TempDir home;
  setenv("BEXO_HOME", home.path().c_str(), 1);
  const auto a = dir.CopyFromCorpus("p19-flac-16-44k-rich.flac", "a.flac");
  const auto b = dir.CopyFromCorpus("p24-ogg-vorbis-q3-mbp.ogg", "b.ogg");
  TMain_f w;
  QEventLoop loop;
  // The loop quits on LoadFinished or after 20 seconds, and runs only if loading is still going
  // after AddFiles.
  QObject::connect(&w, &TMain_f::LoadFinished, &loop, &QEventLoop::quit);
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);
  w.AddFiles({a.string(), b.string()});
  if (w.IsLoading()) loop.exec();
  ASSERT_EQ(w.List().Count(), 2);
  w.UpdateEnabling();
  // With no current row and nothing checked both commands are disabled, and calling
  // ShowRenameFiles directly shows the error asking for checked files.
  EXPECT_FALSE(w.Action("renameMultiple")->isEnabled());
  EXPECT_FALSE(w.Action("renameSelected")->isEnabled());
  w.ShowRenameFiles();
  EXPECT_EQ(messages.value(0), "Error: Please select files to edit by checking the box next to the file name.");
  // The two multiple-files tools say it in their own words.
  QStringList editorMessages;
  // Both multiple-files tools report through the editor's hook, answered Ok here.
  TEditor_f::Ask() = [&](QWidget*, QMessageBox::Icon, const QString& caption, const QString& text,
                         QMessageBox::StandardButtons) {
    editorMessages << caption + ": " + text;
    return QMessageBox::Ok;
  };
  w.EditTagsMultiple();
  w.CopyTags();
  EXPECT_EQ(editorMessages, QStringList({"Error: Please select songs to edit by checking the box next to the song name.",
                                         "Error: Please select songs to edit by checking the box next to the song name."}));
  EXPECT_EQ(w.MultipleEditor(), nullptr);
  // Checking row 1 in the model enables Rename multiple once enabling is recomputed.
  w.Model()->setData(w.Model()->index(1, 0), Qt::Checked, Qt::CheckStateRole);
  w.UpdateEnabling();
  EXPECT_TRUE(w.Action("renameMultiple")->isEnabled());

  w.View()->setCurrentIndex(w.Model()->index(0, 0));
  w.UpdateEnabling();
  ASSERT_TRUE(w.Action("renameSelected")->isEnabled());
  w.Action("renameSelected")->trigger();
  TRename_f* rename = w.RenameFileWindow();
  ASSERT_TRUE(rename->isVisible());
  rename->Presets()->setCurrentIndex(2);
  // The expected path is taken from the window's own preview, so it follows whatever the preset
  // builds from this file's tags.
  const std::string wanted = (dir / rename->NewName().toStdString()).string();
  ASSERT_TRUE(rename->Apply());
  EXPECT_EQ(w.List().Song(0).sFileName, wanted);
  EXPECT_TRUE(fs::exists(wanted));
  // The status bar's first text follows the renamed file.
  EXPECT_EQ(w.StatusTexts().value(0).toStdString(), "File: " + wanted);

  w.Action("renameSelected")->trigger();
  ASSERT_TRUE(rename->isVisible());
  // ClearAll frees the record shown in the rename window, which hides it and drops the record.
  w.ClearAll();
  EXPECT_FALSE(rename->isVisible());
  EXPECT_EQ(rename->Record(), nullptr);
  // The home variable is removed so later tests do not inherit it.
  unsetenv("BEXO_HOME");
}

}  // namespace
}  // namespace bexo::ui
