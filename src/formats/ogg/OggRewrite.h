#pragma once
// Saving a new head for a file, either in place (same length, patches) or by composing the whole new
// file from new bytes and ranges of the original, into a file through the safe replacement helper
// or into a stream. Used by the FLAC and Ogg comment writers.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/SafeReplace.h"
#include "core/Stream.h"
#include "formats/ogg/OggPage.h"

namespace bexo {

class TByteSink {
 public:
  virtual ~TByteSink() = default;
  virtual bool Write(std::span<const uint8_t> bytes) = 0;
  // Appends `length` bytes of the source from `offset`.
  virtual bool Copy(int64_t offset, int64_t length) = 0;
};

struct TSaveDecision {
  int Code = 0;  // non-zero: the save stops with this code, nothing written
  bool InPlace = false;
  std::vector<TPatch> Patches;                               // in place
  std::function<bool(TStream& source, TByteSink& out)> Compose;  // rewrite
};

// Native codes a format reports for the failures of this helper.
struct TSaveCodes {
  int CannotOpen = 4;  // missing, not a regular file, not writable
  int Busy = 9;        // another process holds the file
  int WriteFailed = 6;
};

// Plans with `decide` on the file (or stream) and carries the plan out. For a file, a rewrite is
// planned a second time on the original held under the replacement's lock.
int RunSave(const std::string* path, TStream* stream, const std::function<TSaveDecision(TStream&)>& decide,
            const TSaveCodes& codes);
// RunSave on a file or a stream with every exception turned into 0xFFFF; a file save that succeeds
// gets its modification time back when `preserveDate` is set.
int RunFileSave(const std::string& path, bool preserveDate, const std::function<TSaveDecision(TStream&)>& decide,
                const TSaveCodes& codes);
int RunStreamSave(TStream& stream, const std::function<TSaveDecision(TStream&)>& decide, const TSaveCodes& codes);

// Writes the file with the stream's header pages replaced: everything before the first page as it
// was, `newFirstPage` (or the old one when empty), the pages between it and the header region as they
// were, `headerPages` (numbered from the region's first sequence number), the other streams' pages
// that lay in the region, a page with the audio packets that shared the last header page, and the
// rest of the file, where the stream's own pages up to its last page are renumbered by the change in
// page count and everything else is copied verbatim.
bool ComposeOggFile(TStream& source, const TOggHeaders& h, const std::vector<uint8_t>& newFirstPage,
                    const std::vector<uint8_t>& headerPages, int headerPageCount, TByteSink& out);

// The sequence number the first page of the header region carries.
uint32_t FirstRegionSequence(const TOggHeaders& h);

}  // namespace bexo
