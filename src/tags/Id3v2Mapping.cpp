// The ID3v2 mapping between the unified tag set and the native tag.
//
// Saving changes only frames whose content differs from what the unified items say, so frames the
// user did not touch keep their bytes, encodings and order; a comment, lyrics or link item writes
// only the frame of its own description and language (or address); removals go through Delete.

#include <algorithm>
#include <array>
#include <map>
#include <cstdint>
#include <cstring>

#include "core/Text.h"
#include "formats/id3v2/ID3v2Tag.h"
#include "tags/Tags.h"

namespace bexo {

using text::SameText;

namespace {

struct TFrameName {
  const char* id;
  const char* name;
};

const TFrameName kMap[] = {
    {"TPE1", "ARTIST"}, {"TIT2", "TITLE"}, {"TPE2", "ALBUMARTIST"}, {"TCOM", "COMPOSER"}, {"TIT3", "SUBTITLE"},
    {"TPE4", "MIXARTIST"}, {"TALB", "ALBUM"}, {"TCOP", "COPYRIGHT"}, {"TIT1", "GROUPING"}, {"TCON", "GENRE"},
    {"TDRL", "RELEASEDATE"}, {"TDRC", "RECORDINGDATE"}, {"TYER", "YEAR"}, {"TRCK", "TRACKNUMBER"},
    {"TPOS", "DISCNUMBER"}, {"TBPM", "BPM"}, {"TOWN", "FILEOWNER"}, {"TRSN", "RADIOSTATIONNAME"},
    {"TKEY", "KEY"}, {"TPE3", "CONDUCTOR"}, {"TEXT", "LYRICIST"}, {"TPRO", "PRODUCED"}, {"TSTU", "STUDIO"},
    {"TPUB", "PUBLISHER"}, {"TENC", "ENCODEDBY"}, {"TSSE", "SOFTWARESETTINGS"}, {"TSRC", "ISRC"},
    {"TSST", "DISCSUBTITLE"}, {"TLAN", "LANGUAGE"}, {"TMED", "MEDIA"}, {"TIPL", "TIPL"}, {"TMCL", "TMCL"},
    {"TMOO", "MOOD"}, {"COMM", "COMMENT"}, {"USLT", "LYRICS"}, {"TRSO", "RADIOSTATIONOWNER"},
    {"TSOP", "ARTISTSORT"}, {"TSOT", "TITLESORT"}, {"TSO2", "ALBUMARTISTSORT"}, {"TSOA", "ALBUMSORT"},
    {"TOPE", "ORIGINALARTIST"}, {"TOAL", "ORIGINALTITLE"}, {"TOLY", "ORIGINALLYRICIST"},
    {"TOFN", "ORIGINALFILENAME"}, {"TDOR", "ORIGINALRELEASEDATE"}, {"WOAR", "ARTISTURL"},
    {"WOAF", "AUDIOFILEURL"}, {"WCOM", "BUYCDURL"}, {"WPUB", "PUBLISHERURL"}, {"WORS", "RADIOSTATIONURL"},
    {"WCOP", "COPYRIGHTURL"}, {"WOAS", "OFFICIALAUDIOSOURCEURL"}, {"WPAY", "PAYMENTURL"},
};

uint32_t FourCC(const char* id) {
  uint32_t v;
  std::memcpy(&v, id, 4);
  return v;
}

std::string NameForFrame(const std::string& id) {
  if (id.size() != 4) return {};
  // Every frame of every tag passes through here: the identifiers compare as 32-bit words.
  // The identifier as a word with the table's index, sorted by word.
  static const auto keys = [] {
    std::array<std::pair<uint32_t, size_t>, std::size(kMap)> k{};
    for (size_t i = 0; i < k.size(); ++i) k[i] = {FourCC(kMap[i].id), i};
    std::sort(k.begin(), k.end());
    return k;
  }();
  uint32_t want = FourCC(id.data());
  auto it = std::lower_bound(keys.begin(), keys.end(), std::pair<uint32_t, size_t>{want, 0});
  if (it != keys.end() && it->first == want) return kMap[it->second].name;
  return {};
}

std::string FrameForName(const std::string& name) {
  std::string u = text::AsciiUpper(name);
  if (u == "TRACK") return "TRCK";
  if (u == "DISC") return "TPOS";
  for (const auto& m : kMap)
    if (u == m.name) return m.id;
  return {};
}

bool IsTrack(const std::string& u) { return u == "TRACKNUMBER" || u == "TRACK"; }
constexpr const char* kTrackTotals[] = {"TOTALTRACKS", "TRACKTOTAL"};
constexpr const char* kDiscTotals[] = {"TOTALDISCS", "DISCTOTAL"};
bool IsDisc(const std::string& u) { return u == "DISCNUMBER" || u == "DISC"; }

std::vector<std::string> NonEmpty(const std::vector<std::string>& v) {
  std::vector<std::string> out;
  for (const auto& s : v)
    if (!text::TrimView(s).empty() && !TTags::ItemAlreadyOnList(out, s)) out.push_back(s);
  return out;
}

bool SameList(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

std::string ListText(const std::string& value) {
  std::string s;
  for (const auto& l : text::SplitLines(value))
    if (!l.empty()) s += l + "\r\n";
  return s;
}

// The number part of "3/12".
std::string NumberPart(const std::string& v) { return text::Trim(v.substr(0, v.find('/'))); }

}  // namespace

// ---- Loading ------------------------------------------------------------------------------------

namespace {
// A popularimeter holds a rating only when its e-mail text is terminated and a rating byte follows.
bool HasRatingByte(const TID3v2Frame& f) {
  size_t z = 0;
  while (z < f.Data.size() && f.Data[z] != 0) ++z;
  return z + 1 < f.Data.size();
}
}  // namespace

namespace {
bool FrameHoldsAValue(TID3v2Tag& t, int i) {
  const std::string& id = t.Frames[size_t(i)]->ID;
  switch (FrameKindOf(id)) {
    case ftText: {
      std::vector<std::string> v;
      t.GetUnicodeTextMultiple(i, v);
      for (const auto& s : v)
        if (!text::TrimView(s).empty()) return true;
      return false;
    }
    case ftContent: {
      std::string l, d;
      return !text::Trim(t.GetUnicodeContent(i, l, d)).empty();
    }
    case ftURL: return !text::Trim(t.GetURL(i)).empty();
    case ftList: return !text::Trim(t.GetUnicodeListFrameText(i)).empty();
    default: return true;
  }
}
}  // namespace

void TTags::LoadID3v2Tags() {
  TID3v2Tag& t = *ID3v2Tag;
  for (int i = t.FrameCount() - 1; i >= 0; --i) {
    const std::string& id = t.Frames[size_t(i)]->ID;
    if (id == "SESC" || id == "SEFC" || id == "SEBR") t.DeleteFrame(i);
  }
  // Totals and ratings the frames carry win over the TXXX copies a save writes beside them.
  bool trackTotal = false, discTotal = false;
  std::string trackTotalText, discTotalText;  // the total of the first TRCK / TPOS frame with one
  int firstPopm = -1;
  for (int i = 0; i < t.FrameCount(); ++i) {
    const TID3v2Frame& f = *t.Frames[size_t(i)];
    if (!f.Readable()) continue;
    if (f.ID == "TRCK" || f.ID == "TPOS") {
      bool& has = f.ID == "TRCK" ? trackTotal : discTotal;
      std::string& total = f.ID == "TRCK" ? trackTotalText : discTotalText;
      std::vector<std::string> v;
      t.GetUnicodeTextMultiple(i, v);
      size_t slash = v.empty() ? std::string::npos : v[0].find('/');
      if (slash != std::string::npos && !has) total = text::Trim(v[0].substr(slash + 1));
      for (const auto& value : v) has = has || value.find('/') != std::string::npos;
    }
    if (f.ID == "POPM" && firstPopm < 0 && HasRatingByte(f)) firstPopm = i;
  }
  // A TXXX total is the copy a save writes when it says what the frame says; one that says
  // something else is a value of its own.
  auto copyOf = [&](const std::vector<std::string>& values, const std::string& total) {
    for (const auto& v : values)
      if (!SameText(text::TrimView(v), total)) return false;
    return true;
  };
  auto skipTXXX = [&](const std::string& d, const std::vector<std::string>& values) {
    return (trackTotal && SameText(d, "TOTALTRACKS") && copyOf(values, trackTotalText)) ||
           (discTotal && SameText(d, "TOTALDISCS") && copyOf(values, discTotalText)) ||
           (firstPopm >= 0 && SameText(d, "RATING"));
  };

  // First pass: this format's names replace whatever the lower-priority formats gave.
  bool anyPicture = false;
  for (int i = 0; i < t.FrameCount(); ++i) {
    const TID3v2Frame& f = *t.Frames[size_t(i)];
    if (!f.Readable()) continue;
    std::string name = NameForFrame(f.ID);
    if (!name.empty()) {
      // A blank frame gives no value, so it hides nothing a lower-priority tag holds under its name
      // (a save does not keep a blank frame: the hidden value would come back after it).
      if (!FrameHoldsAValue(t, i)) continue;
      RemoveAll(name);
      if (f.ID == "TRCK" && trackTotal) RemoveAll("TOTALTRACKS");
      if (f.ID == "TPOS" && discTotal) RemoveAll("TOTALDISCS");
    } else if (f.ID == "TXXX") {
      std::string d;
      std::vector<std::string> v;
      t.GetUnicodeUserDefinedTextInformationMultiple(i, d, v);
      if (!d.empty() && !skipTXXX(d, v)) RemoveAll(d);
    } else if (f.ID == "WXXX") {
      std::string d;
      t.GetUnicodeUserDefinedURLLink(i, d);
      RemoveAll(d.empty() ? "URL" : d);
    } else if (f.ID == "PCNT" && !f.Data.empty()) {  // an empty counter holds no count
      RemoveAll("PLAYCOUNT");
    } else if (f.ID == "POPM" && HasRatingByte(f)) {  // one without its rating byte holds no rating
      RemoveAll("RATING");
    } else if (f.ID == "APIC") {
      anyPicture = true;
    }
  }
  if (anyPicture && ParseCoverArts) DeleteAllCoverArts();

  auto add = [&](const std::string& name, const std::string& value, const std::string& lang,
                 const std::string& desc, TExtTagType ett) {
    TTag* item = Add(name);
    if (!item) return;
    item->Value = value;
    item->Language = lang;
    item->Description = desc;
    item->ExtTagType = ett;
  };
  bool trackSplit = false, discSplit = false;
  for (int i = 0; i < t.FrameCount(); ++i) {
    const TID3v2Frame& f = *t.Frames[size_t(i)];
    if (!f.Readable()) continue;
    const std::string& id = f.ID;
    std::string name = NameForFrame(id);
    if (id == "TCON") {
      std::vector<std::string> v;
      t.GetUnicodeTextMultiple(i, v);
      for (const auto& g : v) {
        std::string decoded = DecodeGenreReferences(g);
        if (!decoded.empty()) add("GENRE", decoded, "   ", "", ettUnknown);
      }
    } else if (!name.empty()) {
      switch (FrameKindOf(id)) {
        case ftContent: {
          std::string lang, desc;
          std::string v = t.GetUnicodeContent(i, lang, desc);
          add(name, v, lang, desc, ettUnknown);
          break;
        }
        case ftList: add(name, t.GetUnicodeListFrameText(i), "   ", "", ettUnknown); break;
        case ftURL: {
          std::string u = t.GetURL(i);
          if (!u.empty()) add(name, u, "   ", "", ettUnknown);
          break;
        }
        default: {
          std::vector<std::string> v;
          t.GetUnicodeTextMultiple(i, v);
          // Only the first number frame's first value is split into number and total: any further
          // value (in it or in a second frame of the kind) stays whole, as a save keeps it.
          bool& split = id == "TRCK" ? trackSplit : discSplit;
          bool first = !split;
          if (id == "TRCK" || id == "TPOS") split = true;
          if ((id == "TRCK" || id == "TPOS") && first && !v.empty() && v[0].find('/') != std::string::npos) {
            size_t slash = v[0].find('/');
            std::string number = text::Trim(v[0].substr(0, slash));
            std::string total = text::Trim(v[0].substr(slash + 1));
            const char* totalName = id == "TRCK" ? "TOTALTRACKS" : "TOTALDISCS";
            if (!number.empty()) add(name, number, "   ", "", ettUnknown);
            if (!total.empty()) add(totalName, total, "   ", "", ettUnknown);
            for (size_t k = 1; k < v.size(); ++k) add(name, v[k], "   ", "", ettUnknown);
          } else {
            for (const auto& s : v) add(name, s, "   ", "", ettUnknown);
          }
        }
      }
    } else if (id == "TXXX") {
      std::string d;
      std::vector<std::string> v;
      if (!t.GetUnicodeUserDefinedTextInformationMultiple(i, d, v) || d.empty() || skipTXXX(d, v)) continue;
      for (const auto& s : v)
        if (!text::TrimView(s).empty()) add(d, s, "   ", d, ettTXXX);
    } else if (id == "WXXX") {
      std::string d;
      std::string u = t.GetUnicodeUserDefinedURLLink(i, d);
      if (!u.empty()) add(d.empty() ? "URL" : d, u, "   ", d, ettWXXX);
    } else if (id == "APIC") {
      if (!ParseCoverArts) continue;
      TCoverArt* c = AddCoverArt("Cover art " + std::to_string(CoverArts.size() + 1));
      if (!c) continue;
      t.GetUnicodeCoverPictureStream(i, c->Stream, c->MIMEType, c->Description, c->CoverType);
      c->PictureFormat = PictureStreamType(c->Stream);
    } else if (id == "PCNT" && !t.Frames[size_t(i)]->Data.empty()) {
      add("PLAYCOUNT", std::to_string(t.GetPlayCount(i)), "   ", "", ettUnknown);
    } else if (id == "POPM" && i == firstPopm) {
      std::string email;
      uint8_t rating = 0;
      int64_t count = 0;
      t.GetPopularimeter(i, email, rating, count);
      add("RATING", std::to_string(rating), "   ", "", ettUnknown);
    }
  }
  Loaded = true;
}

bool TTags::LoadID3v2CoverArts(const TID3v2Tag& from) {
  bool any = false;
  for (int i = 0; i < from.FrameCount(); ++i) {
    if (from.Frames[size_t(i)]->ID != "APIC" || !from.Frames[size_t(i)]->Readable()) continue;
    TCoverArt* c = AddCoverArt("Cover art " + std::to_string(CoverArts.size() + 1));
    if (!c) continue;
    from.GetUnicodeCoverPictureStream(i, c->Stream, c->MIMEType, c->Description, c->CoverType);
    c->PictureFormat = PictureStreamType(c->Stream);
    any = true;
  }
  return any;
}

// ---- Preparing ----------------------------------------------------------------------------------

namespace {

// Writes `values` into the first frame of a text ID unless it already says exactly that.
// The n-th (0-based) readable frame of `id` (with `nonEmpty`, only those holding data), or -1: where
// a tag holds several frames of a kind that should appear once, the n-th value goes into the n-th.
int NthReadableFrame(const TID3v2Tag& t, const std::string& id, int n, bool nonEmpty) {
  for (int k = 0; k < t.FrameCount(); ++k) {
    const TID3v2Frame& f = *t.Frames[size_t(k)];
    if (f.ID != id || !f.Readable() || (nonEmpty && f.Data.empty())) continue;
    if (n-- == 0) return k;
  }
  return -1;
}

void WriteTextFrame(TID3v2Tag& t, const std::string& id, const std::vector<std::string>& values) {
  std::vector<std::string> want = NonEmpty(values);
  if (want.empty()) {
    // Every value was emptied: the user cleared the field.
    for (int i = t.FrameCount() - 1; i >= 0; --i)
      if (t.Frames[size_t(i)]->ID == id) t.DeleteFrame(i);
    return;
  }
  int first = t.FrameExists(id);
  std::vector<std::string> have;
  if (first >= 0 && t.Frames[size_t(first)]->Readable()) {
    t.GetUnicodeTextMultiple(first, have);
    if (id == "TCON")
      for (auto& g : have) g = DecodeGenreReferences(g);
    if (SameList(have, want) && t.FrameTypeCount(id) == 1) return;
  }
  if (first < 0) first = t.AddFrame(id);
  // A genre text that starts with "(" is written as "((" and so, so that no reader takes it for a
  // reference to a genre number (and reading gives it back with one "(").
  if (id == "TCON")
    for (auto& g : want)
      if (!g.empty() && g[0] == '(') g.insert(g.begin(), '(');
  t.SetUnicodeTextMultiple(first, want);
  for (int i = t.FrameCount() - 1; i > first; --i)
    if (t.Frames[size_t(i)]->ID == id) t.DeleteFrame(i);
}

// Links without a description of their own (W***): each value keeps the frame that holds it; a value
// no frame holds takes over a frame whose address no item names any more, or gets a new frame.
void WriteLinkFrames(TID3v2Tag& t, const std::string& id, const std::vector<std::string>& values,
                     const std::string* wxxxDescription) {
  std::vector<std::string> want = NonEmpty(values);
  std::vector<int> frames;
  for (int i = 0; i < t.FrameCount(); ++i) {
    if (t.Frames[size_t(i)]->ID != id) continue;
    if (wxxxDescription) {
      std::string d;
      t.GetUnicodeUserDefinedURLLink(i, d);
      if (!SameText(d, *wxxxDescription)) continue;
    }
    frames.push_back(i);
  }
  auto urlOf = [&](int i) {
    std::string d;
    return wxxxDescription ? t.GetUnicodeUserDefinedURLLink(i, d) : t.GetURL(i);
  };
  std::vector<std::string> missing;
  for (const auto& v : want) {
    bool held = false;
    for (int i : frames)
      if (urlOf(i) == v) held = true;
    if (!held) missing.push_back(v);
  }
  std::vector<int> free;
  for (int i : frames) {
    bool named = false;
    for (const auto& v : want)
      if (urlOf(i) == v) named = true;
    if (!named) free.push_back(i);
  }
  for (size_t k = 0; k < missing.size(); ++k) {
    int i = k < free.size() ? free[k] : t.AddFrame(id);
    if (wxxxDescription) t.SetUnicodeUserDefinedURLLink(i, missing[k], *wxxxDescription);
    else t.SetURL(i, missing[k]);
  }
}

void WriteTXXX(TID3v2Tag& t, const std::string& description, const std::vector<std::string>& values) {
  std::vector<std::string> want = NonEmpty(values);
  if (want.empty() || description.empty()) return;
  std::vector<std::string> have;
  int first = t.FindTXXXByDescriptionMultiple(description, have);
  int count = 0;
  for (int i = 0; i < t.FrameCount(); ++i) {
    if (t.Frames[size_t(i)]->ID != "TXXX") continue;
    std::string d;
    std::vector<std::string> v;
    if (t.GetUnicodeUserDefinedTextInformationMultiple(i, d, v) && SameText(d, description)) ++count;
  }
  if (first >= 0 && count == 1 && SameList(have, want)) return;
  std::string keepDescription = description;
  if (first >= 0) {
    std::vector<std::string> v;
    t.GetUnicodeUserDefinedTextInformationMultiple(first, keepDescription, v);
  } else {
    first = t.AddFrame("TXXX");
  }
  t.SetUnicodeUserDefinedTextInformationMultiple(first, keepDescription, want);
  for (int i = t.FrameCount() - 1; i > first; --i) {
    if (t.Frames[size_t(i)]->ID != "TXXX") continue;
    std::string d;
    std::vector<std::string> v;
    if (t.GetUnicodeUserDefinedTextInformationMultiple(i, d, v) && SameText(d, description)) t.DeleteFrame(i);
  }
}

bool SamePicture(const TID3v2Tag& t, int i, const TCoverArt& c) {
  std::vector<uint8_t> bytes;
  std::string mime, desc;
  uint32_t type = 0;
  if (!t.GetUnicodeCoverPictureStream(i, bytes, mime, desc, type)) return false;
  return bytes == c.Stream && mime == c.MIMEType && desc == c.Description && type == c.CoverType;
}

}  // namespace

void TTags::PrepareID3v2Tag() {
  TID3v2Tag& t = *ID3v2Tag;
  ReSetAlreadyParsedState();
  auto valuesOf = [&](const std::string& name, TExtTagType ett, bool markParsed) {
    std::vector<std::string> v;
    for (auto& item : Tags) {
      if (!SameText(item->Name, name) || (item->ExtTagType == ettTXXX) != (ett == ettTXXX)) continue;
      if (item->ExtTagType == ettWXXX && ett != ettWXXX) continue;
      if (!ItemAlreadyOnList(v, item->Value)) v.push_back(item->Value);
      if (markParsed) item->AlreadyParsed = true;
    }
    return v;
  };
  auto firstValue = [&](std::initializer_list<const char*> names) {
    for (const char* n : names)
      for (auto& item : Tags)
        if (SameText(item->Name, n) && item->ExtTagType == ettUnknown && !text::TrimView(item->Value).empty())
          return text::Trim(item->Value);
    return std::string();
  };

  int playCounts = 0;  // PLAYCOUNT items written so far
  std::map<std::string, int> listsWritten;  // TIPL and TMCL items written so far
  for (size_t idx = 0; idx < Tags.size(); ++idx) {
    TTag& item = *Tags[idx];
    if (item.AlreadyParsed || !Writes(item.Name)) continue;
    std::string upper = text::AsciiUpper(item.Name);
    // The broadcast-wave and cart fields live in their own WAV chunks; copying them into TXXX frames
    // would only leave stale twins behind once those chunks are edited.
    if (item.ExtTagType == ettUnknown && (upper.rfind("BEXT ", 0) == 0 || upper.rfind("CART ", 0) == 0)) continue;

    // A link that another format holds as a plain "URL" item goes where a WXXX frame without a
    // description would have loaded it from.
    bool plainUrl = item.ExtTagType == ettUnknown && upper == "URL";
    if (item.ExtTagType == ettWXXX || plainUrl) {
      std::string desc = plainUrl ? std::string() : item.Description;
      std::vector<std::string> v;
      for (auto& other : Tags) {
        bool sameLink = other->ExtTagType == ettWXXX
                            ? SameText(other->Description, desc)
                            : (desc.empty() && other->ExtTagType == ettUnknown && SameText(other->Name, "URL"));
        if (!sameLink) continue;
        if (!ItemAlreadyOnList(v, other->Value)) v.push_back(other->Value);
        other->AlreadyParsed = true;
      }
      WriteLinkFrames(t, "WXXX", v, &desc);
      continue;
    }
    if (item.ExtTagType == ettTXXX) {
      // Back to the frame kind it came from, even where the name has a frame of its own.
      std::string desc = item.Description.empty() ? item.Name : item.Description;
      WriteTXXX(t, desc, valuesOf(item.Name, ettTXXX, true));
      continue;
    }
    if (IsTrack(upper) || IsDisc(upper)) {
      bool track = IsTrack(upper);
      for (auto& other : Tags)
        if (other->ExtTagType == ettUnknown && (track ? IsTrack(text::AsciiUpper(other->Name))
                                                      : IsDisc(text::AsciiUpper(other->Name))))
          other->AlreadyParsed = true;
      // The number's own name wins over "TRACK" or "DISC", which a lower-priority tag (APEv2) may have
      // put first: that copy must not overwrite the frame's value when nobody changed it.
      const TTag* source = &item;
      for (auto& other : Tags)
        if (other->ExtTagType == ettUnknown && text::AsciiUpper(other->Name) == (track ? "TRACKNUMBER" : "DISCNUMBER")) {
          source = other.get();
          break;
        }
      std::string number = text::Trim(source->Value);
      if (number.empty()) continue;
      std::string value = number;
      if (number.find('/') == std::string::npos) {
        std::string total = track ? firstValue({"TOTALTRACKS", "TRACKTOTAL"}) : firstValue({"TOTALDISCS", "DISCTOTAL"});
        if (!total.empty()) {
          value = number + "/" + total;
          // The frame carries the total: it needs no TXXX frame of its own, and a copy the tag
          // already holds is kept in step with it.
          for (const char* totalName : track ? kTrackTotals : kDiscTotals) {
            bool named = false;
            for (auto& other : Tags)
              if (other->ExtTagType == ettUnknown && SameText(other->Name, totalName)) {
                named = true;
                if (text::TrimView(other->Value) == total) other->AlreadyParsed = true;
              }
            std::vector<std::string> copy;
            if (named && t.FindTXXXByDescriptionMultiple(totalName, copy) >= 0) WriteTXXX(t, totalName, {total});
          }
        }
      }
      // Further values of the same item name stay in the frame after the first.
      std::vector<std::string> values{value};
      for (auto& other : Tags)
        if (other.get() != source && other->ExtTagType == ettUnknown && SameText(other->Name, source->Name))
          values.push_back(other->Value);
      WriteTextFrame(t, track ? "TRCK" : "TPOS", values);
      continue;
    }
    std::string id = FrameForName(upper);
    if (!id.empty()) {
      switch (FrameKindOf(id)) {
        case ftContent: {
          // Every item of this kind with the same description and language goes in order into the
          // frames that have them (the first into the first), further ones into frames of their own:
          // several comments or lyrics from another format, or a tag that already held more than one
          // such frame, keep every value instead of the last overwriting the others.
          std::vector<TTag*> group;
          for (size_t j = idx; j < Tags.size(); ++j) {
            TTag& o = *Tags[j];
            if (o.AlreadyParsed || o.ExtTagType != item.ExtTagType || o.Language != item.Language ||
                !SameText(o.Description, item.Description) || FrameForName(text::AsciiUpper(o.Name)) != id)
              continue;
            o.AlreadyParsed = true;
            group.push_back(&o);
          }
          std::vector<int> frames = t.FindContents(id, item.Description, item.Language);
          if (frames.empty() && item.Language.size() != 3) frames = t.FindContents(id, item.Description, "eng");
          for (size_t n = 0; n < group.size(); ++n) {
            const TTag& g = *group[n];
            std::string lang = g.Language.size() == 3 ? g.Language : "eng";
            if (n < frames.size()) {
              int i = frames[n];
              std::string l, d;
              std::string have = t.GetUnicodeContent(i, l, d);
              if (have == g.Value || (t.TrimText && have == text::TrimView(g.Value))) continue;
              if (g.Language.size() != 3) lang = l.size() == 3 ? l : "eng";
              t.SetUnicodeContent(i, g.Value, lang, d);
              continue;
            }
            if (g.Value.empty()) continue;
            // A value from a format without languages and descriptions (WAV INFO, Vorbis comments)
            // that a frame of this kind already holds is that frame's value, not a new frame.
            if (g.Language.empty() && g.Description.empty()) {
              bool held = false;
              for (int k = 0; k < t.FrameCount() && !held; ++k) {
                if (t.Frames[size_t(k)]->ID != id) continue;
                std::string l, d;
                held = t.GetUnicodeContent(k, l, d) == g.Value;
              }
              if (held) continue;
            }
            t.SetUnicodeContent(t.AddFrame(id), g.Value, lang, g.Description);
          }
          continue;
        }
        case ftURL: WriteLinkFrames(t, id, valuesOf(item.Name, ettUnknown, true), nullptr); continue;
        case ftList: {
          item.AlreadyParsed = true;
          // The k-th list of a kind goes into the k-th frame of it: a tag holding two keeps both.
          int i = NthReadableFrame(t, id, listsWritten[id]++, /*nonEmpty=*/false);
          std::string want = ListText(item.Value);
          // A list just as the frame gives it is unchanged, even where its text could not be split
          // back into the same pairs (a name or value holding a line break).
          if (i >= 0 && t.Frames[size_t(i)]->Readable()) {
            std::string have = t.GetUnicodeListFrameText(i);
            if (have == want || have == item.Value) continue;
          }
          if (want.empty()) continue;
          if (i < 0) i = t.AddFrame(id);
          t.SetUnicodeListFrame(i, text::SplitLines(want));
          continue;
        }
        default: WriteTextFrame(t, id, valuesOf(item.Name, ettUnknown, true)); continue;
      }
    }
    if (upper == "PLAYCOUNT") {
      item.AlreadyParsed = true;
      uint64_t n = 0;
      if (!text::ParseUInt64(text::TrimView(item.Value), n)) n = 0;
      uint32_t count = uint32_t(std::min<uint64_t>(n, 0xFFFFFFFFu));
      // The k-th count goes into the k-th counter frame: a tag holding two (one too many) keeps both.
      int i = NthReadableFrame(t, "PCNT", playCounts++, /*nonEmpty=*/true);
      if (i >= 0 && t.Frames[size_t(i)]->Readable() && t.GetPlayCount(i) == count) continue;
      if (i < 0) i = t.AddFrame("PCNT");
      t.SetPlayCount(i, count);
      continue;
    }
    if (upper == "RATING") {
      int popm = -1;
      for (int i = 0; i < t.FrameCount() && popm < 0; ++i)
        if (t.Frames[size_t(i)]->ID == "POPM" && t.Frames[size_t(i)]->Readable()) popm = i;
      if (popm >= 0) {
        // The rating goes into the popularimeter's rating byte, or a reload would show the old one.
        item.AlreadyParsed = true;
        uint64_t n = 0;
        if (!text::ParseUInt64(text::TrimView(item.Value), n)) continue;
        uint8_t rating = uint8_t(std::min<uint64_t>(n, 255));
        std::string email;
        uint8_t old = 0;
        int64_t count = 0;
        t.GetPopularimeter(popm, email, old, count);
        if (old == rating) continue;
        TID3v2Frame& f = *t.Frames[size_t(popm)];
        size_t z = 0;
        while (z < f.Data.size() && f.Data[z] != 0) ++z;
        if (z + 1 < f.Data.size()) f.Data[z + 1] = rating;
        else t.SetPopularimeter(popm, email, rating, 0);
        continue;
      }
    }
    // Everything else (totals, ratings without a popularimeter, names of other formats) as TXXX. A
    // name holding a zero byte (another format's field name can) has no TXXX description: the zero
    // would end it, and the item stays in the tag it came from.
    if (item.Name.find('\0') != std::string::npos) {
      item.AlreadyParsed = true;
      continue;
    }
    WriteTXXX(t, item.Name, valuesOf(item.Name, ettUnknown, true));
  }

  if (ParseCoverArts && WritesPictures()) {
    std::vector<int> apic;
    for (int i = 0; i < t.FrameCount(); ++i)
      if (t.Frames[size_t(i)]->ID == "APIC" && t.Frames[size_t(i)]->Readable()) apic.push_back(i);
    bool same = apic.size() == CoverArts.size();
    for (size_t k = 0; same && k < apic.size(); ++k) same = SamePicture(t, apic[k], *CoverArts[k]);
    if (!same) {
      for (auto it = apic.rbegin(); it != apic.rend(); ++it) t.DeleteFrame(*it);
      for (const auto& c : CoverArts)
        t.SetUnicodeCoverPictureFromStream(t.AddFrame("APIC"), c->Description, c->Stream, c->MIMEType, c->CoverType);
    }
  }
}

int TTags::SaveID3v2Tag(const std::string& fileName, bool buffered, TStream* stream) {
  PrepareID3v2Tag();
  return stream ? ID3v2Tag->SaveToStream(*stream, buffered) : ID3v2Tag->SaveToFile(fileName, buffered);
}

// ---- Deleting -----------------------------------------------------------------------------------

namespace {

// Removes `value` from the TXXX frames of a description (every one of them when `all`).
void RemoveTXXXValue(TID3v2Tag& t, const std::string& description, const std::string& value, bool all) {
  for (int i = t.FrameCount() - 1; i >= 0; --i) {
    if (t.Frames[size_t(i)]->ID != "TXXX") continue;
    std::string d;
    std::vector<std::string> v;
    if (!t.GetUnicodeUserDefinedTextInformationMultiple(i, d, v) || !SameText(d, description)) continue;
    if (all) {
      t.DeleteFrame(i);
      continue;
    }
    std::vector<std::string> keep;
    for (const auto& s : v)
      if (!SameText(s, value)) keep.push_back(s);
    if (keep.size() == v.size()) continue;
    if (keep.empty()) t.DeleteFrame(i);
    else t.SetUnicodeUserDefinedTextInformationMultiple(i, d, keep);
  }
}

void DeleteAllOf(TID3v2Tag& t, const std::string& id) {
  for (int i = t.FrameCount() - 1; i >= 0; --i)
    if (t.Frames[size_t(i)]->ID == id) t.DeleteFrame(i);
}

}  // namespace

void TTags::DeleteNativeID3v2(const TTag& item, bool lastOfName) {
  TID3v2Tag& t = *ID3v2Tag;
  std::string upper = text::AsciiUpper(item.Name);
  if (item.ExtTagType == ettTXXX) {
    RemoveTXXXValue(t, item.Description.empty() ? item.Name : item.Description, item.Value, lastOfName);
    return;
  }
  if (item.ExtTagType == ettWXXX) {
    for (int i = t.FrameCount() - 1; i >= 0; --i) {
      if (t.Frames[size_t(i)]->ID != "WXXX") continue;
      std::string d;
      std::string u = t.GetUnicodeUserDefinedURLLink(i, d);
      if (SameText(d, item.Description) && (lastOfName || u == item.Value)) t.DeleteFrame(i);
    }
    return;
  }
  auto totals = [&](const char* id, const char* txxx) {
    for (int i = 0; i < t.FrameCount(); ++i) {
      if (t.Frames[size_t(i)]->ID != id) continue;
      std::string v = t.GetUnicodeText(i);
      if (v.find('/') != std::string::npos) t.SetUnicodeText(i, NumberPart(v));
    }
    RemoveTXXXValue(t, txxx, item.Value, lastOfName);
  };
  if (upper == "TOTALTRACKS" || upper == "TRACKTOTAL") return totals("TRCK", item.Name.c_str());
  if (upper == "TOTALDISCS" || upper == "DISCTOTAL") return totals("TPOS", item.Name.c_str());
  if (IsTrack(upper) || IsDisc(upper)) {
    const char* id = IsTrack(upper) ? "TRCK" : "TPOS";
    for (int i = t.FrameCount() - 1; i >= 0; --i)
      if (t.Frames[size_t(i)]->ID == id && (lastOfName || NumberPart(t.GetUnicodeText(i)) == text::Trim(item.Value)))
        t.DeleteFrame(i);
    return;
  }
  if (upper == "PLAYCOUNT") return DeleteAllOf(t, "PCNT");
  if (upper == "RATING") {
    DeleteAllOf(t, "POPM");
    RemoveTXXXValue(t, "RATING", item.Value, lastOfName);
    return;
  }
  std::string id = FrameForName(upper);
  if (id.empty()) {
    RemoveTXXXValue(t, item.Name, item.Value, lastOfName);
    return;
  }
  switch (FrameKindOf(id)) {
    case ftContent: {
      // The frame of that description and language holding this value, else the first of them.
      std::vector<int> frames = t.FindContents(id, item.Description, item.Language);
      if (frames.empty() && item.Language.size() != 3) frames = t.FindContents(id, item.Description, "eng");
      int i = frames.empty() ? -1 : frames.front();
      for (int k : frames) {
        std::string l, d;
        if (t.GetUnicodeContent(k, l, d) == item.Value) {
          i = k;
          break;
        }
      }
      if (i >= 0) t.DeleteFrame(i);
      if (lastOfName) DeleteAllOf(t, id);
      return;
    }
    case ftURL:
      for (int i = t.FrameCount() - 1; i >= 0; --i)
        if (t.Frames[size_t(i)]->ID == id && (lastOfName || t.GetURL(i) == item.Value)) t.DeleteFrame(i);
      return;
    case ftList:
      if (lastOfName) DeleteAllOf(t, id);
      else if (int i = t.FrameExists(id); i >= 0 && t.GetUnicodeListFrameText(i) == ListText(item.Value))
        t.DeleteFrame(i);
      return;
    default: break;
  }
  if (lastOfName) return DeleteAllOf(t, id);
  for (int i = t.FrameCount() - 1; i >= 0; --i) {
    if (t.Frames[size_t(i)]->ID != id) continue;
    std::vector<std::string> v;
    t.GetUnicodeTextMultiple(i, v);
    std::vector<std::string> keep;
    for (const auto& s : v) {
      std::string shown = id == "TCON" ? DecodeGenreReferences(s) : s;
      if (!SameText(shown, item.Value)) keep.push_back(s);
    }
    if (keep.size() == v.size()) continue;
    if (keep.empty()) t.DeleteFrame(i);
    else t.SetUnicodeTextMultiple(i, keep);
  }
}

bool TTags::ClearAllID3v2FramesByID(TID3v2Tag& tag, const std::string& frameID) {
  bool any = false;
  for (int i = tag.FrameCount() - 1; i >= 0; --i)
    if (tag.Frames[size_t(i)]->ID == frameID) any = tag.DeleteFrame(i) || any;
  return any;
}

bool TTags::ClearAllID3v2FramesTXXXByDescription(TID3v2Tag& tag, const std::string& description) {
  bool any = false;
  for (int i = tag.FrameCount() - 1; i >= 0; --i) {
    if (tag.Frames[size_t(i)]->ID != "TXXX") continue;
    std::string d;
    std::vector<std::string> v;
    tag.GetUnicodeUserDefinedTextInformationMultiple(i, d, v);
    if (SameText(d, description)) any = tag.DeleteFrame(i) || any;
  }
  return any;
}

// ---- Describing ---------------------------------------------------------------------------------

void TTags::DescribeID3v2(std::vector<TNativeTagInfo>& out) const {
  const TID3v2Tag& t = *ID3v2Tag;
  if (!t.Loaded) return;
  TNativeTagInfo info;
  info.type = "ID3v2";
  info.version = "2." + std::to_string(t.MajorVersion);
  info.size = t.TagSize();
  for (int i = 0; i < t.FrameCount(); ++i) {
    TNativeField f;
    f.id = t.Frames[size_t(i)]->ID;
    f.value = t.FrameSummary(i, 200);
    info.fields.push_back(std::move(f));
  }
  out.push_back(std::move(info));
}

void TTags::PrepareID3v2ForContentSave() {
  TID3v2Tag& t = *ID3v2Tag;
  t.DeleteFrame("SEFC");
  t.DeleteFrame("SESC");
  t.DeleteFrame("TLEN");
}

}  // namespace bexo
