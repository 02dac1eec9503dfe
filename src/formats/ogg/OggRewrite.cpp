/*
 * Carries out a save plan produced by a caller's decide function, and composes a rewritten Ogg
 * file from new header pages and ranges of the source. RunSave applies in-place patches or runs
 * the plan's Compose into a TByteSink. TMemorySink gathers the result in memory for a stream, and
 * TReplaceSink feeds the safe-replacement helper for a file. ComposeOggFile serves as such a
 * Compose body and renumbers the stream's later pages when the header page count changes.
 */
#include "formats/ogg/OggRewrite.h"

#include <algorithm>

#include "core/FileInfo.h"

namespace bexo {

namespace {

class TReplaceSink : public TByteSink {
 public:
  explicit TReplaceSink(TSafeReplace& r) : r_(r) {}
  bool Write(std::span<const uint8_t> b) override { return r_.Write(b); }
  bool Copy(int64_t offset, int64_t length) override { return r_.CopyRange(offset, length); }

 private:
  TSafeReplace& r_;
};

class TMemorySink : public TByteSink {
 public:
  TMemorySink(TStream& src, std::vector<uint8_t>& out) : src_(src), out_(out) {}
  bool Write(std::span<const uint8_t> b) override {
    out_.insert(out_.end(), b.begin(), b.end());
    return true;
  }
  bool Copy(int64_t offset, int64_t length) override {
    // A zero length copies nothing and succeeds; a negative length fails.
    if (length <= 0) return length == 0;
    std::vector<uint8_t> tmp;
    if (!src_.ReadAt(offset, size_t(length), tmp)) return false;
    out_.insert(out_.end(), tmp.begin(), tmp.end());
    return true;
  }

