#pragma once
// The text metadata of WAV files, both RIFF ("RIFF" ... "WAVE") and RF64 ("RF64" ... "WAVE" with a
// "ds64" chunk): the items of every LIST chunk of type "INFO", the broadcast extension chunk "bext",
// the cart chunk "cart", the speech events of "EVNT", and the stream attributes of "fmt ", "fact"
// and "data".
//
// Saving builds new "LIST"-"INFO", "bext" and "cart" chunks, places them directly after the file
// header (after "ds64" for RF64), drops exactly the tag chunks that loading takes (every LIST-INFO,
// the first bext, the first cart), copies every other chunk byte for byte (an "id3 " chunk too) and
// replaces the file through TSafeReplace.
//
// Result codes:
//   0  success
//   4  the file does not exist or cannot be opened
//   6  the new file cannot be created or written
//   7  a value cannot be stored (an INFO identifier that is not four bytes, a number out of range)
//   9  the file does not begin with "RIFF"/"RF64" ... "WAVE", or its chunks cannot be walked
//  10  the new RIFF size would exceed 0xFFFFFFFF; the file is unchanged
//  11  the file cannot be opened exclusively for saving
//  0xFFFF  an unexpected failure

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Stream.h"
#include "formats/common/FrameFormat.h"
#include "formats/id3v2/StreamAttributes.h"  // TWaveFmt, shared with the ID3v2 reader's WAV attributes

namespace bexo {

namespace wavresult {
constexpr int kOk = 0;
constexpr int kCannotOpen = 4;
constexpr int kWriteFailed = 6;
constexpr int kCannotStore = 7;
constexpr int kNotWav = 9;
constexpr int kTooLarge = 10;
constexpr int kBusy = 11;
constexpr int kUnexpected = 0xFFFF;
}  // namespace wavresult

using TWAVTagFrameFormat = TFrameFormat;

class TWAVTag;

// One INFO item.
class TWAVTagFrame {
 public:
  explicit TWAVTagFrame(TWAVTag* parent = nullptr) : Parent(parent) {}

  // The identifier as characters (zero bytes left out), such as "IART".
  std::string Name;
  // The four identifier bytes as read from the file (empty for a new item). Written back as long as
  // `Name` still names them, so identifiers with zero or non-ASCII bytes survive a save.
  std::string RawID;
  TWAVTagFrameFormat Format = ffUnknown;
  std::vector<uint8_t> Stream;
  TWAVTag* Parent = nullptr;
  bool AlreadyParsed = false;

  int Index() const;
  // The text without its trailing zero bytes, as UTF-8 when it is valid UTF-8, else Windows-1252.
  std::string GetAsText() const;
  // Stores the text (Windows-1252 when it converts back unchanged and the tag does not prefer
  // UTF-8, else UTF-8) followed by a byte 0. A text equal to the current one keeps its bytes.
  bool SetAsText(const std::string& text);
  // name=value lines from the stored form: name CR LF value CR LF ... byte 0.
  bool GetAsList(std::vector<std::string>& list) const;
  bool SetAsList(const std::vector<std::string>& list);
  void Clear();
  bool Assign(const TWAVTagFrame& source);
  // The four bytes written as this item's identifier; empty when `Name` is not four bytes.
  std::string IdentifierToWrite() const;
};

// The first 602 bytes of a "bext" chunk.
struct TAG_BEXT {
  std::array<uint8_t, 602> bytes{};
};

class TBEXT {
 public:
  TAG_BEXT BEXTChunk;
  std::vector<uint8_t> CodingHistoryBytes;
  bool Loaded = false;
  // Whether new text goes in as UTF-8 (set by the owning tag from what the file holds).
  bool PreferUtf8 = false;

  void Clear();
  bool Assign(const TBEXT& source);

