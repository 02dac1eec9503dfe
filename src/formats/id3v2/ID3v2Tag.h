#pragma once
// ID3v2 tags (versions 2.2, 2.3 and 2.4): the tag as an ordered list of raw frames, read from a plain
// audio file that starts with the tag or from a WAV, RF64, AIFF/AIFC, DSF or DFF container that holds
// it in a chunk, and written back in place when it fits its room, otherwise by a safe rewrite.
//
// Frames keep their data with unsynchronisation already removed (the reader undoes it, whatever form
// the writer used); compressed frames stay compressed until DeCompressAllFrames, encrypted frames stay
// opaque. A save keeps the version (2.2 is saved as 2.3) and never writes unsynchronisation, an
// extended header or a footer.
//
// Native result codes: 0 success; 1 no tag; 2 no frames; 3 all frames empty; 4 cannot open;
// 5 error examining the file; 6 write error; 7 container structure invalid (or the old tag does not
// fit where it claims to be); 8 version not supported; 10 RIFF/FORM size limit; 11 exclusive access
// needed; 65535 anything else.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Stream.h"
#include "formats/id3v2/StreamAttributes.h"

namespace bexo {

class TID3v2Tag;

enum TFrameKind : int {
  ftUnknown = 0,
  ftText = 1,
  ftUserText = 2,
  ftContent = 3,
  ftList = 4,
  ftURL = 5,
  ftUserURL = 6,
  ftCounter = 7,
  ftBinary = 8,
};
TFrameKind FrameKindOf(const std::string& frameID);

enum TID3v2FrameError : unsigned {
  id3v2feInvalidFrameID = 1u << 0,
  id3v2feInvalidTextEncoding = 1u << 1,
  id3v2feInvalidFlags = 1u << 2,
  id3v2feNoContent = 1u << 3,
  id3v2feContentToLarge = 1u << 4,
  id3v2feSizeSpecifiedToLarge = 1u << 5,
};
using TID3v2FrameErrors = unsigned;

// The name of an APIC picture type ("Cover (front)", ...); "Other" for unknown numbers.
const char* PictureTypeName(uint32_t type);

// Genre references of a TCON value: "(17)" gives "Rock", "(4)(RX)" "Disco Remix"; a value that is only
// a number from 0 to 191 is a reference too.
std::string DecodeGenreReferences(const std::string& text);

// True for 4 (2.2: 3) characters "A".."Z" / "0".."9".
bool IsValidFrameID(const std::string& id, int majorVersion);

class TID3v2Frame {
 public:
  explicit TID3v2Frame(TID3v2Tag* parent = nullptr) : Parent(parent) {}

  std::string ID;             // 4 characters (a 2.2 ID without a 2.3 form keeps its 3)
  std::string StoredID;       // the ID as the file holds it (3 characters in 2.2), empty for new frames
  TID3v2Tag* Parent = nullptr;
  std::vector<uint8_t> Data;  // the frame content after the header and its extra bytes
  uint32_t Size = 0;          // data size as stated in the file (after the extra bytes)
  uint16_t Flags = 0;         // the two flag bytes as read, first byte high (for display)

  bool TagAlterPreservation = false;
  bool FileAlterPreservation = false;
  bool ReadOnly = false;
  bool Compressed = false;
  bool Encrypted = false;
  bool GroupingIdentity = false;
  bool Unsynchronised = false;
  bool DataLengthIndicator = false;
  uint8_t GroupIdentifier = 0;
  uint8_t EncryptionMethod = 0;
  uint32_t DataLengthIndicatorValue = 0;
  // The four data-length bytes as read, written back unchanged while the frame stays compressed.
  uint8_t DataLengthBytes[4] = {};
  bool WasUnsynchronised = false;
  // Inflate was tried and failed, or the header's extra bytes did not fit: the data is not content.
  bool DecompressFailed = false;
  // 3 or 4 when the flags (as read, in that version's bits) promised extra header bytes the frame's
  // size cannot hold: the frame is written back with those flags over the same bytes.
  int ShortHeaderVersion = 0;
  bool AlreadyParsed = false;

  int Index() const;
  // The content can be read: neither encrypted nor still compressed.
  bool Readable() const { return !Encrypted && !Compressed && !DecompressFailed; }
  // Setters call this: new content replaces the opaque state.
  void ResetContentFlags();

  void DecodeFlags3(uint16_t word);
  void DecodeFlags4(uint16_t word);
  uint16_t EncodeFlags3() const;  // big-endian value: first flag byte high
  uint16_t EncodeFlags4() const;

