/*
 * Reads the top-level layout of an audio file to find its ID3v2 tag, plans the changes a save
 * makes, and carries that plan out. Analyse fills a TLayout in one of several ways: a header at
 * offset 0, a chunk walk of a RIFF/RF64, FORM or FRM8 body, the DSF metadata pointer, or a short
 * search near the start of a plain file. PlanSave turns that layout and the tag into a TWritePlan.
 * The plan is either patches, when the new tag fits the old room within the allowed padding, or an
 * ordered list of pieces (ranges copied from the old file and new bytes) that together form the
 * new file, with the container size fields rewritten in a copied header. ApplyToStream or
 * ApplyToFile then executes the plan. Its offsets refer to the file PlanSave analysed, so the file
 * must not change between the two calls.
 */
#include "formats/id3v2/ID3v2Container.h"

#include <algorithm>
#include <cstring>

#include "core/ByteReader.h"

namespace bexo::id3container {

namespace {

// Buffer size for shifting file ranges; a longer move is done in blocks of this size.
constexpr size_t kMoveBlock = 256 * 1024;

// Any of these three IDs marks the tag chunk in RIFF and FORM walks; the FRM8 walk accepts only
// "ID3 " (see the tagChunk check below).
bool TagChunkID(const std::string& id) { return id == "id3 " || id == "ID3 " || id == "ID32"; }

// The size of the tag whose header is at `offset` (header, body and footer), or 0 when none is there.
int64_t TagSizeAt(TStream& s, int64_t offset) {
  std::vector<uint8_t> h;
  // A short read, such as fewer than 10 bytes left at `offset`, means no tag is there.
  if (!s.ReadAt(offset, 10, h)) return 0;
  if (std::memcmp(h.data(), "ID3", 3) != 0) return 0;
  // The four size bytes are syncsafe: only their low 7 bits count, so a set top bit means this is
  // not a usable header.
  if ((h[6] | h[7] | h[8] | h[9]) & 0x80) return 0;
  // Seven bits per byte: size bytes 00 00 02 01 give 2*128+1 = 257 body bytes, so 267 bytes with
  // the header.
  int64_t size = (int64_t(h[6]) << 21) | (int64_t(h[7]) << 14) | (int64_t(h[8]) << 7) | h[9];
  // Only a version 4 header with flag bit 0x10 adds a 10-byte footer.
  bool footer = h[3] == 4 && (h[5] & 0x10);
  return 10 + size + (footer ? 10 : 0);
}

// Walks chunks from `start` to `end`: header of `hdr` bytes (8: 32-bit size, 12: 64-bit size).
void WalkChunks(TStream& s, int64_t start, int64_t end, int hdr, bool bigEndian, int64_t fileSize,
                int64_t rf64DataSize, TLayout& L) {
  int64_t off = start;
  // The loop stops when less than a whole header remains before `end`; trailing bytes shorter than
  // a header are ignored, and walkEnd stays at the end of the last whole chunk.
  while (off + hdr <= end) {
    std::vector<uint8_t> h;
    if (!s.ReadAt(off, size_t(hdr), h)) {
      L.valid = false;
      break;
    }
    ByteReader r(h);
    TChunk c;
    c.id = r.str(4);
    uint64_t size;
    if (hdr == 12) size = r.u64be();
    else size = bigEndian ? r.u32be() : r.u32le();
    // A RIFF/RF64 data chunk whose 32-bit size is 0xFFFFFFFF takes its real size from ds64, passed
    // in as rf64DataSize (negative when there is none).
    if (hdr == 8 && !bigEndian && size == 0xFFFFFFFFu && rf64DataSize >= 0 && c.id == "data") size = uint64_t(rf64DataSize);
    c.offset = off;
    // The size is capped at half the int64 range, so adding the offset and header below cannot
    // overflow.
    c.dataSize = int64_t(std::min<uint64_t>(size, uint64_t(INT64_MAX / 2)));
    int64_t dataEnd = off + hdr + c.dataSize;
    if (dataEnd > end || dataEnd > fileSize) {
      // A chunk running past its container or the file: the structure cannot be rewritten.
      L.valid = false;
      c.end = std::min(end, fileSize);
      L.chunks.push_back(c);
      L.walkEnd = c.end;
      return;
    }
    // Odd-length data is followed by one pad byte, so the end is rounded up; e.g. dataSize 5 at
    // offset 12 with an 8-byte header gives dataEnd 25 and end 26.
    c.end = dataEnd + (c.dataSize & 1);
    if (c.end > end) c.end = end;  // a missing pad byte at the very end is tolerated
    L.chunks.push_back(c);
    // Only the first tag chunk is remembered; later ones stay in the list as ordinary chunks.
    if (L.tagChunk < 0 && (hdr == 12 ? c.id == "ID3 " : TagChunkID(c.id))) L.tagChunk = int(L.chunks.size()) - 1;
    off = c.end;
    L.walkEnd = off;
  }
  // When no chunk was walked, walkEnd is the body start, which is where a new tag chunk would be
  // placed.
  if (L.walkEnd < start) L.walkEnd = start;
}

}  // namespace

void Analyse(TStream& s, uint32_t beginningSearchLength, TLayout& L) {
  // Resets every field, so each call starts with valid true, tagChunk -1 and no chunks.
  L = TLayout();
  int64_t fileSize = s.Size();
  // 64 bytes cover every fixed header field read below, including the RF64 ds64 sizes that end at
  // byte 36.
  std::vector<uint8_t> head = s.ReadUpTo(0, 64);
  // The match requires the head to be long enough, so a short file fails every signature test
  // instead of being read past its data.
  auto at = [&](size_t off, const char* tag) {
    size_t n = std::strlen(tag);
    return head.size() >= off + n && std::memcmp(head.data() + off, tag, n) == 0;
  };
  L.location.tagOffset = -1;
  if (at(0, "ID3")) {
    L.location.tagOffset = 0;
    L.location.tagSize = TagSizeAt(s, 0);
    if (L.location.tagSize == 0) {
      // A header whose size cannot be read: where the tag ends is unknown, so nothing may replace it.
      L.location.tagSize = 10;
      L.valid = false;
    }
    // A tag at the very start is the whole answer: the container type stays unknown and no chunk
    // is walked.
    return;
  }
  if ((at(0, "RIFF") || at(0, "RF64")) && at(8, "WAVE")) {
    bool rf64 = at(0, "RF64");
    L.type = rf64 ? sftRF64 : sftWAVE;
    ByteReader r(head);
    r.skip(4);
    // The RIFF size counts the bytes after its 8-byte header, so adding 8 gives an absolute end
    // offset.
    int64_t end = int64_t(r.u32le()) + 8;
    int64_t dataSize = -1;
    if (rf64) {
      // ds64 holds the true RIFF and data sizes.
      if (at(12, "ds64") && head.size() >= 36) {
        ByteReader d(head);
        // The ds64 data begins at 20 (the 12-byte RIFF header plus an 8-byte chunk header) and
        // holds the RIFF size, then the data size.
        d.seek(20);
        uint64_t riff = d.u64le();
        uint64_t data = d.u64le();
        end = int64_t(std::min<uint64_t>(riff, uint64_t(INT64_MAX / 2))) + 8;
        dataSize = int64_t(std::min<uint64_t>(data, uint64_t(INT64_MAX / 2)));
        L.ds64Offset = 20;
      } else {
        // Without ds64 the true sizes are unknown: the walk still runs to the file end so the tag
        // can be found, but the layout is marked invalid, so PlanSave refuses to rewrite it.
        L.valid = false;
        end = fileSize;
      }
    }
    // A size field that claims more than the file holds is clipped, so the walk never reads past
    // the file.
    end = std::min(end, fileSize);
    WalkChunks(s, 12, end, 8, false, fileSize, dataSize, L);
  } else if (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC"))) {
    L.type = sftAIFF;
    ByteReader r(head);
    r.skip(4);
    int64_t end = std::min<int64_t>(int64_t(r.u32be()) + 8, fileSize);
    WalkChunks(s, 12, end, 8, true, fileSize, -1, L);
  } else if (at(0, "FRM8") && at(12, "DSD ")) {
    L.type = sftDFF;
    ByteReader r(head);
    r.skip(4);
    uint64_t size = r.u64be();
    // The FRM8 size is 64-bit and counts the bytes after the 12-byte header; chunks start at 16,
    // after the form type.
    int64_t end = int64_t(std::min<uint64_t>(size, uint64_t(INT64_MAX / 2))) + 12;
    end = std::min(end, fileSize);
    WalkChunks(s, 16, end, 12, true, fileSize, -1, L);
  } else if (at(0, "DSD ")) {
    L.type = sftDSF;
    ByteReader r(head);
    r.skip(4);
    uint64_t dsdSize = r.u64le();
    r.u64le();  // file size
    L.dsfPointer = r.u64le();
    // `!r` catches a head too short for the three 64-bit fields; a DSD chunk size outside 28..1024
    // is also rejected.
    if (!r || dsdSize < 28 || dsdSize > 1024) {
      L.valid = false;
      return;
    }
    std::vector<uint8_t> fmt;
    // The DSD chunk starts at 0, so its stated size is also the offset of the fmt chunk that
    // follows it.
    int64_t fmtOff = int64_t(dsdSize);
    if (!s.ReadAt(fmtOff, 12, fmt) || std::memcmp(fmt.data(), "fmt ", 4) != 0) {
      L.valid = false;
      return;
    }
    ByteReader fr(fmt);
    fr.skip(4);
    uint64_t fmtSize = fr.u64le();
    if (fmtSize < 12 || fmtSize > uint64_t(fileSize)) {
      L.valid = false;
      return;
    }
    int64_t dataOff = fmtOff + int64_t(fmtSize);
    std::vector<uint8_t> data;
    if (!s.ReadAt(dataOff, 12, data) || std::memcmp(data.data(), "data", 4) != 0) {
      L.valid = false;
      return;
    }
    ByteReader dr(data);
    dr.skip(4);
    uint64_t dataSize = dr.u64le();
    // The data chunk size includes its own 12-byte header, so it must be at least 12 and must end
    // inside the file.
    if (dataSize < 12 || dataSize > uint64_t(fileSize) || dataOff + int64_t(dataSize) > fileSize) {
      L.valid = false;
      return;
    }
    L.dsfDataEnd = dataOff + int64_t(dataSize);
    // The pointer counts only where it lies behind the sound data and points at a tag.
    if (L.dsfPointer != 0) {
      // A pointer into the sound data, past the file end, or at bytes without a readable ID3
      // header marks the layout invalid, so a save will not touch the file.
      if (L.dsfPointer >= uint64_t(L.dsfDataEnd) && L.dsfPointer < uint64_t(fileSize)) {
        int64_t size = TagSizeAt(s, int64_t(L.dsfPointer));
        if (size > 0) {
          L.location.tagOffset = int64_t(L.dsfPointer);
          L.location.tagSize = size;
        } else {
          L.valid = false;
        }
      } else {
        L.valid = false;
      }
    }
    L.location.container = sftDSF;
    return;
  } else {
    // A plain file: the tag may stand a little way in.
    if (beginningSearchLength > 0) {
      std::vector<uint8_t> b = s.ReadUpTo(0, size_t(beginningSearchLength) + 10);
      // The loop starts at 1 because offset 0 was checked above. It takes the first header within
      // beginningSearchLength that has version 2..4, a revision byte other than 0xFF and syncsafe
      // size bytes.
      for (size_t i = 1; i + 10 <= b.size() && i <= beginningSearchLength; ++i) {
        if (b[i] == 'I' && b[i + 1] == 'D' && b[i + 2] == '3' && b[i + 3] >= 2 && b[i + 3] <= 4 && b[i + 4] != 0xFF &&
            !((b[i + 6] | b[i + 7] | b[i + 8] | b[i + 9]) & 0x80)) {
          L.location.tagOffset = int64_t(i);
          L.location.tagSize = TagSizeAt(s, int64_t(i));
          break;
        }
      }
    }
    return;
  }
  // Only the chunked containers reach this point; every other branch has returned.
  L.location.container = L.type;
  if (L.tagChunk >= 0) {
    const TChunk& c = L.chunks[size_t(L.tagChunk)];
    int hdr = L.type == sftDFF ? 12 : 8;
    L.location.chunkOffset = c.offset;
    L.location.chunkDataSize = c.dataSize;
    L.location.chunkID = c.id;
    // The tag counts only if an ID3 header starts the chunk data; otherwise the chunk is still
    // recorded but tagOffset stays -1.
    int64_t size = TagSizeAt(s, c.offset + hdr);
    if (size > 0) {
      L.location.tagOffset = c.offset + hdr;
      L.location.tagSize = size;
    }
  }
}

// The strict flag is not used: loading and saving get the same analysis.
void LocateTag(TStream& s, uint32_t beginningSearchLength, TID3v2Location& loc, bool) {
  TLayout L;
  Analyse(s, beginningSearchLength, L);
  loc = L.location;
}

namespace {

bool AnyFrameWritten(const TID3v2Tag& tag) {
  for (int i = 0; i < tag.FrameCount(); ++i)
    if (tag.FrameIsWritten(i)) return true;
  return false;
}

void PutLE32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void PutLE64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void PutBE32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * (3 - i)));
}
void PutBE64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * (7 - i)));
}

}  // namespace

