// The WAV mapping between the unified tag set and the native tag: INFO identifiers to unified names,
// and the bext and cart fields under their own item names.

#include <algorithm>
#include <functional>
#include <string_view>

#include "core/Text.h"
#include "formats/wav/WAVTag.h"
#include "tags/Tags.h"

namespace bexo {

using text::SameText;

namespace {

struct InfoName {
  const char* id;
  const char* name;
  bool written;  // the identifier written for that name; the others are aliases read as the name
};

constexpr InfoName kInfoNames[] = {
    {"IART", "ARTIST", true},        {"INAM", "TITLE", true},        {"ICOM", "COMPOSER", true},
    {"IURL", "URL", true},           {"IALB", "ALBUM", false},       {"IPRD", "ALBUM", true},
    {"ICOP", "COPYRIGHT", true},     {"BCPR", "COPYRIGHT", false},   {"IGNR", "GENRE", true},
    {"ICRD", "RECORDINGDATE", true}, {"IYER", "YEAR", true},         {"ITRK", "TRACKNUMBER", true},
    {"itrk", "TRACKNUMBER", false},  {"IBPM", "BPM", true},          {"BKEY", "KEY", true},
    {"BTPO", "TEMPO", true},         {"IENG", "PRODUCED", true},     {"STDO", "STUDIO", true},
    {"IPUB", "PUBLISHER", true},     {"ITCH", "ENCODEDBY", true},    {"ISFT", "ENCODERTOOL", true},
    {"IKEY", "KEYWORDS", true},      {"ISRF", "MEDIA", true},        {"TIPL", "TIPL", true},
    {"TMCL", "TMCL", true},          {"BEND", "MUSICEND", true},     {"BERG", "MUSICENERGY", true},
    {"BTXR", "MUSICTEXTURE", true},  {"HKST", "HOOKSTART", true},    {"HKEN", "HOOKEND", true},
    {"ICMT", "COMMENT", true},       {"ILYR", "LYRICS", true},       {"ISBJ", "SUBJECT", true},
    {"IARL", "ARCHIVAL LOCATION", true},
};

const InfoName* InfoById(const std::string& id) {
  for (const auto& m : kInfoNames)
    if (id == m.id) return &m;
  return nullptr;
}

bool IsListName(const std::string& name) { return name == "TIPL" || name == "TMCL"; }

bool IsAliasOf(const std::string& id, const std::string& name) {
  const InfoName* m = InfoById(id);
  return m && name == m->name;
}

// ---- Numbers over a field's unsigned range; a negative number within the signed range is its
// two's complement (a level of -32768 reads back as 4294934528 and is stored the same).
bool ParseFieldNumber(const std::string& textValue, int bits, uint64_t& out) {
  std::string t = text::Trim(textValue);
  uint64_t max = bits == 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
  uint64_t u;
  if (text::ParseUInt64(t, u)) {
    if (u > max) return false;
    out = u;
    return true;
  }
  int64_t s;
  if (!text::ParseInt64(t, s) || s >= 0) return false;
  if (bits < 64 && s < -(int64_t(1) << (bits - 1))) return false;
  out = uint64_t(s) & max;
  return true;
}

std::string PostTimerText(const TCART& cart, int index) {
  TCART_TIMER t;
  cart.GetPostTimer(index, t);
  if (t.Usage.empty() && t.Value == 0) return {};
  return t.Usage + " " + std::to_string(t.Value);
}

// One bext or cart item: its unified name, how it reads, how it is set (false: cannot be stored) and
// how it is cleared.
struct ChunkField {
  std::string name;
  std::function<std::string(const TWAVTag&)> get;
  std::function<bool(TWAVTag&, const std::string&)> set;
  bool bext;
};

template <class Get, class Set>
ChunkField NumberField(const char* name, bool bext, int bits, Get get, Set set) {
  return {name, [get](const TWAVTag& w) { return std::to_string(get(w)); },
          [set, bits](TWAVTag& w, const std::string& v) {
            uint64_t n = 0;
            if (!v.empty() && !ParseFieldNumber(v, bits, n)) return false;
            set(w, n);
            return true;
          },
          bext};
}

const std::vector<ChunkField>& ChunkFields() {
  static const std::vector<ChunkField> fields = [] {
    std::vector<ChunkField> f;
    auto bextText = [&](const char* name, std::string (TBEXT::*get)() const, void (TBEXT::*set)(const std::string&)) {
      f.push_back({name, [get](const TWAVTag& w) { return (w.BEXT.*get)(); },
                   [set](TWAVTag& w, const std::string& v) {
                     (w.BEXT.*set)(v);
                     return true;
                   },
                   true});
    };
    auto bext16 = [&](const char* name, uint16_t (TBEXT::*get)() const, void (TBEXT::*set)(uint16_t)) {
      f.push_back(NumberField(
          name, true, 16, [get](const TWAVTag& w) { return (w.BEXT.*get)(); },
          [set](TWAVTag& w, uint64_t n) { (w.BEXT.*set)(uint16_t(n)); }));
    };
    bextText("BEXT Description", &TBEXT::Description, &TBEXT::SetDescription);
    bextText("BEXT Originator", &TBEXT::Originator, &TBEXT::SetOriginator);
    bextText("BEXT OriginatorReference", &TBEXT::OriginatorReference, &TBEXT::SetOriginatorReference);
    bextText("BEXT OriginationDate", &TBEXT::OriginationDate, &TBEXT::SetOriginationDate);
    bextText("BEXT OriginationTime", &TBEXT::OriginationTime, &TBEXT::SetOriginationTime);
    f.push_back(NumberField(
        "BEXT TimeReference", true, 64, [](const TWAVTag& w) { return w.BEXT.TimeReference(); },
        [](TWAVTag& w, uint64_t n) { w.BEXT.SetTimeReference(n); }));
    bext16("BEXT Version", &TBEXT::Version, &TBEXT::SetVersion);
    bextText("BEXT UMID", &TBEXT::UMID, &TBEXT::SetUMID);
    bext16("BEXT LoudnessValue", &TBEXT::LoudnessValue, &TBEXT::SetLoudnessValue);
    bext16("BEXT LoudnessRange", &TBEXT::LoudnessRange, &TBEXT::SetLoudnessRange);
    bext16("BEXT MaxTruePeakLevel", &TBEXT::MaxTruePeakLevel, &TBEXT::SetMaxTruePeakLevel);
    bext16("BEXT MaxMomentaryLoudness", &TBEXT::MaxMomentaryLoudness, &TBEXT::SetMaxMomentaryLoudness);
    bext16("BEXT MaxShortTermLoudness", &TBEXT::MaxShortTermLoudness, &TBEXT::SetMaxShortTermLoudness);
    bextText("BEXT CodingHistory", &TBEXT::CodingHistory, &TBEXT::SetCodingHistory);

    auto cartText = [&](const char* field) {
      std::string key = field;
      f.push_back({std::string("CART ") + field, [key](const TWAVTag& w) { return w.CART.Text(key); },
                   [key](TWAVTag& w, const std::string& v) { return w.CART.SetText(key, v); }, false});
    };
    for (const char* n : {"Version", "Title", "Artist", "CutID", "ClientID", "Category", "Classification", "OutCue",
                          "StartDate", "StartTime", "EndDate", "EndTime", "ProducerAppID", "ProducerAppVersion",
                          "UserDef"})
      cartText(n);
    f.push_back(NumberField(
        "CART LevelReference", false, 32, [](const TWAVTag& w) { return w.CART.LevelReference(); },
        [](TWAVTag& w, uint64_t n) { w.CART.SetLevelReference(uint32_t(n)); }));
    for (int i = 0; i < 8; ++i) {
      f.push_back({"CART PostTimer" + std::to_string(i), [i](const TWAVTag& w) { return PostTimerText(w.CART, i); },
                   [i](TWAVTag& w, const std::string& v) {
                     if (v.empty()) return w.CART.ClearPostTimer(i);
                     // The usage keeps its trailing blanks: the value follows the last space.
                     size_t sp = v.rfind(' ');
                     TCART_TIMER t;
                     std::string number = sp == std::string::npos ? v : v.substr(sp + 1);
                     t.Usage = sp == std::string::npos ? std::string() : v.substr(0, sp);
                     uint64_t n;
                     if (!ParseFieldNumber(number, 32, n)) return false;
                     t.Value = uint32_t(n);
                     return w.CART.SetPostTimer(i, t);
                   },
                   false});
    }
    cartText("URL");
    cartText("Reserved");
    cartText("TagText");
    return f;
  }();
  return fields;
}

const ChunkField* FindChunkField(const std::string& name) {
  for (const auto& f : ChunkFields())
    if (SameText(f.name, name)) return &f;
  return nullptr;
}

// What the INFO items load as, in file order: mapped items only, TRACKNUMBER "n/m" split, the list
// items as name=value lines, and no value twice under one name (aliases hold copies of each other).
struct InfoView {
  std::vector<std::pair<std::string, std::string>> items;
  std::string totalTracks;  // from the last "n/m" track item
  bool hasTotal = false;

