/*
 * Gathers the tags of one audio file into a single name/value list with pictures, and writes edits
 * back into each tag format the file holds. Loading runs every format reader over the same stream
 * (loadNatives), discards tags whose bytes lie inside another structure, and then LoadTags fills
 * Tags and CoverArts from the readers and records a baseline. Saving compares the list against
 * that baseline (Changes), plans which formats to write (PlanAutomaticSave), and saveNative swaps
 * in a per-format list holding only the changed names before calling the writer. Items and
 * pictures are owned here and find their index through Parent, so the expected order of calls is
 * load, edit, save.
 */
#include "tags/Tags.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <unordered_map>

#include "core/FileInfo.h"
#include "core/Text.h"
#include "formats/ape/APEv2Tag.h"
#include "formats/flac/FlacTag.h"
#include "formats/id3v1/ID3v1Tag.h"
#include "formats/id3v2/ID3v2Tag.h"
#include "formats/mp4/MP4Tag.h"
#include "formats/ogg/OggPage.h"
#include "formats/ogg/OggTag.h"
#include "formats/wav/WAVTag.h"
#include "formats/wavpack/WavPackFile.h"
#include "formats/wma/AsfHeader.h"
#include "formats/wma/WMATag.h"

namespace bexo {

using text::SameText;

// Gives the display name of a tag type; ttOpusVorbis is shown as "Ogg", and any value outside the
// enumerators falls through to "None".
const char* TagTypeName(TTagType t) {
  switch (t) {
    case ttNone: return "None";
    case ttAutomatic: return "Automatic";
    case ttAPEv2: return "APEv2";
    case ttFlac: return "FLAC";
    case ttID3v1: return "ID3v1";
    case ttID3v2: return "ID3v2";
    case ttMP4: return "MP4";
    case ttOpusVorbis: return "Ogg";
    case ttWAV: return "WAV";
    case ttWMA: return "WMA";
    case ttMP4Xtra: return "MP4Xtra";
  }
  return "None";
}

// ---- TTag ----------------------------------------------------------------------------------------

void TTag::Clear() {
  // ExtTagType returns to ettUnknown as well, so a cleared item matches a fresh one in content.
  Name.clear();
  Value.clear();
  Language.clear();
  Description.clear();
  ExtTagType = ettUnknown;
}

// Copies only the five content fields. Parent is not touched, so the copy stays in its own set. A
// null source leaves the item cleared and still returns true.
bool TTag::Assign(const TTag* source) {
  // Without this guard Clear would wipe the source before anything was copied.
  if (source == this) return true;
  Clear();
  if (source) {
    Name = source->Name;
    Value = source->Value;
    Language = source->Language;
    Description = source->Description;
    ExtTagType = source->ExtTagType;
  }
  return true;
}

// Finds the item by pointer identity in the parent's list, a linear scan. It returns -1 when the
// item has no parent or is no longer in the list.
int TTag::GetIndex() const {
  if (!Parent) return -1;
  for (size_t i = 0; i < Parent->Tags.size(); ++i)
    if (Parent->Tags[i].get() == this) return int(i);
  return -1;
}

// Delete goes through TTags::Delete, which also strikes the value from every native tag. Remove
// only drops it from the list. A -1 index makes both return false.
bool TTag::Delete() { return Parent && Parent->Delete(GetIndex()); }
bool TTag::Remove() { return Parent && Parent->Remove(GetIndex()); }

// Each line is followed by CRLF, so {"a","b"} becomes "a\r\nb\r\n". An empty list leaves Value
// empty.
bool TTag::SetAsList(const std::vector<std::string>& list) {
  Value.clear();
  for (const auto& line : list) {
    Value += line;
    Value += "\r\n";
  }
  return true;
}

bool TTag::GetAsList(std::vector<std::string>& list) const {
  list = text::SplitLines(Value);
  return true;
}

// ---- TCoverArt -----------------------------------------------------------------------------------

void TCoverArt::Clear() {
  Name.clear();
  Stream.clear();
  Description.clear();
  MIMEType.clear();
  CoverType = 0;
  PictureFormat = tpfUnknown;
  Width = Height = ColorDepth = NoOfColors = 0;
}

// Copies every picture field except Parent. A null source clears the picture and returns true.
bool TCoverArt::Assign(const TCoverArt* s) {
  if (s == this) return true;
  Clear();
  if (!s) return true;
  Name = s->Name;
  Stream = s->Stream;
  CoverType = s->CoverType;
  Description = s->Description;
  MIMEType = s->MIMEType;
  PictureFormat = s->PictureFormat;
  Width = s->Width;
  Height = s->Height;
  ColorDepth = s->ColorDepth;
  NoOfColors = s->NoOfColors;
  return true;
}

// Same pointer search as TTag::GetIndex, run over CoverArts.
int TCoverArt::GetIndex() const {
  if (!Parent) return -1;
  for (size_t i = 0; i < Parent->CoverArts.size(); ++i)
    if (Parent->CoverArts[i].get() == this) return int(i);
  return -1;
}

// Unlike TTag::Delete, this only drops the picture from the list. Whether a native tag loses it is
// decided at the next save, when the picture lists are compared.
bool TCoverArt::Delete() { return Parent && Parent->DeleteCoverArt(GetIndex()); }

// ---- TTags: construction -------------------------------------------------------------------------

TTags::TTags()
    : TagLoadPriority{ttFlac, ttOpusVorbis, ttMP4, ttWAV, ttID3v2, ttAPEv2, ttID3v1, ttWMA, ttNone},
      APEv2Tag(std::make_unique<TAPEv2Tag>()),
      FlacTag(std::make_unique<TFlacTag>()),
      ID3v1Tag(std::make_unique<TID3v1Tag>()),
      ID3v2Tag(std::make_unique<TID3v2Tag>()),
      MP4Tag(std::make_unique<TMP4Tag>()),
      OggVorbisAndOpusTag(std::make_unique<TOpusTag>()),
      WAVTag(std::make_unique<TWAVTag>()),
      WMATag(std::make_unique<TWMATag>()),
      SourceAudioAttributes(std::make_unique<TSourceAudioAttributes>(this)) {
  // Clear runs first, so the set starts empty. The writers then receive the set's PaddingToWrite
  // as it is at construction. TagLoadPriority lists nine types ending in ttNone, and LoadTags
  // walks it from the back, so ttFlac at index 0 loads last.
  Clear();
  FlacTag->PaddingSizeToWrite = PaddingToWrite;
  ID3v2Tag->PaddingToWrite = PaddingToWrite;
  MP4Tag->PaddingToWrite = PaddingToWrite;
  OggVorbisAndOpusTag->PaddingSizeToWrite = PaddingToWrite;
  // The Ogg reader is told not to work out play time when loading.
  OggVorbisAndOpusTag->ParsePlayTime = false;
}

TTags::~TTags() = default;

// Also empties the baseline and resets every LoadStates entry to NotTried. As a result, Changes()
// after a Clear counts each non-blank name as changed.
void TTags::Clear() {
  Tags.clear();
  CoverArts.clear();
  APEv2Tag->Clear();
  FlacTag->Clear();
  ID3v1Tag->Clear();
  ID3v2Tag->Clear();
  MP4Tag->Clear();
  OggVorbisAndOpusTag->Clear();
  WAVTag->Clear();
  WMATag->Clear();
  // The WavPack and Musepack attributes are dropped here because loadNatives only sets them when
  // those parsers are switched on.
  SourceAudioAttributes->WAVPackAttributes.reset();
  SourceAudioAttributes->MusePackAttributes.reset();
  FileName.clear();
  Loaded = false;
  LoadStates.fill(TLoadState::NotTried);
  LoadedKind = fkUnknown;
  baselineItems_.clear();
  baselinePictures_.clear();
}

// Empties the list only; native tags and the baseline stay. The next Changes() therefore reports
// every baseline name that had a value as removed.
void TTags::DeleteAllTags() {
  Tags.clear();
  Tags.shrink_to_fit();
}

// ttNone, ttAutomatic and ttMP4Xtra have no native reader here and always report false.
bool TTags::nativeLoaded(TTagType t) const {
  switch (t) {
    case ttAPEv2: return APEv2Tag->Loaded;
    case ttFlac: return FlacTag->Loaded;
    case ttID3v1: return ID3v1Tag->Loaded;
    case ttID3v2: return ID3v2Tag->Loaded;
    case ttMP4: return MP4Tag->Loaded;
    case ttOpusVorbis: return OggVorbisAndOpusTag->Loaded;
    case ttWAV: return WAVTag->Loaded;
    case ttWMA: return WMATag->Loaded;
    default: return false;
  }
}

// ---- Loading -------------------------------------------------------------------------------------

namespace {

// Rewinds the stream and maps the reader's result onto a load state. A code of 0 gives Loaded or
// NoTag depending on the reader's flag. The reader's own no-tag codes give NoTag and keep what was
// parsed. Any other code, or any exception, clears the reader and gives Failed. A failed seek
// gives Failed without clearing.
template <class Native>
TLoadState GuardedLoad(Native& native, TStream& stream) {
  try {
    if (!stream.Seek(0)) return TLoadState::Failed;
    int code = native.LoadFromStream(stream);
    if (code == 0) return native.Loaded ? TLoadState::Loaded : TLoadState::NoTag;
    if (Native::IsNoTagResult(code)) {
      // A file without this tag may still have told the reader its stream attributes: keep them.
      native.Loaded = false;
      return TLoadState::NoTag;
    }
    native.Clear();
    return TLoadState::Failed;
  } catch (...) {
    native.Clear();
    return TLoadState::Failed;
  }
}

}  // namespace

// The order of steps matters. The tail tags (APEv2, ID3v1) are settled before the Ogg and FLAC
// headers are checked against them. WMA is tried only after the other readers, because it depends
// on whether ID3v2 or WAV claimed the file.
void TTags::loadNatives(TStream& stream, bool fromFile, const std::string& upperExt) {
  // The content kind is detected first because the ID3v2 reader, the ASF/Ogg containment checks
  // and the WMA decision all use it.
  LoadedKind = DetectFileKind(stream);
  LoadStates[ttAPEv2] = GuardedLoad(*APEv2Tag, stream);
  LoadStates[ttFlac] = GuardedLoad(*FlacTag, stream);
  LoadStates[ttID3v1] = GuardedLoad(*ID3v1Tag, stream);
  ID3v2Tag->ParseAudioAttributes = ParseAudioAttributes;
  ID3v2Tag->ParseCoverArts = ParseCoverArts;
  ID3v2Tag->KnownFileKind = LoadedKind;
  LoadStates[ttID3v2] = GuardedLoad(*ID3v2Tag, stream);
  // The hint is cleared so that later uses of the ID3v2 object do not inherit this file's kind.
  ID3v2Tag->KnownFileKind.reset();
  // Unsynchronisation and compression are undone once, up front, so every later frame read sees
  // plain data. If that throws, the whole ID3v2 tag is discarded and marked Failed.
  if (LoadStates[ttID3v2] == TLoadState::Loaded) {
    try {
      ID3v2Tag->RemoveUnsynchronisationOnAllFrames();
      ID3v2Tag->DeCompressAllFrames();
    } catch (...) {
      ID3v2Tag->Clear();
      LoadStates[ttID3v2] = TLoadState::Failed;
    }
  }
  // An APEv2 tag reaching into the ID3v2 tag (only a damaged file has one) is not a tag to trust:
  // saving the ID3v2 tag would rewrite its bytes under it.
  if (APEv2Tag->Loaded && ID3v2Tag->Loaded && ID3v2Tag->Position() >= 0 && APEv2Tag->TagStart() >= 0 &&
      APEv2Tag->TagStart() < ID3v2Tag->Position() + ID3v2Tag->TagSize() &&
      ID3v2Tag->Position() < APEv2Tag->TagEnd()) {
    // The two tags overlap when their byte ranges intersect. For example, an ID3v2 tag at 0 of
    // size 4096 and an APEv2 tag starting at 4000 overlap. Failed keeps the APEv2 tag out of any
    // automatic save.
    APEv2Tag->Clear();
    LoadStates[ttAPEv2] = TLoadState::Failed;
  }
  // Where an ID3v1 tag (with its Lyrics3 block) starts.
  const int64_t v1Start = ID3v1Tag->LyricsOffset() >= 0 ? ID3v1Tag->LyricsOffset() : stream.Size() - 128;
  // A "TAG" inside the ID3v2 tag (in its padding, say: only a damaged file has one) is part of that
  // tag, not an ID3v1 tag: a save of the ID3v2 tag writes over it.
  if (ID3v1Tag->Loaded && ID3v2Tag->Loaded && ID3v2Tag->Position() >= 0 &&
      v1Start < ID3v2Tag->Position() + ID3v2Tag->TagSize()) {
    // NoTag rather than Failed, so an automatic save does not skip ID3v1 for this file.
    ID3v1Tag->Clear();
    LoadStates[ttID3v1] = TLoadState::NoTag;
  }
  // ASF objects and Ogg pages say where a file's own bytes lie: a "TAG" or an APEv2 tag found inside
  // them (in an index, in the last page's audio) is no tag and must never be written over.
  if (ID3v1Tag->Loaded || APEv2Tag->Loaded) {
    // The check stays empty for every other kind, and the two tests below are then skipped.
    std::function<bool(int64_t)> inside;
    if (LoadedKind == fkWMA) {
      int64_t end = asf::AsfObjectsEnd(stream);
      // Any position before the end of the last ASF object counts as inside the file's own bytes.
      inside = [end](int64_t pos) { return pos < end; };
    } else if (LoadedKind == fkVorbis || LoadedKind == fkOpus || LoadedKind == fkOggFLAC || LoadedKind == fkTheora) {
      // The lambda captures the stream by reference, which is fine because it is only called
      // within this block.
      inside = [&stream](int64_t pos) { return InsideOggPage(stream, pos); };
    }
    if (inside && ID3v1Tag->Loaded && inside(v1Start)) {
      ID3v1Tag->Clear();
      LoadStates[ttID3v1] = TLoadState::NoTag;
    }
    if (inside && APEv2Tag->Loaded && inside(APEv2Tag->TagStart())) {
      APEv2Tag->Clear();
      LoadStates[ttAPEv2] = TLoadState::NoTag;
    }
  }
  // MP4 and Ogg load only after the tail tags are final, so the check below sees which of those
  // tail tags survived.
  MP4Tag->ParseCoverArts = ParseCoverArts;
  LoadStates[ttMP4] = GuardedLoad(*MP4Tag, stream);
  LoadStates[ttOpusVorbis] = GuardedLoad(*OggVorbisAndOpusTag, stream);
  // Ogg header pages or FLAC metadata blocks that run into an appended tag (a stated length that
  // reaches into it) are not to be trusted: what they read would change with every save of that tag.
  {
    // True when a surviving tail tag starts before the given end. For example, a FLAC AudioOffset
    // of 50,000 against an APEv2 TagStart of 40,000 makes the FLAC tag Failed.
    auto runsIntoATailTag = [&](int64_t end) {
      return (APEv2Tag->Loaded && APEv2Tag->TagStart() < end) || (ID3v1Tag->Loaded && v1Start < end);
    };
    if (OggVorbisAndOpusTag->Loaded && runsIntoATailTag(OggVorbisAndOpusTag->HeadersEnd)) {
      OggVorbisAndOpusTag->Clear();
      LoadStates[ttOpusVorbis] = TLoadState::Failed;
    }
    if (FlacTag->Loaded && runsIntoATailTag(FlacTag->AudioOffset)) {
      FlacTag->Clear();
      LoadStates[ttFlac] = TLoadState::Failed;
    }
  }
  // When the WMA condition below is false, LoadStates[ttWMA] stays NotTried.
  LoadStates[ttWAV] = GuardedLoad(*WAVTag, stream);
  // ASF files are recognised by their header; WMA is also tried on what nothing else claims.
  if (LoadedKind == fkWMA || (LoadedKind == fkUnknown && !ID3v2Tag->Loaded && !WAVTag->Loaded))
    LoadStates[ttWMA] = GuardedLoad(*WMATag, stream);

  // When loading from a file, these attributes are parsed only for the matching extension. A
  // stream has no extension, so it is always tried.
  bool wavPack = ParseWavPackAudioAttributes && (!fromFile || upperExt == ".WV");
  bool musePack = ParseMusePackAudioAttributes && (!fromFile || upperExt == ".MPC");
  // An exception drops only the attributes of that one parser. The tags already loaded stay.
  try {
    if (wavPack) LoadWavPackAttributes(stream);
  } catch (...) {
    SourceAudioAttributes->WAVPackAttributes.reset();
  }
  try {
    if (musePack) LoadMusePackAttributes(stream);
  } catch (...) {
    SourceAudioAttributes->MusePackAttributes.reset();
  }
}

// Returns urSuccess even when the file holds no tag; Loaded says whether any reader found one. If
// the file cannot be opened, the result is urCannotOpen and the set is left cleared.
int TTags::LoadFromFile(const std::string& fileName) {
  Clear();
  TOpenResult r;
  auto file = TFileStream::Open(fileName, TOpenMode::Read, r);
  if (!file) return urCannotOpen;
  // Small blocks: most files need a few KiB at the head and the tail; a tag larger than a block is
  // read in one piece straight into its buffer.
  TBufferedStream stream(*file, 8 * 1024);
  loadNatives(stream, true, fileinfo::UpperExtension(fileName));
  // SaveToFile compares its target with this name to decide between saving only the changed names
  // and saving the whole set.
  FileName = fileName;
  Loaded = APEv2Tag->Loaded || FlacTag->Loaded || ID3v1Tag->Loaded || ID3v2Tag->Loaded || MP4Tag->Loaded ||
           OggVorbisAndOpusTag->Loaded || WAVTag->Loaded || WMATag->Loaded;
  LoadTags();
  return urSuccess;
}

// An empty stream gives urCannotOpen. FileName stays empty, so a later SaveToFile never counts as
// a save into the same file.
int TTags::LoadFromStream(TStream& stream, bool buffered) {
  Clear();
  if (stream.Size() <= 0) return urCannotOpen;
  loadNatives(stream, false, {});
  Loaded = APEv2Tag->Loaded || FlacTag->Loaded || ID3v1Tag->Loaded || ID3v2Tag->Loaded || MP4Tag->Loaded ||
           OggVorbisAndOpusTag->Loaded || WAVTag->Loaded || WMATag->Loaded;
  LoadTags();
  return urSuccess;
}

// The loaders run from the lowest priority to the highest. Which value prevails when two tags hold
// the same name is decided inside each Load*Tags call. ResetBaseline at the end makes what was
// loaded the measure of the next edit.
void TTags::LoadTags() {
  // The attributes of an ASF file are its own tag; an ID3v1 or APEv2 tag some program appended to
  // it holds at best a cut-down copy (30 Latin-1 characters), which must neither hide the
  // attributes nor be written back into them.
  bool asfFirst = LoadedKind == fkWMA && nativeLoaded(ttWMA);
  // Index 8 is ttNone, which loads nothing. The first real load is ttWMA at index 7, or it is
  // skipped for ASF content and moved to the end.
  for (int i = 8; i >= 0; --i) {
    TTagType t = TagLoadPriority[size_t(i)];
    if (nativeLoaded(t) && !(asfFirst && t == ttWMA)) loadNative(t);
  }
  if (asfFirst) LoadWMATags();
  ResetBaseline();
}

// ---- Saving --------------------------------------------------------------------------------------

int TTags::TranslateResult(TTagType format, int code) {
  struct Pair {
    int from, to;
  };
  static const Pair id3v2[] = {{0, 0}, {1, 1}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7},
                               {7, 8}, {8, 9}, {9, 10}, {10, 13}, {11, 14}};
  static const Pair ape[] = {{0, 0}, {1, 1}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 10}};
  static const Pair ogg[] = {{0, 0}, {1, 1}, {2, 3}, {3, 4}, {4, 5}, {5, 6},
                             {6, 7}, {7, 8}, {8, 9}, {9, 10}, {10, 14}};
  static const Pair flac[] = {{0, 0}, {1, 1}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 9}, {8, 10}, {9, 14}};
  static const Pair mp4[] = {{0, 0}, {1, 1}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7},
                             {7, 13}, {8, 9}, {9, 10}, {10, 14}, {11, 19}, {12, 20}};
  static const Pair id3v1[] = {{0, 0}, {3, 5}, {4, 6}, {5, 7}, {6, 14}};
  static const Pair wma[] = {{0, 0}, {1, 2}, {2, 15}, {3, 16}, {4, 17}, {5, 18}, {6, 10}, {7, 7}};
  // A linear search; the first entry whose "from" equals the code gives the result.
  auto look = [&](const Pair* table, size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (table[i].from == code) return table[i].to;
    return int(urAnyOther);
  };
