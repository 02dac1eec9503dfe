#pragma once
// The unified tag set of one audio file: one ordered list of named text items and one of pictures,
// merged from every native tag the file carries, with the native readers and writers behind it.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Stream.h"
#include "formats/common/FileKind.h"
#include "tags/ResultCodes.h"

namespace bexo {

class TAPEv2Tag;
class TFlacTag;
class TID3v1Tag;
class TID3v2Tag;
class TMP4Tag;
class TOpusTag;
class TWAVTag;
class TWMATag;
class TWAVPackAttributes;
class TMusePackAttributes;

// Ordinals are stored and compared: keep the order.
enum TTagType : int {
  ttNone = 0,
  ttAutomatic,
  ttAPEv2,
  ttFlac,
  ttID3v1,
  ttID3v2,
  ttMP4,
  ttOpusVorbis,
  ttWAV,
  ttWMA,
  ttMP4Xtra,
};
constexpr int kTagTypeCount = 11;

enum TTagPictureFormat : int { tpfUnknown = 0, tpfJPEG, tpfPNG, tpfBMP, tpfGIF, tpfTIFF };
enum TExtTagType : int { ettUnknown = 0, ettTXXX, ettWXXX };

using TTagPriority = std::array<TTagType, 9>;
// A set of tag types: bit n stands for the type with ordinal n.
using TTagTypes = uint32_t;
constexpr TTagTypes TagBit(TTagType t) { return TTagTypes(1) << int(t); }

const char* TagTypeName(TTagType t);  // "APEv2", "ID3v2", ...

class TTags;

class TTag {
 public:
  explicit TTag(TTags* parent = nullptr) : Parent(parent) {}
  std::string Name;
  std::string Value;
  std::string Language;
  std::string Description;
  TExtTagType ExtTagType = ettUnknown;
  TTags* Parent = nullptr;
  bool AlreadyParsed = false;

  void Clear();
  bool Assign(const TTag* source);
  int GetIndex() const;
  bool Delete();
  bool Remove();
  // List items: lines of name=value (or plain lines), each followed by CR LF.
  bool SetAsList(const std::vector<std::string>& list);
  bool GetAsList(std::vector<std::string>& list) const;
};

class TCoverArt {
 public:
  explicit TCoverArt(TTags* parent = nullptr) : Parent(parent) {}
  std::string Name;
  std::vector<uint8_t> Stream;  // the complete image file
  std::string Description;
  uint32_t CoverType = 0;       // ID3v2 APIC picture type, 0..20
  std::string MIMEType;
  TTagPictureFormat PictureFormat = tpfUnknown;
  uint32_t Width = 0, Height = 0, ColorDepth = 0, NoOfColors = 0;
  TTags* Parent = nullptr;
  bool AlreadyParsed = false;

  void Clear();
  bool Assign(const TCoverArt* source);
  int GetIndex() const;
  bool Delete();
};

// Stream attributes one native format contributes.
enum class TAudioSource { None, MPEG, WAV, RF64, AIFF, DSF, DFF };
struct TStreamInfo {
  bool present = false;
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint16_t bitsPerSample = 0;
  int64_t sampleCount = 0;
  int32_t bitRate = 0;     // kbit/s
  double playTime = 0;     // seconds
  // The priority walk stops at this entry for BitsPerSample (MPEG and Ogg report none).
  bool noBitsPerSample = false;
  // ID3v2 only: which stream the ID3v2 reader described.
  TAudioSource source = TAudioSource::None;
};

class TSourceAudioAttributes {
 public:
  explicit TSourceAudioAttributes(TTags* parent);
  ~TSourceAudioAttributes();
  std::unique_ptr<TWAVPackAttributes> WAVPackAttributes;
  std::unique_ptr<TMusePackAttributes> MusePackAttributes;
  TTags* Parent;

