// The WMA mapping between the unified tag set and the ASF attributes of `TWMATag`.
//
// The prepare step changes only what the unified items changed: for every attribute name it carries,
// the stored attributes whose text equals a unified value stay as they are (type, object and bytes);
// the others are set from the new text, keeping an integer or GUID type where the text parses; only
// the values left over become new string attributes, and only attributes left without a value go.
// Binary attributes and attributes of other streams never enter the unified set and are kept.

#include <algorithm>
#include <cstring>

#include "core/Text.h"
#include "formats/wma/WMATag.h"
#include "tags/Tags.h"

namespace bexo {

using text::SameText;

namespace {

// One row of the two-way name table. UnifiedName matches the stored attribute name exactly, while
// AttributeName matches the unified name ignoring case; both take the first matching row.
struct TNamePair {
  const char* attribute;
  const char* unified;
};

// An attribute missing from this table loads and saves under its own name, so a custom "MyField"
// round-trips unchanged. "WM/PartOfSet" loads as DISC, and the aliases TRACK, DISCNUMBER and YEAR
// are added in AttributeName.
const TNamePair kNames[] = {
    {"Author", "ARTIST"},
    {"Title", "TITLE"},
    {"WM/AlbumArtist", "ALBUMARTIST"},
    {"WM/Composer", "COMPOSER"},
    {"WM/SubTitle", "SUBTITLE"},
    {"WM/ModifiedBy", "MIXARTIST"},
    {"WM/AlbumTitle", "ALBUM"},
    {"Copyright", "COPYRIGHT"},
    {"WM/ContentGroupDescription", "GROUPING"},
    {"WM/Genre", "GENRE"},
    {"WM/ReleaseYear", "RELEASEDATE"},
    {"WM/Year", "RECORDINGDATE"},
    {"WM/TrackNumber", "TRACKNUMBER"},
    {"WM/PartOfSet", "DISC"},
    {"WM/BeatsPerMinute", "BPM"},
    {"WM/InitialKey", "KEY"},
    {"WM/Conductor", "CONDUCTOR"},
    {"WM/Writer", "LYRICIST"},
    {"WM/Produced", "PRODUCED"},
    {"WM/Studio", "STUDIO"},
    {"WM/Publisher", "PUBLISHER"},
    {"WM/EncodedBy", "ENCODEDBY"},
    {"WM/EncodingSettings", "SOFTWARESETTINGS"},
    {"WM/ISRC", "ISRC"},
    {"WM/CatalogNo", "CATALOGNUMBER"},
    {"WM/SetSubTitle", "DISCSUBTITLE"},
    {"WM/PartOfSeries", "PARTOFSERIES"},
    {"WM/Language", "LANGUAGE"},
    {"WM/Media", "MEDIA"},
    {"WM/Producer", "PRODUCER"},
    {"WM/Arranger", "ARRANGER"},
    {"WM/Engineer", "ENGINEER"},
    {"WM/DJMixer", "DJMIXER"},
    {"WM/Mixer", "MIXER"},
    {"WM/TIPL", "TIPL"},
    {"WM/TMCL", "TMCL"},
    {"WM/SharedUserRating", "RATING"},
    {"WM/Popularity", "POPULARITY"},
    {"WM/Quality", "QUALITY"},
    {"WM/Mood", "MOOD"},
    {"WM/Situation", "SITUATION"},
    {"WM/Preference", "PREFERENCE"},
    {"Description", "COMMENT"},
    {"WM/Lyrics", "LYRICS"},
    {"WM/Tempo", "TEMPO"},
    {"WM/ArtistSortOrder", "ARTISTSORT"},
    {"WM/TitleSortOrder", "TITLESORT"},
    {"WM/AlbumArtistSortOrder", "ALBUMARTISTSORT"},
    {"WM/AlbumSortOrder", "ALBUMSORT"},
    {"WM/OriginalArtist", "ORIGINALARTIST"},
    {"WM/OriginalTitle", "ORIGINALTITLE"},
    {"WM/OriginalLyricist", "ORIGINALLYRICIST"},
    {"WM/OriginalFilename", "ORIGINALFILENAME"},
    {"WM/OriginalReleaseYear", "ORIGINALRELEASEDATE"},
    {"WM/PromotionURL", "URL"},
    {"WM/AuthorURL", "ARTISTURL"},
    {"WM/AudioFileURL", "AUDIOFILEURL"},
    {"WM/BuyCDURL", "BUYCDURL"},
    {"WM/PublisherURL", "PUBLISHERURL"},
    {"WM/RadioURL", "RADIOSTATIONURL"},
    {"CopyrightURL", "COPYRIGHTURL"},
    {"WM/AudioSourceURL", "OFFICIALAUDIOSOURCEURL"},
    {"WM/PaymentURL", "PAYMENTURL"},
    {"WM/FileOwner", "FILEOWNER"},
    {"WM/RadioStationName", "RADIOSTATIONNAME"},
    {"WM/RadioStationOwner", "RADIOSTATIONOWNER"},
    {"WM/Playcount", "PLAYCOUNT"},
};

// Computed from the header, never stored: never loaded, never written.
const char* const kDerived[] = {
    "Duration",          "Bitrate",          "Seekable",          "Stridable",
    "Broadcast",         "Is_Protected",     "Is_Trusted",        "Signature_Name",
    "HasAudio",          "HasImage",         "HasScript",         "HasVideo",
    "CurrentBitrate",    "OptimalBitrate",   "HasAttachedImages", "Can_Skip_Backward",
    "Can_Skip_Forward",  "NumberOfFrames",   "FileSize",          "HasArbitraryDataStream",
    "HasFileTransferStream", "WM/ContainerFormat"};

// Stored by encoders to describe the stream: kept in the file, not shown as tags.
const char* const kStreamDescriptions[] = {"WMFSDKVersion", "WMFSDKNeeded",  "IsVBR",
                                           "WM/ASFPacketCount", "WM/ASFSecurityObjectsSize", "WM/StreamTypeInfo",
                                           "WM/PeakBitrate",    "ASFLeakyBucketPairs"};

// Picture attributes become cover art, never text items. The name is compared exactly when loading
// and ignoring case when skipping unified items on save.
constexpr const char* kPicture = "WM/Picture";

// Ignores case because it tests unified item names, which may come in any spelling; NeverLoaded
// below tests stored attribute names exactly.
bool IsDerived(const std::string& name) {
  for (const char* d : kDerived)
    if (SameText(name, d)) return true;
  return false;
}

// Covers pictures, derived values and stream descriptions. Attributes with these names stay in the
// file untouched by a load.
bool NeverLoaded(const std::string& attribute) {
  if (attribute == kPicture) return true;
  for (const char* d : kDerived)
    if (attribute == d) return true;
  for (const char* d : kStreamDescriptions)
    if (attribute == d) return true;
  return false;
}

// Attribute name → unified name (exact match, as stored).
std::string UnifiedName(const std::string& attribute) {
  // Exact match against the stored spelling: "author" is not "Author", so it falls through and
  // loads as "author".
  for (const auto& p : kNames)
    if (attribute == p.attribute) return p.unified;
  // The fallback keeps unknown attributes under their stored name, which AttributeName's own
  // fallback returns unchanged on save.
  return attribute;
}

// Unified name → attribute name (ignoring case).
std::string AttributeName(const std::string& unified) {
  // The Content Description's own rating loads under its stored name; any other spelling of RATING is
  // the shared user rating.
  if (unified == "Rating") return "Rating";
  // These aliases are checked before the table: TRACK becomes "WM/TrackNumber", DISCNUMBER
  // "WM/PartOfSet" and YEAR "WM/Year", the RECORDINGDATE attribute.
  if (SameText(unified, "TRACK")) return "WM/TrackNumber";
  if (SameText(unified, "DISCNUMBER")) return "WM/PartOfSet";
  if (SameText(unified, "YEAR")) return "WM/Year";
  for (const auto& p : kNames)
    if (SameText(unified, p.unified)) return p.attribute;
  return unified;
}

// These two attributes hold several lines each rather than one text, both on load (UnifiedText)
// and on save (SyncAttribute).
bool IsListAttribute(const std::string& attribute) {
  return SameText(attribute, "WM/TIPL") || SameText(attribute, "WM/TMCL");
}

// A file-level attribute shown as text in the unified set.
bool IsTextItem(const TWMATagFrame& f) {
  // A native attribute counts only at file level (stream 0); a non-native frame counts on any
  // stream. Binary, unknown-typed and picture attributes are excluded, so loading, SyncAttribute
  // and DeleteNativeWMA all pass them by.
  return (!f.Native || f.StreamNumber == 0) && f.Format != WMT_TYPE_BINARY && f.Format != WMT_TYPE_UNKNOWN &&
         f.Name != kPicture;
}

// Every line ends in CR LF, the last included: {"a", "b"} gives "a\r\nb\r\n". SyncAttribute
// compares against this shape, so an unchanged list matches its stored frame.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string v;
  for (const auto& l : lines) v += l + "\r\n";
  return v;
}

// The frame's value as the unified set holds it.
std::string UnifiedText(const TWMATagFrame& f) {
  if (IsListAttribute(f.Name)) {
    std::vector<std::string> list;
    f.GetAsList(list);
    return JoinLines(list);
  }
  return f.GetAsText();
}

// Parses the trimmed text before the first slash, or the whole text when there is none. " 7/12"
// gives 7 with ok true; "x/3" gives 0 with ok false.
int64_t LeadingNumber(const std::string& v, bool& ok) {
  std::string head = text::Trim(v.substr(0, v.find('/')));
  int64_t n = 0;
  ok = text::ParseInt64(head, n);
  return ok ? n : 0;
}

bool IsTrackName(const std::string& n) { return SameText(n, "TRACKNUMBER") || SameText(n, "TRACK"); }
bool IsDiscName(const std::string& n) { return SameText(n, "DISCNUMBER") || SameText(n, "DISC"); }

// Makes the text attributes named `attribute` hold exactly `values`, in that order, changing as
// little as possible.
void SyncAttribute(TWMATag& w, const std::string& attribute, const std::vector<std::string>& values) {
  // Indexes, in ascending file order, of text-item frames whose name equals the attribute ignoring
  // case.
  std::vector<int> candidates;
  for (size_t i = 0; i < w.Frames.size(); ++i)
    if (SameText(w.Frames[i]->Name, attribute) && IsTextItem(*w.Frames[i])) candidates.push_back(int(i));
  std::vector<bool> used(candidates.size(), false);
  std::vector<int> holder(values.size(), -1);
  // First pass: each value claims the first unclaimed frame that already holds it, so unchanged
  // attributes keep their type, object and bytes. For stored ["A", "B"] and values ["B", "C"], "B"
  // claims the second frame and "C" stays unheld.
  for (size_t v = 0; v < values.size(); ++v)
    for (size_t c = 0; c < candidates.size(); ++c)
      if (!used[c] && UnifiedText(*w.Frames[size_t(candidates[c])]) == values[v]) {
        used[c] = true;
        holder[v] = candidates[c];
        break;
      }
  bool list = IsListAttribute(attribute);
  auto setValue = [&](TWMATagFrame& f, const std::string& value) {
    // Lists are split into lines. Other values first try to keep the stored type (integer, GUID);
    // when the text does not parse as that type, the frame becomes a plain string.
    if (list) f.SetAsList(text::SplitLines(value));
    else if (!f.SetAsTextKeepingType(value)) f.SetAsText(value);
  };
  // Second pass: each unheld value takes the first unclaimed frame in file order, or else a new
  // frame. In the example, "C" overwrites the frame that held "A".
  for (size_t v = 0; v < values.size(); ++v) {
    if (holder[v] >= 0) continue;
    size_t c = 0;
    while (c < candidates.size() && used[c]) ++c;
    if (c < candidates.size()) {
      used[c] = true;
      setValue(*w.Frames[size_t(candidates[c])], values[v]);
    } else {
      setValue(*w.AddFrame(attribute), values[v]);
    }
  }
  // Unclaimed frames are deleted from the highest index down, so each deletion leaves the lower
  // indexes still to be deleted valid. An empty value list deletes every candidate.
  for (size_t c = candidates.size(); c-- > 0;)
    if (!used[c]) w.DeleteFrame(candidates[c]);
}

// The unified CoverType is narrowed to one byte before comparing; MIME type, description and bytes
// must match exactly.
bool SamePicture(const TWMAPicture& p, const TCoverArt& c) {
  return p.pictureType == uint8_t(c.CoverType) && p.mimeType == c.MIMEType && p.description == c.Description &&
         p.data == c.Stream;
}

}  // namespace