// The macro passes each table with its element count, worked out from the array's size.
#define BEXO_LOOK(t) look(t, sizeof(t) / sizeof(t[0]))
  switch (format) {
    case ttID3v2:
    case ttWAV: return BEXO_LOOK(id3v2);
    case ttAPEv2: return BEXO_LOOK(ape);
    case ttOpusVorbis: return BEXO_LOOK(ogg);
    case ttFlac: return BEXO_LOOK(flac);
    case ttMP4: return BEXO_LOOK(mp4);
    case ttID3v1: return BEXO_LOOK(id3v1);
    case ttWMA: return BEXO_LOOK(wma);
    default: return urAnyOther;
  }
#undef BEXO_LOOK
}

namespace {

// Names that share native fields: a track number and its total travel in one ID3v2, WMA, MP4 or
// "n/m" Vorbis or APEv2 field, so writing one of them writes the others too.
constexpr const char* kTrackFamily[] = {"TRACKNUMBER", "TRACK", "TOTALTRACKS", "TRACKTOTAL"};
constexpr const char* kDiscFamily[] = {"DISCNUMBER", "DISC", "TOTALDISCS", "DISCTOTAL"};

// Expects a name already in ASCII upper case; the match is exact.
template <size_t N>
bool InFamily(const std::string& upper, const char* const (&family)[N]) {
  for (const char* f : family)
    if (upper == f) return true;
  return false;
}

}  // namespace

