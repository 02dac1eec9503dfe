#pragma once
// A test hook in the I/O layer: lets tests make a chosen write, fsync or rename fail, so that every
// save can be shown to leave the original file untouched. Off unless a test installs a hook; the hook
// is per thread, so tests on other threads never meet.

#include <functional>

namespace bexo::iofault {

// SyncFs is the one sync of a whole file system that a batch of saves ends with; should it fail, each
// file of the batch is synced on its own (Fsync) to tell which ones failed.
enum class Op { Open, Write, Fsync, Rename, Truncate, Chmod, SyncFs };

// Returns true when the operation must fail.
using Hook = std::function<bool(Op)>;

void SetHook(Hook hook);
void ClearHook();
bool ShouldFail(Op op);
// The hook of this thread, for work handed to other threads (a scan's readers) to install there.
Hook CurrentHook();

// Installs a hook for the lifetime of the object.
class ScopedHook {
 public:
  explicit ScopedHook(Hook hook) { SetHook(std::move(hook)); }
  ~ScopedHook() { ClearHook(); }
  ScopedHook(const ScopedHook&) = delete;
  ScopedHook& operator=(const ScopedHook&) = delete;
};

}  // namespace bexo::iofault