  std::vector<std::string> ValuesOf(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& [n, v] : items)
      if (n == name) out.push_back(v);
    return out;
  }
};

std::string ListValue(const TWAVTagFrame& f) {
  std::vector<std::string> lines;
  f.GetAsList(lines);
  std::string v;
  for (const auto& l : lines) v += l + "\r\n";
  return v;
}

// The value a frame contributes under its unified name.
std::string ViewValue(const TWAVTagFrame& f, const std::string& name) {
  if (IsListName(name)) return ListValue(f);
  std::string t = f.GetAsText();
  if (name == "TRACKNUMBER") {
    size_t slash = t.find('/');
    if (slash != std::string::npos) return t.substr(0, slash);
  }
  return t;
}

InfoView ViewOf(const TWAVTag& wav) {
  InfoView view;
  for (const auto& f : wav.Frames) {
    const InfoName* m = InfoById(f->Name);
    if (!m) continue;
    std::string name = m->name;
    std::string value = ViewValue(*f, name);
    if (name == "TRACKNUMBER") {
      std::string t = f->GetAsText();
      size_t slash = t.find('/');
      if (slash != std::string::npos) {
        view.totalTracks = t.substr(slash + 1);
        view.hasTotal = true;
      }
    }
    bool seen = false;
    for (const auto& [n, v] : view.items)
      if (n == name && v == value) seen = true;
    if (!seen) view.items.emplace_back(name, value);
  }
  return view;
}

// Distinct non-empty values of every unified item with that name, in order.
std::vector<std::string> UnifiedValues(const TTags& tags, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& t : tags.Tags) {
    if (!SameText(t->Name, name) || t->Value.empty()) continue;
    if (std::find(out.begin(), out.end(), t->Value) == out.end()) out.push_back(t->Value);
  }
  return out;
}