void TTags::LoadWMATags() {
  TWMATag& w = *WMATag;
  auto loadable = [&](const TWMATagFrame& f) { return IsTextItem(f) && !NeverLoaded(f.Name); };
  // Clears every unified item that a loadable attribute will fill, so file values replace those
  // from other formats rather than adding to them; "WM/Track" clears TRACKNUMBER.
  for (const auto& f : w.Frames)
    if (loadable(*f)) RemoveAll(f->Name == "WM/Track" ? std::string("TRACKNUMBER") : UnifiedName(f->Name));

  // "WM/Track" counts from 0 and only stands in for a missing "WM/TrackNumber", wherever either sits.
  bool trackNumberStored = false;
  // Checked over all frames before the main loop, because "WM/Track" may come before
  // "WM/TrackNumber" in file order.
  for (const auto& f : w.Frames) trackNumberStored = trackNumberStored || (loadable(*f) && f->Name == "WM/TrackNumber");

  bool pictures = false;
  // Existing cover arts are dropped once the file holds any file-level picture, even one that
  // later fails to decode. A file without pictures leaves other formats' covers in place.
  if (ParseCoverArts) {
    for (const auto& f : w.Frames)
      if (f->Name == kPicture && (!f->Native || f->StreamNumber == 0)) pictures = true;
    if (pictures) DeleteAllCoverArts();
  }
  // PrepareWMATag deletes unmatched stored pictures only when this flag shows they entered the
  // unified set.
  w.PicturesInUnifiedSet = ParseCoverArts;

  for (size_t i = 0; i < w.Frames.size(); ++i) {
    const TWMATagFrame& f = *w.Frames[i];
    if (f.Name == kPicture) {
      if (!ParseCoverArts || (f.Native && f.StreamNumber != 0)) continue;
      TWMAPicture p;
      if (f.Format != WMT_TYPE_BINARY || !DecodeWMAPicture(f.Stream, p)) continue;  // kept as it is
      // The number counts up from the current total. Once the covers were cleared above, the first
      // picture becomes "Cover art 1".
      TCoverArt* c = AddCoverArt("Cover art " + std::to_string(CoverArtCount() + 1));
      if (!c) continue;
      c->Stream = std::move(p.data);
      c->MIMEType = p.mimeType;
      c->Description = p.description;
      c->CoverType = p.pictureType;
      c->PictureFormat = PictureStreamType(c->Stream);
      continue;
    }
    if (!loadable(f)) continue;
    if (f.Name == "WM/Track") {
      // Zero-based to one-based: "0" becomes TRACKNUMBER "1", and an unparsable value also gives
      // "1". This runs only when no "WM/TrackNumber" is stored and no TRACKNUMBER item exists yet.
      if (!trackNumberStored && Exists("TRACKNUMBER") < 0) {
        bool ok;
        int64_t n = LeadingNumber(f.GetAsText(), ok);
        SetTag("TRACKNUMBER", std::to_string(n + 1));
      }
      continue;
    }
    std::string name = UnifiedName(f.Name);
    std::string value = UnifiedText(f);
    size_t slash = value.find('/');
    // A slashed value is split: TRACKNUMBER "3/12" loads as TRACKNUMBER "3" and TOTALTRACKS "12",
    // and DISCNUMBER likewise fills TOTALDISCS.
    if ((SameText(name, "TRACKNUMBER") || SameText(name, "DISCNUMBER")) && slash != std::string::npos) {
      std::string total = SameText(name, "TRACKNUMBER") ? "TOTALTRACKS" : "TOTALDISCS";
      if (TTag* t = Add(name)) t->Value = value.substr(0, slash);
      // The total read here replaces any other; only the unified item goes, never native ones.
      RemoveAll(total);
      if (TTag* t = Add(total)) t->Value = value.substr(slash + 1);
      continue;
    }
    if (TTag* t = Add(name)) t->Value = value;
  }
  Loaded = true;
}

