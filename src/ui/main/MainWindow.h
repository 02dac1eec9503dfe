#pragma once
// The main window: the file list, its menus, tool bars and pop-ups (one QAction per command), the
// status bar and the progress area. Files load in small slices on the event loop so the window stays
// responsive and Stop is seen between two files.

#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <functional>

#include "model/editor/EditorRegistry.h"
#include "model/main/Collections.h"
#include "model/main/Enabling.h"
#include "model/main/OpenFlow.h"
#include "model/settings/Settings.h"

class QDockWidget;
class QLabel;
class QMenu;
class QProgressBar;
class QToolBar;
class QToolButton;
class QTreeView;

namespace bexo::ui {

class LogWindow;
class SettingsDialog;
class TMainForm_f;
class SongTreeModel;
class TCoverArt_f;
class TWindows_f;
class ToolWindows;
class TAdvanced_f;
class TControls_f;
class TFiles_f;
class TSearch_f;
class TRename_f;
class TEditor_f;
struct TEditorHost;
class TTagMulti_f;
class TMulti_f;
class TInspector_f;
class TFrameExplorer_f;
class TFileInfo_f;
class TPlayer_f;

class TMain_f : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMain_f(QWidget* parent = nullptr);
  ~TMain_f() override;

  // Files and folders (walked) to add, as from the command line or a drop.
  void AddPaths(const QStringList& paths);
  // The same for names given as bytes (the command line): they are opened by their bytes.
  void AddFiles(const std::vector<std::string>& paths);
  bool IsLoading() const { return loading_; }
  void StopLoading();

  model::TSongList& List() { return list_; }
  SongTreeModel* Model() const { return model_; }
  QTreeView* View() const { return view_; }
  QAction* Action(const QString& key) const { return actions_.value(key); }
  QMenu* HeaderMenu() const { return headerMenu_; }
  LogWindow* Log() const { return logWindow_; }
  model::TLog& LogLines() { return log_; }
  const std::vector<model::TCollectionNode>& Collections() const { return collections_; }
  SettingsDialog* Settings() const { return settingsDialog_; }
  TMainForm_f* Duplicates() const { return duplicates_; }
  QStringList StatusTexts() const;
  // The record of the file clicked last (null when none, or once it has been removed).
  const model::TMp3Song* PublicSong() const { return publicSong_; }
  // Up or Down: focus the previous or next file and run the click handling.
  void MoveToFile(bool down);
  // Writes the settings and the log as the program does when it ends; false after an "Error" box.
  bool SaveState();

  void ClearSelected();
  void ClearAll();
  void ShowLog();
  void ShowSettings();
  void ShowAbout();
  // "Check for updates...": the web-update window, modal.
  void ShowUpdate();
  static QString AboutText();
  void UpdateEnabling();

  // Tag editors. The editor window is made by the factory (owned by this window, shown by the open
  // flow) and takes part through model::IEditorWindow; see model/editor/EditorRegistry.h.
  using EditorFactory = std::function<model::IEditorWindow*(model::TMp3Song& record, int firstPage)>;
  void SetEditorFactory(EditorFactory factory) { editorFactory_ = std::move(factory); }
  bool HasEditorFactory() const { return bool(editorFactory_); }
  model::TEditorRegistry& Editors() { return editors_; }
  // Opens the editor of the focused file, or shows the one already open for it.
  void OpenEditor();
  // "List...": docks the editors list (when "Show Editors" is on) and shows the only open editor.
  void ShowEditorList();
  // Selects and focuses a record's file row and runs the click handling; false when it is not listed.
  bool SetFocusedNode(const model::TMp3Song* record);
  ToolWindows* Tools() const { return tools_; }
  TWindows_f* EditorList() const { return editorList_; }
  TCoverArt_f* CoverArt() const { return coverArt_; }

 signals:
  void LoadFinished();
  // The collections tree was replaced or changed outside the collections window.
  void CollectionsChanged();

  // ---- Finding files: search, collections, file selection, file explorer (src/ui/search) ----
 public:
  model::TSettings& SettingValues() { return settings_; }
  std::vector<model::TCollectionNode>& CollectionNodes() { return collections_; }
  TSearch_f* SearchWindow() const { return search_; }
  TControls_f* CollectionsWindow() const { return controls_; }
  TFiles_f* FilesWindow() const { return files_; }
  TAdvanced_f* FileExplorer() const { return explorer_; }
  // The file of the focused row, empty when none.
  std::string FocusedFile() const;
  // "File explorer...": the focused file in the modal file explorer.
  void ShowFileExplorer();

 private:
  void BuildFindingWindows();
  // The open dialog chose files: "Select Files" shows the first one's folder.
  void OpenDialogChose(const QString& firstFile);
  // The settings' "Ok": new music folders become collection entries; the organiser follows.
  void SettingsAccepted();
  TSearch_f* search_ = nullptr;
  TControls_f* controls_ = nullptr;
  TFiles_f* files_ = nullptr;
  TAdvanced_f* explorer_ = nullptr;

