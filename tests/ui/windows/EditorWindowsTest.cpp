#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QTreeView>

#include <filesystem>

#include "support/TestSupport.h"
#include "ui/UiTestApp.h"
#include "ui/main/Docking.h"
#include "ui/main/MainWindow.h"
#include "ui/main/SongTreeModel.h"
#include "ui/main/WindowList.h"

namespace bexo::ui {
namespace {

using uitest::App;

// An editor window as the real one behaves towards the main window: it unlists itself when it
// closes and frees itself afterwards.
int g_freed = 0;
class StandInEditor : public QWidget, public model::IEditorWindow {
 public:
  StandInEditor(TMain_f& main, const model::TMp3Song& record) : QWidget(&main, Qt::Window), main_(main) {
    path_ = record.sFileName;
    setWindowTitle(QString::fromStdString(model::EditorCaption(path_)));
  }
  ~StandInEditor() override { ++g_freed; }
  std::string EditorCaption() const override { return model::EditorCaption(path_); }
  void ShowEditor() override {
    ++shown;
    showNormal();
  }
  void CloseEditor(model::TEditorCloseReason reason) override {
    lastReason = reason;
    close();
  }
  void SetEditorId(model::TEditorId id) override { id_ = id; }
  model::TEditorId Id() const { return id_; }
  int shown = 0;
  model::TEditorCloseReason lastReason = model::TEditorCloseReason::User;

 protected:
  void closeEvent(QCloseEvent* e) override {
    main_.Editors().Remove(id_);
    deleteLater();
    QWidget::closeEvent(e);
  }

 private:
  TMain_f& main_;
  std::string path_;
  model::TEditorId id_ = model::kNoEditor;
};

class EditorWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    setenv("BEXO_HOME", home.path().c_str(), 1);
    g_freed = 0;
  }
  void Load(TMain_f& w, std::initializer_list<const char*> names) {
    QStringList paths;
    for (const char* n : names) paths << QString::fromStdString(dir.CopyFromCorpus(n).string());
    w.AddPaths(paths);
    for (int i = 0; i < 200 && w.IsLoading(); ++i) QApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_FALSE(w.IsLoading());
  }
  static void UseStandIns(TMain_f& w) {
    w.SetEditorFactory([&w](model::TMp3Song& s, int) { return new StandInEditor(w, s); });
  }
  static StandInEditor* OpenFor(TMain_f& w, int row, int column = 0) {
    w.View()->setCurrentIndex(w.Model()->index(row, column));
    w.OpenEditor();
    return static_cast<StandInEditor*>(w.Editors().ByRecord(&w.List().Song(row)));
  }
  static void Settle() {
    for (int i = 0; i < 3; ++i) {
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QApplication::processEvents();
    }
  }
  test::TempDir home, dir;
};

TEST_F(EditorWindowsTest, ASecondRequestShowsTheFirstEditorAndTheListFollows) {
  TMain_f w;
  w.show();
  UseStandIns(w);
  Load(w, {"p01-mpeg1-l3-cbr128-id3v23-id3v1-apev2.mp3", "p19-flac-16-44k-rich.flac"});
  StandInEditor* first = OpenFor(w, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());  // "List..." shows the only editor
  const int shown = first->shown;
  first->showMinimized();
  EXPECT_EQ(OpenFor(w, 0, 3), first);
  EXPECT_EQ(w.Editors().Count(), 1);
  EXPECT_GT(first->shown, shown);
  EXPECT_FALSE(first->isMinimized());

  StandInEditor* second = OpenFor(w, 1);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second->Id(), first->Id());
  EditorListModel* rows = w.EditorList()->Model();
  ASSERT_EQ(rows->rowCount(), 2);
  EXPECT_EQ(rows->data(rows->index(0, 0), Qt::DisplayRole).toString(), "p01-mpeg1-l3-cbr128-id3v23-id3v1-apev2.mp3");
  EXPECT_EQ(rows->data(rows->index(1, 1), Qt::DisplayRole).toString(), QString::number(second->Id()));

  // "Show selected" focuses the editor's file in the main list.
  w.View()->setCurrentIndex(w.Model()->index(1, 0));
  w.EditorList()->List()->setCurrentIndex(rows->index(0, 0));
  w.EditorList()->ShowSelected();
  EXPECT_EQ(SongTreeModel::FileRow(w.View()->currentIndex()), 0);
}

