#pragma once
// The open tag editors: one per record at most, in opening order, each with an id that no other
// editor of the run ever gets. The registry never owns a window; it knows each through the small
// face below, so a window of any toolkit (or a test's stand-in) can take part.
//
// How an editor window takes part:
//   class TEditor_f : public QWidget, public bexo::model::IEditorWindow { ... };
//   - The main window's open flow (TEditorRegistry::Open) calls the factory it was given; the factory
//     creates the window for the record and returns it. The registry then lists it and hands the id
//     back through SetEditorId. Whoever creates an editor some other way calls Add the same way.
//   - When the window closes by itself (its Close button, Save && Close, Cancel), it calls
//     registry.Remove(id) exactly once, and frees itself afterwards (Qt: deleteLater()).
//   - CloseEditor() is the registry asking the window to close. The registry has already unlisted it
//     when it asks, so the window's own Remove call then finds nothing and is harmless. With
//     TEditorCloseReason::RecordFreed the record is about to be freed: the window must let go of it
//     at once, ask nothing and save nothing.
//   - When the editor's save replaces its record by a fresh one, it calls Rebind(id, &fresh) before
//     the list frees the old record, so that freeing the old one does not close it.
//
// The main window connects TSongList::beforeFree to RecordFreed, so an editor (visible or hidden)
// closes before its record goes, whether by "Clear selected", "Clear all" or the program's end.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bexo::model {

struct TMp3Song;

using TEditorId = uint64_t;
constexpr TEditorId kNoEditor = 0;

enum class TEditorCloseReason {
  User,         // the editors list's "Close selected" / "Close all"
  RecordFreed,  // the record is being removed from the list or the list is cleared
  Shutdown,     // the program ends
};

class IEditorWindow {
 public:
  virtual ~IEditorWindow() = default;
  // "Tag editor:- " + the file's full path.
  virtual std::string EditorCaption() const = 0;
  // Restore when minimised, show and raise.
  virtual void ShowEditor() = 0;
  // Close now (see above). The window frees itself later; it is never freed by the registry.
  virtual void CloseEditor(TEditorCloseReason reason) = 0;
  // The id the registry gave the editor.
  virtual void SetEditorId(TEditorId id) = 0;
  // The file was renamed: the editor goes on with it under its new full path (its caption follows).
  virtual void FileRenamed(const std::string& newName) {}
};

// The caption of an editor of this file.
std::string EditorCaption(const std::string& fullPath);
// The editor's first page for the list column that had the focus: 0 and 2 → 0 ("Basic info"),
// 1 and 4 → 3 ("Classification & Comment"), 3 → 1 ("Extended info"); -1 keeps the editor's default.
int EditorFirstPage(int focusedColumn);
// The file name an editors-list row shows: the caption without "Tag editor:- " and the folder.
std::string EditorRowName(const std::string& caption);

class TEditorRegistry {
 public:
  struct TEntry {
    TEditorId id = kNoEditor;
    IEditorWindow* window = nullptr;
    const TMp3Song* record = nullptr;
  };

  int Count() const { return int(entries_.size()); }
  const TEntry& Entry(int index) const { return entries_[size_t(index)]; }
  const std::vector<TEntry>& Entries() const { return entries_; }

  // Lists a window for a record; the window learns its new id. A record that already has an editor
  // keeps it: kNoEditor is returned and nothing changes.
  TEditorId Add(IEditorWindow* window, const TMp3Song* record);
  // Unlists an editor (it closed by itself); true when it was listed.
  bool Remove(TEditorId id);

  IEditorWindow* ByIndex(int index) const;  // null past the end
  IEditorWindow* ById(TEditorId id) const;
  IEditorWindow* ByRecord(const TMp3Song* record) const;
  TEditorId IdOf(const IEditorWindow* window) const;
  int IndexOf(TEditorId id) const;  // -1 when not listed
  const TMp3Song* RecordOf(TEditorId id) const;

  // The editor of a record, shown again when there is one; else a new one from `create` (null: none
  // made), listed. `created` tells which happened.
  using TFactory = std::function<IEditorWindow*(const TMp3Song& record)>;
  IEditorWindow* Open(const TMp3Song& record, const TFactory& create, bool* created = nullptr);

  // The editor's record was replaced by a fresh one (a save reloads it); false when not listed.
  bool Rebind(TEditorId id, const TMp3Song* record);
  // Unlists an editor and asks it to close; false when it was not listed.
  bool Close(TEditorId id, TEditorCloseReason reason);
  // The record's file was renamed: its editor (if any) follows; false when it has none.
  bool RecordRenamed(const TMp3Song* record, const std::string& newName);
  // The record is about to be freed: its editor is unlisted and closed first.
  void RecordFreed(const TMp3Song& record);
  // Every editor, from the last to the first, is unlisted and closed. False when a window failed to
  // close (it is unlisted all the same).
  bool CloseAll(TEditorCloseReason reason);

  // Called after every change of the list (the editors list window follows its rows).
  std::function<void()> changed;

 private:
  void Changed() const {
    if (changed) changed();
  }
  std::vector<TEntry> entries_;
  TEditorId nextId_ = 1;
};

}  // namespace bexo::model