 public:
  // "Edit tags multiple (Checked only)": the tag editor in its multiple-files mode over the checked
  // files, modal; its Save shows its progress in the progress area, where Stop ends it.
  void EditTagsMultiple();
  // What an editor of this window's list works with: the list, the log, how files are read, and
  // the views drawn again after a save.
  TEditorHost EditorHost();
  // The multiple-files editor opened last (null once closed).
  TEditor_f* MultipleEditor() const;
  // "Copy tags..." (F5) / "Copy common tags...(checked only)": the copy-tags panel docked at the
  // bottom with the first checked file as its source and every checked file as a target.
  void CopyTags();
  TTagMulti_f* CopyTagsPanel() const { return tagMulti_; }

  // ---- Renaming files (src/ui/rename) ----
 public:
  TRename_f* RenameFileWindow() const { return renameFile_; }
  TMulti_f* RenameFilesWindow() const { return renameFiles_; }
  // "Rename selected file...": the focused file in "Rename file" (not modal).
  void ShowRenameFile();
  // "Rename multiple files...(checked only)": the checked files in "Rename files" (modal).
  void ShowRenameFiles();

 private:
  void BuildRenameWindows();
  void BuildCopyTagsPanel();
  QPointer<TEditor_f> multipleEditor_;
  TTagMulti_f* tagMulti_ = nullptr;
  TRename_f* renameFile_ = nullptr;
  TMulti_f* renameFiles_ = nullptr;

  // ---- Inspector, frame explorer, file information, player (src/ui/views) ----
 public:
  TInspector_f* Inspector() const { return inspector_; }
  TFrameExplorer_f* FrameExplorer() const { return frameExplorer_; }
  TFileInfo_f* FileInfo() const { return fileInfo_; }
  TPlayer_f* Player() const { return player_; }
  // "Play": the focused file in the player (or the desktop's program with "tgPlayer" on).
  void PlayFocused();
  // "Create playlist (checked only)": BEXO.m3u8 (or `path`) with the checked files in list order.
  bool CreatePlaylist(const std::string& path = {});

 private:
  void BuildViewWindows();
  void ViewsFileClicked(model::TMp3Song& song, bool exists);
  void ViewsRecordFreed(const model::TMp3Song& song);
  // A frame explorer deletion changed a file: its record is read again.
  void ReloadRecord(const QString& file);
  TInspector_f* inspector_ = nullptr;
  TFrameExplorer_f* frameExplorer_ = nullptr;
  TFileInfo_f* fileInfo_ = nullptr;
  TPlayer_f* player_ = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAction* MakeAction(const QString& key, const QString& caption, const QList<QKeySequence>& keys, model::TCommand command);
  // A command's caption in one menu where it differs from its other places.
  void PlaceCaption(QMenu* menu, const QString& key, const QString& caption);
  QString StartFolder() const;
  void BuildActions();
  void BuildMenus();
  void LoadSlice();
  void FinishLoad();
  void SetProgressVisible(bool on);
  void FileClicked(const QModelIndex& index);
  void ApplySettings();
  // The kept check marks of the main window's entries, from and to the settings.
  void RestoreCheckMarks();
  void StoreCheckMarks();
  model::TListState State() const;

  model::TSongList list_;
  model::TFileOpener opener_;
  model::TLog log_;
  // The collections tree (shown by the collections window once it exists).
  std::vector<model::TCollectionNode> collections_;
  model::TSettings settings_;
  std::string iniPath_;
  SongTreeModel* model_ = nullptr;
  QTreeView* view_ = nullptr;
  QMap<QString, QAction*> actions_;
  QMap<QAction*, model::TCommand> commands_;
  QMenu* headerMenu_ = nullptr;
  QMenu* listMenu_ = nullptr;
  QToolBar* tagsToolbar_ = nullptr;
  QToolButton* renameButton_ = nullptr;
  QLabel* status_[4] = {};
  QLabel* caption_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QToolButton* stop_ = nullptr;
  QAction* captionAction_ = nullptr;
  QAction* progressAction_ = nullptr;
  QAction* stopAction_ = nullptr;
  LogWindow* logWindow_ = nullptr;
  SettingsDialog* settingsDialog_ = nullptr;
  TMainForm_f* duplicates_ = nullptr;

  const model::TMp3Song* publicSong_ = nullptr;
  // Open editors; they close before their records are freed.
  model::TEditorRegistry editors_;
  EditorFactory editorFactory_;
  ToolWindows* tools_ = nullptr;
  TWindows_f* editorList_ = nullptr;
  TCoverArt_f* coverArt_ = nullptr;
  QMap<QMenu*, QList<QPair<QAction*, QString>>> captions_;
  std::vector<std::string> queue_;
  size_t queuePos_ = 0;
  bool loading_ = false;
  std::atomic<bool> cancelLoad_{false};
};

}  // namespace bexo::ui
