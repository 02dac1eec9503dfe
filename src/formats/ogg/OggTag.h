#pragma once
// The comment header of Ogg Vorbis, Opus and Theora files: the comments as an ordered list of items,
// pictures as METADATA_BLOCK_PICTURE comments (a Base64-encoded picture block), and the stream
// attributes of the audio stream's identification header.
//
// The stream edited is the first Vorbis, Opus or Theora stream among the beginning-of-stream pages
// (a Skeleton or other leading stream is passed over); its header packets are read by their lacing
// values, so a setup header on further pages and audio sharing the last header page are handled.
// Saving writes the new header pages in place only when they take exactly the old bytes and page
// count; every other save rewrites the file through the safe replacement helper, renumbering the
// edited stream's later pages and copying everything else verbatim.
//
// Result codes: 0 success; 1 no Vorbis, Opus or Theora stream (no tag); 4 the file does not exist,
// cannot be opened or written, or the stream is empty; 6 writing the new file failed; 7 a corrupt
// comment header or header packets cut short; 8 header pages laid out so they cannot be replaced (the
// identification packet does not stand alone on its page); 9 the file being written holds no
// recognised comment header; 10 the file is held by another process; 0xFFFF any other failure.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Stream.h"
#include "formats/flac/FlacPicture.h"
#include "formats/flac/VorbisComments.h"
#include "formats/ogg/OggDetect.h"

namespace bexo {

struct TSaveDecision;
struct TOggHeaders;

enum TOpusTagFrameFormat { otffUnknown = 0, otffText, otffCoverArt, otffBinary };

class TOpusTagFrame : public TCommentItem {
 public:
  TOpusTagFrameFormat Format = otffUnknown;  // Value holds UTF-8 text, or the Base64 text of a picture block

  std::string GetAsText();
  void SetAsText(const std::string& text) {
    Value = text;
    Format = otffText;
  }
  bool GetAsList(std::vector<std::string>& list);
  void SetAsList(const std::vector<std::string>& list) {
    TCommentItem::SetAsList(list);
    Format = otffText;
  }
  bool IsCoverArt() const { return Format == otffCoverArt; }
};

class TOpusTag {
 public:
  bool Loaded = false;
  uint32_t PaddingSizeToWrite = 2048;
  bool UpperCaseFieldNamesToWrite = true;
  bool ParsePlayTime = false;
  bool PreserveDate = false;
  std::string FileName;
  std::string VendorString;
  std::vector<TOpusTagFrame> Frames;
  TOggFormat Format = TOggFormat::Unknown;

  // Attributes of the audio stream (for Theora, of its Vorbis or Opus stream).
  uint8_t Channels = 0;
  uint32_t SampleRate = 0;
  uint16_t PreSkip = 0;
  int32_t NominalBitRate = 0;  // Vorbis, bit/s
  int64_t SampleCount = 0;
  double PlayTime = 0;
  int32_t BitRate = 0;  // kbit/s
  TOggFormat AudioFormat = TOggFormat::Unknown;
  int64_t FileSize = 0;
  int64_t CommentPacketSize = 0;
  int64_t HeadersEnd = 0;  // where the page holding the last header packet ends

  void Clear();
  bool Assign(const TOpusTag& source);
  int LoadFromFile(const std::string& fileName);
  int LoadFromStream(TStream& stream);
  int SaveToFile(const std::string& fileName);
  int SaveToStream(TStream& stream);
  static bool IsNoTagResult(int code) { return code == 1; }
  int64_t TagSize() const { return CommentPacketSize; }

  // Items (names compare ignoring ASCII case; a new item's name is written in upper case when
  // UpperCaseFieldNamesToWrite is set).
  int Count() const { return int(Frames.size()); }
  TOpusTagFrame& AddFrame(const std::string& name) {
    return comments::Append(Frames, name, UpperCaseFieldNamesToWrite);
  }
  int AddTextFrame(const std::string& name, const std::string& text);
  bool DeleteFrame(int index) { return comments::Erase(Frames, index); }
  void DeleteAllFrames() { Frames.clear(); }
  bool DeleteFrameByName(const std::string& name) { return DeleteFrame(FrameExists(name)); }
  int FrameExists(const std::string& name) const { return comments::Find(Frames, name); }
  int FrameTypeCount(const std::string& name) const { return comments::Count(Frames, name); }
  bool ReadFrameByNameAsList(const std::string& name, std::vector<std::string>& list) {
    return comments::ReadList(Frames, name, list);
  }
  void SetListFrameText(const std::string& name, const std::vector<std::string>& list) {
    comments::SetList(Frames, name, list, UpperCaseFieldNamesToWrite);
  }
  // List index of the picture item with that 0-based picture number, or -1.
  int GetFrameIndexOfCoverArtIndex(int coverArtIndex) const;
  std::string ReadFrameByNameAsText(const std::string& name) { return comments::ReadText(Frames, name); }
  // An empty text deletes the first item of the name.
  void SetTextFrameText(const std::string& name, const std::string& text) {
    comments::SetText(Frames, name, text, UpperCaseFieldNamesToWrite);
  }

  // Pictures.
  int CoverArtCount() const;
  int AddCoverArtFrame(const TFlacPicture& picture);
  bool SetCoverArtFrame(int index, const TFlacPicture& picture);
  // False when the item is no picture or its value does not decode as a picture block.
  bool GetCoverArtFromFrame(int index, TFlacPicture& out) const;
  void DeleteAllCoverArts();

  // The comment packet a save would write (with the kept bytes behind an Opus comment list).
  std::vector<uint8_t> BuildCommentPacket(const std::vector<uint8_t>& opusTail) const;

 private:
  int read(TStream& s, bool parse, TOggHeaders& h, std::vector<uint8_t>& opusTail);
  TSaveDecision planSave(TStream& s);
};

}  // namespace bexo