TEST_F(EditorWindowsTest, ClearingRecordsClosesTheirEditorsOnceEvenHidden) {
  QPointer<StandInEditor> a, b, c;
  {
    TMain_f w;
    w.show();
    UseStandIns(w);
    Load(w, {"p01-mpeg1-l3-cbr128-id3v23-id3v1-apev2.mp3", "p19-flac-16-44k-rich.flac", "p27-m4a-aac-moov-last.m4a"});
    a = OpenFor(w, 0);
    b = OpenFor(w, 1);
    c = OpenFor(w, 2);
    ASSERT_TRUE(a && b && c);
    a->hide();  // hidden editors close too

    w.View()->selectionModel()->clearSelection();
    w.View()->setCurrentIndex(w.Model()->index(0, 0));
    w.ClearSelected();
    Settle();
    EXPECT_TRUE(a.isNull());
    EXPECT_EQ(g_freed, 1);
    EXPECT_EQ(w.Editors().Count(), 2);
    EXPECT_EQ(w.EditorList()->Model()->rowCount(), 2);
    ASSERT_TRUE(b);
    EXPECT_EQ(w.Editors().ByRecord(&w.List().Song(0)), b.data());  // b's record moved up a row

    // "Close selected" in the editors list closes just that editor.
    w.EditorList()->List()->setCurrentIndex(w.EditorList()->Model()->index(0, 0));
    w.EditorList()->CloseSelected();
    Settle();
    EXPECT_TRUE(b.isNull());
    EXPECT_EQ(g_freed, 2);
    EXPECT_EQ(w.List().Count(), 2);  // the file stays listed
    ASSERT_TRUE(c);
  }
  // The last one goes with the main window, freed once.
  Settle();
  EXPECT_TRUE(c.isNull());
  EXPECT_EQ(g_freed, 3);
}

TEST_F(EditorWindowsTest, AMissingFileOpensNoEditor) {
  TMain_f w;
  UseStandIns(w);
  Load(w, {"p01-mpeg1-l3-cbr128-id3v23-id3v1-apev2.mp3"});
  std::filesystem::remove(w.List().Song(0).sFileName);
  QString message;
  QTimer::singleShot(0, [&message] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      message = box->text();
      box->accept();
    }
  });
  EXPECT_EQ(OpenFor(w, 0), nullptr);
  EXPECT_EQ(message, "Could not locate file " + QString::fromStdString(w.List().Song(0).sFileName));
  EXPECT_EQ(w.Editors().Count(), 0);
}

TEST_F(EditorWindowsTest, ListDocksTheEditorsAndShowsTheOnlyEditor) {
  TMain_f w;
  w.show();
  UseStandIns(w);
  Load(w, {"p01-mpeg1-l3-cbr128-id3v23-id3v1-apev2.mp3", "p19-flac-16-44k-rich.flac"});
  StandInEditor* a = OpenFor(w, 0);
  ToolWindows* tools = w.Tools();
  EXPECT_TRUE(tools->Areas().IsDocked(Qt::RightDockWidgetArea, w.EditorList()));
  EXPECT_TRUE(w.EditorList()->isVisible());
  StandInEditor* b = OpenFor(w, 1);
  a->hide();
  b->hide();
  w.Action("editorList")->trigger();  // two editors: the list only
  EXPECT_FALSE(a->isVisible());
  EXPECT_FALSE(b->isVisible());
  b->close();
  Settle();
  w.Action("editorList")->trigger();  // one: shown
  EXPECT_TRUE(a->isVisible());
}

TEST_F(EditorWindowsTest, DockedWindowsFloatAndFloatingOnesCloseWithTheirMenusInStep) {
  TMain_f w;
  w.resize(1200, 800);
  w.show();
  TWindows_f* list = w.EditorList();
  QAction* popup = w.Action("showEditors");
  QAction* menu = w.Action("tool:Editors");
  ASSERT_TRUE(popup->isEnabled() && menu->isEnabled());
  EXPECT_TRUE(w.Action("tool:Inspector")->isEnabled());  // the inspector and frame explorer exist
  EXPECT_TRUE(w.Action("tabsRight")->isEnabled());

  popup->trigger();  // checked → docked into the right area
  EXPECT_TRUE(w.Tools()->Areas().IsDocked(Qt::RightDockWidgetArea, list));
  EXPECT_TRUE(list->isVisible());
  EXPECT_TRUE(popup->isChecked() && menu->isChecked());

  list->close();  // docked: floats where it is
  EXPECT_TRUE(list->isFloating());
  EXPECT_TRUE(list->isVisible());
  list->close();  // floating: closes
  EXPECT_FALSE(list->isVisible());
  EXPECT_FALSE(popup->isChecked() || menu->isChecked());

  menu->trigger();  // floating and placed: shown where it floats
  EXPECT_TRUE(list->isVisible() && list->isFloating());
  EXPECT_TRUE(popup->isChecked());
  list->Action("dockRight")->trigger();
  EXPECT_FALSE(list->isFloating());
  list->Action("close")->trigger();  // "Close" hides: only the pop-up entry is unchecked
  EXPECT_FALSE(popup->isChecked());
  EXPECT_TRUE(menu->isChecked());
  menu->trigger();  // unchecked: floated, then closed
  EXPECT_TRUE(list->isFloating());
  EXPECT_FALSE(list->isVisible());
}

