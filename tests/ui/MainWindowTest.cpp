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
#include "ui/main/MainWindow.h"
#include "ui/main/SongTreeModel.h"

namespace bexo::ui {
namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "test_ui";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

bool WaitForLoad(TMain_f& w) {
  if (!w.IsLoading()) return true;
  QEventLoop loop;
  QObject::connect(&w, &TMain_f::LoadFinished, &loop, &QEventLoop::quit);
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);
  loop.exec();
  return !w.IsLoading();
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    setenv("BEXO_HOME", home.path().c_str(), 1);
  }
  void Load(TMain_f& w, const QStringList& paths) {
    w.AddPaths(paths);
    ASSERT_TRUE(WaitForLoad(w));
  }
  test::TempDir home;
};

QString Corpus(const char* name) { return QString::fromStdString(test::CorpusFile(name).string()); }

TEST_F(MainWindowTest, AddCheckAndClearSelectedOnTwoFiles) {
  TMain_f w;
  Load(w, {Corpus("p01-mpeg1-l3-cbr128-id3v23-id3v1-apev2.mp3"), Corpus("p19-flac-16-44k-rich.flac"),
           Corpus("p27-m4a-aac-moov-last.m4a")});
  ASSERT_EQ(w.List().Count(), 3);
  SongTreeModel* m = w.Model();
  EXPECT_EQ(m->rowCount(), 3);
  EXPECT_EQ(m->rowCount(m->index(0, 0)), 1);  // the detail row
  EXPECT_EQ(m->columnCount(), 30);
  EXPECT_TRUE(m->data(m->index(0, 0), Qt::DisplayRole).toString().endsWith("-Ночной дозор — 夜の散歩"));

  // Check the last file; the mark belongs to its record.
  ASSERT_TRUE(m->setData(m->index(2, 0), Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(w.List().CheckedIndexes(), std::vector<int>{2});

  // Select the first two files (one by its detail row) and clear them.
  auto* sel = w.View()->selectionModel();
  sel->select(m->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  sel->select(m->index(0, 0, m->index(1, 0)), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  w.ClearSelected();
  ASSERT_EQ(w.List().Count(), 1);
  EXPECT_NE(w.List().Song(0).sFileName.find("p27"), std::string::npos);
  EXPECT_TRUE(w.List().Checked(0));
}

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

TEST_F(MainWindowTest, StopDuringALoadDropsTheRest) {
  TMain_f w;
  w.AddPaths({QString::fromStdString(test::CorpusDir().string())});
  EXPECT_TRUE(w.IsLoading());
  EXPECT_FALSE(w.Action("addFiles")->isEnabled());
  w.StopLoading();
  ASSERT_TRUE(WaitForLoad(w));
  EXPECT_FALSE(w.IsLoading());
  EXPECT_LT(w.List().Count(), 32);
  EXPECT_TRUE(w.Action("addFiles")->isEnabled());
}

}  // namespace
}  // namespace bexo::ui

#include "model/main/Collections.h"

namespace bexo::ui {
namespace {

TEST_F(MainWindowTest, DefaultCollectionIsReadAtStartUp) {
  std::string error;
  ASSERT_TRUE(model::SaveCollection(model::DefaultCollectionFile(), {{"/music", 0, ""}, {"Rock", 1, ""}}, &error)) << error;
  TMain_f w;
  ASSERT_EQ(w.Collections().size(), 2u);
  EXPECT_EQ(w.Collections()[1].path, "/music/Rock");
}

}  // namespace
}  // namespace bexo::ui
