#pragma once
// The tag editor of one file ("Tag editor:- " + the file's path): nine pages chosen in a tree, every
// field with its lock, the six lists, the lyrics and the pictures, and Save. The window binds its
// controls to a TEditorSession and holds no rules of its own: what a field shows, what a save writes
// and what it logs are the session's.

#include <QWidget>
#include <functional>
#include <map>
#include <string>

#include <QMessageBox>

#include "model/editor/EditorRegistry.h"
#include "model/batch/BatchEdit.h"
#include "model/editor/EditorSession.h"

class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace bexo::ui {

// What an editor needs of the program around it.
struct TEditorHost {
  model::TSongList* list = nullptr;  // the list holding the record (its record is replaced in place after a save)
  model::TLog* log = nullptr;
  model::TLoaderOptions options;     // how the list reads files
  std::function<void()> saved;       // a save replaced the record: views draw it again
  std::function<void(model::TEditorId)> closed;  // the window closed by itself: unlist it
};

// The multiple-files mode's work around the editor: the files (full names, in list order), the
// progress display and its Stop, and the closing report.
struct TMultipleFiles {
  std::vector<std::string> files;
  std::function<void(int done, int total, const std::string& file)> progress;  // before each file
  std::function<bool()> stopped;                                 // Stop was pressed
  std::function<void()> finished;                                // the batch ended (progress hides)
};

class TEditor_f : public QWidget, public model::IEditorWindow {
  Q_OBJECT
 public:
  // Opens an editor on a record; null (after the message) when the file no longer exists.
  static TEditor_f* Open(model::TMp3Song& record, const TEditorHost& host, int firstPage, QWidget* parent = nullptr);
  // "Edit tags multiple (Checked only)": the editor filled from the reference record, every lock
  // closed, "Title:", "Subtitle:", "Track:" and the lyrics disabled; Save writes the unlocked fields
  // into every file. Null (after the message) when the reference file no longer exists.
  static TEditor_f* OpenMultiple(model::TMp3Song& reference, TMultipleFiles files, const TEditorHost& host,
                                 QWidget* parent = nullptr);
  bool MultipleFiles() const { return multiple_; }
  // The outcomes of the last multiple-files Save, in file order.
  const std::vector<model::TBatchFileOutcome>& BatchOutcomes() const { return batchOutcomes_; }

  ~TEditor_f() override;

  // IEditorWindow
  std::string EditorCaption() const override;
  void ShowEditor() override;
  void CloseEditor(model::TEditorCloseReason reason) override;
  void SetEditorId(model::TEditorId id) override { id_ = id; }
  void FileRenamed(const std::string& newName) override;
  model::TEditorId EditorId() const { return id_; }

  // Commands, as the buttons run them.
  void ShowPage(int page);
  int CurrentPage() const;
  // "Save": true when the file was saved (or held nothing to save) and the window closed.
  bool Save();
  void Cancel();
  void FlipLocks();
  void ClearFields();

  model::TEditorSession& Session() { return session_; }
  const model::TMp3Song* Record() const { return record_; }
  // The control and lock of a field, by key ("title").
  QWidget* Control(const std::string& key) const;
  QToolButton* LockButton(const std::string& key) const;
  QTreeWidget* ListView(model::TRowList list) const { return lists_[int(list)]; }
  QTreeWidget* PictureList() const { return pictures_; }
  QTreeWidget* PageTree() const { return tree_; }
  QPlainTextEdit* LyricsEdit() const { return lyrics_; }
  QWidget* NoArtworkPanel() const { return noArtwork_; }

  // List commands: New, Edit, Delete of a row (as the list's buttons).
  void NewRow(model::TRowList list);
  void EditRow(model::TRowList list);
  void DeleteRow(model::TRowList list);
  // Picture commands.
  void NewPicture();
  void EditPicture();
  void DeletePicture();
  void ExportPicture();
  void ReplacePicture();
  // Lyrics: "Load...", "Save...", "Clear" (file names from dialogs unless given).
  void LoadLyrics(const QString& file = {});
  void SaveLyrics(const QString& file = {});
  // The picture list and the fields drawn again from the session.
  void ListPictures();
  void ShowValues();
  // The thumbnails of the picture list, made when the cover-art page is first shown.
  void MakeThumbnails();

  // Every message box of the editors goes through this; tests answer it.
  using Asker = std::function<QMessageBox::StandardButton(QWidget*, QMessageBox::Icon, const QString& caption,
                                                          const QString& text, QMessageBox::StandardButtons)>;
  static Asker& Ask();
  // Every file dialog too: (parent, caption, folder, filter, saving) -> the file chosen, or empty.
  using FileChooser = std::function<QString(QWidget*, const QString&, const QString&, const QString&, bool)>;
  static FileChooser& ChooseFile();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  TEditor_f(model::TMp3Song& record, const TEditorHost& host, QWidget* parent);
  void BuildPages();
  QWidget* BuildFieldPage(int page, QWidget* extra = nullptr, bool twoColumns = false);
  QWidget* BuildListPane(model::TRowList list, const QString& caption, const QStringList& columns,
                         const QStringList& hints);
  QWidget* BuildLyricsPage();
  QWidget* BuildPicturePage();
  void AddField(int field, QWidget* page, QGridLayout* grid, int row, int column);
  void StoreField(int field);
  void ShowField(int field);
  void SetLocked(int field, bool on);
  void FillList(model::TRowList list);
  void UpdateListButtons();
  int SelectedRow(model::TRowList list) const;
  int SelectedPicture() const;
  QString Message(QMessageBox::Icon icon, const QString& caption, const QString& text);
  bool SaveMultiple();

  bool multiple_ = false;
  TMultipleFiles multipleFiles_;
  std::vector<model::TBatchFileOutcome> batchOutcomes_;

  model::TEditorSession session_;
  model::TMp3Song* record_ = nullptr;
  TEditorHost host_;
  model::TEditorId id_ = model::kNoEditor;
  bool saved_ = false;
  bool closing_ = false;
  bool filling_ = false;
  bool allLocked_ = false;  // the state of "Lock/Unlock all"
  bool thumbnailsMade_ = false;

  QTreeWidget* tree_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  std::vector<QWidget*> controls_;            // by field
  std::vector<QToolButton*> locks_;           // by field
  std::vector<std::vector<QWidget*>> dateParts_;  // month, day, hour, minute, second (and labels) by field
  QTreeWidget* lists_[model::kRowListCount] = {};
  QToolButton* listButtons_[model::kRowListCount][3] = {};
  QTreeWidget* pictures_ = nullptr;
  QToolButton* pictureButtons_[5] = {};
  QWidget* noArtwork_ = nullptr;
  QPlainTextEdit* lyrics_ = nullptr;
  QLineEdit* lyricsLanguage_ = nullptr;
  QLineEdit* lyricsDescription_ = nullptr;
  QToolButton* lockAll_ = nullptr;
};

// The editors the main window opens: a factory for the editor registry's open flow.
std::function<model::IEditorWindow*(model::TMp3Song&, int)> TagEditorFactory(const std::function<TEditorHost()>& host,
                                                                                QWidget* parent = nullptr);

}  // namespace bexo::ui