TEST_F(EditorWindowsTest, LaterWindowsDockBelowAndArrangeAsTabs) {
  TMain_f w;
  w.resize(1200, 800);
  w.show();
  ToolWindows* tools = w.Tools();
  auto* inspector = new ToolDock("Tag Inspector");
  auto* explorer = new ToolDock("Frame Explorer");
  tools->Register("inspector", inspector);
  tools->Register("frameExplorer", explorer);
  w.UpdateEnabling();
  // The collections and the file selection come docked at the left, the first above the second.
  ToolDock* locations = tools->Window("locations");
  ToolDock* files = tools->Window("files");
  QApplication::processEvents();
  EXPECT_EQ(tools->Areas().Docked(Qt::LeftDockWidgetArea, true), (QList<ToolDock*>{locations, files}));
  EXPECT_EQ(files->height(), DockAreas::kDefaultHeight);
  EXPECT_TRUE(w.Action("tool:Inspector")->isEnabled());
  EXPECT_TRUE(w.Action("tabsRight")->isEnabled());
  EXPECT_TRUE(w.Action("tool:Music player")->isEnabled());

  w.Action("showInspector")->trigger();
  w.Action("showEditors")->trigger();
  QApplication::processEvents();
  const auto right = tools->Areas().Docked(Qt::RightDockWidgetArea, true);
  ASSERT_EQ(right.size(), 2);
  EXPECT_EQ(right[0], inspector);  // the second docks below the first
  EXPECT_EQ(right[1], w.EditorList());
  EXPECT_EQ(w.EditorList()->height(), DockAreas::kDefaultHeight);

  // "Tabs left" brings a floating window back as a tab.
  tools->Areas().Float(files);
  ASSERT_TRUE(files->isFloating());
  w.Action("tabsLeft")->trigger();
  EXPECT_FALSE(files->isFloating());
  EXPECT_TRUE(w.tabifiedDockWidgets(locations).contains(files));
  EXPECT_EQ(w.dockWidgetArea(files), Qt::LeftDockWidgetArea);
  QApplication::processEvents();
  for (const char* k : {"showFiles", "tool:Files", "showLocations", "tool:Music collections"})
    EXPECT_TRUE(w.Action(k)->isChecked()) << k;  // a tab behind the other is still shown

  w.Action("tabsRight")->trigger();
  EXPECT_TRUE(w.tabifiedDockWidgets(inspector).contains(explorer));
  EXPECT_EQ(w.dockWidgetArea(explorer), Qt::RightDockWidgetArea);

  // The hidden "Layered" puts the two left windows side by side.
  w.Action("layered")->trigger();
  QApplication::processEvents();
  EXPECT_FALSE(w.tabifiedDockWidgets(locations).contains(files));
  EXPECT_EQ(files->y(), locations->y());
  EXPECT_NE(files->x(), locations->x());
  EXPECT_FALSE(w.Action("layered")->isVisible());
}

// The left area is 350 pixels wide beside the list. Without files the list hides and the docked
// windows fill the main window; the width the user gave the area comes back with the list.
TEST_F(EditorWindowsTest, TheLeftAreaKeepsItsWidthWhileTheListIsEmpty) {
  TMain_f w;
  w.resize(1200, 800);
  w.show();
  ToolDock* locations = w.Tools()->Window("locations");
  Load(w, {"p01-mpeg1-l3-cbr128-id3v23-id3v1-apev2.mp3"});
  QApplication::processEvents();
  EXPECT_EQ(locations->width(), 350);
  w.resizeDocks({locations}, {420}, Qt::Horizontal);
  QApplication::processEvents();
  w.ClearAll();
  QApplication::processEvents();
  EXPECT_FALSE(w.View()->isVisible());
  EXPECT_GT(locations->width(), 420);
  Load(w, {"p19-flac-16-44k-rich.flac"});
  QApplication::processEvents();
  EXPECT_EQ(locations->width(), 420);
  EXPECT_EQ(w.Tools()->Window("files")->width(), 420);
}

}  // namespace
}  // namespace bexo::ui
