// The main window's side of the inspector, frame explorer, file information and player: building
// them, what a click on a file shows in them, Play, Pause, Stop and the playlist.

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QTreeView>

#include <filesystem>

#include "core/FileInfo.h"
#include "model/editor/EditorState.h"
#include "model/views/Playlist.h"
#include "ui/editor/TagsEditor.h"
#include "ui/main/MainWindow.h"
#include "ui/main/SongTreeModel.h"
#include "ui/views/PlayerWindow.h"
#include "ui/views/ViewWindows.h"

namespace bexo::ui {

namespace {
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
}  // namespace

void TMain_f::BuildViewWindows() {
  inspector_ = new TInspector_f(this);
  frameExplorer_ = new TFrameExplorer_f(this);
  fileInfo_ = new TFileInfo_f(this);
  player_ = new TPlayer_f(this);
  tools_->Register("inspector", inspector_);
  tools_->Register("frameExplorer", frameExplorer_);
  tools_->Register("fileInfo", fileInfo_);
  tools_->Register("player", player_);

  connect(inspector_, &TInspector_f::RecordChanged, this,
          [this](model::TMp3Song* record, const model::TMp3Song& before, const std::vector<std::string>&) {
            view_->viewport()->update();
            // An open editor takes over just the changed fields and keeps its own unsaved edits.
            if (auto* editor = dynamic_cast<TEditor_f*>(editors_.ByRecord(record))) {
              for (const auto& [field, value] : model::FieldsChangedInRecord(editor->Session().state.path, before, *record))
                editor->Session().state.Set(field, value);
              editor->ShowValues();
            }
          });
  connect(inspector_, &TInspector_f::SaveRequested, this, [this](model::TMp3Song* record) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool focused = SetFocusedNode(record);
    QApplication::restoreOverrideCursor();
    if (focused) OpenEditor();
  });
  connect(inspector_, &TInspector_f::DockRight, this, [this] { tools_->Dock("inspector"); });
  connect(inspector_, &TInspector_f::ArrangeTabs, tools_, &ToolWindows::TabsRight);
  connect(frameExplorer_, &TFrameExplorer_f::ArrangeTabs, tools_, &ToolWindows::TabsRight);
  connect(frameExplorer_, &TFrameExplorer_f::ShowFileInformation, this, [this] { tools_->Dock("fileInfo"); });
  connect(frameExplorer_, &TFrameExplorer_f::FileChanged, this, [this](const QString& file) { ReloadRecord(file); });

  // Play, Pause, Stop and the player's state.
  connect(actions_["play"], &QAction::triggered, this, &TMain_f::PlayFocused);
  connect(actions_["pause"], &QAction::triggered, player_, &TPlayer_f::Pause);
  connect(actions_["playerStop"], &QAction::triggered, player_, &TPlayer_f::Stop);
  connect(player_, &TPlayer_f::PlayingChanged, this, [this] { UpdateEnabling(); });
  connect(player_, &TPlayer_f::CannotPlay, this, [this] {
    ViewAsk()(this, "Can't play", kCannotPlayText, QMessageBox::Ok);
  });
  QAction* playlist = MakeAction("createPlaylist", "Create playlist (checked only)", {}, model::TCommand::Play);
  playlist->setVisible(false);
  connect(playlist, &QAction::triggered, this, [this] { CreatePlaylist(); });
}

void TMain_f::ViewsFileClicked(model::TMp3Song& song, bool exists) {
  if (!inspector_) return;
  if (exists) inspector_->setWindowTitle(Q(song.sFileName));
  inspector_->ShowRecord(&song);
  // File information; other files' frame explorer rows come with it.
  const std::string ext = fileinfo::UpperExtension(song.sFileName);
  const model::TFileInformation& info = fileInfo_->ShowFile(song.sFileName);
  if (ext != ".MP3" && ext != ".FLAC") frameExplorer_->ShowRows(song.sFileName, info.explorer);
  // The MPEG information docks its window on the left the first time it is shown.
  if (info.view == model::TInfoView::Mpeg && !fileInfo_->Placed()) tools_->Dock("fileInfo");
  if (settings_.Toggle("tgInspector") && !inspector_->Placed()) {
    tools_->Dock("inspector");
    inspector_->SetPlaced();
    inspector_->ChooseCategory(0);
  }
  if (actions_["showFrameExplorer"]->isChecked()) {
    if (!frameExplorer_->Placed()) {
      tools_->Dock("frameExplorer");
      frameExplorer_->SetPlaced();
    }
    frameExplorer_->Refresh(song.sFileName);
  }
}

void TMain_f::ViewsRecordFreed(const model::TMp3Song& song) {
  if (!inspector_) return;
  if (inspector_->Record() == &song) inspector_->ShowRecord(nullptr);
  if (frameExplorer_->File() == song.sFileName) frameExplorer_->Clear();
  if (fileInfo_->File() == song.sFileName) fileInfo_->Clear();
}

void TMain_f::ReloadRecord(const QString& file) {
  const std::string name = QFile::encodeName(file).toStdString();
  const int row = list_.Find(name);
  if (row < 0) return;
  std::string loader;
  model::TLoadResult r = opener_.Read(name, loader);
  if (!r.song) return;
  model::TMp3Song* record = &list_.Song(row);
  const model::TMp3Song before = *record;
  list_.Replace(row, std::move(r.song));  // the record keeps its address
  view_->viewport()->update();
  inspector_->ShowRecord(record);
  // The file information follows; the frame explorer has read the file itself.
  const model::TFileInformation& info = fileInfo_->ShowFile(name);
  const std::string ext = fileinfo::UpperExtension(name);
  if (ext != ".MP3" && ext != ".FLAC") frameExplorer_->ShowRows(name, info.explorer);
  // An open editor takes over the fields the deletion changed, so that its save (which writes what
  // differs from the file) cannot write the deleted frame back; its other unsaved edits stay.
  if (auto* editor = dynamic_cast<TEditor_f*>(editors_.ByRecord(record))) {
    for (const auto& [field, value] : model::FieldsChangedInRecord(editor->Session().state.path, before, *record))
      editor->Session().state.Set(field, value);
    editor->ShowValues();
  }
}

void TMain_f::PlayFocused() {
  const int row = SongTreeModel::FileRow(view_->currentIndex());
  if (row < 0 || row >= list_.Count()) return;
  const QString path = QFile::decodeName(QByteArray::fromStdString(list_.Song(row).sFileName));
  if (settings_.Toggle("tgPlayer")) {
    SystemOpener()(path);
    return;
  }
  if (actions_["showPlayer"]->isChecked()) {
    if (!tools_->Areas().IsDocked(Qt::LeftDockWidgetArea, player_)) {
      tools_->Dock("player");
      player_->SetPlaced();
    }
    if (player_->isHidden()) player_->show();
  }
  player_->PlayFile(path);
}

bool TMain_f::CreatePlaylist(const std::string& path) {
  std::vector<model::TPlaylistEntry> entries;
  for (int i : list_.CheckedIndexes()) entries.push_back(model::PlaylistEntryFor(list_.Song(i)));
  std::string error;
  const std::string target = path.empty() ? model::DefaultPlaylistPath() : path;
  if (!model::WritePlaylist(target, model::PlaylistText(entries), &error)) {
    ViewAsk()(this, "Error", "Could not write the playlist " + Q(target) + ": " + Q(error), QMessageBox::Ok);
    return false;
  }
  return true;
}

}  // namespace bexo::ui