  bool Compress();
  // Inflates at most `limit` bytes (2^28 by default); more counts as a failure.
  bool DeCompress(size_t limit = size_t(1) << 28);
  bool RemoveUnsynchronisation();
  bool ApplyUnsynchronisation();
  bool Assign(const TID3v2Frame& source);
  void Clear();
};

// Where a tag was found and what surrounds it.
struct TID3v2Location {
  TSourceFileType container = sftUnknown;  // sftUnknown or sftMPEG: a plain file
  int64_t tagOffset = -1;                   // "ID3" header, -1 when none
  int64_t tagSize = 0;                      // header + body + footer as stated
  // Containers: the chunk holding the tag.
  int64_t chunkOffset = -1;                 // chunk header start
  int64_t chunkDataSize = 0;
  std::string chunkID;
};

class TID3v2Tag {
 public:
  TID3v2Tag();
  ~TID3v2Tag();
  TID3v2Tag(const TID3v2Tag&) = delete;
  TID3v2Tag& operator=(const TID3v2Tag&) = delete;

  std::string SourceFileName;
  bool Loaded = false;
  uint8_t MajorVersion = 3;
  uint8_t MinorVersion = 0;
  uint8_t Flags = 0;
  bool Unsynchronised = false;
  bool Compressed = false;  // 2.2 only
  bool ExtendedHeader = false;
  bool Experimental = false;
  bool FooterPresent = false;
  // Header + body as stated (decoded size + 10); the footer is not included.
  uint32_t Size = 0;
  std::vector<TID3v2Frame*> Frames;
  // Extended header as read (2.3: flags and data; 2.4: flag bytes and flag data).
  uint16_t ExtendedHeaderFlags = 0;
  std::vector<uint8_t> ExtendedHeaderData;
  uint32_t PaddingSize = 0;  // padding as read, then as written by the last save
  uint32_t PaddingToWrite = 4096;
  bool ParseAudioAttributes = true;
  // The content kind of the stream about to be loaded when the caller has already detected it;
  // the stream attributes then need no second detection. Used by one load only, then cleared.
  std::optional<TFileKind> KnownFileKind;
  bool TrimText = true;
  uint32_t BeginningSearchLength = 0;
  bool AutoRemoveUnsynchronisation = true;
  bool ParseCoverArts = true;
  bool WasUnsynchronised = false;
  // A frame claimed more bytes than its tag holds; the frames before it are kept.
  bool Error = false;
  int64_t FileSize = 0;
  TID3v2Location Location;
  // What the reader learnt about the audio stream while looking for the tag.
  TStreamAttributes Attributes;

  int64_t Position() const { return Location.tagOffset; }
  TSourceFileType SourceFileType() const { return Attributes.SourceFileType; }
  // The whole tag as found: header, body, padding and footer.
  int64_t TagSize() const { return Loaded ? int64_t(Size) + (FooterPresent ? 10 : 0) : 0; }

  void Clear();
  bool Assign(const TID3v2Tag& source);
  int LoadFromFile(const std::string& fileName, bool buffered = true);
  int LoadFromStream(TStream& stream, bool buffered = true);
  // Reads header, extended header and frames from `bytes` (a whole tag, header first).
  int LoadTagFromBytes(const std::vector<uint8_t>& bytes);
  int SaveToFile(const std::string& fileName, bool buffered = true);
  // `stream` holds the whole file; bytes are moved in bounded blocks.
  int SaveToStream(TStream& stream, bool buffered = true);
  // The complete tag as it would be written, with that much zero padding.
  int BuildTag(uint32_t paddingSize, std::vector<uint8_t>& out);
  static bool IsNoTagResult(int code) { return code == 1; }

  // Frame list.
  int FrameCount() const { return int(Frames.size()); }
  int AddFrame(const std::string& frameID);
  bool DeleteFrame(int index);
  bool DeleteFrame(const std::string& frameID);
  void DeleteAllFrames();
  void DeleteAllCoverArts();
  int FrameExists(const std::string& frameID) const;
  int FrameTypeCount(const std::string& frameID) const;
  int CoverArtCount() const;
  int64_t CalculateTotalFramesSize() const;
  int64_t CalculateTagSize(uint32_t paddingSize) const;
  uint32_t FullFrameSize(int index) const;
  uint32_t CalculateTagCRC32();
  bool RemoveUnsynchronisationOnAllFrames();
  bool ApplyUnsynchronisationOnAllFrames();
  bool DeCompressAllFrames();
  void ReSetAlreadyParsedState();
  // True when the frame would be written by a save.
  bool FrameIsWritten(int index) const;

  // ---- Frame contents (by index; the ID forms work on the first frame with that ID) ----
  std::string GetUnicodeText(int index) const;
  std::string GetUnicodeText(const std::string& frameID) const;
  bool GetUnicodeTextMultiple(int index, std::vector<std::string>& list) const;
  bool SetUnicodeText(int index, const std::string& text);
  bool SetUnicodeText(const std::string& frameID, const std::string& text);
  bool SetUnicodeTextMultiple(int index, const std::vector<std::string>& list);
  bool SetUnicodeTextMultiple(const std::string& frameID, const std::vector<std::string>& list);
  // Encoding 0 (ISO-8859-1); text outside it is written as encoding 1 instead.
  bool SetText(int index, const std::string& text);
  bool SetText(const std::string& frameID, const std::string& text);
  bool SetUTF8Text(int index, const std::string& text);

