/*
 * Tests the add-cover-art dialog, the edit-cover-art dialog and the main window's cover-art pane
 * with pictures drawn in memory and written to a temporary folder. The fixture copies an untagged
 * MP3 as the edited file and writes a PNG under a .jpg name, a small JPEG and a text file. The add
 * dialog hands its result to a callback that the tests collect, so content, type, description and
 * preview are checked without any tag write. Message boxes are answered by a zero-delay timer that
 * reads and accepts the active modal box.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

#include <filesystem>

#include "support/TestSupport.h"
#include <QTreeView>

#include "ui/main/MainWindow.h"
#include "ui/main/SongTreeModel.h"
#include "ui/main/WindowList.h"
#include "ui/views/CoverArtForm.h"
#include "ui/views/EditCoverArt.h"
#include "ui/views/PicturePane.h"
#include "ui/views/PictureForm.h"
#include "ui/windows/App.h"

namespace bexo::ui {
namespace {

namespace fs = std::filesystem;

// Fills a w×h ARGB image with one colour and encodes it in memory; format picks the encoder,
// whatever name the bytes are later saved under.
std::vector<uint8_t> Picture(int w, int h, const char* format, QColor colour = QColor(200, 40, 40)) {
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(colour);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, format);
  return {data.begin(), data.end()};
}

QString Path(const fs::path& p) { return QString::fromStdString(p.string()); }

// Answers the next message box and keeps its text.
QString* AnswerNextBox() {
  // The string lives on the heap because the timer fires after this returns; the caller owns it
  // and must keep it until the box is answered.
  auto* text = new QString;
  // A zero timeout fires once the box's modal loop runs; if no modal box is up then, the text
  // stays empty.
  QTimer::singleShot(0, [text] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      *text = box->text();
      box->accept();
    }
  });
  return text;
}

class PictureWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    setenv("BEXO_HOME", home.path().c_str(), 1);
    edited = dir.CopyFromCorpus("p09-mpeg1-l3-notags.mp3", "song.mp3");
    test::WriteFileBytes(dir / "cover.jpg", Picture(640, 480, "PNG"));  // a PNG by another name
    test::WriteFileBytes(dir / "b.JPG", Picture(30, 20, "JPEG"));
    test::WriteFileBytes(dir / "notes.txt", {'x'});
  }
  test::TempDir home, dir;
  fs::path edited;
};

// The handed-over bytes are the file's own, with the MIME type taken from the content (PNG despite
// the .jpg name), plus size, depth, chosen type, description and a 150×150 preview.
TEST_F(PictureWindowsTest, AddCoverArtHandsOverThePictureByItsContent) {
  std::vector<TNewPicture> received;
  TPicture_f dialog(edited.string(), [&](const TNewPicture& p) {
    received.push_back(p);
    return true;
  });
  EXPECT_EQ(dialog.windowTitle(), "Add cover art");
  EXPECT_EQ(dialog.TypeBox()->count(), 21);
  EXPECT_EQ(dialog.TypeBox()->currentText(), "Cover (front)");
  EXPECT_EQ(dialog.FilterBox()->count(), 7);
  EXPECT_EQ(dialog.DescriptionEdit()->placeholderText(), "<Enter cover art description>");

  dialog.ShowFolder(Path(dir.path()));
  ASSERT_EQ(dialog.Viewer()->count(), 2);  // the text file is no picture
  // b.JPG is listed despite its upper-case extension and comes before cover.jpg.
  EXPECT_EQ(dialog.Viewer()->item(0)->text(), "b.JPG");

  ASSERT_TRUE(dialog.Pick(Path(dir / "cover.jpg")));
  EXPECT_EQ(dialog.WidthBox()->value(), 640);
  dialog.TypeBox()->setCurrentIndex(4);
  dialog.DescriptionEdit()->setText("Back side");
  dialog.DontConvert();
  ASSERT_EQ(received.size(), 1u);
  const TNewPicture& p = received[0];
  EXPECT_EQ(p.bytes, test::ReadFileBytes(dir / "cover.jpg"));
  EXPECT_EQ(p.info.MIMEType, "image/png");
  EXPECT_EQ(p.info.Width, 640u);
  EXPECT_EQ(p.info.Height, 480u);
  EXPECT_EQ(p.info.ColorDepth, 32u);
  EXPECT_EQ(p.type, 4u);
  EXPECT_EQ(p.description, "Back side");
  // 640×480 fitted into 150×150 is about 150×112, leaving roughly 19 transparent rows above and
  // below, so row 5 is clear and the centre is red.
  ASSERT_EQ(p.preview.size(), QSize(150, 150));
  EXPECT_EQ(qAlpha(p.preview.pixel(75, 5)), 0);       // 4:3 fitted: transparent above
  EXPECT_EQ(p.preview.pixelColor(75, 75).red(), 200);  // the picture in the middle
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(PictureWindowsTest, ResizeKeepsTheAspectAndConvertEncodesTheResult) {
  std::vector<TNewPicture> received;
  TPicture_f dialog(edited.string(), [&](const TNewPicture& p) {
    received.push_back(p);
    return true;
  });
  ASSERT_TRUE(dialog.Pick(Path(dir / "cover.jpg")));
  // Width 320 sets height 320×480/640 = 240; height 60 then sets width 60×640/480 = 80.
  dialog.WidthBox()->setValue(320);
  EXPECT_EQ(dialog.HeightBox()->value(), 240);
  dialog.HeightBox()->setValue(60);
  EXPECT_EQ(dialog.WidthBox()->value(), 80);
  dialog.FilterBox()->setCurrentText("Mitchell");
  dialog.ResizePicture();
  EXPECT_EQ(dialog.Working().size(), QSize(80, 60));
  EXPECT_TRUE(dialog.StatusTexts()[0].startsWith("stretch time: "));
  EXPECT_TRUE(dialog.StatusTexts()[0].endsWith("ms"));
  EXPECT_EQ(dialog.StatusTexts()[1], "80 x 60");
  dialog.DontConvert();  // a resized picture cannot go as the file's own bytes
  EXPECT_TRUE(received.empty());

  // Converting to PNG encodes the resized 80×60 picture and hands that over.
  dialog.ToPng()->setChecked(true);
  dialog.Convert();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].info.MIMEType, "image/png");
  EXPECT_EQ(received[0].info.Width, 80u);
  EXPECT_EQ(received[0].info.Height, 60u);
}

// For an edited file that no longer exists, both buttons show a locate message and never call the
// callback; a text file cannot be picked.
TEST_F(PictureWindowsTest, AVanishedEditedFileStopsBothButtonsWithTheirMessages) {
  int calls = 0;
  TPicture_f dialog((dir / "gone.mp3").string(), [&](const TNewPicture&) { return ++calls > 0; });
  ASSERT_TRUE(dialog.Pick(Path(dir / "b.JPG")));
  // unique_ptr owns the heap string from AnswerNextBox and is reset to a fresh one before the
  // second box.
  std::unique_ptr<QString> text(AnswerNextBox());
  dialog.DontConvert();
  EXPECT_EQ(*text, "Sould not locate " + Path(dir / "gone.mp3"));
  text.reset(AnswerNextBox());
  dialog.Convert();
  EXPECT_EQ(*text, "Could not locate " + Path(dir / "gone.mp3"));
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(dialog.Pick(Path(dir / "notes.txt")));
}

// Type 7 preselects its name, the stretch box toggles the preview's stretching, and Type and
// Description read back the edited fields.
TEST_F(PictureWindowsTest, EditCoverArtReturnsTypeAndDescription) {
  TfrmCoverArt dialog(Picture(40, 80, "JPEG"), 7, "Singer", nullptr);
  EXPECT_EQ(dialog.windowTitle(), "Edit cover art");
  EXPECT_EQ(dialog.TypeBox()->currentText(), "Lead artist/lead performer/soloist");
  EXPECT_EQ(dialog.DescriptionEdit()->toPlainText(), "Singer");
  EXPECT_EQ(dialog.Picture()->Image().size(), QSize(40, 80));
  EXPECT_FALSE(dialog.Picture()->Stretched());
  dialog.StretchBox()->setChecked(true);
  EXPECT_TRUE(dialog.Picture()->Stretched());
  dialog.TypeBox()->setCurrentIndex(20);
  dialog.DescriptionEdit()->setPlainText("Label");
  EXPECT_EQ(dialog.Type(), 20u);
  EXPECT_EQ(dialog.Description(), "Label");
}

// The pane shows the focused file's embedded picture and the picture found beside it in its
// folder, and it follows the focus from file to file.
TEST_F(PictureWindowsTest, CoverArtShowsTheFilesOwnAndItsFolderPicture) {
  fs::create_directories(dir / "album");
  const fs::path flac = dir.CopyFromCorpus("p19-flac-16-44k-rich.flac", "album/song.flac");
  test::WriteFileBytes(dir / "album" / "Folder.jpg", Picture(50, 50, "JPEG", Qt::blue));

  TMain_f w;
  w.resize(1200, 800);
  w.show();
  w.AddPaths({Path(flac), Path(edited)});
  // Loading runs in the background; the event loop runs in 50 ms slices, at most 200 times, until
  // it ends.
  for (int i = 0; i < 200 && w.IsLoading(); ++i) QApplication::processEvents(QEventLoop::AllEvents, 50);
  ASSERT_EQ(w.List().Count(), 2);
  // Docked below the editors list, 150 pixels high.
  w.Action("showEditors")->trigger();
  w.Action("tool:Cover art")->trigger();
  QApplication::processEvents();
  TCoverArt_f* art = w.CoverArt();
  ASSERT_TRUE(art->isVisible());
  EXPECT_EQ(art->height(), 150);
  // Its top lies below the editors list's top, so it docked beneath it.
  EXPECT_GT(art->y(), w.EditorList()->y());

  w.View()->setCurrentIndex(w.Model()->index(0, 0));
  EXPECT_EQ(art->FileSource(), Path(flac));
  EXPECT_FALSE(art->FilePane()->Image().isNull());
  EXPECT_EQ(art->FolderSource(), Path(dir / "album" / "Folder.jpg"));

  // A collection folder's picture serves the files of its own folder only.
  art->SetFolderCoverArt((dir / "cover.jpg").string());
  EXPECT_EQ(art->FolderSource(), Path(dir / "album" / "Folder.jpg"));
  w.View()->setCurrentIndex(w.Model()->index(1, 0));  // song.mp3: no picture of its own
  EXPECT_TRUE(art->FileSource().isEmpty());
  EXPECT_TRUE(art->FilePane()->Image().isNull());
  EXPECT_EQ(art->FolderSource(), Path(dir / "cover.jpg"));
}

}  // namespace
}  // namespace bexo::ui
