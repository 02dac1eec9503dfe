#pragma once
// The metadata attributes of a Windows Media (ASF) file: a list of named, typed values read from the
// file's Header object and written back into it by our own ASF header reader and writer (AsfHeader.h).
//
// Each item keeps the value type in the WMT numbering callers know (`WMT_TYPE_DWORD` 0 ...
// `WMT_TYPE_GUID` 6) and, when it came from the file, where it lives there (object, stream, language
// index, type code as stored) and what it held, so that an attribute nobody changed is written back
// with exactly its bytes, and a changed one keeps its place where the object still admits it.
// A "WM/Picture" value is held in its stored form: picture type byte, 32-bit little-endian data
// length, MIME type and description as UTF-16LE each ending in a 16-bit 0, then the picture data.
//
// Result codes: 0 success; 1 the file does not exist; 4 not an ASF file, or a Header object that
// cannot be walked (nothing is written); 5 saving: an attribute the file cannot store (nothing is
// written); 7 writing failed (a full disk, a failed replacement: the original is untouched); 0xFFFF
// any other failure.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Stream.h"
#include "formats/wma/AsfHeader.h"

namespace bexo {

enum WMT_ATTR_DATATYPE : int {
  WMT_TYPE_DWORD = 0,
  WMT_TYPE_STRING = 1,
  WMT_TYPE_BINARY = 2,
  WMT_TYPE_BOOL = 3,
  WMT_TYPE_QWORD = 4,
  WMT_TYPE_WORD = 5,
  WMT_TYPE_GUID = 6,
  WMT_TYPE_UNKNOWN = 7,
};

// The stored type code for a WMT type, and back (codes above 6 read as binary).
uint16_t WmtToStoredType(WMT_ATTR_DATATYPE t);
WMT_ATTR_DATATYPE StoredTypeToWmt(uint16_t code);
const char* WmtTypeName(WMT_ATTR_DATATYPE t);  // "STRING", "DWORD", ...

class TWMATag;

class TWMATagFrame {
 public:
  explicit TWMATagFrame(TWMATag* parent = nullptr) : Parent(parent) {}

  std::string Name;
  WMT_ATTR_DATATYPE Format = WMT_TYPE_UNKNOWN;
  std::vector<uint8_t> Stream;  // the value bytes (BOOL as 4 bytes, STRING as UTF-16LE with its 0)
  TWMATag* Parent = nullptr;
  bool AlreadyParsed = false;

  // Where the attribute came from; `Native` is false for an item made in memory.
  bool Native = false;
  asf::TAsfObject Object = asf::TAsfObject::ExtendedContentDescription;
  uint16_t StreamNumber = 0;
  uint16_t LanguageIndex = 0;
  uint16_t StoredType = 0;

  int Index() const;

  std::string GetAsText() const;
  bool SetAsText(const std::string& text);
  // Sets the value from text keeping an integer, BOOL or GUID type when the text parses as one,
  // else storing a string. Binary values are never made from text: false, nothing changed.
  bool SetAsTextKeepingType(const std::string& text);
  int64_t GetAsInteger() const;
  bool SetAsInteger(int64_t value, WMT_ATTR_DATATYPE format);
  bool GetAsGUID(asf::TGuid& value) const;
  bool SetAsGUID(const asf::TGuid& value);
  bool GetAsList(std::vector<std::string>& list) const;
  bool SetAsList(const std::vector<std::string>& list);
  bool IsCoverArt() const { return Name == "WM/Picture"; }
  void Clear();
  bool Delete();
  bool Assign(const TWMATagFrame& source);

  // True while name, type and value are those read from the file.
  bool Unchanged() const;
  // Records the current name, type and value as those of the file, with the stored form.
  void MarkStored(const asf::TAsfAttribute& stored);
  const asf::TAsfAttribute& StoredForm() const { return stored_; }

