// The APEv2 mapping between the unified tag set and the native tag. Item keys are the unified names;
// a "Track" of n/m becomes TRACKNUMBER and TOTALTRACKS and goes back as one item; several values of
// one key travel as one item with the values separated by zero bytes; pictures are keyed by their type.

#include <algorithm>

#include "core/Text.h"
#include "formats/ape/APEv2Tag.h"
#include "tags/ApeMapping.h"
#include "tags/Tags.h"

namespace bexo {

using text::SameText;

namespace {

bool IsTrackKey(const std::string& name) { return SameText(name, "TRACKNUMBER") || SameText(name, "TRACK"); }
bool IsListKey(const std::string& name) { return SameText(name, "TIPL") || SameText(name, "TMCL"); }

// A text item holding "n/m" under a track key: loading splits it into two unified items.
bool IsSplitTrack(TAPEv2Frame& f) {
  if (f.Format != ffText || !IsTrackKey(f.Name)) return false;
  std::vector<std::string> v = f.GetValues();
  return !v.empty() && v[0].find('/') != std::string::npos;
}

// The unified values loading makes of a text item (the track split aside).
std::vector<std::string> LoadedValues(TAPEv2Frame& f) {
  if (IsListKey(f.Name)) {
    std::vector<std::string> list;
    if (f.IsCompleteList() && f.GetAsList(list)) {
      std::string joined;
      for (const auto& l : list) joined += l + "\r\n";
      return {joined};
    }
    std::string t = f.GetAsText();
    return t.empty() ? std::vector<std::string>{} : std::vector<std::string>{t};
  }
  return f.GetValues();
}

void StoreValues(TAPEv2Frame& f, const std::vector<std::string>& values) {
  if (IsListKey(f.Name)) {
    std::vector<std::string> lines;
    bool pairs = true;
    for (const auto& v : values)
      for (auto& l : text::SplitLines(v)) {
        if (l.empty()) continue;
        if (l.find('=') == std::string::npos) pairs = false;
        lines.push_back(l);
      }
    if (pairs && !lines.empty()) {
      f.SetAsList(lines);
      return;
    }
    // Not a list of pairs: kept as the plain text it was.
    std::string joined;
    for (size_t i = 0; i < values.size(); ++i) joined += (i ? "\r\n" : "") + values[i];
    f.SetAsText(joined);
    return;
  }
  f.SetValues(values);
}


// A picture item becomes a cover art named like its key, typed by it.
bool AddPicture(TTags& tags, const TAPEv2Frame& f) {
  std::vector<uint8_t> image;
  TAPEv2PictureFormat format;
  std::string description;
  if (f.Format != ffBinary || !f.GetCoverArt(image, format, description)) return false;
  TCoverArt* c = tags.AddCoverArt(f.Name);
  if (!c) return false;
  c->Stream = std::move(image);
  c->Description = description;
  switch (format) {
    case pfJPEG: c->MIMEType = "image/jpeg"; c->PictureFormat = tpfJPEG; break;
    case pfPNG: c->MIMEType = "image/png"; c->PictureFormat = tpfPNG; break;
    case pfBMP: c->MIMEType = "image/bmp"; c->PictureFormat = tpfBMP; break;
    case pfGIF: c->MIMEType = "image/gif"; c->PictureFormat = tpfGIF; break;
    default: c->MIMEType.clear(); c->PictureFormat = tpfUnknown; break;
  }
  int type = APEv2PictureTypeOfKey(f.Name);
  c->CoverType = type >= 0 ? uint32_t(type) : 0;
  return true;
}

}  // namespace

bool LoadAPEv2CoverArts(TTags& tags, const TAPEv2Tag& from) {
  bool added = false;
  for (const auto& f : from.Frames) added |= AddPicture(tags, *f);
  return added;
}

void TTags::LoadAPEv2Tags() {
  TAPEv2Tag& ape = *APEv2Tag;
  for (auto& f : ape.Frames) {
    if (f->Format != ffText) continue;
    RemoveAll(f->Name);
    if (IsSplitTrack(*f)) {
      RemoveAll("TRACKNUMBER");
      RemoveAll("TOTALTRACKS");
    }
  }
  bool anyPicture = std::any_of(ape.Frames.begin(), ape.Frames.end(), [](const auto& f) { return f->IsCoverArt(); });
  ape.PicturesInUnifiedSet = ParseCoverArts;
  if (ParseCoverArts && anyPicture) DeleteAllCoverArts();

  for (auto& f : ape.Frames) {
    if (f->Format == ffText) {
      if (IsSplitTrack(*f)) {
        std::string v = f->GetValues()[0];
        size_t slash = v.find('/');
        if (TTag* t = Add("TRACKNUMBER")) t->Value = v.substr(0, slash);
        std::string total = v.substr(slash + 1);
        if (!total.empty())
          if (TTag* t = Add("TOTALTRACKS")) t->Value = total;
        continue;
      }
      for (const auto& v : LoadedValues(*f))
        if (TTag* t = Add(f->Name)) t->Value = v;
      continue;
    }
    if (ParseCoverArts) AddPicture(*this, *f);
  }
  Loaded = true;
}

void TTags::PrepareAPEv2Tag() {
  TAPEv2Tag& ape = *APEv2Tag;
  ape.UpperCaseFieldNamesToWrite = UpperCaseFieldNamesToWrite;

  // The unified values by name, in the order the names first appear.
  struct Group {
    std::string name;
    std::vector<std::string> values;
    bool used = false;
  };
  std::vector<Group> groups;
  auto find = [&](const std::string& name) -> Group* {
    for (auto& g : groups)
      if (SameText(g.name, name)) return &g;
    return nullptr;
  };
  for (const auto& t : Tags) {
    if (!Writes(t->Name)) continue;
    Group* g = find(t->Name);
    if (!g) {
      groups.push_back({t->Name, {}, false});
      g = &groups.back();
    }
    if (!t->Value.empty()) g->values.push_back(t->Value);
  }

  // A track item read as n/m goes back under its own key, as n/m (or n).
  TAPEv2Frame* splitTrack = nullptr;
  for (auto& f : ape.Frames)
    if (IsSplitTrack(*f) && Writes("TRACKNUMBER")) {
      splitTrack = f.get();
      break;
    }
  Group combinedTrack;
  if (splitTrack) {
    Group* number = find("TRACKNUMBER");
    Group* total = find("TOTALTRACKS");
    combinedTrack.name = splitTrack->Name;
    if (number && !number->values.empty()) {
      std::string v = number->values[0];
      if (total && !total->values.empty()) {
        v += "/" + total->values[0];
        total->used = true;
      }
      combinedTrack.values.push_back(v);
      number->used = true;
    }
    if (Group* same = find(splitTrack->Name)) same->used = true;
  }

  std::vector<std::unique_ptr<TAPEv2Frame>> out;
  // Picture slots keep the place of the pictures they replace.
  std::vector<std::pair<size_t, std::string>> pictureSlots;
  bool replacePictures = ape.PicturesInUnifiedSet && WritesPictures();
  for (auto& f : ape.Frames) {
    if (f->Format == ffText) {
      Group* g = f.get() == splitTrack ? &combinedTrack : find(f->Name);
      if (!g) {
        out.push_back(std::move(f));  // not a unified name: left as it is
        continue;
      }
      if (g->used && g != &combinedTrack) continue;  // a second item of one key: merged into the first
      if (g == &combinedTrack && combinedTrack.used) continue;
      g->used = true;
      if (g->values.empty()) continue;
      if (LoadedValues(*f) != g->values) StoreValues(*f, g->values);
      out.push_back(std::move(f));
      continue;
    }
    if (f->Format == ffBinary && replacePictures && f->IsCoverArt()) {
      pictureSlots.emplace_back(out.size(), f->Name);
      out.push_back(nullptr);
      continue;
    }
    out.push_back(std::move(f));  // other binary data, locators, reserved items: kept whole
  }
  for (auto& g : groups) {
    if (g.used || g.values.empty()) continue;
    g.used = true;
    auto f = std::make_unique<TAPEv2Frame>(&ape);
    f->Name = g.name;
    StoreValues(*f, g.values);
    out.push_back(std::move(f));
  }

  auto pictureKey = [](const TCoverArt& c) { return APEv2PictureKey(c.CoverType <= 20 ? c.CoverType : 0); };
  // A kept item under a picture's key (binary data without a picture in it) gives way to the picture.
  for (const auto& c : CoverArts)
    for (auto& f : out)
      if (replacePictures && f && f->Format == ffBinary && SameText(f->Name, pictureKey(*c))) f.reset();
  for (const auto& c : CoverArts) {
    if (!replacePictures) break;
    std::string key = pictureKey(*c);
    auto f = std::make_unique<TAPEv2Frame>(&ape);
    f->Name = key;
    f->Format = ffBinary;
    f->ItemFlags = aitBinary << 1;
    std::string d = c->Description;
    f->Stream.assign(d.begin(), d.end());
    f->Stream.push_back(0);
    f->Stream.insert(f->Stream.end(), c->Stream.begin(), c->Stream.end());
    bool placed = false;
    for (auto& [at, name] : pictureSlots)
      if (!out[at] && SameText(name, key)) {
        out[at] = std::move(f);
        placed = true;
        break;
      }
    if (!placed) out.push_back(std::move(f));
  }
  ape.Frames.clear();
  for (auto& f : out)
    if (f) {
      f->Parent = &ape;
      ape.Frames.push_back(std::move(f));
    }
}

int TTags::SaveAPEv2Tag(const std::string& fileName, TStream* stream) {
  PrepareAPEv2Tag();
  return stream ? APEv2Tag->SaveToStream(*stream) : APEv2Tag->SaveToFile(fileName);
}

void TTags::DeleteNativeAPEv2(const TTag& item, bool lastOfName) {
  TAPEv2Tag& ape = *APEv2Tag;
  for (int i = int(ape.Frames.size()) - 1; i >= 0; --i) {
    TAPEv2Frame& f = *ape.Frames[size_t(i)];
    if (f.Format != ffText) continue;
    bool sameName = SameText(f.Name, item.Name);
    bool trackOfSplit = SameText(item.Name, "TRACKNUMBER") && IsSplitTrack(f);
    if (!sameName && !trackOfSplit) continue;
    if (lastOfName) {
      ape.DeleteFrame(i);
      continue;
    }
    if (!sameName) continue;
    std::vector<std::string> values = LoadedValues(f);
    std::vector<std::string> kept;
    for (auto& v : values)
      if (!SameText(v, item.Value)) kept.push_back(v);
    if (kept.size() == values.size()) continue;
    if (kept.empty()) ape.DeleteFrame(i);
    else StoreValues(f, kept);
  }
}

void TTags::DescribeAPEv2(std::vector<TNativeTagInfo>& out) const {
  const TAPEv2Tag& ape = *APEv2Tag;
  if (!ape.Loaded) return;
  TNativeTagInfo info;
  info.type = "APEv2";
  info.version = ape.Version == 1000 ? "1.0" : "2.0";
  info.size = ape.TagSize();
  for (const auto& f : ape.Frames)
    if (f->ItemType() == aitLocator) info.locators.push_back({f->Name, text::TrimRight(text::Utf8OrCp1252(std::string_view(reinterpret_cast<const char*>(f->Stream.data()), f->Stream.size()))), {}});
  out.push_back(std::move(info));
}

}  // namespace bexo
