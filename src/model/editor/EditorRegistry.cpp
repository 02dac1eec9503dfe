/*
 * Keeps the list of open editors as entries of id, window and record, in opening order, with ids
 * drawn from a counter that starts at 1, so kNoEditor never comes out. Every add, removal and
 * close calls the changed callback so the editors list can follow. Open reuses the record's editor
 * or builds one through the factory and lists it with Add. Close, RecordFreed and CloseAll take an
 * entry off the list before calling the window's CloseEditor, so the window's own Remove call
 * during closing finds nothing. The free functions build and strip captions and pick the first
 * page.
 */
#include "model/editor/EditorRegistry.h"

#include <algorithm>

namespace bexo::model {

namespace {
constexpr const char* kCaptionPrefix = "Tag editor:- ";
}

std::string EditorCaption(const std::string& fullPath) { return kCaptionPrefix + fullPath; }

int EditorFirstPage(int column) {
  switch (column) {
    case 0:
    case 2: return 0;
    case 1:
    case 4: return 3;
    case 3: return 1;
    default: return -1;
  }
}

// The prefix is cut only when the caption starts with it, and the folder is cut either way: "Tag
// editor:- /music/a.mp3" gives "a.mp3".
std::string EditorRowName(const std::string& caption) {
  std::string path = caption;
  if (path.rfind(kCaptionPrefix, 0) == 0) path.erase(0, std::char_traits<char>::length(kCaptionPrefix));
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

TEditorId TEditorRegistry::Add(IEditorWindow* window, const TMp3Song* record) {
  // A null record skips the duplicate check, so several editors without a record can be listed. A
  // window that is already listed is refused even for another record.
  if (!window || (record && ByRecord(record)) || IdOf(window) != kNoEditor) return kNoEditor;
  const TEditorId id = nextId_++;
  entries_.push_back({id, window, record});
  window->SetEditorId(id);
  Changed();
  return id;
}

bool TEditorRegistry::Remove(TEditorId id) {
  const int i = IndexOf(id);
  if (i < 0) return false;
  entries_.erase(entries_.begin() + i);
  Changed();
  return true;
}

IEditorWindow* TEditorRegistry::ByIndex(int index) const {
  return index >= 0 && index < Count() ? entries_[size_t(index)].window : nullptr;
}

IEditorWindow* TEditorRegistry::ById(TEditorId id) const { return ByIndex(IndexOf(id)); }

IEditorWindow* TEditorRegistry::ByRecord(const TMp3Song* record) const {
  if (!record) return nullptr;
  for (const auto& e : entries_)
    if (e.record == record) return e.window;
  return nullptr;
}

TEditorId TEditorRegistry::IdOf(const IEditorWindow* window) const {
  for (const auto& e : entries_)
    if (e.window == window) return e.id;
  return kNoEditor;
}

int TEditorRegistry::IndexOf(TEditorId id) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].id == id) return int(i);
  return -1;
}

const TMp3Song* TEditorRegistry::RecordOf(TEditorId id) const {
  const int i = IndexOf(id);
  return i < 0 ? nullptr : entries_[size_t(i)].record;
}

IEditorWindow* TEditorRegistry::Open(const TMp3Song& record, const TFactory& create, bool* created) {
  if (created) *created = false;
  if (IEditorWindow* open = ByRecord(&record)) {
    open->ShowEditor();
    return open;
  }
  IEditorWindow* window = create ? create(record) : nullptr;
  if (!window) return nullptr;
  Add(window, &record);
  if (created) *created = true;
  return window;
}

bool TEditorRegistry::Rebind(TEditorId id, const TMp3Song* record) {
  const int i = IndexOf(id);
  if (i < 0) return false;
  // Another editor of the fresh record would make two: the request is refused.
  if (record && ByRecord(record) && ByRecord(record) != entries_[size_t(i)].window) return false;
  entries_[size_t(i)].record = record;
  return true;
}

bool TEditorRegistry::Close(TEditorId id, TEditorCloseReason reason) {
  const int i = IndexOf(id);
  if (i < 0) return false;
  IEditorWindow* window = entries_[size_t(i)].window;
  // The entry is erased and Changed fires before CloseEditor runs. The window's code therefore
  // already sees the list without itself.
  entries_.erase(entries_.begin() + i);
  Changed();
  window->CloseEditor(reason);
  return true;
}

bool TEditorRegistry::RecordRenamed(const TMp3Song* record, const std::string& newName) {
  IEditorWindow* w = ByRecord(record);
  if (!w) return false;
  w->FileRenamed(newName);
  Changed();
  return true;
}

void TEditorRegistry::RecordFreed(const TMp3Song& record) {
  // Unlisted before it is asked to close: its own Remove call then finds nothing, and no list walk
  // is under way while the window runs its code.
  for (int i = Count() - 1; i >= 0; --i) {
    if (i < Count() && entries_[size_t(i)].record == &record) Close(entries_[size_t(i)].id, TEditorCloseReason::RecordFreed);
  }
}

bool TEditorRegistry::CloseAll(TEditorCloseReason reason) {
  bool ok = true;
  std::vector<TEntry> closing;
  // The swap empties the list before any window runs its code, so Changed fires once and each
  // Remove from a closing window finds nothing. Each window is still asked after an earlier one
  // throws.
  closing.swap(entries_);
  Changed();
  for (auto it = closing.rbegin(); it != closing.rend(); ++it) {
    try {
      it->window->CloseEditor(reason);
    } catch (...) {
      ok = false;
    }
  }
  return ok;
}

}  // namespace bexo::model
