#pragma once
// FLAC metadata: native FLAC streams ("fLaC" and metadata blocks, optionally behind an ID3v2 tag)
// and FLAC carried in Ogg pages (one metadata block per packet). Keeps the Vorbis comments as items,
// the PICTURE blocks as stored bodies, and reads the stream attributes from STREAMINFO.
//
// Saving re-reads the layout of the file being written: a native file is written in place when the
// new metadata fits the old metadata region (the rest becomes padding), else rewritten with
// `PaddingSizeToWrite` bytes of padding; an Ogg FLAC file is written in place only when its new
// header pages take exactly the old bytes and page count.
//
// Result codes: 0 success; 1 STREAMINFO is the only block (no tag); 4 the file does not exist,
// cannot be opened or written, or the stream is empty; 6 writing the new file failed; 7 an Ogg FLAC
// mapping version other than 1; 8 not FLAC (no "fLaC" or Ogg FLAC stream, STREAMINFO missing or
// malformed, a block walk that does not end cleanly, a reserved block type 127); 9 the file is held
// by another process; 0xFFFF any other failure (a block body of 16 MiB or more).

#include <cstdint>
#include <string>
#include <vector>

#include "core/Stream.h"
#include "formats/flac/FlacPicture.h"
#include "formats/flac/VorbisComments.h"

namespace bexo {

struct TSaveDecision;

enum TFlacStreamType { fstUnknown = 0, fstNativeFlac, fstOggFlac };

class TFlacTag;

// One comment: its name and its value as UTF-8.
class TVorbisComment : public TCommentItem {
 public:
  // The value with every control byte other than CR and LF shown as a blank.
  std::string GetAsText();
  void SetAsText(const std::string& text) { Value = text; }
};

struct TFlacOtherBlock {
  uint8_t Type = 0;
  std::vector<uint8_t> Body;
};

class TFlacTag {
 public:
  bool Loaded = false;
  uint32_t PaddingSizeToWrite = 4092;
  bool UpperCaseFieldNamesToWrite = true;
  bool ForceReWrite = false;
  bool PreserveDate = false;
  std::string FileName;
  std::string VendorString;
  std::vector<TVorbisComment> Tags;
  // PICTURE block bodies in file order (a body that does not decode is kept as it is).
  std::vector<std::vector<uint8_t>> Pictures;
  // Blocks other than STREAMINFO, PADDING, VORBIS_COMMENT and PICTURE, as last read.
  std::vector<TFlacOtherBlock> OtherBlocks;
  TFlacStreamType StreamType = fstUnknown;

  // Stream attributes.
  uint8_t Channels = 0;
  uint32_t SampleRate = 0;
  uint8_t BitsPerSample = 0;
  uint64_t SampleCount = 0;  // 36 bits; 0 means unknown
  int64_t FileSize = 0;
  int64_t AudioOffset = 0;
  int32_t Bitrate = 0;  // kbit/s
  bool StreamInfoValid = false;
  // Size of the metadata as read: every block after STREAMINFO with its header.
  int64_t MetadataSize = 0;
  bool HadVorbisComment = false;

  double Playtime() const;
  bool Valid() const;

  void Clear();
  bool Assign(const TFlacTag& source);
  int LoadFromFile(const std::string& fileName);
  int LoadFromStream(TStream& stream);
  int SaveToFile(const std::string& fileName);
  int SaveToStream(TStream& stream);
  static bool IsNoTagResult(int code) { return code == 1; }
  int64_t TagSize() const { return MetadataSize; }

  // Items (names compare ignoring ASCII case; a new item's name is written in upper case when
  // UpperCaseFieldNamesToWrite is set).
  int Count() const { return int(Tags.size()); }
  TVorbisComment& AddTag(const std::string& name) { return comments::Append(Tags, name, UpperCaseFieldNamesToWrite); }
  // Adds nothing and returns -1 for an empty text.
  int AddTextTag(const std::string& name, const std::string& text);
  bool DeleteFrame(int index) { return comments::Erase(Tags, index); }
  void DeleteAllFrames() { Tags.clear(); }
  std::string ReadFrameByNameAsText(const std::string& name) { return comments::ReadText(Tags, name); }
  void SetTextFrameText(const std::string& name, const std::string& text) {
    comments::SetText(Tags, name, text, UpperCaseFieldNamesToWrite);
  }
  bool DeleteFrameByName(const std::string& name) { return DeleteFrame(FrameExists(name)); }
  // Index of the first item of that name, or -1.
  int FrameExists(const std::string& name) const { return comments::Find(Tags, name); }
  bool ReadFrameByNameAsList(const std::string& name, std::vector<std::string>& list) {
    return comments::ReadList(Tags, name, list);
  }
  void SetListFrameText(const std::string& name, const std::vector<std::string>& list) {
    comments::SetList(Tags, name, list, UpperCaseFieldNamesToWrite);
  }
  // Every value of the name, in list order; true when there was one.
  bool GetMultipleValues(const std::string& name, std::vector<std::string>& values);
  // Replaces every item of the name by one item per non-empty line.
  void SetMultipleValues(const std::string& name, const std::vector<std::string>& values);

  // Pictures.
  int CoverArtCount() const { return int(Pictures.size()); }
  bool GetCoverArt(int index, TFlacPicture& out) const;
  int AddCoverArt(const TFlacPicture& picture);
  bool SetCoverArt(int index, const TFlacPicture& picture);
  bool DeleteCoverArt(int index);
  void DeleteAllCoverArts() { Pictures.clear(); }

  // The VORBIS_COMMENT body a save would write.
  std::vector<uint8_t> BuildVorbisComment();

 private:
  int read(TStream& s, bool parseTags);
  TSaveDecision planSave(TStream& s);
};

}  // namespace bexo