int PlanSave(TID3v2Tag& tag, TStream& s, TWritePlan& plan) {
  plan = TWritePlan();
  int64_t fileSize = s.Size();
  // A stream that cannot report its size gives 5 before anything is read.
  if (fileSize < 0) return 5;
  TLayout L;
  Analyse(s, tag.BeginningSearchLength, L);
  // 7 is returned for any layout whose structure cannot be rewritten.
  if (!L.valid) return 7;
  const TID3v2Location& loc = L.location;
  bool frames = AnyFrameWritten(tag);
  // needed is the tag size without padding. When no frame is written it is 0, and the plan removes
  // the tag.
  int64_t needed = frames ? tag.CalculateTagSize(0) : 0;
  // The tag body must fit the 28-bit syncsafe size field, plus the 10-byte header.
  if (needed >= (int64_t(1) << 28) + 10) return 65535;
  uint32_t padTo = tag.PaddingToWrite;

  // Records the padding of the tag last built, so the caller can learn what was written.
  auto buildTag = [&](int64_t padding, std::vector<uint8_t>& out) {
    int rc = tag.BuildTag(uint32_t(padding), out);
    plan.paddingWritten = uint32_t(padding);
    return rc;
  };
  // Builds a tag that fills the old room exactly, with padding = room - needed; if the stream
  // already holds those bytes, the plan does nothing.
  auto inPlace = [&](int64_t offset, int64_t room) -> int {
    std::vector<uint8_t> bytes;
    int rc = buildTag(room - needed, bytes);
    if (rc != 0) return rc;
    std::vector<uint8_t> old;
    if (s.ReadAt(offset, bytes.size(), old) && old == bytes) {
      plan.nothing = true;
      return 0;
    }
    plan.inPlace = true;
    plan.patches.push_back({offset, std::move(bytes)});
    return 0;
  };
  // The new tag fits when the room is at least needed and the padding this leaves is at most
  // PaddingToWrite. E.g. with needed 900 and padTo 1024, a room of 1500 fits (600 padding), while
  // a room of 2000 does not and the tag is rebuilt with 1024 padding.
  auto fits = [&](int64_t room) { return frames && room >= needed && room - needed <= int64_t(padTo); };
  auto readHead = [&](int64_t len, std::vector<uint8_t>& head) { return s.ReadAt(0, size_t(len), head); };

  // A plain file: the tag replaces the old one at tagOffset, or is inserted at offset 0 when there
  // is none.
  if (L.type == sftUnknown || L.type == sftMPEG) {
    int64_t k = loc.tagOffset;
    int64_t old = k >= 0 ? loc.tagSize : 0;
    // An old tag that runs past the file end cannot be replaced.
    if (k >= 0 && k + old > fileSize) return 7;
    if (k < 0) k = 0;
    if (!frames) {
      if (old == 0) {
        plan.nothing = true;
        return 0;
      }
      // Bytes after the tag that begin another ID3v2 header would be read as the tag once this one
      // is gone: an empty tag of the same size stays in front of them instead.
      std::vector<uint8_t> next;
      if (old >= 10 && s.ReadAt(k + old, 3, next) && next[0] == 'I' && next[1] == 'D' && next[2] == '3') {
        std::vector<uint8_t> bytes;
        int rc = buildTag(old - 10, bytes);
        if (rc != 0) return rc;
        std::vector<uint8_t> have;
        if (s.ReadAt(k, bytes.size(), have) && have == bytes) {
          plan.nothing = true;
          return 0;
        }
        plan.inPlace = true;
        plan.patches.push_back({k, std::move(bytes)});
        return 0;
      }
      // To remove the tag, the new file is everything before the old tag followed by everything
      // after it.
      if (k > 0) plan.pieces.push_back(TPiece::Range(0, k));
      plan.pieces.push_back(TPiece::Range(k + old, fileSize - k - old));
      return 0;
    }
    // Otherwise a new tag with the full PaddingToWrite is spliced in where the old one stood.
    if (old > 0 && fits(old)) return inPlace(k, old);
    std::vector<uint8_t> bytes;
    int rc = buildTag(padTo, bytes);
    if (rc != 0) return rc;
    if (k > 0) plan.pieces.push_back(TPiece::Range(0, k));
    plan.pieces.push_back(TPiece::Bytes(std::move(bytes)));
    plan.pieces.push_back(TPiece::Range(k + old, fileSize - k - old));
    return 0;
  }

  if (L.type == sftDSF) {
    // The DSF tag region is the old tag at the pointer; this region is replaced, or removed when
    // no frame is written.
    int64_t p = loc.tagOffset;
    int64_t old = p >= 0 ? loc.tagSize : 0;
    if (p >= 0 && p + old > fileSize) return 7;
    if (frames && old > 0 && fits(old)) return inPlace(p, old);
    std::vector<uint8_t> bytes;
    if (frames) {
      int rc = buildTag(padTo, bytes);
      if (rc != 0) return rc;
    } else if (old == 0) {
      plan.nothing = true;
      return 0;
    }
    // With no old tag the region is empty and lies at the file end, so a new tag is appended.
    int64_t regionStart = p >= 0 ? p : fileSize;
    int64_t regionEnd = p >= 0 ? p + old : fileSize;
    int64_t newSize = fileSize - (regionEnd - regionStart) + int64_t(bytes.size());
    std::vector<uint8_t> head;
    if (!readHead(28, head)) return 5;
    // The 28-byte DSD header holds the total file size at 12 and the metadata pointer at 20; both
    // are rewritten, and the pointer is set to 0 when the tag is removed.
    PutLE64(head, 12, uint64_t(newSize));
    PutLE64(head, 20, frames ? uint64_t(regionStart) : 0);
    plan.pieces.push_back(TPiece::Bytes(std::move(head)));
    plan.pieces.push_back(TPiece::Range(28, regionStart - 28));
    if (!bytes.empty()) plan.pieces.push_back(TPiece::Bytes(std::move(bytes)));
    plan.pieces.push_back(TPiece::Range(regionEnd, fileSize - regionEnd));
    return 0;
  }

  // Chunked containers: RIFF/RF64, FORM, FRM8.
  const bool dff = L.type == sftDFF;
  const int hdr = dff ? 12 : 8;
  const TChunk* c = L.tagChunk >= 0 ? &L.chunks[size_t(L.tagChunk)] : nullptr;
  // An existing chunk whose data size fits the new tag is patched in place, keeping its chunk
  // header; when no frame is written, fits is false and the chunk is removed below.
  if (c) {
    // The old tag must lie inside its chunk.
    if (loc.tagOffset < 0 || loc.tagSize > c->dataSize) return 7;
    if (fits(c->dataSize)) return inPlace(c->offset + hdr, c->dataSize);
  }
  std::vector<uint8_t> chunk;
  if (frames) {
    // New chunk data is rounded up to an even length, so no pad byte follows; the extra byte
    // becomes padding.
    int64_t dataSize = needed + padTo;
    if (dataSize & 1) ++dataSize;
    std::vector<uint8_t> tagBytes;
    int rc = buildTag(dataSize - needed, tagBytes);
    if (rc != 0) return rc;
    ByteWriter w;
    // An existing chunk keeps its ID; a new one gets "id3 " in WAVE and RF64 and "ID3 " otherwise.
    std::string id = c ? c->id : (L.type == sftWAVE || L.type == sftRF64) ? "id3 " : "ID3 ";
    w.append(id);
    if (dff) w.u64be(uint64_t(dataSize));
    else if (L.type == sftAIFF) w.u32be(uint32_t(dataSize));
    else w.u32le(uint32_t(dataSize));
    w.append(tagBytes);
    chunk = std::move(w.bytes());
  } else if (!c) {
    plan.nothing = true;
    return 0;
  }
  // With no old chunk, the new one goes after the last walked chunk; regionStart equals regionEnd,
  // so nothing is removed.
  int64_t regionStart = c ? c->offset : L.walkEnd;
  int64_t regionEnd = c ? c->end : L.walkEnd;
  // A new chunk starts on an even offset.
  if (!c && (regionStart & 1) && !chunk.empty()) chunk.insert(chunk.begin(), 0);
  // This is the container body end after the change, used to rewrite the size field; e.g. walkEnd
  // 1000 with a 200-byte chunk replaced by a 300-byte one gives 1100.
  int64_t newWalkEnd = L.walkEnd - (regionEnd - regionStart) + int64_t(chunk.size());
  // These are the bytes rewritten at the start of the file: the form header, and for RF64 also the
  // ds64 sizes up to byte 36.
  int64_t headLen = dff ? 16 : (L.type == sftRF64 ? 36 : 12);
  // The replaced region must lie after that header, so the rewritten head and the copied ranges do
  // not overlap.
  if (headLen > regionStart) return 7;
  std::vector<uint8_t> head;
  if (!readHead(headLen, head)) return 5;
  if (dff) {
    PutBE64(head, 4, uint64_t(newWalkEnd - 12));
  } else if (L.type == sftRF64) {
    // The 32-bit field keeps saying "see ds64"; the true size lives there.
    PutLE64(head, 20, uint64_t(newWalkEnd - 8));
  } else {
    uint64_t size = uint64_t(newWalkEnd - 8);
    // A size too large for a 32-bit field gives 10; only DFF and RF64 carry 64-bit sizes.
    if (size > 0xFFFFFFFFu) return 10;
    if (L.type == sftAIFF) PutBE32(head, 4, uint32_t(size));
    else PutLE32(head, 4, uint32_t(size));
  }
  plan.pieces.push_back(TPiece::Bytes(std::move(head)));
  // This range copies everything between the rewritten head and the replaced region unchanged.
  plan.pieces.push_back(TPiece::Range(headLen, regionStart - headLen));
  if (!chunk.empty()) plan.pieces.push_back(TPiece::Bytes(std::move(chunk)));
  plan.pieces.push_back(TPiece::Range(regionEnd, fileSize - regionEnd));
  return 0;
}