  std::string GetUnicodeUserDefinedTextInformation(int index, std::string& description) const;
  bool GetUnicodeUserDefinedTextInformationMultiple(int index, std::string& description,
                                                    std::vector<std::string>& list) const;
  bool SetUnicodeUserDefinedTextInformation(int index, const std::string& description, const std::string& text);
  bool SetUnicodeUserDefinedTextInformationMultiple(int index, const std::string& description,
                                                    const std::vector<std::string>& list);
  bool SetUserDefinedTextInformation(int index, const std::string& description, const std::string& text);
  int FindTXXXByDescription(const std::string& description, std::string& text) const;
  int FindTXXXByDescriptionMultiple(const std::string& description, std::vector<std::string>& list) const;
  int SetUnicodeTXXXByDescription(const std::string& description, const std::string& text);
  int SetUnicodeTXXXByDescriptionMultiple(const std::string& description, const std::vector<std::string>& list);
  int FindCustomFrame(const std::string& frameID, const std::string& description) const;

  std::string GetURL(int index) const;
  bool SetURL(int index, const std::string& url);
  std::string GetUnicodeUserDefinedURLLink(int index, std::string& description) const;
  bool SetUnicodeUserDefinedURLLink(int index, const std::string& url, const std::string& description);
  bool SetUserDefinedURLLink(int index, const std::string& url, const std::string& description);
  int FindUnicodeUserDefinedURLLinkByDescription(const std::string& description, std::string& url) const;
  int SetUnicodeUserDefinedURLLinkByDescription(const std::string& description, const std::string& url);

  std::string GetUnicodeContent(int index, std::string& language, std::string& description) const;
  bool SetUnicodeContent(int index, const std::string& content, const std::string& language,
                         const std::string& description);
  bool SetContent(int index, const std::string& content, const std::string& language,
                  const std::string& description);
  bool SetUTF8Content(int index, const std::string& content, const std::string& language,
                      const std::string& description);
  // The first COMM/USLT frame with that description (case-insensitive) and exactly that language.
  int FindContent(const std::string& frameID, const std::string& description, const std::string& language) const;
  // Every readable frame of `frameID` with that description (any letter case) and language, in
  // tag order: a tag may hold more than one, though the format asks for one.
  std::vector<int> FindContents(const std::string& frameID, const std::string& description,
                                const std::string& language) const;
  int FindUnicodeCommentByDescription(const std::string& description, std::string& language,
                                      std::string& comment) const;
  int SetUnicodeCommentByDescription(const std::string& description, const std::string& language,
                                     const std::string& comment);

  bool GetUnicodeCoverPictureStream(int index, std::vector<uint8_t>& picture, std::string& mimeType,
                                    std::string& description, uint32_t& coverType) const;
  bool GetUnicodeCoverPictureInfo(int index, std::string& mimeType, std::string& description,
                                  uint32_t& coverType, size_t& pictureBytes) const;
  bool SetUnicodeCoverPictureFromStream(int index, const std::string& description,
                                        const std::vector<uint8_t>& picture, const std::string& mimeType,
                                        uint32_t coverType);
  int GetFrameIndexOfCoverArtIndex(int coverArtIndex) const;

  bool GetPopularimeter(int index, std::string& email, uint8_t& rating, int64_t& playCounter) const;
  bool SetPopularimeter(int index, const std::string& email, uint8_t rating, uint32_t playCounter);
  int FindPopularimeter(const std::string& email, uint8_t& rating, int64_t& playCounter) const;
  int SetPopularimeterByEmail(const std::string& email, uint8_t rating, uint32_t playCounter);

  uint32_t GetPlayCount(int index) const;
  bool SetPlayCount(int index, uint32_t count);

  std::vector<uint8_t> GetUFIDBytes(int index, std::string& owner) const;
  std::string GetUFID(int index, std::string& owner) const;
  bool SetUFID(int index, const std::string& owner, const std::string& identifier);
  int FindUFIDByOwnerIdentifier(const std::string& owner, std::string& identifier) const;
  int SetUFIDByOwnerIdentifier(const std::string& owner, const std::string& identifier);

  std::string GetUnicodeListFrameText(int index) const;
  bool GetUnicodeListFrame(int index, std::vector<std::string>& list) const;
  bool SetUnicodeListFrame(int index, const std::vector<std::string>& list);

  // Time stamps (TDRC and the other time frames) as day counts from 30 December 1899, the time of day
  // as the fraction. A missing or invalid part reads as its default (2000-01-01T00:00:00).
  double GetTime(int index) const;
  bool SetTime(int index, double dateTime);

  std::vector<uint8_t> GetBytes(int index) const;
  TID3v2FrameErrors CheckValidFrame(int index) const;
  // A short one-line text of any frame's content, for listings.
  std::string FrameSummary(int index, size_t maxChars = 80) const;

 private:
  friend class TID3v2Frame;
  TID3v2Frame* frame(int index) const {
    return index >= 0 && index < int(Frames.size()) ? Frames[size_t(index)] : nullptr;
  }
  int frameForSet(const std::string& frameID);
  int save(TStream* stream, const std::string& fileName);
};

}  // namespace bexo