 private:
  TStream& src_;
  std::vector<uint8_t>& out_;
};

// Maps replacement outcomes onto the format's own codes; any outcome not listed becomes
// WriteFailed.
int FromReplace(TReplaceResult r, const TSaveCodes& c) {
  switch (r) {
    case TReplaceResult::Ok: return 0;
    case TReplaceResult::NotFound:
    case TReplaceResult::NotRegular:
    case TReplaceResult::AccessDenied: return c.CannotOpen;
    case TReplaceResult::Busy: return c.Busy;
    default: return c.WriteFailed;
  }
}

}  // namespace

int RunSave(const std::string* path, TStream* stream, const std::function<TSaveDecision(TStream&)>& decide,
            const TSaveCodes& codes) {
  if (stream) {
    if (stream->Size() <= 0) return codes.CannotOpen;
    TSaveDecision d = decide(*stream);
    if (d.Code != 0) return d.Code;
    if (d.InPlace) {
      for (const auto& p : d.Patches)
        if (!stream->Seek(p.offset) || !stream->WriteAll(p.bytes)) return codes.WriteFailed;
      if (!stream->Flush() || !stream->Seek(0)) return codes.WriteFailed;
      return 0;
    }
    // The new file is composed wholly in memory first, since the sink copies from the same stream
    // that is then overwritten.
    std::vector<uint8_t> out;
    TMemorySink sink(*stream, out);
    if (!d.Compose || !d.Compose(*stream, sink)) return codes.WriteFailed;
    // Written from offset 0, then truncated so that a shorter result leaves no old tail.
    if (!stream->Seek(0) || !stream->WriteAll(out) || !stream->Truncate(int64_t(out.size())) || !stream->Flush() ||
        !stream->Seek(0))
      return codes.WriteFailed;
    return 0;
  }
  TOpenResult open;
  TSaveDecision d;
  {
    auto f = TFileStream::Open(*path, TOpenMode::Read, open);
    if (!f) return open == TOpenResult::Busy ? codes.Busy : codes.CannotOpen;
    TBufferedStream buffered(*f);
    d = decide(buffered);
  }
  if (d.Code != 0) return d.Code;
  if (d.InPlace) return FromReplace(WriteInPlace(*path, d.Patches), codes);
  TReplaceResult r;
  auto rep = TSafeReplace::Begin(*path, r);
  if (!rep) return FromReplace(r, codes);
  // Planned again on the original under the lock: it is the file the pieces are copied from.
  TSaveDecision again = decide(rep->Original());
  if (again.Code != 0) return again.Code;
  // The second plan must again be a rewrite; a plan that changed kind is not carried out.
  if (again.InPlace || !again.Compose) return codes.WriteFailed;
  TReplaceSink sink(*rep);
  if (!again.Compose(rep->Original(), sink)) return codes.WriteFailed;
  return FromReplace(rep->Commit(), codes);
}

uint32_t FirstRegionSequence(const TOggHeaders& h) { return h.FirstPage.Sequence + 1; }

bool ComposeOggFile(TStream& src, const TOggHeaders& h, const std::vector<uint8_t>& newFirstPage,
                    const std::vector<uint8_t>& headerPages, int headerPageCount, TByteSink& out) {
  int64_t size = src.Size();
  if (size < h.RegionEnd) return false;
  if (!out.Copy(0, h.FirstPage.Offset)) return false;
  if (newFirstPage.empty()) {
    if (!out.Copy(h.FirstPage.Offset, h.FirstPage.TotalSize())) return false;
  } else if (!out.Write(newFirstPage)) {
    return false;
  }
  int64_t afterFirst = h.FirstPage.Offset + h.FirstPage.TotalSize();
  if (!out.Copy(afterFirst, h.RegionStart - afterFirst)) return false;
  if (!out.Write(headerPages)) return false;
  for (const auto& [offset, length] : h.ForeignPages)
    if (!out.Copy(offset, length)) return false;
  // The new header pages took sequence numbers from the region's first onward; what follows
  // continues after them.
  uint32_t sequence = FirstRegionSequence(h) + uint32_t(headerPageCount);
  int newCount = headerPageCount;
  bool endedHere = false;
  if (!h.TrailingLacing.empty()) {
    // Audio packets that shared the last header page keep that page's granule position on a page of
    // their own; when none of them ends there, no granule position belongs to the page.
    bool ends = std::any_of(h.TrailingLacing.begin(), h.TrailingLacing.end(), [](uint8_t l) { return l < 255; });
    // Only the last-page flag carries over; the trailing packets begin after a packet end, so this
    // page is not continued.
    uint8_t flags = h.LastPageFlags & kOggLast;
    auto page = BuildOggPage(h.Version, flags, ends ? h.LastPageGranule : ~uint64_t(0), h.Serial, sequence++,
                             h.TrailingLacing, h.TrailingBytes);
    if (!out.Write(page)) return false;
    ++newCount;
    endedHere = (h.LastPageFlags & kOggLast) != 0;
  } else {
    endedHere = (h.LastPageFlags & kOggLast) != 0;
  }
  // Unsigned, so fewer pages wrap: 3 old pages and 2 new give 0xFFFFFFFF, and sequence 10 becomes
  // 9 modulo 2^32.
  uint32_t delta = uint32_t(newCount - h.OwnPageCount);
  int64_t pos = h.RegionEnd;
  // Nothing is renumbered when the count is unchanged or the stream's last page was its last
  // header page.
  if (delta == 0 || endedHere) return out.Copy(pos, size - pos);
  int64_t verbatimStart = pos;
  while (pos < size) {
    TOggPage page;
    if (!ReadOggPage(src, pos, page)) break;  // bytes that are no page: copied as they are
    if (page.Serial != h.Serial) {
      pos += page.TotalSize();
      continue;
    }
    // Bytes since the last renumbered page, other streams' pages included, go out unchanged first.
    if (!out.Copy(verbatimStart, pos - verbatimStart)) return false;
    std::vector<uint8_t> bytes;
    if (!src.ReadAt(pos, size_t(page.TotalSize()), bytes)) return false;
    // New sequence number, then a fresh CRC over the changed page.
    SetOggPageSequence(bytes, page.Sequence + delta);
    if (!out.Write(bytes)) return false;
    pos += page.TotalSize();
    verbatimStart = pos;
    if (page.Flags & kOggLast) break;  // later links of a chained file are left alone
  }
  return out.Copy(verbatimStart, size - verbatimStart);
}

int RunFileSave(const std::string& path, bool preserveDate, const std::function<TSaveDecision(TStream&)>& decide,
                const TSaveCodes& codes) {
  timespec mtime{};
  // The time is read before the save and restored only after a successful one.
  bool haveTime = preserveDate && fileinfo::GetModifiedTime(path, mtime);
  int rc;
  try {
    rc = RunSave(&path, nullptr, decide, codes);
  } catch (...) {
    rc = 0xFFFF;
  }
  if (rc == 0 && haveTime) fileinfo::SetModifiedTime(path, mtime);
  return rc;
}

int RunStreamSave(TStream& stream, const std::function<TSaveDecision(TStream&)>& decide, const TSaveCodes& codes) {
  try {
    return RunSave(nullptr, &stream, decide, codes);
  } catch (...) {
    return 0xFFFF;
  }
}

}  // namespace bexo