// Collects, per attribute name (ignoring case), the distinct non-empty unified values in item
// order, then makes the file match them. An item whose value is empty still creates its group, so
// SyncAttribute removes that attribute's stored text frames.
void TTags::PrepareWMATag() {
  TWMATag& w = *WMATag;
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  auto group = [&](const std::string& attribute) -> std::vector<std::string>& {
    for (auto& g : groups)
      if (SameText(g.first, attribute)) return g.second;
    groups.emplace_back(attribute, std::vector<std::string>{});
    return groups.back().second;
  };
  auto add = [&](const std::string& attribute, const std::string& value) {
    auto& g = group(attribute);
    if (!value.empty() && std::find(g.begin(), g.end(), value) == g.end()) g.push_back(value);
  };
  // Decides whether the totals are folded into the number attributes or fall through to the final
  // branch and are written under their own name.
  bool hasTrack = Exists("TRACKNUMBER") >= 0 || Exists("TRACK") >= 0;
  bool hasDisc = Exists("DISCNUMBER") >= 0 || Exists("DISC") >= 0;
  std::string totalTracks = GetTag("TOTALTRACKS"), totalDiscs = GetTag("TOTALDISCS");
  bool trackWritten = false;
  for (const auto& item : Tags) {
    const std::string& n = item->Name;
    const std::string& v = item->Value;
    if (IsDerived(n) || SameText(n, kPicture) || n.empty() || !Writes(n)) continue;
    if (IsTrackName(n)) {
      // The group is created even when no value follows, so an empty track item also removes
      // stored "WM/Track" frames.
      group("WM/Track");
      std::string number = v;
      // Track "3" with total "12" becomes "3/12"; a value that already has a slash, such as
      // "3/10", is kept as it is.
      if (!v.empty() && !totalTracks.empty() && v.find('/') == std::string::npos) number += "/" + totalTracks;
      add("WM/TrackNumber", number);
      if (!v.empty() && !trackWritten) {
        bool ok;
        int64_t k = LeadingNumber(v, ok);
        // Written once, from the first non-empty track item, back to zero-based: "3/12" gives "2",
        // and an unparsable value gives "0".
        add("WM/Track", std::to_string(ok ? k - 1 : 0));
        trackWritten = true;
      }
    } else if (IsDiscName(n)) {
      std::string disc = v;
      if (!v.empty() && !totalDiscs.empty() && v.find('/') == std::string::npos) disc += "/" + totalDiscs;
      add("WM/PartOfSet", disc);
    } else if (SameText(n, "TOTALTRACKS") && hasTrack) {
      continue;  // carried by "WM/TrackNumber"
    } else if (SameText(n, "TOTALDISCS") && hasDisc) {
      continue;  // carried by "WM/PartOfSet"
    } else {
      add(AttributeName(n), v);
    }
  }
  // Groups are synced in the order in which their names first appeared.
  for (const auto& [attribute, values] : groups) SyncAttribute(w, attribute, values);

  // Pictures: the ones that did not change stay as stored; one that does not decode is never touched.
  if (!WritesPictures()) return;
  // Only file-level binary pictures that decode are collected. Others never enter this list, so
  // they are never deleted.
  std::vector<int> stored;
  std::vector<TWMAPicture> decoded;
  for (size_t i = 0; i < w.Frames.size(); ++i) {
    const TWMATagFrame& f = *w.Frames[i];
    TWMAPicture p;
    if (f.Name == kPicture && (!f.Native || f.StreamNumber == 0) && f.Format == WMT_TYPE_BINARY &&
        DecodeWMAPicture(f.Stream, p)) {
      stored.push_back(int(i));
      decoded.push_back(std::move(p));
    }
  }
  std::vector<bool> kept(stored.size(), false);
  std::vector<const TCoverArt*> added;
  // Each cover matches at most one stored picture. With two identical covers and one stored copy,
  // one is kept and the other is added as new.
  for (const auto& c : CoverArts) {
    bool found = false;
    for (size_t k = 0; k < stored.size() && !found; ++k)
      if (!kept[k] && SamePicture(decoded[k], *c)) kept[k] = found = true;
    if (!found) added.push_back(c.get());
  }
  // When loading kept pictures out of the unified set, the covers never included them, so the
  // stored pictures stay and only the unmatched covers are added. Deletion runs from the back so
  // lower indexes stay valid.
  if (w.PicturesInUnifiedSet)
    for (size_t k = stored.size(); k-- > 0;)
      if (!kept[k]) w.DeleteFrame(stored[k]);
  for (const TCoverArt* c : added)
    w.AddCoverArtFrame(c->Stream, c->MIMEType, uint8_t(std::min<uint32_t>(c->CoverType, 255)), c->Description);
}

