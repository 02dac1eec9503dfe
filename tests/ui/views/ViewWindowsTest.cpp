/*
 * Drives the main window's frame explorer, tag inspector and media player with corpus files copied
 * into a temporary folder, checking what each asks the user, writes to disk and shows. The fixture
 * points BEXO_HOME at a fresh home and swaps the view windows' question hook for one that records
 * each question and returns a chosen answer. TearDown restores the old hook. Loading runs the
 * event loop until the main window stops loading. The player is tested first through a fake
 * backend made by its factory, then for real on generated WAV files.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <filesystem>

#include "formats/id3v2/ID3v2Tag.h"
#include "model/editor/EditorFields.h"
#include "model/list/Columns.h"
#include "support/TestSupport.h"
#include "ui/UiTestApp.h"
#include "ui/editor/TagsEditor.h"
#include "ui/main/MainWindow.h"
#include "ui/views/PlayerWindow.h"
#include "ui/views/ViewWindows.h"

namespace bexo::ui {
namespace {

namespace fs = std::filesystem;
using uitest::App;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Polls done while running the event loop in slices of up to 20 ms, giving up after ms
// milliseconds; the final call to done decides the result, so a condition met during the last
// slice still counts.
bool WaitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return done();
}

class ViewWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    setenv("BEXO_HOME", home.path().c_str(), 1);
    asked.clear();
    // The current hook is kept before it is replaced so TearDown can put it back for later tests.
    keepViewAsk = ViewAsk();
    // Each question is stored as "caption|text" and answered with whatever answer holds at that
    // moment, so a test can switch the answer between calls.
    ViewAsk() = [this](QWidget*, const QString& caption, const QString& text, QMessageBox::StandardButtons) {
      asked.push_back(caption + "|" + text);
      return answer;
    };
  }
  void TearDown() override { ViewAsk() = keepViewAsk; }
  ViewAsker keepViewAsk;
  void Load(TMain_f& w, const std::vector<std::string>& files) {
    w.AddFiles(files);
    // ASSERT in a helper only returns from Load; the calling test carries on even if loading did
    // not finish within 20 s.
    ASSERT_TRUE(WaitFor([&] { return !w.IsLoading(); }, 20000));
  }
  test::TempDir home, dir;
  QStringList asked;
  // No by default, so an unexpected question declines the action.
  QMessageBox::StandardButton answer = QMessageBox::No;
};

// The explorer must ask first, leave the file byte for byte unchanged on No, remove exactly the
// chosen frame on Yes, reread the record without disturbing an open editor's unsaved edit, and
// report a file that has gone.
TEST_F(ViewWindowsTest, DeletingAFrameAsksAndDeletesOnlyOnYes) {
  const std::string file = dir.CopyFromCorpus("p02-mpeg1-l3-vbr-xing-id3v24.mp3").string();
  TMain_f w;
  Load(w, {file});
  w.Action("showFrameExplorer")->setChecked(true);
  ASSERT_TRUE(w.SetFocusedNode(&w.List().Song(0)));
  TFrameExplorer_f* fe = w.FrameExplorer();
  ASSERT_EQ(fe->Frames()->count(), 24);
  EXPECT_EQ(fe->DeleteButton()->toolTip(), "Deletes seleted frame");
  const int frames = w.List().Song(0).Frames;
  int second = -1;
  // seen counts COMM rows and second takes the row where the count reaches 2, so the deleted frame
  // is the second of two COMM frames and one must remain.
  for (int i = 0, seen = 0; i < fe->Frames()->count(); ++i)
    if (fe->Frames()->item(i)->text() == "COMM" && ++seen == 2) second = i;
  ASSERT_GE(second, 0);
  fe->SelectFrame(second);
  // The raw bytes are kept to show that answering No writes nothing.
  const auto before = test::ReadFileBytes(file);

  answer = QMessageBox::No;
  fe->DeleteSelected();
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0], " Confirm|Are you sure you want to delete this frame?");
  EXPECT_TRUE(test::ReadFileBytes(file) == before);

  // An open editor with an unsaved edit: it keeps the edit and does not write the frame back.
  w.OpenEditor();
  auto* editor = dynamic_cast<TEditor_f*>(w.Editors().ByRecord(&w.List().Song(0)));
  ASSERT_NE(editor, nullptr);
  const int artist = model::Fields().artist;
  ASSERT_TRUE(editor->Session().state.Set(artist, "Unsaved artist"));

  answer = QMessageBox::Yes;
  fe->DeleteSelected();
  EXPECT_EQ(asked.size(), 2);  // no message after a deletion that worked
  TID3v2Tag tag;
  ASSERT_EQ(tag.LoadFromFile(file), 0);
  EXPECT_EQ(tag.FrameCount(), 23);
  EXPECT_EQ(tag.FrameTypeCount("COMM"), 1);
  EXPECT_EQ(fe->Frames()->count(), 23);
  EXPECT_EQ(w.List().Song(0).Frames, frames - 1);  // the record was read again
  EXPECT_EQ(editor->Session().state.Value(artist), "Unsaved artist");
  // The editor's own confirmation hook is swapped for one that says Yes so Save runs without a
  // modal box, and is restored right after.
  const auto keepAsk = TEditor_f::Ask();
  TEditor_f::Ask() = [](QWidget*, QMessageBox::Icon, const QString&, const QString&, QMessageBox::StandardButtons) {
    return QMessageBox::Yes;
  };
  EXPECT_TRUE(editor->Save());
  TEditor_f::Ask() = keepAsk;
  TID3v2Tag saved;
  ASSERT_EQ(saved.LoadFromFile(file), 0);
  // One COMM after the editor's save shows the editor's write did not bring back the deleted
  // frame, while its unsaved artist still reached the file.
  EXPECT_EQ(saved.FrameTypeCount("COMM"), 1);
  EXPECT_EQ(saved.GetUnicodeText("TPE1"), "Unsaved artist");
  // Frame 0 is selected so DeleteSelected has a frame to act on once the file is gone.
  fe->SelectFrame(0);

  // A file gone meanwhile: "Could not locate " and nothing is created.
  fs::remove(file);
  fe->DeleteSelected();
  EXPECT_EQ(asked.back(), "Information|Could not locate " + Q(file));
  EXPECT_FALSE(fs::exists(file));
}

// The inspector stays bound to the record it showed when focused, even after the list's current
// index is cleared; its edits go into that record, and an open editor takes over the new title
// while keeping its own unsaved artist.
TEST_F(ViewWindowsTest, AnInspectorEditChangesTheShownRecordAndAnOpenEditorTakesItOver) {
  const std::string a = dir.CopyFromCorpus("p19-flac-16-44k-rich.flac", "a.flac").string();
  const std::string b = dir.CopyFromCorpus("p19-flac-16-44k-rich.flac", "b.flac").string();
  TMain_f w;
  Load(w, {a, b});
  ASSERT_TRUE(w.SetFocusedNode(&w.List().Song(0)));
  TInspector_f* in = w.Inspector();
  ASSERT_EQ(in->Record(), &w.List().Song(0));
  EXPECT_EQ(in->windowTitle(), Q(a));

  w.OpenEditor();
  auto* editor = dynamic_cast<TEditor_f*>(w.Editors().ByRecord(&w.List().Song(0)));
  ASSERT_NE(editor, nullptr);
  const int artist = model::Fields().artist, title = model::Fields().title;
  ASSERT_TRUE(editor->Session().state.Set(artist, "Unsaved artist"));

  // The focus moves on; the inspector still shows, and changes, the first file's record.
  w.List().Song(1).POPM_Popularimete = "0";
  w.View()->setCurrentIndex(QModelIndex());
  ASSERT_TRUE(in->Edit("Classification and Comments", "Rating", "FiveStars"));
  ASSERT_TRUE(in->Edit("Basic information", "Song title", "New title"));
  QApplication::processEvents();
  // FiveStars is stored as popularimeter 240, which reads back as 5 stars.
  EXPECT_EQ(w.List().Song(0).POPM_Popularimete, "240");
  EXPECT_EQ(model::RatingStars(w.List().Song(0)), 5);
  EXPECT_EQ(w.List().Song(1).POPM_Popularimete, "0");
  EXPECT_EQ(editor->Session().state.Value(title), "New title");
  EXPECT_EQ(editor->Session().state.Value(artist), "Unsaved artist");
  editor->CloseEditor(model::TEditorCloseReason::User);
}

// A fake player: records what it was asked, reports what the test says.
class FakeBackend : public PlayerBackend {
 public:
  using PlayerBackend::PlayerBackend;
  // Records each URL and reports the change at once through PlayingChanged.
  void Play(const QUrl& url) override {
    played.push_back(url);
    playing = true;
    emit PlayingChanged(true);
  }
  void Pause() override {
    playing = false;
    emit PlayingChanged(false);
  }
  // Every call is counted, but PlayingChanged is only sent when something was playing.
  void Stop() override {
    ++stops;
    if (playing) {
      playing = false;
      emit PlayingChanged(false);
    }
  }
  bool Playing() const override { return playing; }
  std::vector<QUrl> played;
  int stops = 0;
  bool playing = false;
};

// Play, pause and stop enable in step with the backend's reports; a failing medium gives one
// "Can't play" per Play however often it fails; with tgPlayer on, the desktop opener gets the file
// instead.
TEST_F(ViewWindowsTest, PlayPauseAndStopFollowThePlayer) {
  // The folder name holds '#', '?', a percent escape, spaces and a non-ASCII letter, which must
  // all survive the round trip from path to file URL and back.
  fs::create_directory(dir / "a #b?c%20d é");
  const std::string file = dir.CopyFromCorpus("p02-mpeg1-l3-vbr-xing-id3v24.mp3", "a #b?c%20d é/x y.mp3").string();
  TMain_f w;
  Load(w, {file});
  FakeBackend* fake = nullptr;
  // The factory captures fake by reference so the test sees when, and whether, the player builds
  // its backend.
  w.Player()->SetBackendFactory([&fake](QObject* parent) { return fake = new FakeBackend(parent); });
  EXPECT_EQ(fake, nullptr);  // nothing is made before the first Play
  w.UpdateEnabling();
  EXPECT_TRUE(w.Action("play")->isEnabled());
  EXPECT_FALSE(w.Action("pause")->isEnabled());
  w.PlayFocused();  // no focused file: nothing
  EXPECT_EQ(fake, nullptr);

  ASSERT_TRUE(w.SetFocusedNode(&w.List().Song(0)));
  w.Action("play")->trigger();
  ASSERT_NE(fake, nullptr);
  ASSERT_EQ(fake->played.size(), 1u);
  EXPECT_EQ(fake->played[0], QUrl::fromLocalFile(QString::fromStdString(file)));
  EXPECT_EQ(fake->played[0].toLocalFile().toStdString(), file);
  EXPECT_TRUE(w.Action("pause")->isEnabled());
  EXPECT_TRUE(w.Action("playerStop")->isEnabled());
  w.Action("pause")->trigger();
  EXPECT_FALSE(w.Action("pause")->isEnabled());
  w.Action("play")->trigger();
  w.Action("playerStop")->trigger();
  EXPECT_FALSE(w.Action("playerStop")->isEnabled());

  // A bad medium reported twice: one "Can't play" per Play, the player stopped.
  w.Action("play")->trigger();
  emit fake->Failed();
  emit fake->Failed();
  EXPECT_EQ(asked.filter("Can't play|").size(), 1);
  EXPECT_FALSE(fake->playing);
  EXPECT_FALSE(w.Action("pause")->isEnabled());
  // A new Play allows one more message, so the count reaches 2.
  w.Action("play")->trigger();
  emit fake->Failed();
  EXPECT_EQ(asked.filter("Can't play|").size(), 2);

  // With "tgPlayer" on, the desktop's program plays the file and the player is left alone.
  QString opened;
  // The desktop opener is swapped only around the trigger and put back straight after.
  auto keep = SystemOpener();
  SystemOpener() = [&opened](const QString& p) { opened = p; };
  ASSERT_TRUE(w.SettingValues().Set("tgPlayer", "tssOn"));
  // The count before the trigger shows that no further Play reached the backend.
  const size_t before = fake->played.size();
  w.Action("play")->trigger();
  SystemOpener() = keep;
  EXPECT_EQ(opened.toStdString(), file);
  EXPECT_EQ(fake->played.size(), before);
}

// A WAV of silence, `seconds` long.
void WriteWav(const fs::path& p, double seconds) {
  // 8000 samples per second, mono, 16 bits, so 2 bytes per sample: 4 seconds give 64000 data
  // bytes.
  const uint32_t rate = 8000, bytes = uint32_t(rate * seconds) * 2;
  std::vector<uint8_t> b;
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i))); };
  auto u16 = [&](uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); };
  auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
  // A PCM header: the RIFF size is the 36 header bytes after it plus the data; the 16-byte fmt
  // chunk gives format 1, one channel, the rate, byte rate rate*2, block align 2 and 16 bits per
  // sample.
  tag("RIFF"); u32(36 + bytes); tag("WAVE"); tag("fmt "); u32(16); u16(1); u16(1); u32(rate); u32(rate * 2); u16(2); u16(16);
  tag("data"); u32(bytes);
  // Zero samples are silence in signed 16-bit PCM.
  b.resize(b.size() + bytes, 0);
  test::WriteFileBytes(p, b);
}

// Starting a second file stops the first, so one Ended arrives about a second after the switch; a
// file of junk bytes gives exactly one CannotPlay.
TEST_F(ViewWindowsTest, TheRealPlayerPlaysAnyFileNameToTheEndAndSaysOnceWhatItCannotPlay) {
  fs::create_directory(dir / "a #b?c%20d é");
  const fs::path longer = dir / "a #b?c%20d é" / "long #1.wav", shorter = dir / "a #b?c%20d é" / "short?.wav";
  WriteWav(longer, 4.0);
  WriteWav(shorter, 1.0);
  // 4000 'x' bytes under a .wav name have no RIFF header to decode.
  test::WriteFileBytes(dir / "bad.wav", std::vector<uint8_t>(4000, 'x'));
  TPlayer_f player;
  int ended = 0, cannot = 0;
  QObject::connect(&player, &TPlayer_f::CannotPlay, [&] { ++cannot; });
  player.PlayFile(QString::fromStdString(longer.string()));
  // The backend only exists after the first PlayFile, so the Ended connection is made afterwards.
  ASSERT_NE(player.Backend(), nullptr);
  QObject::connect(player.Backend(), &PlayerBackend::Ended, [&] { ++ended; });
  ASSERT_TRUE(WaitFor([&] { return player.Playing(); }, 5000));
  // A second file stops the first: it ends after its own second, not the first one's four.
  QElapsedTimer t;
  t.start();
  player.PlayFile(QString::fromStdString(shorter.string()));
  ASSERT_TRUE(WaitFor([&] { return ended > 0; }, 8000));
  // Under 3.5 s shows it was the one-second file that ended, not the four-second one.
  EXPECT_LT(t.elapsed(), 3500);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(cannot, 0);
  EXPECT_FALSE(player.Playing());

  player.PlayFile(QString::fromStdString((dir / "bad.wav").string()));
  WaitFor([&] { return cannot > 0; }, 5000);
  QElapsedTimer settle;
  settle.start();
  // Waits a full second on a condition that never holds, giving any repeated failure time to
  // arrive before the count is checked.
  WaitFor([] { return false; }, 1000);
  EXPECT_EQ(cannot, 1);
  EXPECT_FALSE(player.Playing());
}

}  // namespace
}  // namespace bexo::ui