namespace {

// Copies len bytes from src to dst within one stream, even when the two ranges overlap. Towards
// the start it copies front to back, and towards the end back to front, so no block is overwritten
// before it is read.
bool MoveBlocks(TStream& s, int64_t src, int64_t dst, int64_t len) {
  if (len <= 0 || src == dst) return true;
  std::vector<uint8_t> buf(size_t(std::min<int64_t>(len, int64_t(kMoveBlock))));
  if (dst < src) {
    for (int64_t done = 0; done < len;) {
      size_t n = size_t(std::min<int64_t>(len - done, int64_t(buf.size())));
      if (!s.Seek(src + done) || s.Read(buf.data(), n) != n) return false;
      if (!s.Seek(dst + done) || !s.WriteAll(buf.data(), n)) return false;
      done += int64_t(n);
    }
  } else {
    for (int64_t left = len; left > 0;) {
      size_t n = size_t(std::min<int64_t>(left, int64_t(buf.size())));
      left -= int64_t(n);
      if (!s.Seek(src + left) || s.Read(buf.data(), n) != n) return false;
      if (!s.Seek(dst + left) || !s.WriteAll(buf.data(), n)) return false;
    }
  }
  return true;
}

}  // namespace

// Executes a plan on a writable stream. It returns 6 for any failed seek, write, truncate or
// flush, and 5 for a plan range that lies outside the stream.
int ApplyToStream(TStream& s, const TWritePlan& plan) {
  if (plan.nothing) return 0;
  if (plan.inPlace) {
    for (const auto& p : plan.patches)
      if (!s.Seek(p.offset) || !s.WriteAll(p.bytes.data(), p.bytes.size())) return 6;
    return s.Flush() ? 0 : 6;
  }
  int64_t oldSize = s.Size();
  struct Move {
    int64_t src, dst, len;
  };
  std::vector<Move> moves;
  std::vector<std::pair<int64_t, const TPiece*>> literals;
  int64_t pos = 0;
  // This pass lays out the new file: each piece gets its destination offset pos, in plan order.
  for (const auto& p : plan.pieces) {
    if (p.srcOffset >= 0) {
      if (p.srcLength < 0 || p.srcOffset + p.srcLength > oldSize) return 5;
      moves.push_back({p.srcOffset, pos, p.srcLength});
      pos += p.srcLength;
    } else {
      literals.emplace_back(pos, &p);
      pos += int64_t(p.bytes.size());
    }
  }
  int64_t newSize = pos;
  // Ranges moving towards the start go first, front to back; those moving towards the end follow,
  // back to front; so no range is overwritten before it has been moved.
  for (const auto& m : moves)
    if (m.dst < m.src && !MoveBlocks(s, m.src, m.dst, m.len)) return 6;
  for (auto it = moves.rbegin(); it != moves.rend(); ++it)
    if (it->dst > it->src && !MoveBlocks(s, it->src, it->dst, it->len)) return 6;
  // Literal bytes are written last, once every range has reached its place, because their targets
  // may cover old data that still had to be moved.
  for (const auto& [at, p] : literals)
    if (!s.Seek(at) || !s.WriteAll(p->bytes.data(), p->bytes.size())) return 6;
  // Truncation only shrinks the stream; a stream that grows gets its new length from the writes.
  if (newSize < oldSize && !s.Truncate(newSize)) return 6;
  return s.Flush() ? 0 : 6;
}

// Maps the replacement helper's results to this module's codes; 65535 comes only from a result
// none of the cases names.
int ApplyToFile(const std::string& path, const TWritePlan& plan) {
  if (plan.nothing) return 0;
  TReplaceResult r = plan.inPlace ? WriteInPlace(path, plan.patches) : ReplaceFile(path, plan.pieces);
  switch (r) {
    case TReplaceResult::Ok: return 0;
    case TReplaceResult::NotFound:
    case TReplaceResult::NotRegular:
    case TReplaceResult::AccessDenied: return 4;
    case TReplaceResult::Busy: return 11;
    case TReplaceResult::ReadFailed: return 5;
    case TReplaceResult::WriteFailed: return 6;
  }
  return 65535;
}

}  // namespace bexo::id3container