// Writers call this during a scoped save to learn whether a name is theirs to write. It matches
// the uppercased name against the names saveNative noted, unless scope_.all admits every name.
bool TTags::Writes(const std::string& name) const {
  if (scope_.all) return true;
  std::string upper = text::AsciiUpper(name);
  return std::find(scope_.names.begin(), scope_.names.end(), upper) != scope_.names.end();
}

// Runs one native loader into empty Tags and CoverArts lists and hands the result out through
// items and pictures. The user's own lists and Loaded flag are restored afterwards, even when the
// loader throws. Without the swap, the loader's items would be appended to the user's edits.
void TTags::nativeView(TTagType type, std::vector<std::unique_ptr<TTag>>& items,
                       std::vector<std::unique_ptr<TCoverArt>>& pictures) {
  std::vector<std::unique_ptr<TTag>> keptItems;
  std::vector<std::unique_ptr<TCoverArt>> keptPictures;
  std::swap(keptItems, Tags);
  std::swap(keptPictures, CoverArts);
  bool loaded = Loaded;
  auto restore = [&] {
    items = std::move(Tags);
    pictures = std::move(CoverArts);
    Tags = std::move(keptItems);
    CoverArts = std::move(keptPictures);
    Loaded = loaded;
  };
  try {
    loadNative(type);
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

// Dispatches to the per-format loader. Types without a loader do nothing.
void TTags::loadNative(TTagType type) {
  switch (type) {
    case ttID3v1: LoadID3v1Tags(); break;
    case ttWAV: LoadWAVTags(); break;
    case ttAPEv2: LoadAPEv2Tags(); break;
    case ttOpusVorbis: LoadOggVorbisAndOpusTags(); break;
    case ttWMA: LoadWMATags(); break;
    case ttMP4: LoadMP4Tags(); break;
    case ttID3v2: LoadID3v2Tags(); break;
    case ttFlac: LoadFlacTags(); break;
    default: break;
  }
}

// Passes true for "last of its name", so the native tag drops the whole field.
void TTags::deleteNative(TTagType type, const TTag& item) {
  switch (type) {
    case ttID3v1: DeleteNativeID3v1(item, true); break;
    case ttWAV: DeleteNativeWAV(item, true); break;
    case ttAPEv2: DeleteNativeAPEv2(item, true); break;
    case ttOpusVorbis: DeleteNativeOgg(item, true); break;
    case ttWMA: DeleteNativeWMA(item, true); break;
    case ttMP4: DeleteNativeMP4(item, true); break;
    case ttID3v2: DeleteNativeID3v2(item, true); break;
    case ttFlac: DeleteNativeFlac(item, true); break;
    default: break;
  }
}

// For a loaded tag given a change list, builds that tag's own items, replaces each changed name
// with the set's values, and writes with scope_ limited to those names. Otherwise it writes the
// set as it is. The user's lists are swapped back before returning, whatever the outcome.
int TTags::saveNative(TTagType type, const std::string& fileName, TStream* stream, bool buffered,
                      const TTagChanges* changes) {
  // ASF tags are only written to files, so a stream target is refused up front.
  if (type == ttWMA && stream) return urFormatNotSupported;
  // A tag the file carries takes only what the edit changed, so every other value of it stays as
  // stored: a changed name gets the values of the set, the rest of its family the tag's own values.
  // A tag the save creates takes the whole set.
  std::vector<std::unique_ptr<TTag>> setItems;
  std::vector<std::unique_ptr<TCoverArt>> setPictures;
  // scoped needs both a change list and a tag already in the file. A tag the save creates takes
  // the whole set.
  bool scoped = changes && nativeLoaded(type), swapped = false;
  int raw;
  try {
    if (scoped) {
      std::vector<std::unique_ptr<TTag>> items;
      std::vector<std::unique_ptr<TCoverArt>> pictures;
      nativeView(type, items, pictures);
      TWriteScope scope;
      scope.all = false;
      scope.pictures = changes->pictures;
      auto note = [&](const std::string& upper) {
        if (std::find(scope.names.begin(), scope.names.end(), upper) == scope.names.end()) scope.names.push_back(upper);
      };
      for (const auto& name : changes->names) {
        auto sameName = [&](const auto& i) { return SameText(i->Name, name); };
        // pos is the index of the name's first native item, or the list's end when there is none.
        // Example: [A,T,B,T] with name T gives pos 1; after the erase the list is [A,B], and the
        // set's T values go in at 1 and 2.
        size_t pos = size_t(std::find_if(items.begin(), items.end(), sameName) - items.begin());
        std::erase_if(items, sameName);
        pos = std::min(pos, items.size());
        bool anyValue = false;
        for (const auto& t : Tags) {
          if (!SameText(t->Name, name)) continue;
          auto copy = std::make_unique<TTag>(this);
          copy->Assign(t.get());
          // A value of only whitespace does not count, so a name set to blanks is deleted from the
          // native tag.
          anyValue = anyValue || !text::Trim(copy->Value).empty();
          items.insert(items.begin() + long(pos++), std::move(copy));
        }
        // A name the edit removed goes from the tag as a delete takes it.
        if (!anyValue) {
          // The deleted item carries the first baseline entry's language, description and type, so
          // a native deleter can find the field as it was loaded.
          TTag gone(this);
          gone.Name = name;
          for (const auto& b : baselineItems_)
            if (SameText(b.Name, name)) {
              gone.Value = b.Value;
              gone.Language = b.Language;
              gone.Description = b.Description;
              gone.ExtTagType = b.ExtTagType;
              break;
            }
          deleteNative(type, gone);
        }
        std::string upper = text::AsciiUpper(name);
        note(upper);
        // Changing any one of the track names notes all four, so the writer rewrites the shared
        // native field.
        if (InFamily(upper, kTrackFamily))
          for (const char* f : kTrackFamily) note(f);
        if (InFamily(upper, kDiscFamily))
          for (const char* f : kDiscFamily) note(f);
      }
      // Pictures are all or nothing: if any picture changed, the native tag gets the set's full
      // list.
      if (changes->pictures) {
        pictures.clear();
        for (const auto& c : CoverArts) {
          auto copy = std::make_unique<TCoverArt>(this);
          copy->Assign(c.get());
          pictures.push_back(std::move(copy));
        }
      }
      // setItems and setPictures hold the user's lists until the swap-back below.
      setItems = std::move(Tags);
      setPictures = std::move(CoverArts);
      Tags = std::move(items);
      CoverArts = std::move(pictures);
      scope_ = std::move(scope);
      swapped = true;
    }
    // Writers that take a stream start from its beginning.
    if (stream) stream->Seek(0);
    switch (type) {
      case ttAPEv2: raw = SaveAPEv2Tag(fileName, stream); break;
      case ttFlac: raw = SaveFlacTag(fileName, buffered, stream); break;
      case ttID3v1: raw = SaveID3v1Tag(fileName, stream); break;
      case ttID3v2: raw = SaveID3v2Tag(fileName, buffered, stream); break;
      case ttMP4: raw = SaveMP4Tag(fileName, buffered, stream); break;
      case ttOpusVorbis: raw = SaveOggVorbisAndOpusTag(fileName, stream); break;
      case ttWAV: raw = SaveWAVTag(fileName, stream); break;
      case ttWMA: raw = SaveWMATag(fileName); break;
      // An unknown type gives -1, which becomes urAnyOther.
      default: raw = -1; break;
    }
  } catch (...) {
    // An exception in the view, the planning or the writer also ends as urAnyOther, and the
    // swap-back below still runs.
    raw = -1;
  }
  if (swapped) {
    Tags = std::move(setItems);
    CoverArts = std::move(setPictures);
    scope_ = TWriteScope();
  }
  return raw < 0 ? int(urAnyOther) : TranslateResult(type, raw);
}

// The extension must be uppercased with its dot, because the comparison is exact; ".mp3" returns 0
// while ".MP3" returns the ID3v2 bit.
TTagTypes TagTypesForExtension(const std::string& ext) {
  auto in = [&](std::initializer_list<const char*> list) {
    for (const char* e : list)
      if (ext == e) return true;
    return false;
  };
  if (in({".WAV", ".WAVE", ".RF64", ".BWF"})) return TagBit(ttID3v2) | TagBit(ttWAV);
  // Besides the formats it belongs to, APEv2 is the tag of TAK, True Audio, OptimFROG and raw AAC
  // files, whose content the kinds do not tell apart.
  if (in({".APE", ".MPC", ".WV", ".OFR", ".TAK", ".TTA", ".OFS", ".AAC"})) return TagBit(ttAPEv2);
  if (in({".MP4", ".M4A", ".M4B", ".ALAC"})) return TagBit(ttMP4);
  if (in({".WMA", ".WMV", ".ASF"})) return TagBit(ttWMA);
  if (in({".FLAC", ".FLA", ".FLC", ".OGA"})) return TagBit(ttFlac);
  if (in({".OGG", ".OPUS", ".OGV"})) return TagBit(ttOpusVorbis);
  if (in({".MPG", ".MP1", ".MP2", ".MP3", ".MPA", ".AIFF", ".AIF", ".AIFC", ".AFC", ".DSF", ".DFF"}))
    return TagBit(ttID3v2);
  return 0;
}

namespace {

// The order in which the writes of one stage run.
constexpr TTagType kWriteOrder[] = {ttAPEv2, ttFlac, ttID3v1, ttID3v2, ttMP4, ttOpusVorbis, ttWAV, ttWMA};

// The tag types the detected content can carry. Theora in a stream gets none, so no automatic
// stream save writes to it.
TTagTypes KindTags(TFileKind kind, bool toStream) {
  switch (kind) {
    case fkAPE:
    case fkOptimFROG:
    case fkMusepack:
    case fkWavPack: return TagBit(ttAPEv2);
    case fkFLAC:
    case fkOggFLAC: return TagBit(ttFlac);
    case fkMPEG:
    case fkAIFF:
    case fkAIFC:
    case fkDFF:
    case fkDSF: return TagBit(ttID3v2);
    case fkWAV:
    case fkRF64: return TagBit(ttID3v2) | TagBit(ttWAV);
    case fkMP4: return TagBit(ttMP4);
    case fkOpus:
    case fkVorbis: return TagBit(ttOpusVorbis);
    case fkTheora: return toStream ? 0 : TagBit(ttOpusVorbis);
    case fkWMA: return TagBit(ttWMA);
    default: return 0;
  }
}

bool IsMp4Content(TFileKind k) { return k == fkMP4; }

}  // namespace

// Builds up to three stages: the tags already in the file (same-file file saves only), the tags of
// the content kind, and the tags of the extension (file saves only). completesOn names the writes
// whose success ends the save. Example: an MP3 holding only ID3v1 gets stage 1 writing ID3v1,
// which cannot complete the save, and then stage 2 writes ID3v2.
TSavePlan PlanAutomaticSave(const TSavePlanInput& in) {
  TSavePlan plan;
  TTagTypes skipped = 0;
  auto add = [&](TSavePlanStage& st, TTagTypes set) {
    for (TTagType t : kWriteOrder) {
      if (!(set & TagBit(t))) continue;
      if (in.failed & TagBit(t)) {
        // A type skipped in several stages is listed once, because it is kept as a bit.
        skipped |= TagBit(t);
        continue;
      }
      // Content decides what a file can hold: an ASF file never gets ID3v2 or APEv2, an MP4 file
      // only MP4 atoms. An ID3v1 or APEv2 tag already at the end of an ASF file is kept up to date,
      // so that no old value of it survives an edit or a delete.
      if (in.kind == fkWMA && t != ttWMA && !((t == ttID3v1 || t == ttAPEv2) && (in.loaded & TagBit(t)))) continue;
      if (IsMp4Content(in.kind) && t != ttMP4) continue;
      // ASF tags are never planned for a stream, matching saveNative's refusal.
      if (in.toStream && t == ttWMA) continue;
      st.writes.push_back(t);
    }
  };
  // WAV chunks hold no pictures: the ID3v2 tag in the file's "id3 " chunk carries them.
  bool wavPictures = in.hasPictures && (in.kind == fkWAV || in.kind == fkRF64);
  if (wavPictures) plan.picturesStoredBy = TagBit(ttID3v2);
  if (!in.toStream && in.sameFileAsLoaded) {
    TSavePlanStage s1;
    s1.stage = 1;
    add(s1, in.loaded | (wavPictures ? TagBit(ttID3v2) : 0));
    // A successful write of any loaded tag except ID3v1 ends the save.
    s1.completesOn = in.loaded & ~TagBit(ttID3v1);
    // The tail tags of an ASF file never stand in for its header.
    if (in.kind == fkWMA) s1.completesOn &= ~TagBit(ttAPEv2);
    if (!s1.writes.empty()) plan.stages.push_back(s1);
  }
  TSavePlanStage s2;
  s2.stage = 2;
  add(s2, KindTags(in.kind, in.toStream));
  // In stages 2 and 3, any successful write ends the save.
  s2.completesOn = ~TTagTypes(0);
  if (!s2.writes.empty()) plan.stages.push_back(s2);
  if (!in.toStream) {
    TSavePlanStage s3;
    s3.stage = 3;
    add(s3, TagTypesForExtension(in.upperExtension));
    s3.completesOn = ~TTagTypes(0);
    if (!s3.writes.empty()) plan.stages.push_back(s3);
  }
  // Skipped types are reported in write order.
  for (TTagType t : kWriteOrder)
    if (skipped & TagBit(t)) plan.skippedBecauseLoadFailed.push_back(t);
  return plan;
}

namespace {

// Two paths name the same file when the strings are equal or stat gives the same device and inode.
// An empty path or a failed stat counts as different.
bool SameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

// An automatic save detects the content kind, plans the stages, and stops after the stage in which
// a completing write succeeded. A chosen tagType writes just that tag. The result is the first
// failure code, urAnyOther when nothing was written, and urSuccess otherwise.
int TTags::SaveToFile(const std::string& fileName, TTagType tagType) {
  LastSaveResults.clear();
  // One open both checks that the target is a readable regular file and tells its content kind.
  TFileKind kind = fkUnknown;
  {
    TOpenResult r;
    auto file = TFileStream::Open(fileName, TOpenMode::Read, r);
    // A target that cannot be opened for reading fails before anything is written.
    if (!file) return urCannotOpen;
    if (tagType == ttAutomatic) {
      TBufferedStream head(*file, 4096);
      kind = DetectFileKind(head);
    }
  }
  // Into the file it was loaded from, a save writes what the edit changed, and nothing when it
  // changed nothing; into another file it writes the whole set.
  const bool sameFile = SameFile(fileName, FileName);
  const TTagChanges changes = Changes();
  // An unchanged set saved into its own file returns success without writing. A chosen tag type
  // the file does not yet hold is still written, so that it is created.
  if (sameFile && !changes.Any() && (tagType == ttAutomatic || nativeLoaded(tagType))) return urSuccess;
  timespec mtime{};
  bool haveTime = PreserveFileDate && fileinfo::GetModifiedTime(fileName, mtime);

  std::vector<TTagType> attempted;
  int firstFailure = 0;
  bool anyWrite = false;
  auto write = [&](TTagType t) {
    // Only a save into the loaded file is limited to the changes. Another file receives the whole
    // set.
    int code = saveNative(t, fileName, nullptr, true, sameFile ? &changes : nullptr);
    LastSaveResults.emplace_back(t, code);
    attempted.push_back(t);
    anyWrite = true;
    if (code != 0 && firstFailure == 0) firstFailure = code;
    return code;
  };

  if (tagType == ttAutomatic) {
    TSavePlanInput in;
    in.sameFileAsLoaded = sameFile;
    // Tags that failed to load are passed on, so the plan keeps away from bytes it could not read.
    for (TTagType t : kWriteOrder) {
      if (nativeLoaded(t)) in.loaded |= TagBit(t);
      if (LoadStates[size_t(t)] == TLoadState::Failed) in.failed |= TagBit(t);
    }
    in.kind = kind;
    in.upperExtension = fileinfo::UpperExtension(fileName);
    in.hasPictures = !CoverArts.empty();
    TSavePlan plan = PlanAutomaticSave(in);
    bool done = false;
    for (const auto& stage : plan.stages) {
      if (done) break;
      // PrepareID3v2ForContentSave runs once, before the stage 2 writes, and only for contents of
      // the ID3v2 family.
      if (stage.stage == 2) {
        bool id3Family = in.kind == fkMPEG || in.kind == fkWAV || in.kind == fkRF64 || in.kind == fkAIFF ||
                         in.kind == fkAIFC || in.kind == fkDFF || in.kind == fkDSF;
        if (id3Family) PrepareID3v2ForContentSave();
      }
      for (TTagType t : stage.writes) {
        // A tag written in an earlier stage is not written twice.
        if (std::find(attempted.begin(), attempted.end(), t) != attempted.end()) continue;
        // done is checked at the top of the next stage, so the remaining writes of the current
        // stage still run.
        if (write(t) == 0 && (stage.completesOn & TagBit(t))) done = true;
      }
    }
    // A file of no kind we know, without a tag and of an extension no tag is written for: its bytes
    // might be anything (a picture, a video, a module), and a tag would only damage them.
    if (plan.stages.empty() && plan.skippedBecauseLoadFailed.empty() && firstFailure == 0)
      firstFailure = urFormatNotSupported;
    // A tag that could not be read was left alone: unless another tag took the save, the edit did
    // not reach the file, and saying so beats a success that only an ID3v1 write earned.
    if (!done && !plan.skippedBecauseLoadFailed.empty() && firstFailure == 0) firstFailure = urReadError;
    // True when no write is required to hold the pictures. Otherwise a successful ID3v2 write is
    // needed: WAV cover art with a failed ID3v2 write gives urFormatNotSupported.
    bool picturesStored = plan.picturesStoredBy == 0;
    for (const auto& [t, code] : LastSaveResults)
      if (code == 0 && (plan.picturesStoredBy & TagBit(t))) picturesStored = true;
    if (!picturesStored && firstFailure == 0) firstFailure = urFormatNotSupported;
  } else if (tagType >= ttAPEv2 && tagType <= ttWMA) {
    write(tagType);
  }

  // The modified time is restored even when a write failed, because the failed writer may still
  // have touched the file.
  if (PreserveFileDate && haveTime) fileinfo::SetModifiedTime(fileName, mtime);
  if (firstFailure != 0) return firstFailure;
  if (!anyWrite) return urAnyOther;
  // What the file now holds is what the next edit is measured against. A save of one chosen tag
  // leaves the baseline alone: the file's other tags do not hold the edit yet.
  if (sameFile && tagType == ttAutomatic) ResetBaseline();
  return urSuccess;
}

// Always passes the change list, so each loaded tag writes only what changed. The plan has no
// loaded set and no extension, leaving only the content stage, and every planned write runs; no
// success stops the rest.
int TTags::SaveToStream(TStream& stream, bool buffered, TTagType tagType) {
  LastSaveResults.clear();
  // A tag the set loaded writes only what changed into the stream (see SaveToFile), and its bytes
  // as they are when nothing did: the stream may be another one than the set was loaded from.
  const TTagChanges changes = Changes();
  int firstFailure = 0;
  bool anyWrite = false;
  auto write = [&](TTagType t) {
    int code = saveNative(t, {}, &stream, buffered, &changes);
    LastSaveResults.emplace_back(t, code);
    anyWrite = true;
    if (code != 0 && firstFailure == 0) firstFailure = code;
    return code;
  };
  if (tagType == ttAutomatic) {
    TSavePlanInput in;
    in.toStream = true;
    for (TTagType t : kWriteOrder)
      if (LoadStates[size_t(t)] == TLoadState::Failed) in.failed |= TagBit(t);
    // DetectFileKind reads from the current position, so the stream is rewound first.
    stream.Seek(0);
    in.kind = DetectFileKind(stream);
    TSavePlan plan = PlanAutomaticSave(in);
    for (const auto& stage : plan.stages)
      for (TTagType t : stage.writes) write(t);
    // A read error is reported only when nothing at all was written.
    if (!anyWrite && !plan.skippedBecauseLoadFailed.empty()) firstFailure = urReadError;
  } else if (tagType == ttWMA) {
    return urFormatNotSupported;
  } else if (tagType >= ttAPEv2 && tagType <= ttWAV) {
    // WMA is already refused above, so the range stops at ttWAV.
    write(tagType);
  }
  if (firstFailure != 0) return firstFailure;
  if (!anyWrite) return urAnyOther;
  if (tagType == ttAutomatic) ResetBaseline();
  return urSuccess;
}

// ---- Items ---------------------------------------------------------------------------------------

TTag* TTags::Add(const std::string& name) {
  // Duplicate names are allowed. An allocation failure returns nullptr and leaves the list
  // unchanged.
  try {
    Tags.push_back(std::make_unique<TTag>(this));
    Tags.back()->Name = name;
    return Tags.back().get();
  } catch (...) {
    return nullptr;
  }
}

// Returns the index of the first item whose name matches without regard to case, or -1.
int TTags::Exists(const std::string& name) const {
  for (size_t i = 0; i < Tags.size(); ++i)
    if (SameText(Tags[i]->Name, name)) return int(i);
  return -1;
}

TTag* TTags::Tag(const std::string& name) const {
  int i = Exists(name);
  return i < 0 ? nullptr : Tags[size_t(i)].get();
}

int TTags::TypeCount(const std::string& name) const {
  int n = 0;
  for (const auto& t : Tags)
    if (SameText(t->Name, name)) ++n;
  return n;
}

// A missing name and an empty value both give an empty string.
std::string TTags::GetTag(const std::string& name) const {
  const TTag* t = Tag(name);
  return t ? t->Value : std::string();
}

// Only the first item of that name is set; other items of the same name keep their values.
int TTags::SetTag(const std::string& name, const std::string& value) {
  int i = Exists(name);
  if (i < 0) {
    Add(name);
    i = int(Tags.size()) - 1;
  }
  Tags[size_t(i)]->Value = value;
  return i;
}

int TTags::SetList(const std::string& name, const std::vector<std::string>& list) {
  int i = Exists(name);
  if (i < 0) {
    Add(name);
    i = int(Tags.size()) - 1;
  }
  Tags[size_t(i)]->SetAsList(list);
  return i;
}

// The comparison ignores case, so "Rock" is already on a list that holds "rock".
bool TTags::ItemAlreadyOnList(const std::vector<std::string>& list, const std::string& item) {
  for (const auto& l : list)
    if (SameText(l, item)) return true;
  return false;
}

// Collects each distinct value of the name in order. Values are compared without regard to case,
// so "Rock" and "rock" give one entry. Returns false when nothing was found.
bool TTags::GetMultipleList(const std::string& name, std::vector<std::string>& list) const {
  list.clear();
  for (const auto& t : Tags)
    if (SameText(t->Name, name) && !ItemAlreadyOnList(list, t->Value)) list.push_back(t->Value);
  return !list.empty();
}

// lastOfName is worked out before the erase. It lets each native deleter drop its whole field only
// when no other item of that name remains.
bool TTags::Delete(int index) {
  if (index < 0 || index >= int(Tags.size())) return false;
  const TTag& item = *Tags[size_t(index)];
  bool lastOfName = TypeCount(item.Name) == 1;
  DeleteNativeAPEv2(item, lastOfName);
  DeleteNativeFlac(item, lastOfName);
  DeleteNativeOgg(item, lastOfName);
  DeleteNativeID3v1(item, lastOfName);
  DeleteNativeID3v2(item, lastOfName);
  DeleteNativeMP4(item, lastOfName);
  DeleteNativeWAV(item, lastOfName);
  DeleteNativeWMA(item, lastOfName);
  // The erase comes after the deleters, because item refers into Tags.
  Tags.erase(Tags.begin() + index);
  return true;
}

// An unknown name gives -1, and Delete then returns false.
bool TTags::Delete(const std::string& name) { return Delete(Exists(name)); }

// Drops only the list entry; native tags keep the value until a save compares the lists.
bool TTags::Remove(int index) {
  if (index < 0 || index >= int(Tags.size())) return false;
  Tags.erase(Tags.begin() + index);
  return true;
}

// Walks backwards so that erasing does not shift the indexes still to be visited.
void TTags::RemoveAll(const std::string& name) {
  for (int i = int(Tags.size()) - 1; i >= 0; --i)
    if (SameText(Tags[size_t(i)]->Name, name)) Tags.erase(Tags.begin() + i);
}

// Deletes from the back. Each Delete sees the remaining count, so only the last item removed
// passes lastOfName true to the native deleters. Returns how many items were deleted.
int TTags::Clear(const std::string& name) {
  int n = 0;
  for (int i = int(Tags.size()) - 1; i >= 0; --i) {
    if (i < int(Tags.size()) && SameText(Tags[size_t(i)]->Name, name)) {
      Delete(i);
      ++n;
    }
  }
  return n;
}

// Only an exactly empty Value counts; whitespace is kept.
void TTags::RemoveEmptyTags() {
  for (int i = int(Tags.size()) - 1; i >= 0; --i)
    if (i < int(Tags.size()) && Tags[size_t(i)]->Value.empty()) Delete(i);
}

void TTags::ReSetAlreadyParsedState() {
  for (auto& t : Tags) t->AlreadyParsed = false;
  for (auto& c : CoverArts) c->AlreadyParsed = false;
}

// ---- Changes against the baseline ----------------------------------------------------------------

bool TTagChanges::Has(const std::string& name) const {
  for (const auto& n : names)
    if (SameText(n, name)) return true;
  return false;
}

namespace {

// One name's values as a change is judged: the distinct non-blank (value, description, language)
// triples in order of first appearance.
struct TNameValues {
  // The first spelling seen of the name, which is the one reported in a change list.
  std::string spelled;
  // Views into the items' strings, valid only while those items live; Changes uses them within one
  // call.
  std::vector<std::array<std::string_view, 3>> values;
};

// Groups items under their uppercased name. A name whose values are all blank is still recorded,
// in order, with no values. Values are stored untrimmed; languages lose only their surrounding
// spaces. deref lets the same code read owned pointers and plain baseline records.
template <class Item>
void CollectValues(const std::vector<Item>& items, std::vector<std::string>& order,
                   std::unordered_map<std::string, TNameValues>& byName) {
  auto deref = [](const auto& i) -> const auto& {
    if constexpr (requires { *i; }) return *i;
    else return i;
  };
  for (const auto& entry : items) {
    const auto& item = deref(entry);
    std::string key = text::AsciiUpper(item.Name);
    auto [it, fresh] = byName.try_emplace(key);
    if (fresh) {
      it->second.spelled = item.Name;
      order.push_back(key);
    }
    std::string_view value = item.Value;
    if (text::Trim(value).empty()) continue;
    std::string_view language = item.Language;
    while (!language.empty() && language.front() == ' ') language.remove_prefix(1);
    while (!language.empty() && language.back() == ' ') language.remove_suffix(1);
    std::array<std::string_view, 3> triple{value, std::string_view(item.Description), language};
    auto& v = it->second.values;
    if (std::find(v.begin(), v.end(), triple) == v.end()) v.push_back(triple);
  }
}

// Name is not compared, so renaming a picture does not count as a change.
bool SamePicture(const TCoverArt& a, const TCoverArt& b) {
  return a.Stream == b.Stream && a.Description == b.Description && a.CoverType == b.CoverType &&
         a.MIMEType == b.MIMEType && a.PictureFormat == b.PictureFormat && a.Width == b.Width &&
         a.Height == b.Height && a.ColorDepth == b.ColorDepth && a.NoOfColors == b.NoOfColors;
}

}  // namespace

// A name changes when its value triples differ, order included: a baseline ARTIST [A,B] against a
// current [B,A] is a change. A new name with only blank values is not a change. A vanished name is
// one only if it had values. Pictures are compared by position.
TTagChanges TTags::Changes() const {
  TTagChanges changes;
  std::vector<std::string> nowOrder, thenOrder;
  std::unordered_map<std::string, TNameValues> now, then;
  CollectValues(Tags, nowOrder, now);
  CollectValues(baselineItems_, thenOrder, then);
  for (const auto& key : nowOrder) {
    auto was = then.find(key);
    const auto& values = now[key].values;
    bool same = was == then.end() ? values.empty() : was->second.values == values;
    if (!same) changes.names.push_back(now[key].spelled);
  }
  for (const auto& key : thenOrder)
    if (!now.count(key) && !then[key].values.empty()) changes.names.push_back(then[key].spelled);
  changes.pictures = CoverArts.size() != baselinePictures_.size();
  for (size_t i = 0; !changes.pictures && i < CoverArts.size(); ++i)
    changes.pictures = !SamePicture(*CoverArts[i], baselinePictures_[i]);
  return changes;
}

// With KeepBaseline off, the baseline stays empty. Every non-blank name, and any picture, then
// counts as changed at the next save.
void TTags::ResetBaseline() {
  baselineItems_.clear();
  if (!KeepBaseline) {
    baselinePictures_.clear();
    return;
  }
  baselineItems_.reserve(Tags.size());
  for (const auto& t : Tags) baselineItems_.push_back({t->Name, t->Value, t->Language, t->Description, t->ExtTagType});
  baselinePictures_.clear();
  baselinePictures_.reserve(CoverArts.size());
  for (const auto& c : CoverArts) baselinePictures_.push_back(*c);
}

// ---- Pictures ------------------------------------------------------------------------------------

TCoverArt* TTags::CoverArt(const std::string& name) const {
  // The first picture whose name matches without regard to case, or nullptr.
  for (const auto& c : CoverArts)
    if (SameText(c->Name, name)) return c.get();
  return nullptr;
}

TCoverArt* TTags::AddCoverArt(const std::string& name) {
  try {
    CoverArts.push_back(std::make_unique<TCoverArt>(this));
    TCoverArt* c = CoverArts.back().get();
    c->Name = name;
    c->Description = "No description";
    c->PictureFormat = tpfUnknown;
    return c;
  } catch (...) {
    return nullptr;
  }
}

// PictureFormat comes from the MIME type given, not from the bytes.
TCoverArt* TTags::AddCoverArt(const std::string& name, const std::vector<uint8_t>& bytes,
                              const std::string& mimeType) {
  TCoverArt* c = AddCoverArt(name);
  if (!c) return nullptr;
  c->MIMEType = mimeType;
  c->PictureFormat = MIMETypeToPictureFormat(mimeType);
  c->Stream = bytes;
  return c;
}

// Reads the whole file (at most 1 GiB) and takes its MIME type from the leading bytes.
// Unrecognised content gets an empty MIME type and tpfUnknown. The description becomes the file's
// name without its directory.
TCoverArt* TTags::AddCoverArt(const std::string& name, const std::string& fileName) {
  try {
    TOpenResult r;
    auto f = TFileStream::Open(fileName, TOpenMode::Read, r);
    if (!f) return nullptr;
    int64_t size = f->Size();
    constexpr int64_t kMaxPicture = int64_t(1) << 30;
    if (size < 0 || size > kMaxPicture) return nullptr;
    std::vector<uint8_t> bytes;
    if (!f->ReadAt(0, size_t(size), bytes)) return nullptr;
    std::string mime;
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) mime = "image/jpeg";
    else if (bytes.size() >= 2 && bytes[0] == 0x89 && bytes[1] == 0x50) mime = "image/png";
    else if (bytes.size() >= 2 && bytes[0] == 'G' && bytes[1] == 'I') mime = "image/gif";
    else if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') mime = "image/bmp";
    else if (bytes.size() >= 4 && ((std::memcmp(bytes.data(), "II*\0", 4) == 0) ||
                                   (std::memcmp(bytes.data(), "MM\0*", 4) == 0)))
      mime = "image/tiff";
    TCoverArt* c = AddCoverArt(name, bytes, mime);
    if (c) c->Description = std::filesystem::path(fileName).filename().string();
    return c;
  } catch (...) {
    return nullptr;
  }
}

bool TTags::DeleteCoverArt(int index) {
  if (index < 0 || index >= int(CoverArts.size())) return false;
  CoverArts.erase(CoverArts.begin() + index);
  return true;
}

void TTags::DeleteAllCoverArts() {
  CoverArts.clear();
  CoverArts.shrink_to_fit();
}

// Compared without regard to case; "image/jpg" is also accepted as JPEG.
TTagPictureFormat TTags::MIMETypeToPictureFormat(const std::string& mime) {
  if (SameText(mime, "image/gif")) return tpfGIF;
  if (SameText(mime, "image/bmp")) return tpfBMP;
  if (SameText(mime, "image/png")) return tpfPNG;
  if (SameText(mime, "image/jpeg") || SameText(mime, "image/jpg")) return tpfJPEG;
  return tpfUnknown;
}

// Needs at least three bytes, although only the first two or four are examined.
TTagPictureFormat TTags::PicturePointerType(const uint8_t* p, size_t n) {
  if (!p || n <= 2) return tpfUnknown;
  if (p[0] == 'G' && p[1] == 'I') return tpfGIF;
  if (p[0] == 'B' && p[1] == 'M') return tpfBMP;
  if (p[0] == 0x89 && p[1] == 0x50) return tpfPNG;
  if (p[0] == 0xFF && p[1] == 0xD8) return tpfJPEG;
  if (n >= 4 && (std::memcmp(p, "II*\0", 4) == 0 || std::memcmp(p, "MM\0*", 4) == 0)) return tpfTIFF;
  return tpfUnknown;
}

TTagPictureFormat TTags::PictureStreamType(const std::vector<uint8_t>& s) {
  return PicturePointerType(s.data(), s.size());
}

// ---- Copies and sizes ----------------------------------------------------------------------------

bool TTags::Assign(const TTags& src) {
  // Rebuilds Tags and CoverArts from the copied native objects through LoadTags, which also resets
  // the baseline. List edits in src that were never saved are therefore not carried over. An
  // exception returns false and leaves a partly copied set.
  if (&src == this) return true;
  try {
    Clear();
    FileName = src.FileName;
    Loaded = src.Loaded;
    LoadStates = src.LoadStates;
    LoadedKind = src.LoadedKind;
    // Every native object is copied, loaded or not: several of them also carry the stream
    // attributes of a file without a tag.
    APEv2Tag->Assign(*src.APEv2Tag);
    FlacTag->Assign(*src.FlacTag);
    ID3v1Tag->Assign(*src.ID3v1Tag);
    ID3v2Tag->Assign(*src.ID3v2Tag);
    MP4Tag->Assign(*src.MP4Tag);
    OggVorbisAndOpusTag->Assign(*src.OggVorbisAndOpusTag);
    WAVTag->Assign(*src.WAVTag);
    WMATag->Assign(*src.WMATag);
    if (src.SourceAudioAttributes->WAVPackAttributes)
      SourceAudioAttributes->WAVPackAttributes =
          std::make_unique<TWAVPackAttributes>(*src.SourceAudioAttributes->WAVPackAttributes);
    if (src.SourceAudioAttributes->MusePackAttributes)
      SourceAudioAttributes->MusePackAttributes =
          std::make_unique<TMusePackAttributes>(*src.SourceAudioAttributes->MusePackAttributes);
    LoadTags();
    return true;
  } catch (...) {
    return false;
  }
}

// Sums the stored sizes of the loaded tags, with ID3v1 counted as a fixed 128 bytes.
int64_t TTags::GetSize() const {
  int64_t total = 0;
  if (APEv2Tag->Loaded) total += APEv2Tag->TagSize();
  if (FlacTag->Loaded) total += FlacTag->TagSize();
  if (ID3v1Tag->Loaded) total += 128;
  if (ID3v2Tag->Loaded) total += ID3v2Tag->TagSize();
  if (MP4Tag->Loaded) total += MP4Tag->TagSize();
  if (OggVorbisAndOpusTag->Loaded) total += OggVorbisAndOpusTag->TagSize();
  if (WAVTag->Loaded) total += WAVTag->TagSize();
  if (WMATag->Loaded) total += WMATag->TagSize();
  return total;
}

// Entries come in this order, ID3v2 first and ID3v1 last, whatever order the tags have in the
// file.
std::vector<TNativeTagInfo> TTags::NativeTagInfos() const {
  std::vector<TNativeTagInfo> out;
  DescribeID3v2(out);
  DescribeAPEv2(out);
  DescribeFlac(out);
  DescribeOgg(out);
  DescribeMP4(out);
  DescribeWAV(out);
  DescribeWMA(out);
  DescribeID3v1(out);
  return out;
}

}  // namespace bexo