int TTags::SaveWMATag(const std::string& fileName) {
  PrepareWMATag();
  return WMATag->SaveToFile(fileName);
}

// Both disc spellings go to "WM/PartOfSet"; other names resolve through AttributeName.
void TTags::DeleteNativeWMA(const TTag& item, bool lastOfName) {
  const std::string& n = item.Name;
  if (IsDerived(n) || SameText(n, kPicture) || n.empty()) return;
  TWMATag& w = *WMATag;
  std::string attribute = IsDiscName(n) ? "WM/PartOfSet" : AttributeName(n);
  auto deleteWhere = [&](const std::string& name, auto match, bool all) {
    // Count() is read on every pass, and i-- after a deletion makes the loop look next at the
    // frame that moved into that index.
    for (int i = 0; i < w.Count(); ++i) {
      const TWMATagFrame& f = *w.Frames[size_t(i)];
      if (!SameText(f.Name, name) || !IsTextItem(f) || !match(f)) continue;
      w.DeleteFrame(i--);
      if (!all) return;
    }
  };
  auto any = [](const TWMATagFrame&) { return true; };
  // Deleting the last item of a name removes every text frame of the attribute, and for a track
  // name also "WM/Track".
  if (lastOfName) {
    deleteWhere(attribute, any, true);
    if (IsTrackName(n)) deleteWhere("WM/Track", any, true);
    return;
  }
  const std::string& v = item.Value;
  deleteWhere(
      attribute,
      [&](const TWMATagFrame& f) {
        std::string t = UnifiedText(f);
        // A track value "3" also matches a stored "3/12", because saving appends the total. Only
        // the first matching frame goes.
        return t == v || (IsTrackName(n) && t.rfind(v + "/", 0) == 0);
      },
      false);
}