  std::string Description() const;
  void SetDescription(const std::string& v);
  std::string Originator() const;
  void SetOriginator(const std::string& v);
  std::string OriginatorReference() const;
  void SetOriginatorReference(const std::string& v);
  std::string OriginationDate() const;
  void SetOriginationDate(const std::string& v);
  std::string OriginationTime() const;
  void SetOriginationTime(const std::string& v);
  std::string Reserved() const;
  void SetReserved(const std::string& v);
  std::string CodingHistory() const;
  void SetCodingHistory(const std::string& v);
  uint64_t TimeReference() const;
  void SetTimeReference(uint64_t v);
  uint16_t Version() const;
  void SetVersion(uint16_t v);
  uint16_t LoudnessValue() const;
  void SetLoudnessValue(uint16_t v);
  uint16_t LoudnessRange() const;
  void SetLoudnessRange(uint16_t v);
  uint16_t MaxTruePeakLevel() const;
  void SetMaxTruePeakLevel(uint16_t v);
  uint16_t MaxMomentaryLoudness() const;
  void SetMaxMomentaryLoudness(uint16_t v);
  uint16_t MaxShortTermLoudness() const;
  void SetMaxShortTermLoudness(uint16_t v);
  // 64 two-digit upper-case hexadecimal numbers separated by spaces; empty when Version is 0.
  std::string UMID() const;
  void SetUMID(const std::string& v);
};

struct TCART_TIMER {
  std::string Usage;  // up to four characters, trailing blanks kept
  uint32_t Value = 0;
};

// The first 2048 bytes of a "cart" chunk.
struct TAG_CART {
  std::array<uint8_t, 2048> bytes{};
};

class TCART {
 public:
  TAG_CART CARTChunk;
  std::vector<uint8_t> TagTextBytes;
  bool Loaded = false;
  bool PreferUtf8 = false;

  void Clear();
  bool Assign(const TCART& source);

  // Text fields by their item name without "CART " ("Version", "Title", ... "URL", "TagText").
  std::string Text(const std::string& field) const;
  // False for a name that is no text field.
  bool SetText(const std::string& field, const std::string& v);
  static bool IsTextField(const std::string& field);

  uint32_t LevelReference() const;
  void SetLevelReference(uint32_t v);
  bool GetPostTimer(int index, TCART_TIMER& timer) const;
  bool SetPostTimer(int index, const TCART_TIMER& timer);
  bool ClearPostTimer(int index);
};

struct TSPEVENT {
  uint16_t EventID = 0;
  uint16_t ParamType = 0;
  uint32_t StreamNumber = 0;
  uint64_t AudioStreamOffset = 0;
  uint32_t wParam = 0;
  uint32_t lParam = 0;
  // The bytes that follow events 3 (token data) and 4 (bookmark), as stored.
  std::vector<uint8_t> ExtraBytes;
};

class TEVNT {
 public:
  bool Loaded = false;
  std::vector<TSPEVENT> SPEVENTS;
  void Clear() {
    Loaded = false;
    SPEVENTS.clear();
  }
};

enum TFixWAVEResult { fwrFalse = 0, fwrTrue, fwrUnsupported };

// One top-level chunk as the walk found it.
struct TWavChunk {
  std::string id;              // four raw bytes
  int64_t offset = 0;          // of the chunk header
  uint64_t size = 0;           // data size; RF64 sizes of 0xFFFFFFFF resolved through "ds64"
  std::string listType;        // LIST chunks of 4 bytes or more: their list type
  bool padMissing = false;     // odd size, the file ends right after the data
  bool truncated = false;      // the data reaches beyond the end of the file
  int64_t DataOffset() const { return offset + 8; }
  // Header, data and pad byte, as far as the file holds them.
  int64_t Length() const { return 8 + int64_t(size) + ((size & 1) && !padMissing ? 1 : 0); }
};

// The layout of a RIFF or RF64 file as every load and save walks it.
struct TWavLayout {
  bool rf64 = false;
  int64_t fileSize = 0;
  uint64_t riffSize = 0;      // the 32-bit header value, or the ds64 RIFF size for RF64
  int64_t walkEnd = 0;        // min(RIFF end, file end)
  int64_t chunksEnd = 0;      // where the last whole chunk ends; the rest is copied as it is
  bool walkable = true;       // no chunk reaches beyond the end of the file
  // RF64
  int64_t ds64Offset = -1;
  uint64_t ds64Size = 0;
  uint64_t ds64DataSize = 0;
  uint64_t ds64SampleCount = 0;
  std::vector<TWavChunk> chunks;  // after "ds64"
};

class TWAVTag {
 public:
  TWAVTag();
  ~TWAVTag();
  TWAVTag(const TWAVTag&) = delete;
  TWAVTag& operator=(const TWAVTag&) = delete;