 private:
  asf::TAsfAttribute stored_;
  std::string loadedName_;
  WMT_ATTR_DATATYPE loadedFormat_ = WMT_TYPE_UNKNOWN;
  std::vector<uint8_t> loadedValue_;
};

// A decoded "WM/Picture" value.
struct TWMAPicture {
  uint8_t pictureType = 0;
  std::string mimeType, description;
  std::vector<uint8_t> data;
};
bool DecodeWMAPicture(const std::vector<uint8_t>& value, TWMAPicture& out, bool withData = true);
std::vector<uint8_t> EncodeWMAPicture(const TWMAPicture& p);

class TWMATag {
 public:
  TWMATag() = default;
  TWMATag(const TWMATag&) = delete;
  TWMATag& operator=(const TWMATag&) = delete;

  bool Loaded = false;
  std::string FileName;
  std::vector<std::unique_ptr<TWMATagFrame>> Frames;
  bool NormalizeRatingTo255 = false;
  uint32_t PaddingToWrite = 4096;

  // What the last load found besides the attributes; `HeaderValid` also when there were none.
  bool HeaderValid = false;
  int64_t FileSize = -1;
  uint64_t HeaderObjectSize = 0;
  std::string CodecInfo, CodecDescription;
  uint64_t PlayDuration = 0;  // 100-ns units, as stored
  uint64_t Preroll = 0;       // milliseconds
  uint32_t FileFlags = 0;
  bool HasAudio = false, HasVideo = false;
  uint16_t Channels = 0, BitsPerSample = 0;
  uint32_t SampleRate = 0;
  uint64_t BitRateBits = 0;   // bits per second
  // Set by the unified set's load when it took the pictures over (the prepare then rewrites them).
  bool PicturesInUnifiedSet = false;

  // Derived stream properties.
  int64_t Duration() const;  // milliseconds: play duration minus preroll
  int32_t BitRate() const;   // kbit/s
  int64_t NumberOfFrames() const { return 0; }
  bool Seekable() const { return FileFlags & 2; }
  bool Broadcast() const { return FileFlags & 1; }

  void Clear();
  bool Assign(const TWMATag& source);
  int LoadFromFile(const std::string& fileName);
  int LoadFromStream(TStream& stream);
  int SaveToFile(const std::string& fileName);
  int SaveToStream(TStream& stream);
  static bool IsNoTagResult(int code) { return code == 1 || code == 4; }
  int64_t TagSize() const { return CalculateTagSize(); }
  int64_t CalculateTagSize() const;

  TWMATagFrame* AddFrame(const std::string& name);
  bool DeleteFrame(int index);
  bool DeleteFrameByName(const std::string& name);
  void DeleteAllFrames();
  int Count() const { return int(Frames.size()); }
  int FrameExists(const std::string& name) const;
  std::string ReadFrameByNameAsText(const std::string& name) const;
  bool ReadFrameByNameAsList(const std::string& name, std::vector<std::string>& list) const;
  int64_t ReadAsInteger(const std::string& name) const;
  void SetTextFrameText(const std::string& name, const std::string& text);
  void SetListFrameText(const std::string& name, const std::vector<std::string>& list);
  bool SetAsInteger(const std::string& name, int64_t value, WMT_ATTR_DATATYPE format);

  int CoverArtCount() const;
  int GetFrameIndexOfCoverArtIndex(int coverArtIndex) const;
  void DeleteAllCoverArts();
  int AddCoverArtFrame(const std::vector<uint8_t>& picture, const std::string& mimeType, uint8_t pictureType,
                       const std::string& description);
  bool SetCoverArtFrame(int index, const std::vector<uint8_t>& picture, const std::string& mimeType,
                        uint8_t pictureType, const std::string& description);
  bool GetCoverArtFromFrame(int index, std::vector<uint8_t>& picture, std::string& mimeType, uint8_t& pictureType,
                            std::string& description) const;
  bool GetCoverArtInfo(int index, std::string& mimeType, uint8_t& pictureType, std::string& description,
                       uint64_t& coverArtSize) const;
  void ReSetAlreadyParsedState();

  // The attributes as they would be stored, each placed in an object that admits it. False (with a
  // reason) when some attribute cannot be stored at all.
  bool BuildAttributes(std::vector<asf::TAsfAttribute>& out, std::string& reason) const;
  // Why the last save failed with code 5.
  std::string LastError;

 private:
  void takeHeader(const asf::TAsfHeader& h);
};

}  // namespace bexo
