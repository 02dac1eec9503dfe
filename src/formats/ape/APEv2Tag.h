#pragma once
// APE tags (versions 1.0 and 2.0 are read, 2.0 is written) at the end of a file: an optional 32-byte
// header, the items (value size, item flags, key, zero byte, value) and a 32-byte footer. The tag
// stands before an ID3v1 tag when there is one, and may stand before or behind a Lyrics3 v2 block.
//
// A tag is trusted only when every size in it fits the bytes around it; a tag that does not is
// neither loaded nor overwritten, because a rewrite would have to guess where the audio ends.
// Rewrites go through TSafeReplace; only a tag of exactly the old length is patched in place.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Stream.h"
#include "formats/common/ByteSize.h"
#include "formats/common/FrameFormat.h"

namespace bexo {

// Native result codes.
enum TAPEv2Result : int {
  apeSuccess = 0,
  apeNoTag = 1,           // no "APETAGEX" footer where one is expected
  apeNothingToWrite = 2,  // no item with a value (and no tag in the file to remove)
  apeNoBytes = 3,         // the items hold no bytes
  apeCannotOpen = 4,      // the file does not exist or cannot be opened
  apeWriteFailed = 6,     // the new file could not be written, or the items cannot be written as a valid tag
  apeCorrupt = 7,         // the tag's sizes do not fit the file or its items
  apeBadVersion = 8,      // version other than 1000 and 2000
  apeShortFooter = 9,     // fewer than 24 bytes follow the footer's "APETAGEX"
  apeAnyOther = 0xFFFF,
};

using TAPEv2FrameFormat = TFrameFormat;
enum TAPEv2PictureFormat : int { pfUnknown = 0, pfJPEG, pfPNG, pfBMP, pfGIF };

// Item types as bits 1-2 of the item flags give them.
enum TAPEv2ItemType : uint32_t { aitText = 0, aitBinary = 1, aitLocator = 2, aitReserved = 3 };

// Largest tag read or written; anything above is treated as corrupt.
constexpr int64_t kAPEv2MaxTagSize = int64_t(256) << 20;

// The picture key of an ID3v2 picture type (0..20), "Cover Art (Front)" for 3; empty outside.
std::string APEv2PictureKey(uint32_t pictureType);
// The picture type whose key equals `key` ignoring case, or -1.
int APEv2PictureTypeOfKey(const std::string& key);

// A key the reader accepts and the writer may write: 1..255 bytes of printable ASCII.
bool IsValidAPEv2Key(const std::string& key);

class TAPEv2Tag;

class TAPEv2Frame {
 public:
  explicit TAPEv2Frame(TAPEv2Tag* parent = nullptr) : Parent(parent) {}

  std::string Name;
  // The name as the file holds it (empty for a new item): a name still spelled so is written as it
  // is, whatever UpperCaseFieldNamesToWrite says.
  std::string StoredName;
  TAPEv2FrameFormat Format = ffUnknown;
  std::vector<uint8_t> Stream;
  // The item flags as read (read-only bit 0, type in bits 1-2); the writer keeps the read-only bit
  // and the type of external-locator and reserved items.
  uint32_t ItemFlags = 0;
  TAPEv2Tag* Parent = nullptr;
  bool AlreadyParsed = false;

  int Index() const;
  TAPEv2ItemType ItemType() const;
  bool ReadOnly() const { return (ItemFlags & 1) != 0; }

  // Binary items: "BINARY " and the size text; text items: the decoded value without trailing
  // blanks and control characters.
  std::string GetAsText(const std::string& decimalSeparator = ".");
  std::string GetAsTextANSI(const std::string& decimalSeparator = ".");
  bool SetAsText(const std::string& text);
  // The values of a text item, split at zero bytes, each decoded and trimmed; empty values skipped.
  std::vector<std::string> GetValues() const;
  // Stores the values joined by zero bytes as one text value.
  bool SetValues(const std::vector<std::string>& values);
  // The list form: name CR LF value CR LF per pair. False when no complete pair was read.
  bool GetAsList(std::vector<std::string>& list);
  // True when the value is a list of complete pairs (name CR LF value CR LF ...).
  bool IsCompleteList() const;
  bool SetAsList(const std::vector<std::string>& list);

  // A binary item whose image starts right after the description's zero byte, or at byte 0.
  bool IsCoverArt() const;
  // Splits a picture item; false when the item is no picture.
  bool GetCoverArt(std::vector<uint8_t>& image, TAPEv2PictureFormat& format, std::string& description) const;

  void Clear();
  bool Assign(const TAPEv2Frame* source);