  uint16_t Channels() const;
  uint32_t SamplesPerSec() const;
  uint16_t BitsPerSample() const;
  double PlayTime() const;
  int64_t SampleCount() const;
  int32_t BitRate() const;
};

// What `bexo-tag show` lists about one native tag.
struct TNativeField {
  std::string id;
  std::string value;
  // Extra properties of a field (ASF type, object, stream, language...), as name/value pairs.
  std::vector<std::pair<std::string, std::string>> extra;
};
struct TNativeTagInfo {
  std::string type;     // "ID3v1", "Lyrics3", "ID3v2", "APEv2", "FLAC", "Vorbis", "MP4", ...
  std::string version;
  int64_t size = 0;
  std::vector<TNativeField> fields;    // formats whose native items are listed
  std::vector<TNativeField> locators;  // APEv2 external locators
};

// How a native load went, as the automatic save needs to know it.
enum class TLoadState { NotTried, Loaded, NoTag, Failed };

// What the unified set holds now that differs from its baseline (the items and pictures as loaded,
// or as last saved): see TTags::Changes.
struct TTagChanges {
  // Every unified name whose values differ: set, added, removed or reordered. Each name once (ASCII
  // case ignored), spelled as the set spells it (else as the baseline did), in the order the set
  // holds them, then the names only the baseline held.
  std::vector<std::string> names;
  // The pictures differ: one was added, removed or moved, or its bytes, type, description, MIME type
  // or dimensions changed.
  bool pictures = false;

  bool Any() const { return !names.empty() || pictures; }
  // True when `name` is among `names` (ASCII case ignored).
  bool Has(const std::string& name) const;
};

class TTags {
 public:
  TTags();
  ~TTags();
  TTags(const TTags&) = delete;
  TTags& operator=(const TTags&) = delete;

  std::string FileName;
  bool Loaded = false;
  TTagPriority TagLoadPriority;

  std::unique_ptr<TAPEv2Tag> APEv2Tag;
  std::unique_ptr<TFlacTag> FlacTag;
  std::unique_ptr<TID3v1Tag> ID3v1Tag;
  std::unique_ptr<TID3v2Tag> ID3v2Tag;
  std::unique_ptr<TMP4Tag> MP4Tag;
  std::unique_ptr<TOpusTag> OggVorbisAndOpusTag;
  std::unique_ptr<TWAVTag> WAVTag;
  std::unique_ptr<TWMATag> WMATag;

  std::vector<std::unique_ptr<TTag>> Tags;
  std::vector<std::unique_ptr<TCoverArt>> CoverArts;
  std::unique_ptr<TSourceAudioAttributes> SourceAudioAttributes;

  bool UpperCaseFieldNamesToWrite = true;
  bool MP4KeepPadding = true;
  bool ParseWavPackAudioAttributes = false;
  bool ParseMusePackAudioAttributes = false;
  bool ParseAudioAttributes = true;
  bool ParseCoverArts = true;
  bool PreserveFileDate = false;
  // Loading keeps a copy of the items and pictures as loaded, the baseline a save compares with. A
  // reader that never saves the set (it only shows what it read) turns this off and skips the copy.
  bool KeepBaseline = true;
  uint32_t PaddingToWrite = 4096;

  // How each native load went, by TTagType ordinal (filled by LoadFromFile/LoadFromStream).
  std::array<TLoadState, kTagTypeCount> LoadStates{};
  // Translated result of every native write of the last SaveToFile/SaveToStream, in order.
  std::vector<std::pair<TTagType, int>> LastSaveResults;
  // The content kind found while loading.
  TFileKind LoadedKind = fkUnknown;

  // Loading and saving.
  int LoadFromFile(const std::string& fileName);
  int LoadFromStream(TStream& stream, bool buffered = true);
  int SaveToFile(const std::string& fileName, TTagType tagType = ttAutomatic);
  int SaveToStream(TStream& stream, bool buffered, TTagType tagType = ttAutomatic);
  void LoadTags();

  // Items.
  TTag* Add(const std::string& name);
  TTag* Tag(const std::string& name) const;
  int Exists(const std::string& name) const;
  int TypeCount(const std::string& name) const;
  std::string GetTag(const std::string& name) const;
  int SetTag(const std::string& name, const std::string& text);
  int SetList(const std::string& name, const std::vector<std::string>& list);
  bool GetMultipleList(const std::string& name, std::vector<std::string>& list) const;
  static bool ItemAlreadyOnList(const std::vector<std::string>& list, const std::string& item);
  bool Delete(int index);
  bool Delete(const std::string& name);
  bool Remove(int index);
  int Clear(const std::string& name);
  void Clear();
  void DeleteAllTags();
  int Count() const { return int(Tags.size()); }
  int CoverArtCount() const { return int(CoverArts.size()); }
  void RemoveEmptyTags();
  // Removes every unified item of that name without touching the native tags.
  void RemoveAll(const std::string& name);