std::string Join(const std::vector<std::string>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ", ";
    out += values[i];
  }
  return out;
}

// The text one INFO item gets for several values: joined by ", ", where a value the text already
// holds as one of its parts adds nothing (a text "A, B" reads back as one value; adding "B" to it
// again is no change).
std::string JoinForInfo(const std::vector<std::string>& values) {
  std::string out;
  std::vector<std::string_view> parts;
  for (const auto& v : values) {
    if (std::find(parts.begin(), parts.end(), std::string_view(v)) != parts.end()) continue;
    for (size_t start = 0;;) {
      size_t comma = v.find(", ", start);
      parts.push_back(std::string_view(v).substr(start, comma == std::string::npos ? comma : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 2;
    }
    if (!out.empty()) out += ", ";
    out += v;
  }
  return out;
}

}  // namespace

void TTags::LoadWAVTags() {
  const TWAVTag& wav = *WAVTag;
  InfoView view = ViewOf(wav);
  // An INFO text holds one value: a save writes several values of a name (the artists of the ID3v2
  // chunk) joined by ", ". Where the text is just that join of the values already read, the values
  // stand rather than the one text.
  std::vector<std::pair<std::string, std::string>> items;
  for (const auto& item : view.items) {
    const std::string& name = item.first;
    std::vector<std::string> have = UnifiedValues(*this, name);
    std::vector<std::string> info = view.ValuesOf(name);
    bool joined = name != "TRACKNUMBER" && have.size() > 1;
    for (const auto& v : info) joined = joined && v == Join(have);
    if (!joined) items.push_back(item);
  }
  view.items = std::move(items);
  for (const auto& [name, value] : view.items) RemoveAll(name);
  // A split "n/m" replaces the total another format gave; only the unified item goes, never the
  // other formats' native values.
  if (view.hasTotal) RemoveAll("TOTALTRACKS");
  for (const auto& [name, value] : view.items) {
    TTag* t = Add(name);
    if (t) t->Value = value;
  }
  if (view.hasTotal) {
    TTag* t = Add("TOTALTRACKS");
    if (t) t->Value = view.totalTracks;
  }
  // A bext or cart chunk of nothing but zero bytes says nothing and is not written again: its
  // zero numbers are no values either.
  bool bext = wav.BEXT.Loaded && wav.HaveBEXT(), cart = wav.CART.Loaded && wav.HaveCART();
  for (const auto& field : ChunkFields()) {
    if (!(field.bext ? bext : cart)) continue;
    RemoveAll(field.name);
    TTag* t = Add(field.name);
    if (t) t->Value = field.get(wav);
  }
  Loaded = true;
}

void TTags::PrepareWAVTag() {
  TWAVTag& wav = *WAVTag;
  wav.PendingStoreError.clear();
  // bext and cart fields: the first item of each name; an unchanged text keeps its bytes.
  for (const auto& field : ChunkFields()) {
    const TTag* t = Tag(field.name);
    if (!t || !Writes(field.name) || field.get(wav) == t->Value) continue;
    if (!field.set(wav, t->Value) && wav.PendingStoreError.empty())
      wav.PendingStoreError = field.name + ": \"" + t->Value + "\" cannot be stored";
  }
  // INFO items. A name whose values still are what the file holds leaves its items alone; a changed
  // one reaches every alias present (or the written identifier when there is none).
  InfoView view = ViewOf(wav);
  for (const auto& row : kInfoNames) {
    if (!row.written) continue;
    std::string name = row.name;
    if (!Writes(name)) continue;
    std::vector<std::string> values = UnifiedValues(*this, name);
    if (name == "TRACKNUMBER" && values.empty()) values = UnifiedValues(*this, "TRACK");
    if (values.empty()) continue;
    bool same = values == view.ValuesOf(name);
    std::string total;
    if (name == "TRACKNUMBER") {
      std::vector<std::string> totals = UnifiedValues(*this, "TOTALTRACKS");
      if (totals.empty()) totals = UnifiedValues(*this, "TRACKTOTAL");
      if (!totals.empty()) total = totals.front();
      same = same && total == (view.hasTotal ? view.totalTracks : std::string());
    }
    if (same) continue;
    bool asList = IsListName(name) && values.size() == 1;
    std::vector<std::string> list;
    if (asList)
      for (const auto& l : text::SplitLines(values.front()))
        if (!l.empty()) list.push_back(l);
    std::string joined = JoinForInfo(values);
    if (!total.empty() && joined.find('/') == std::string::npos) joined += "/" + total;
    bool any = false;
    for (auto& f : wav.Frames) {
      if (!IsAliasOf(f->Name, name)) continue;
      any = true;
      if (asList) f->SetAsList(list);
      else f->SetAsText(joined);
    }
    if (!any) {
      if (asList) wav.SetListFrameText(row.id, list);
      else wav.AddTextFrame(row.id, joined);
    }
  }
}

int TTags::SaveWAVTag(const std::string& fileName, TStream* stream) {
  PrepareWAVTag();
  return stream ? WAVTag->SaveToStream(*stream) : WAVTag->SaveToFile(fileName);
}

void TTags::DeleteNativeWAV(const TTag& item, bool lastOfName) {
  TWAVTag& wav = *WAVTag;
  if (const ChunkField* field = FindChunkField(item.Name)) {
    if (lastOfName || field->get(wav) == item.Value) field->set(wav, "");
    return;
  }
  std::string name = text::AsciiUpper(item.Name);
  if (name == "TRACK") name = "TRACKNUMBER";
  if (name == "TOTALTRACKS" || name == "TRACKTOTAL") {
    // The total lives in the track item as "n/m".
    for (auto& f : wav.Frames) {
      if (!IsAliasOf(f->Name, "TRACKNUMBER")) continue;
      std::string t = f->GetAsText();
      size_t slash = t.find('/');
      if (slash != std::string::npos && (lastOfName || t.substr(slash + 1) == item.Value))
        f->SetAsText(t.substr(0, slash));
    }
    return;
  }
  for (int i = int(wav.Frames.size()) - 1; i >= 0; --i) {
    const TWAVTagFrame& f = *wav.Frames[size_t(i)];
    if (!IsAliasOf(f.Name, name)) continue;
    if (lastOfName || ViewValue(f, name) == item.Value) wav.DeleteFrame(i);
  }
}

void TTags::DescribeWAV(std::vector<TNativeTagInfo>& out) const {
  const TWAVTag& wav = *WAVTag;
  if (!wav.Loaded) return;
  TNativeTagInfo info;
  info.type = "WAV";
  info.version = wav.IsRF64 ? "RF64" : "RIFF";
  info.size = wav.Size;
  auto chunkFields = [&](bool bext) {
    for (const auto& field : ChunkFields())
      if (field.bext == bext) info.fields.push_back({field.name, field.get(wav), {}});
  };
  for (size_t i = 0; i <= wav.Frames.size(); ++i) {
    if (wav.BEXT.Loaded && wav.BEXTPosition == int(i) && wav.BEXTPosition <= wav.CARTPosition) chunkFields(true);
    if (wav.CART.Loaded && wav.CARTPosition == int(i)) chunkFields(false);
    if (wav.BEXT.Loaded && wav.BEXTPosition == int(i) && !(wav.BEXTPosition <= wav.CARTPosition)) chunkFields(true);
    if (i == wav.Frames.size()) break;
    const TWAVTagFrame& f = *wav.Frames[i];
    info.fields.push_back({f.Name, f.GetAsText(), {}});
  }
  out.push_back(std::move(info));
}

TStreamInfo TTags::AudioWAV() const {
  const TWAVTag& wav = *WAVTag;
  TStreamInfo s;
  if (!wav.AttributesLoaded) return s;
  s.present = true;
  s.channels = wav.Attributes.Channels;
  s.sampleRate = wav.Attributes.SamplesPerSec;
  s.bitsPerSample = wav.Attributes.BitsPerSample;
  s.sampleCount = int64_t(std::min<uint64_t>(wav.SampleCount, uint64_t(INT64_MAX)));
  s.bitRate = int32_t(wav.BitRate);
  s.playTime = wav.PlayTime;
  s.source = wav.IsRF64 ? TAudioSource::RF64 : TAudioSource::WAV;
  return s;
}

}  // namespace bexo