  int64_t FFileSize = 0;
  std::string FileName;
  // True after a load that returned 0: the file's chunks are the tag's place, even when it holds
  // no INFO, bext or cart chunk yet.
  bool Loaded = false;
  bool IsRF64 = false;
  // Total length in the file of the tag chunks that loading took.
  int64_t Size = 0;
  std::vector<std::unique_ptr<TWAVTagFrame>> Frames;
  TBEXT BEXT;
  TCART CART;
  TEVNT EVNT;
  TWaveFmt Attributes;
  bool AttributesLoaded = false;  // a "fmt " chunk was read
  double PlayTime = 0;
  uint64_t SampleCount = 0;
  uint32_t BitRate = 0;
  int64_t SampleDataStartPosition = 0;
  uint64_t SampleDataSize = 0;
  bool AutomaticallyFix = false;
  TFixWAVEResult FixedOnSave = fwrFalse;
  // New text goes in as UTF-8 when the loaded text already was (non-ASCII UTF-8 in a tag chunk).
  bool PreferUtf8 = false;
  // Where the bext and cart chunks stood among the INFO items, for listing in file order.
  int BEXTPosition = -1;
  int CARTPosition = -1;

  std::string Codec() const;

  int LoadFromFile(const std::string& fileName);
  int LoadFromStream(TStream& stream);
  int SaveToFile(const std::string& fileName);
  int SaveToStream(TStream& stream);
  // A file that is not RIFF/RF64 WAVE has no WAV tag; that is no failure of the reader.
  static bool IsNoTagResult(int code) { return code == wavresult::kNotWav; }
  int64_t TagSize() const { return Size; }

  void Clear();
  bool Assign(const TWAVTag& source);

  TWAVTagFrame* AddFrame(const std::string& name);
  int AddTextFrame(const std::string& name, const std::string& text);
  TWAVTagFrame* AddBinaryFrame(const std::string& name, const std::vector<uint8_t>& bytes);
  bool DeleteFrame(int index);
  bool DeleteFrame(const std::string& name);
  bool DeleteFrameByName(const std::string& name) { return DeleteFrame(name); }
  void DeleteAllFrames() { Frames.clear(); }
  int Count() const { return int(Frames.size()); }
  void RemoveEmptyFrames();
  int FrameExists(const std::string& name) const;
  int FrameTypeCount(const std::string& name) const;
  void SetTextFrameText(const std::string& name, const std::string& text);
  void SetListFrameText(const std::string& name, const std::vector<std::string>& list);
  std::string ReadFrameByNameAsText(const std::string& name) const;
  bool ReadFrameByNameAsList(const std::string& name, std::vector<std::string>& list) const;
  void ReSetAlreadyParsedState();

  bool HaveBEXT() const;
  bool HaveCART() const;
  uint64_t CalculateBEXTSize() const;
  uint64_t CalculateCARTSize() const;
  uint64_t CalculateTotalFramesSize() const;
  uint64_t CalculateTagSize() const;
  // The new tag chunks: 0, 7 when an item's identifier is not four bytes, 10 when a chunk is too big.
  int CreateTagChunks(std::vector<uint8_t>& out) const;
  // The same, one chunk apiece (empty for a chunk the tag does not have): LIST INFO, bext, cart.
  int CreateTagChunks(std::array<std::vector<uint8_t>, 3>& chunks) const;

  // Records a value the next save cannot store (set by the unified mapping); the save then fails
  // with 7 and writes nothing.
  std::string PendingStoreError;

 private:
  int loadFromLayout(TStream& stream, const TWavLayout& layout);
  void readAttributes(TStream& stream, const TWavLayout& layout);
};

// ---- The chunk walk, shared by loading and saving ----

// Walks the file's top-level chunks. 9 when the stream is not RIFF/RF64 WAVE or its "ds64" is
// malformed; otherwise 0 with `walkable` telling whether a save may rewrite it.
int WalkWavChunks(TStream& stream, TWavLayout& layout);
// The chunks that loading takes as the tag (and saving therefore replaces): every LIST chunk of
// type INFO, the first "bext" and the first "cart", each only when its data lies within the file and
// within the size the reader accepts.
std::vector<bool> TagChunksOf(const TWavLayout& layout);

}  // namespace bexo