  // Pictures.
  TCoverArt* CoverArt(const std::string& name) const;
  TCoverArt* AddCoverArt(const std::string& name);
  TCoverArt* AddCoverArt(const std::string& name, const std::vector<uint8_t>& bytes, const std::string& mimeType);
  TCoverArt* AddCoverArt(const std::string& name, const std::string& fileName);
  bool DeleteCoverArt(int index);
  void DeleteAllCoverArts();

  bool Assign(const TTags& source);
  int64_t GetSize() const;
  void ReSetAlreadyParsedState();

  // ---- What an edit changed ----
  // The baseline is the unified set as the last load built it (LoadFromFile, LoadFromStream,
  // LoadTags, Assign) or as the last successful automatic save wrote it. Changes() compares the set
  // with it name by name: a name has changed when the distinct non-blank values of its items, each
  // with its description and language (blanks around the language ignored), are not the same, in the
  // same order. A value repeated under one name, or a blank one, changes nothing: no format stores it.
  // A save writes only what changed into the tags the file already carries (a tag it creates gets
  // the whole set), and nothing at all when nothing changed.
  TTagChanges Changes() const;
  // Makes the current items and pictures the baseline.
  void ResetBaseline();

  static TTagPictureFormat PictureStreamType(const std::vector<uint8_t>& stream);
  static TTagPictureFormat PicturePointerType(const uint8_t* picture, size_t dataSize);
  static TTagPictureFormat MIMETypeToPictureFormat(const std::string& mime);

  // The native tags that `bexo-tag show` lists, in a fixed order.
  std::vector<TNativeTagInfo> NativeTagInfos() const;

  // ---- Per-format mappings, each defined in its own src/tags/<Format>Mapping.cpp ----
  // ID3v1 (Id3v1Mapping.cpp)
  void LoadID3v1Tags();
  void PrepareID3v1Tag();
  int SaveID3v1Tag(const std::string& fileName, TStream* stream);
  void DeleteNativeID3v1(const TTag& item, bool lastOfName);
  void DescribeID3v1(std::vector<TNativeTagInfo>& out) const;
  // ID3v2 (Id3v2Mapping.cpp)
  void LoadID3v2Tags();
  void PrepareID3v2Tag();
  int SaveID3v2Tag(const std::string& fileName, bool buffered, TStream* stream);
  void DeleteNativeID3v2(const TTag& item, bool lastOfName);
  void DescribeID3v2(std::vector<TNativeTagInfo>& out) const;
  TStreamInfo AudioID3v2() const;
  // Removes the first SEFC, SESC and TLEN frames before an automatic ID3v2 save by content.
  void PrepareID3v2ForContentSave();
  static bool ClearAllID3v2FramesByID(TID3v2Tag& tag, const std::string& frameID);
  static bool ClearAllID3v2FramesTXXXByDescription(TID3v2Tag& tag, const std::string& description);
  bool LoadID3v2CoverArts(const TID3v2Tag& from);
  // APEv2 (ApeMapping.cpp)
  void LoadAPEv2Tags();
  void PrepareAPEv2Tag();
  int SaveAPEv2Tag(const std::string& fileName, TStream* stream);
  void DeleteNativeAPEv2(const TTag& item, bool lastOfName);
  void DescribeAPEv2(std::vector<TNativeTagInfo>& out) const;
  // FLAC (FlacMapping.cpp)
  void LoadFlacTags();
  void PrepareFlacTag();
  int SaveFlacTag(const std::string& fileName, bool buffered, TStream* stream);
  void DeleteNativeFlac(const TTag& item, bool lastOfName);
  void DescribeFlac(std::vector<TNativeTagInfo>& out) const;
  TStreamInfo AudioFlac() const;
  // Ogg Vorbis, Opus and Theora (OggMapping.cpp)
  void LoadOggVorbisAndOpusTags();
  void PrepareOggVorbisAndOpusTag();
  int SaveOggVorbisAndOpusTag(const std::string& fileName, TStream* stream);
  void DeleteNativeOgg(const TTag& item, bool lastOfName);
  void DescribeOgg(std::vector<TNativeTagInfo>& out) const;
  TStreamInfo AudioOgg() const;
  // MP4 (Mp4Mapping.cpp)
  void LoadMP4Tags();
  void PrepareMP4Tag();
  int SaveMP4Tag(const std::string& fileName, bool buffered, TStream* stream);
  void DeleteNativeMP4(const TTag& item, bool lastOfName);
  void DescribeMP4(std::vector<TNativeTagInfo>& out) const;
  TStreamInfo AudioMP4() const;
  // WAV (WavMapping.cpp)
  void LoadWAVTags();
  void PrepareWAVTag();
  int SaveWAVTag(const std::string& fileName, TStream* stream);
  void DeleteNativeWAV(const TTag& item, bool lastOfName);
  void DescribeWAV(std::vector<TNativeTagInfo>& out) const;
  TStreamInfo AudioWAV() const;
  // WMA (WmaMapping.cpp)
  void LoadWMATags();
  void PrepareWMATag();
  int SaveWMATag(const std::string& fileName);
  void DeleteNativeWMA(const TTag& item, bool lastOfName);
  void DescribeWMA(std::vector<TNativeTagInfo>& out) const;
  TStreamInfo AudioWMA() const;
  // WavPack and Musepack attributes (WavPackMapping.cpp)
  TStreamInfo AudioWavPack() const;
  TStreamInfo AudioMusePack() const;
  // Loads the WavPack/Musepack attribute objects (steps 6 and 7 of loading).
  void LoadWavPackAttributes(TStream& stream);
  void LoadMusePackAttributes(TStream& stream);