 private:
  // Offset of the image bytes within the value, or -1.
  int64_t imageOffset() const;
};

// Where the tags at the end of a stream lie. Offsets are absolute; -1 means absent.
struct TAPEv2TailLayout {
  int64_t fileSize = 0;
  int64_t id3v1Offset = -1;      // the 128-byte "TAG" block
  int64_t lyricsOffset = -1;     // "LYRICSBEGIN"
  int64_t lyricsEnd = -1;        // just after "LYRICS200"
  int64_t footerOffset = -1;     // the APE footer found, whether it is trustworthy or not
  bool lyricsBeforeTag = false;  // audio, Lyrics3, APE, ID3v1 (the standard order is APE before Lyrics3)
  // A trusted tag: [tagStart, tagEnd) covers header (when present), items and footer.
  int64_t tagStart = -1;
  int64_t tagEnd = -1;
  int status = apeNoTag;  // apeSuccess, apeNoTag, apeCorrupt, apeBadVersion, apeShortFooter
  // Where a new tag goes when the file has none.
  int64_t newTagOffset = 0;
  // The first byte of the trailing tags (APE, Lyrics3, ID3v1), for audio sizes.
  int64_t audioEnd = 0;
};
// Finds the APE footer (before an ID3v1 tag and either side of a Lyrics3 v2 block) and checks
// its sizes against the stream. Reads only the end of the stream.
TAPEv2TailLayout LocateAPEv2Tail(TStream& stream);

class TAPEv2Tag {
 public:
  TAPEv2Tag();
  ~TAPEv2Tag();
  TAPEv2Tag(const TAPEv2Tag& other) : TAPEv2Tag() { Assign(other); }
  TAPEv2Tag& operator=(const TAPEv2Tag& other) {
    Assign(other);
    return *this;
  }

  int64_t FFileSize = 0;
  std::string FileName;
  bool Loaded = false;
  uint32_t Version = 0;
  uint32_t Flags = 0;
  uint32_t Size = 0;  // items + footer, as the footer gives it
  std::vector<std::unique_ptr<TAPEv2Frame>> Frames;
  // New text items' names are written in upper case.
  bool UpperCaseFieldNamesToWrite = false;
  // Why the last save failed, in words (a bad key, two pictures of one type).
  std::string LastError;
  // Set by the unified tag set when it took the pictures over: its pictures then replace these.
  bool PicturesInUnifiedSet = false;

  int64_t FileSize() const { return FFileSize; }
  bool HasHeader() const { return (Flags & 0x80000000u) != 0; }

  void Clear();
  bool Assign(const TAPEv2Tag& source);
  int LoadFromFile(const std::string& fileName);
  int LoadFromStream(TStream& stream);
  int SaveToFile(const std::string& fileName);
  int SaveToStream(TStream& stream);
  static bool IsNoTagResult(int code) { return code == apeNoTag; }
  // The whole tag in the file as loaded: header (when the flags say there is one), items and footer.
  int64_t TagSize() const;
  // Where the loaded tag lies in its stream: [TagStart(), TagEnd()), or -1 when none was loaded.
  int64_t TagStart() const { return tagStart_; }
  int64_t TagEnd() const { return tagEnd_; }

  int Count() const { return int(Frames.size()); }
  TAPEv2Frame* AddFrame(const std::string& name);
  int AddTextFrame(const std::string& name, const std::string& text);
  int AddBinaryFrame(const std::string& name, const std::vector<uint8_t>& bytes);
  bool DeleteFrame(int index);
  void DeleteAllFrames();
  int FrameExists(const std::string& name) const;
  int FrameTypeCount(const std::string& name) const;
  std::string ReadFrameByNameAsText(const std::string& name);
  bool ReadFrameByNameAsList(const std::string& name, std::vector<std::string>& list);
  void SetTextFrameText(const std::string& name, const std::string& text);
  void SetListFrameText(const std::string& name, const std::vector<std::string>& list);
  bool DeleteFrameByName(const std::string& name);
  void RemoveEmptyFrames();
  int64_t CalculateTotalFramesSize() const;
  int64_t CalculateTagSize() const;  // items + footer
  int CoverArtCount() const;
  int GetFrameIndexOfCoverArtIndex(int coverArtIndex) const;
  void DeleteAllCoverArts();
  int AddCoverArtFrame(const std::string& name, const std::vector<uint8_t>& picture, const std::string& description);
  bool SetCoverArtFrame(int index, const std::vector<uint8_t>& picture, const std::string& description);
  bool GetCoverArtFromFrame(int index, std::vector<uint8_t>& picture, TAPEv2PictureFormat& format,
                            std::string& description) const;
  void ReSetAlreadyParsedState();

  // The complete tag bytes (header, items, footer) the writer would produce, or an error code.
  int BuildTag(std::vector<uint8_t>& out);

 private:
  int64_t tagStart_ = -1;  // where the loaded tag lies in its stream
  int64_t tagEnd_ = -1;
};

// A read-only stream over memory the caller owns and keeps alive. Writes and truncation fail.
class TReadMemoryStream : public TStream {
 public:
  TReadMemoryStream(const void* address, size_t size) : data_(static_cast<const uint8_t*>(address)), size_(size) {}
  int64_t Size() const override { return int64_t(size_); }
  int64_t Position() const override { return pos_; }
  bool Seek(int64_t pos) override;
  size_t Read(void* buf, size_t n) override;
  size_t Write(const void*, size_t) override { return 0; }
  bool Truncate(int64_t) override { return false; }

 private:
  const uint8_t* data_;
  size_t size_;
  int64_t pos_ = 0;
};

}  // namespace bexo