void TTags::DescribeWMA(std::vector<TNativeTagInfo>& out) const {
  const TWMATag& w = *WMATag;
  if (!w.HeaderValid) return;
  TNativeTagInfo info;
  info.type = "WMA";
  info.version = "ASF";
  info.size = int64_t(w.HeaderObjectSize);
  for (const auto& f : w.Frames) {
    TNativeField field;
    field.id = f->Name;
    TWMAPicture p;
    if (f->Format == WMT_TYPE_BINARY) {
      if (f->Name == kPicture && DecodeWMAPicture(f->Stream, p, false)) {
        // Reads bytes 1 to 4 of the stored value as a little-endian 32-bit count, reported as the
        // byte length.
        uint64_t length = uint64_t(f->Stream[1]) | uint64_t(f->Stream[2]) << 8 | uint64_t(f->Stream[3]) << 16 |
                          uint64_t(f->Stream[4]) << 24;
        field.value = "picture type " + std::to_string(p.pictureType) + ", " + p.mimeType + ", \"" + p.description +
                      "\", " + std::to_string(length) + " bytes";
      } else {
        field.value = std::to_string(f->Stream.size()) + " bytes";
      }
    } else {
      field.value = UnifiedText(*f);
    }
    // A native frame whose stored type code lies beyond adtGuid shows that raw code; all other
    // frames show the name of their format.
    std::string type = f->Native && f->StoredType > asf::adtGuid ? "code " + std::to_string(f->StoredType)
                                                                 : std::string(WmtTypeName(f->Format));
    field.extra.emplace_back("type", type);
    // Non-native frames have no object, so the column is empty.
    field.extra.emplace_back("object", f->Native ? asf::AsfObjectName(f->Object) : "");
    field.extra.emplace_back("stream", std::to_string(f->StreamNumber));
    field.extra.emplace_back("language", std::to_string(f->LanguageIndex));
    info.fields.push_back(std::move(field));
  }
  out.push_back(std::move(info));
}

TStreamInfo TTags::AudioWMA() const {
  const TWMATag& w = *WMATag;
  TStreamInfo s;
  if (!w.HeaderValid) return s;
  s.present = true;
  s.channels = w.Channels;
  s.sampleRate = w.SampleRate;
  s.bitsPerSample = w.BitsPerSample;
  s.sampleCount = w.NumberOfFrames();
  s.bitRate = w.BitRate();
  // Play duration counts the preroll (milliseconds); what plays is the rest.
  uint64_t preroll = w.Preroll * 10000;
  s.playTime = w.PlayDuration > preroll ? double(w.PlayDuration - preroll) / 1e7 : 0;
  return s;
}

}  // namespace bexo
