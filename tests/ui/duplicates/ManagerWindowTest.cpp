/*
 * Exercises the duplicate-file manager window over a small temporary tree: scanning, the All and
 * User lists and navigator, filters, file actions, cancelling, options, and saved lists. Scans and
 * actions run in the background. Wait blocks in a nested event loop until ScanFinished or
 * ActionFinished arrives, for at most 20 seconds. The fixture points BEXO_HOME and XDG_DATA_HOME
 * at temporary directories, so the work and saved list files land there. Tests replace the form's
 * ask and inform hooks with lambdas that record the texts and answer, so no modal dialog appears.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMessageBox>
#include <QTabWidget>
#include <QApplication>
#include <QEventLoop>
#include <QMenu>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include "model/duplicates/Fixtures.h"
#include "model/settings/Settings.h"
#include "ui/UiTestApp.h"
#include "ui/duplicates/DataForm.h"
#include "ui/duplicates/ListModels.h"
#include "ui/duplicates/MainForm.h"
#include "ui/duplicates/Navigator.h"
#include "ui/duplicates/WorkForm.h"

namespace bexo::ui {
namespace {

using test::Put;
namespace dups = model::dups;

using uitest::App;

// Returns at once when the form is not busy. The signal waited on is chosen by name: "scan" means
// ScanFinished, and anything else means ActionFinished.
bool Wait(TMainForm_f& m, const char* signal) {
  if (!m.Busy()) return true;
  QEventLoop loop;
  if (std::string(signal) == "scan")
    QObject::connect(&m, &TMainForm_f::ScanFinished, &loop, &QEventLoop::quit);
  else
    QObject::connect(&m, &TMainForm_f::ActionFinished, &loop, &QEventLoop::quit);
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);
  loop.exec();
  return !m.Busy();
}

// Groups "a.mp3" (x/, y/, z/) and "b.ogg" (x/, y/), names of no other file repeated.
class ManagerTest : public ::testing::Test {
 protected:
  // Builds the tree: three copies of "song" named a.mp3, two copies of "other song" named b.ogg,
  // and one unique file. A scan therefore lists 5 duplicate files in 2 groups.
  void SetUp() override {
    App();
    for (const char* d : {"x", "y", "z"}) Put(tree, std::string(d) + "/a.mp3", "song");
    for (const char* d : {"x", "y"}) Put(tree, std::string(d) + "/b.ogg", "other song");
    Put(tree, "x/single.flac", "alone");
  }
  // The minimum-size filter is switched off, because these files are only a few bytes each.
  void Scan(TMainForm_f& m) {
    m.SearchOptions().paths = {tree.path().string()};
    m.SearchOptions().minSizeOn = false;
    dups::TStartResult start = dups::StartSearch(m.SearchOptions());
    m.StartScan(start);
    ASSERT_TRUE(Wait(m, "scan"));
  }
  test::TempDir home, data, tree;
  // Members are initialised in declaration order. The temporary directories therefore exist before
  // these set the environment, and settings is built only after both variables point at them.
  test::ScopedEnv bexoHome{"BEXO_HOME", home.path().string()};
  test::ScopedEnv xdg{"XDG_DATA_HOME", data.path().string()};
  model::TSettings settings;
};

TEST_F(ManagerTest, ScanFillsAllUserAndTheNavigator) {
  TMainForm_f m(settings);
  EXPECT_EQ(m.Navigator()->RootText(), "Click to start or use the Start button.");
  EXPECT_FALSE(m.Action("cancel")->isEnabled());
  Scan(m);
  EXPECT_EQ(m.Navigator()->RootText(), "List all duplicate files. Click here");
  ASSERT_EQ(m.AllList()->rowCount(), 5);
  EXPECT_EQ(m.AllList()->index(0, 4).data().toString(), "Group 0");
  EXPECT_EQ(m.AllList()->index(3, 5).data().toInt(), 2);
  EXPECT_EQ(m.AllList()->index(0, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(0xC8, 0xC8, 0xC8));
  EXPECT_EQ(m.AllList()->index(3, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::white));
  EXPECT_EQ(m.Navigator()->Tree()->topLevelItem(0)->childCount(), 2);
  m.WaitForListFiles();
  EXPECT_TRUE(std::filesystem::exists(dups::WorkListFile()));
  // The work list file holds one fixed-size record for each of the 5 listed files.
  EXPECT_EQ(test::ReadFileBytes(dups::WorkListFile()).size(), 5 * dups::kCloneRecordSize);

  // Selection rules and the status they leave.
  m.Action("selectAll")->trigger();
  // Selecting all selects every duplicate beyond the first in each group: 5 files in 2 groups
  // gives 3. The next rule leaves 2.
  EXPECT_EQ(m.StatusText(2), "3 duplicates selected");
  m.Action("selectOne")->trigger();
  EXPECT_EQ(m.StatusText(2), "2 duplicates selected");
  m.AllView()->setCurrentIndex(m.AllList()->index(3, 0));
  m.UpdateEnabling();
  EXPECT_TRUE(m.Action("all.selectType")->text().startsWith("Select all duplicates for type: "));

  // "User": a name row adds its group; captions follow the checked rows and the focused group.
  m.AddNameToUser("a.mp3");
  m.AddNameToUser("b.ogg");
  EXPECT_TRUE(m.UserShown());
  EXPECT_EQ(m.PageTitle(), "User");
  EXPECT_FALSE(m.Action("user.trash")->isEnabled());
  // Child 1 of the first group, "a.mp3". Its child 3, checked below, is the summary row after the
  // three file rows.
  QStandardItem* first = m.UserList()->item(0)->child(1);
  first->setCheckState(Qt::Checked);
  m.UserView()->setCurrentIndex(first->index());
  m.UpdateEnabling();
  EXPECT_TRUE(m.Action("user.trash")->isEnabled());
  EXPECT_EQ(m.Action("user.removeFiles")->text(), "Remove the selected\"1 file\" from the list (no files are deleted)");
  EXPECT_EQ(m.Action("user.removeGroup")->text(), "Remove group \"a.mp3\" from the list (no files are deleted)");
  EXPECT_EQ(m.UserList()->item(0)->child(3)->text(), "1 KB found in 3 duplicate files.");

  // Show/hide entries change their captions.
  m.Action("all.toolbar")->trigger();
  EXPECT_EQ(m.Action("user.toolbar")->text(), "Show Toolbar");
  m.Action("user.toolbar")->trigger();
  EXPECT_EQ(m.Action("all.toolbar")->text(), "Hide Toolbar");
  m.Action("all.filters")->trigger();
  EXPECT_EQ(m.Action("all.filters")->text(), "Hide Filters Panel");
}

TEST_F(ManagerTest, FiltersMakeAViewAndBlockActions) {
  TMainForm_f m(settings);
  Scan(m);
  std::vector<QString> told;
  m.inform = [&told](const QString&, const QString& text) { told.push_back(text); };
  m.Navigator()->ShowFilters(true);
  // The second checkbox of the filters panel turns on the size filter. Every line edit not inside
  // a date edit is set to "0", because a QDateEdit holds a QLineEdit of its own.
  auto* bySize = m.Navigator()->FiltersPanel()->findChildren<QCheckBox*>()[1];
  bySize->setChecked(true);
  auto edits = m.Navigator()->FiltersPanel()->findChildren<QLineEdit*>();
  for (auto* e : edits)
    if (!qobject_cast<QDateEdit*>(e->parentWidget())) e->setText("0");
  m.ApplyFilter();
  EXPECT_EQ(m.PageTitle(), "All (filtered)");
  EXPECT_EQ(m.AllList()->rowCount(), 5);
  EXPECT_EQ(m.AllList()->index(0, 5).data().toInt(), -1);
  EXPECT_FALSE(m.Action("manageTrash")->isEnabled());
  // With a filter active, Analyze only informs and does nothing else. CancelFilter restores the
  // page title and re-enables manageTrash.
  m.Analyze();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], "Not available with filters active, disable filters to continue");
  m.CancelFilter();
  EXPECT_EQ(m.PageTitle(), "All");
  EXPECT_TRUE(m.Action("manageTrash")->isEnabled());
}

TEST_F(ManagerTest, ActionsAskThenHandleEachFileAndOrphansGo) {
  TMainForm_f m(settings);
  Scan(m);
  std::vector<QString> asked, told;
  m.ask = [&asked](const QString&, const QString& text, bool) {
    asked.push_back(text);
    return true;
  };
  m.inform = [&told](const QString&, const QString& text) { told.push_back(text); };
  // Nothing is selected yet, so the only result is a message.
  m.RunAction(dups::TActionKind::Trash, dups::TListKind::All);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].startsWith("At least one item in the list should be selected."));

  // y/a.mp3 and z/a.mp3, z/a.mp3 changed after the scan.
  m.Action("selectAll")->trigger();
  // Of the 3 rows selected by selectAll, row 4 is deselected, leaving 2. z/a.mp3 is then rewritten
  // with different content, so the action must skip it, report the error, and keep its row: 5 rows
  // become 4.
  m.AllView()->selectionModel()->select(m.AllList()->index(4, 0), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
  Put(tree, "z/a.mp3", "sonG");
  m.RunAction(dups::TActionKind::Trash, dups::TListKind::All);
  ASSERT_TRUE(Wait(m, "action"));
  EXPECT_EQ(asked.back().toStdString(), dups::ConfirmQuestion(dups::TActionKind::Trash, 2));
  EXPECT_FALSE(std::filesystem::exists(tree.path() / "y/a.mp3"));
  EXPECT_TRUE(std::filesystem::exists(tree.path() / "z/a.mp3"));
  ASSERT_EQ(told.size(), 2u);
  EXPECT_TRUE(told[1].startsWith("An error occurred deleting a file, run scan to refresh list and try again.\n\n"));
  EXPECT_TRUE(told[1].contains("z/a.mp3"));
  EXPECT_EQ(m.AllList()->rowCount(), 4) << "the skipped file stays listed";

  // Everything of group b.ogg from "User": asks about leaving no copy; No leaves the group out.
  m.AddNameToUser("b.ogg");
  for (int r = 0; r < 2; ++r) m.UserList()->item(0)->child(r)->setCheckState(Qt::Checked);
  // Answers with the default button each time. That is Yes to the action and No to the follow-up
  // about leaving no copy, so the action never starts and x/b.ogg stays.
  m.ask = [&asked](const QString&, const QString& text, bool yesIsDefault) {
    asked.push_back(text);
    return yesIsDefault;  // Yes to the action, No (the default) to leaving no copy
  };
  m.RunAction(dups::TActionKind::Vault, dups::TListKind::User);
  EXPECT_EQ(asked.back(), "This leaves no copy of the files of 1 groups. Continue?");
  EXPECT_FALSE(m.Busy());
  EXPECT_TRUE(std::filesystem::exists(tree.path() / "x/b.ogg"));
}

TEST_F(ManagerTest, CancelEmptiesTheListsAndEmptyFoldersAreAsked) {
  TMainForm_f m(settings);
  // Two large look-alikes make the comparison long enough to cancel inside it.
  for (const char* d : {"x", "y"}) {
    std::filesystem::path p = tree.path() / d / "big.mkv";
    test::WriteFileBytes(p, {});
    std::filesystem::resize_file(p, int64_t(1) << 30);
  }
  m.SearchOptions().paths = {tree.path().string()};
  m.SearchOptions().minSizeOn = false;
  m.SearchOptions().fileContent = 0;
  m.StartScan(dups::StartSearch(m.SearchOptions()));
  EXPECT_TRUE(m.Work()->isVisible());
  EXPECT_FALSE(m.Action("analyze")->isEnabled());
  while (!m.ScanProgress() || m.ScanProgress()->bytesRead.load() == 0) QApplication::processEvents();
  m.CancelScan();
  EXPECT_EQ(m.Work()->Caption(), "Cancelling...");
  ASSERT_TRUE(Wait(m, "scan"));
  EXPECT_EQ(m.AllList()->rowCount(), 0);
  EXPECT_EQ(m.Navigator()->RootText(), "Click to start or use the Start button.");
  EXPECT_FALSE(m.Work()->isVisible());
  // The large files are removed so the next Scan finds the original five duplicates.
  std::filesystem::remove(tree.path() / "x/big.mkv");
  std::filesystem::remove(tree.path() / "y/big.mkv");

  // After the last file of z/ went, "Analyze" asks about the empty folder first; Yes stops.
  Scan(m);
  m.ask = [](const QString&, const QString&, bool) { return true; };
  // Row 2 is z/a.mp3. Deleting it leaves z/ empty, so Analyze asks about one empty folder before
  // anything else.
  m.AllView()->selectionModel()->select(m.AllList()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  m.RunAction(dups::TActionKind::Delete, dups::TListKind::All);
  ASSERT_TRUE(Wait(m, "action"));
  EXPECT_FALSE(std::filesystem::exists(tree.path() / "z/a.mp3"));
  std::vector<QString> asked;
  m.ask = [&asked](const QString&, const QString& text, bool) {
    asked.push_back(text);
    return true;
  };
  m.Analyze();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].toStdString(), dups::EmptyFoldersQuestion(1));
}

TEST_F(ManagerTest, OptionsStartAndSavedLists) {
  TMainForm_f m(settings);
  TData_f* d = m.Options();
  d->show();
  EXPECT_EQ(d->Pages()->currentIndex(), 0);
  EXPECT_FALSE(d->Pages()->isTabVisible(2)) << "Exclusions stays hidden";
  EXPECT_TRUE(d->Pages()->isTabVisible(1)) << "Duplicate criteria is shown";
  std::vector<QString> told;
  // Runs once, inside the modal box's own event loop: it records the text and accepts the box.
  // Only the first Start may show a message.
  QTimer::singleShot(0, [&told] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
        told.push_back(box->text());
        box->accept();
      }
  });
  EXPECT_FALSE(d->Start());
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], "Please specify a location to continue");
  d->findChild<QComboBox*>("cbPath")->setCurrentText(QString::fromStdString(tree.path().string()));
  EXPECT_TRUE(d->Start());
  // With no size given, the start filter's minimum size is 1000000.
  EXPECT_EQ(d->LastStart().filter.minSize, 1000000);
  EXPECT_EQ(m.SearchOptions().paths, std::vector<std::string>{tree.path().string()});

  // Saved on close when the setting asks for it, read back by a new manager.
  settings.Set("cbSaveDuplicates", "TRUE");
  settings.Set("cbLoadLists", "TRUE");
  Scan(m);
  m.close();
  EXPECT_FALSE(std::filesystem::exists(dups::WorkListFile())) << "closing deletes the work lists";
  EXPECT_EQ(test::ReadFileBytes(dups::SavedListFile()).size(), 5 * dups::kCloneRecordSize);
  TMainForm_f again(settings);
  again.LoadSavedLists();
  EXPECT_EQ(again.AllList()->rowCount(), 5);
}

}  // namespace
}  // namespace bexo::ui