  // Native result codes of each format, translated into the unified table.
  static int TranslateResult(TTagType format, int nativeCode);

 private:
  struct TBaselineItem {
    std::string Name, Value, Language, Description;
    TExtTagType ExtTagType = ettUnknown;
  };
  std::vector<TBaselineItem> baselineItems_;
  std::vector<TCoverArt> baselinePictures_;

  // What the native tag being prepared takes from the unified set: everything (a tag the save
  // creates, or a Prepare…Tag called on its own), or only the names an edit changed (upper case,
  // with the other names of a track or disc family, which share native fields) and the pictures when
  // they changed.
  struct TWriteScope {
    bool all = true;
    std::vector<std::string> names;
    bool pictures = true;
  };
  TWriteScope scope_;
  // Whether the tag being prepared writes the items of `name` (and its pictures).
  bool Writes(const std::string& name) const;
  bool WritesPictures() const { return scope_.all || scope_.pictures; }

  int saveNative(TTagType type, const std::string& fileName, TStream* stream, bool buffered,
                 const TTagChanges* changes);
  // The unified items and pictures the loaded native tag `type` gives on its own.
  void nativeView(TTagType type, std::vector<std::unique_ptr<TTag>>& items,
                  std::vector<std::unique_ptr<TCoverArt>>& pictures);
  // The mapping of one native tag into the unified set (Load…Tags), and a delete of an item from it.
  void loadNative(TTagType type);
  void deleteNative(TTagType type, const TTag& item);
  bool nativeLoaded(TTagType type) const;
  void loadNatives(TStream& stream, bool fromFile, const std::string& upperExt);
};

// The automatic save's choice of tags, as a pure function of what was loaded and what the file is.
struct TSavePlanInput {
  bool sameFileAsLoaded = false;
  TTagTypes loaded = 0;     // native tags that loaded
  TTagTypes failed = 0;     // native tags whose load failed for a reason other than "no tag found"
  TFileKind kind = fkUnknown;
  std::string upperExtension;  // ".MP3"
  bool toStream = false;
  bool hasPictures = false;  // the unified set holds at least one picture
};
struct TSavePlanStage {
  int stage = 0;               // 1, 2 or 3
  std::vector<TTagType> writes;
  // The stage's writes end the save when one of these succeeds.
  TTagTypes completesOn = 0;
};
struct TSavePlan {
  std::vector<TSavePlanStage> stages;
  std::vector<TTagType> skippedBecauseLoadFailed;
  // The unified pictures are stored only when one of these writes succeeds (0: nothing to check).
  TTagTypes picturesStoredBy = 0;
};
TSavePlan PlanAutomaticSave(const TSavePlanInput& in);
TTagTypes TagTypesForExtension(const std::string& upperExtension);

}  // namespace bexo
