/*
 * Drives the tag editor window through its test accessors. Each test copies corpus files into a
 * temporary folder, opens them into a song list, and opens editors through a registry that hands
 * back the window already open for a record. The fixture replaces the editor's question box with a
 * lambda that records caption and text and returns the fixture's answer. It also ties the list's
 * beforeFree hook to the registry, so removing a record closes its editor. Tests check the pages
 * and controls filled from tags, log lines, a save that fails on a read-only file, locked fields
 * in the save plan, and the same flow reached from the main window's actions.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>
#include <sys/stat.h>

#include "model/editor/EditorRegistry.h"
#include "support/TestSupport.h"
#include "ui/UiTestApp.h"
#include "ui/editor/TagsEditor.h"
#include "ui/main/MainWindow.h"
#include "ui/main/SongTreeModel.h"

namespace bexo::ui {
namespace {

using uitest::App;

// A list with files, a log, a registry, and every message box answered and remembered.
class EditorWindowTest : public ::testing::Test {
 protected:
  // Ask() is a shared hook, so every SetUp sets it again after App() has made sure an application
  // exists for the widgets.
  void SetUp() override {
    App();
    TEditor_f::Ask() = [this](QWidget*, QMessageBox::Icon, const QString& caption, const QString& text,
                              QMessageBox::StandardButtons) {
      messages << caption + ": " + text;
      return answer;
    };
    // Freeing a record tells the registry first, which is how list.Remove closes that record's
    // editor before the record goes.
    list.beforeFree = [this](const model::TMp3Song& s) { registry.RecordFreed(s); };
  }
  // Editors are closed and their events processed before Clear frees the records, so no open
  // window is left on a freed record.
  void TearDown() override {
    registry.CloseAll(model::TEditorCloseReason::Shutdown);
    QApplication::processEvents();
    list.Clear();
  }
  // Copies the corpus file into the temporary folder and returns the row DoOpenAudioFile gave it.
  int Add(const std::string& corpusName) {
    auto path = dir.CopyFromCorpus(corpusName).string();
    return model::DoOpenAudioFile(list, opener, log, path).index;
  }
  // saved counts successful saves in savedCalls, and closed removes the editor's id from the
  // registry, which is what makes Count drop when a window goes.
  TEditorHost Host() {
    TEditorHost h;
    h.list = &list;
    h.log = &log;
    h.options = opener.options;
    h.saved = [this] { ++savedCalls; };
    h.closed = [this](model::TEditorId id) { registry.Remove(id); };
    return h;
  }
  // The factory lambda builds a window showing firstPage; a second call for the same row returns
  // the first window instead, as a test below checks.
  TEditor_f* Open(int row, int firstPage = 0) {
    bool created = false;
    auto* w = registry.Open(list.Song(row), [&](const model::TMp3Song&) { return TEditor_f::Open(list.Song(row), Host(), firstPage); },
                            &created);
    return dynamic_cast<TEditor_f*>(w);
  }
  test::TempDir dir;
  model::TSongList list;
  model::TFileOpener opener;
  model::TLog log;
  model::TEditorRegistry registry;
  QStringList messages;
  QMessageBox::StandardButton answer = QMessageBox::Yes;
  int savedCalls = 0;
};

// The cast is unchecked, so callers pass only controls known to be line edits.
QString Text(QWidget* w) { return static_cast<QLineEdit*>(w)->text(); }

// Opening on page 3 shows a bold root named after the file with nine pages, cover art last, and
// writes three log lines before Cancel adds a fourth and empties the registry.
TEST_F(EditorWindowTest, AnMp3EditorShowsTheRecordAndItsListsYearsOnly) {
  const int row = Add("p02-mpeg1-l3-vbr-xing-id3v24.mp3");
  TEditor_f* e = Open(row, 3);
  ASSERT_TRUE(e);
  const std::string path = list.Song(row).sFileName;
  EXPECT_EQ(e->windowTitle().toStdString(), "Tag editor:- " + path);
  EXPECT_EQ(e->CurrentPage(), 3);
  QTreeWidgetItem* root = e->PageTree()->topLevelItem(0);
  ASSERT_EQ(root->childCount(), 9);
  EXPECT_EQ(root->text(0), "p02-mpeg1-l3-vbr-xing-id3v24.mp3");
  EXPECT_TRUE(root->font(0).bold());
  EXPECT_EQ(root->child(8)->text(0), "Cover art");
  EXPECT_EQ(Text(e->Control("title")).toStdString(), "Ночной дозор — 夜の散歩");
  EXPECT_EQ(static_cast<QComboBox*>(e->Control("rating"))->currentText(), "Good");
  // datePart0 holds the year; for this file the second date part is hidden, while the FLAC test
  // below shows it with a value.
  EXPECT_EQ(e->Control("recording-date")->findChild<QSpinBox*>("datePart0")->value(), 2019);
  EXPECT_TRUE(e->Control("recording-date")->findChild<QSpinBox*>("datePart1")->isHidden());
  EXPECT_EQ(e->ListView(model::TRowList::Txxx)->topLevelItemCount(), 3);
  EXPECT_FALSE(e->ListView(model::TRowList::Comments)->parentWidget()->isHidden());
  EXPECT_EQ(e->PictureList()->topLevelItemCount(), 2);
  const auto& m = log.messages;
  // The last three log lines are read from the end, so earlier lines from opening the file do not
  // matter.
  ASSERT_GE(m.size(), 3u);
  EXPECT_EQ(m[m.size() - 3], "Tag editor started for " + path);
  EXPECT_EQ(m[m.size() - 2], "Successfully loaded tags for " + path);
  EXPECT_EQ(m.back(), "Successfully loaded Cover art ");
  e->Cancel();
  EXPECT_EQ(log.messages.back(), "Editing tags cancelled for " + path);
  EXPECT_EQ(registry.Count(), 0);
}

// For this FLAC file the Comments and Txxx lists are hidden, People stays, and the date shows its
// second part.
TEST_F(EditorWindowTest, OtherFilesHideTheMp3ListsAndEditWholeDates) {
  TEditor_f* e = Open(Add("p19-flac-16-44k-rich.flac"));
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->ListView(model::TRowList::Comments)->parentWidget()->isHidden());
  EXPECT_TRUE(e->ListView(model::TRowList::Txxx)->parentWidget()->isHidden());
  EXPECT_FALSE(e->ListView(model::TRowList::People)->parentWidget()->isHidden());
  EXPECT_FALSE(e->Control("recording-date")->findChild<QSpinBox*>("datePart1")->isHidden());
  EXPECT_EQ(e->Control("recording-date")->findChild<QSpinBox*>("datePart1")->value(), 5);
  EXPECT_EQ(Text(e->Control("album-artist")).toStdString(), "Различные исполнители");
}

TEST_F(EditorWindowTest, ASecondRequestShowsTheFirstEditorAndRemovingTheRecordClosesIt) {
  const int row = Add("p01-mpeg1-l3-cbr128-id3v23-id3v1-apev2.mp3");
  Add("p19-flac-16-44k-rich.flac");
  QPointer<TEditor_f> first = Open(row);
  ASSERT_TRUE(first);
  EXPECT_EQ(Open(row), first.data());
  EXPECT_EQ(registry.Count(), 1);
  QPointer<TEditor_f> other = Open(1);
  EXPECT_NE(other.data(), first.data());
  // "Clear selected" on the first file: its editor closes before the record goes, visible or not.
  list.Remove({row});
  // The closed editor goes through a deferred delete, so the QPointer reads null only after those
  // posted events are sent.
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());
  EXPECT_FALSE(other.isNull());
  // Count stays 1 because only the removed record's editor closed.
  EXPECT_EQ(registry.Count(), 1);
}

TEST_F(EditorWindowTest, SaveOnAReadOnlyFileKeepsWindowEditsAndRecord) {
  const int row = Add("p02-mpeg1-l3-vbr-xing-id3v24.mp3");
  const std::string path = list.Song(row).sFileName;
  const std::string title = list.Song(row).TIT2_TitleSongName;
  QPointer<TEditor_f> e = Open(row);
  auto* edit = static_cast<QLineEdit*>(e->Control("title"));
  edit->setText("Changed");
  // setText does not emit textEdited, so it is emitted by hand to make the editor take the change
  // as a user edit.
  emit edit->textEdited("Changed");
  ::chmod(path.c_str(), 0444);
  // With the file at mode 0444 Save returns false and shows one Error box; the mode is put back
  // right away so the second Save can write.
  EXPECT_FALSE(e->Save());
  ::chmod(path.c_str(), 0644);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0].toStdString(), std::string("Error: ") + model::kBusyFileMessage);
  // Sending deferred deletes here shows the failed save did not schedule the window's deletion.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(e.isNull());
  EXPECT_EQ(Text(e->Control("title")), "Changed");
  EXPECT_EQ(list.Song(row).TIT2_TitleSongName, title);
  // Now it saves: the record is read again in place and the window closes.
  const model::TMp3Song* record = &list.Song(row);
  // The record's address is kept to show a successful save rereads the tags into the same list
  // entry instead of replacing it.
  EXPECT_TRUE(e->Save());
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(e.isNull());
  EXPECT_EQ(&list.Song(row), record);
  EXPECT_EQ(record->TIT2_TitleSongName, "Changed");
  EXPECT_EQ(savedCalls, 1);
  EXPECT_EQ(log.messages.back(), "Successfully saved tags for  " + path);
}

TEST_F(EditorWindowTest, LockedFieldsAreNotWrittenAndLockAllFlipsEveryLock) {
  const int row = Add("p19-flac-16-44k-rich.flac");
  TEditor_f* e = Open(row);
  // Clicking the title's lock button disables its control.
  e->LockButton("title")->click();
  EXPECT_FALSE(e->Control("title")->isEnabled());
  e->ClearFields();  // empties the locked field on screen too
  EXPECT_EQ(Text(e->Control("title")), "");
  // FlipLocks inverts each lock: the title unlocks and the unlocked artist locks; the second call
  // returns to the title alone.
  e->FlipLocks();
  EXPECT_TRUE(e->Control("title")->isEnabled());
  EXPECT_FALSE(e->Control("artist")->isEnabled());
  e->FlipLocks();
  // Only the title is locked: every other cleared field goes, the title stays.
  const model::TSaveOutcome plan = e->Session().Plan({});
  bool titleWritten = false;
  for (const auto& w : plan.plan.writes) titleWritten |= w.field == "title";
  EXPECT_FALSE(titleWritten);
  EXPECT_EQ(plan.plan.skipped.front().field, "title");
  for (const auto& w : plan.plan.writes) EXPECT_EQ(w.op, model::TWriteOp::Delete) << w.item;
}

TEST_F(EditorWindowTest, TheMainWindowOpensOneEditorPerFileAndClearSelectedClosesIt) {
  setenv("BEXO_HOME", dir.path().c_str(), 1);
  TMain_f w;
  w.AddPaths({QString::fromStdString(dir.CopyFromCorpus("p02-mpeg1-l3-vbr-xing-id3v24.mp3").string()),
              QString::fromStdString(dir.CopyFromCorpus("p19-flac-16-44k-rich.flac").string())});
  // Loading runs in the background; events are pumped up to 200 times for up to 50 ms each until
  // IsLoading turns false.
  for (int i = 0; i < 200 && w.IsLoading(); ++i) QApplication::processEvents(QEventLoop::AllEvents, 50);
  ASSERT_EQ(w.List().Count(), 2);
  w.View()->setCurrentIndex(w.Model()->index(0, 0));
  // Enabling is recomputed by hand because it is read right after the current row changes.
  w.UpdateEnabling();
  ASSERT_TRUE(w.Action("editSelected")->isEnabled());
  w.Action("editSelected")->trigger();
  ASSERT_EQ(w.Editors().Count(), 1);
  QPointer<TEditor_f> first = dynamic_cast<TEditor_f*>(w.Editors().ByIndex(0));
  ASSERT_TRUE(first);
  w.Action("editSelected")->trigger();  // a second request shows the first editor
  EXPECT_EQ(w.Editors().Count(), 1);
  EXPECT_EQ(w.Editors().ByIndex(0), first.data());
  w.View()->setCurrentIndex(w.Model()->index(1, 0));
  w.Action("editSelected")->trigger();
  ASSERT_EQ(w.Editors().Count(), 2);
  // "Clear selected" on the first file closes its editor before its record goes.
  w.View()->setCurrentIndex(w.Model()->index(0, 0));
  // With the selection cleared and row 0 current, ClearSelected still removes row 0, as the counts
  // below show.
  w.View()->selectionModel()->clearSelection();
  w.ClearSelected();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(w.Editors().Count(), 1);
  EXPECT_EQ(w.List().Count(), 1);
}

}  // namespace
}  // namespace bexo::ui
