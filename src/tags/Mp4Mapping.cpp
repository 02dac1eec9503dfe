// The MP4 mapping between the unified tag set and the ilst items (and the Xtra atom).
//
// Saving compares what the unified set wants for each atom name with what the ilst holds and leaves
// an atom alone when its values did not change, so that its data type, locale bytes, mean and any
// other children survive a save untouched.

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "core/Text.h"
#include "formats/mp4/MP4Tag.h"
#include "tags/Tags.h"

namespace bexo {

namespace {

// Free-form atoms all carry this ID and are told apart by their mean and name children; new ones,
// and existing ones whose mean is empty, are written with the kITunes mean.
const char* kFreeForm = "----";
const char* kITunes = "com.apple.iTunes";

// Each row maps one atom straight to a unified name. Loading uses the whole table, while
// AtomOfUnifiedName skips some rows when saving.
struct TAtomMap {
  const char* atom;
  const char* name;
};
// Atom (text form) and unified name.
const TAtomMap kAtoms[] = {
    {"\xC2\xA9" "ART", "ARTIST"},   {"\xC2\xA9" "nam", "TITLE"},      {"aART", "ALBUMARTIST"},
    {"\xC2\xA9" "wrt", "COMPOSER"}, {"\xC2\xA9" "alb", "ALBUM"},      {"cprt", "COPYRIGHT"},
    {"\xC2\xA9" "grp", "GROUPING"}, {"\xC2\xA9" "day", "RELEASEDATE"}, {"pgap", "GAPLESSPLAYBACK"},
    {"cpil", "PARTOFCOMPILATION"},  {"tmpo", "BPM"},                  {"SErg", "RATING"},
    {"tvnn", "TVNETWORK"},          {"tvsh", "SHOW"},                 {"tven", "EPISODE"},
    {"tvsn", "SEASONNUMBER"},       {"tves", "EPISODENUMBER"},        {"hdvd", "HDVIDEO"},
    {"desc", "DESCRIPTION"},        {"ldes", "LONGDESCRIPTION"},      {"SEpc", "PLAYCOUNT"},
    {"\xC2\xA9" "cmt", "COMMENT"},  {"stdo", "STUDIO"},               {"TPUB", "PUBLISHER"},
    {"\xC2\xA9" "enc", "ENCODEDBY"}, {"\xC2\xA9" "too", "ENCODERTOOL"}, {"TIPL", "TIPL"},
    {"TMCL", "TMCL"},               {"\xC2\xA9" "lyr", "LYRICS"},     {"soar", "ARTISTSORT"},
    {"sonm", "TITLESORT"},          {"soaa", "ALBUMARTISTSORT"},      {"soal", "ALBUMSORT"},
    {"soco", "COMPOSERSORT"},       {"sosn", "SHOWSORT"},             {"pcst", "PODCAST"},
    {"purl", "PODCASTURL"},         {"keyw", "PODCASTKEYWORDS"},      {"catg", "PODCASTCATEGORY"},
    {"apID", "PURCHASEACCOUNT"},    {"akID", "PURCHASEACCOUNTTYPE"},  {"purd", "PURCHASEDATE"},
};

const char* kGenreAtom = "\xC2\xA9" "gen";

// Searches kAtoms linearly by atom ID, case-sensitively. It returns nullptr for atoms outside the
// table, such as genre, free-form, covr, trkn and disk, which are handled by their own branches.
const char* UnifiedNameOfAtom(const std::string& atom) {
  for (const auto& m : kAtoms)
    if (atom == m.atom) return m.name;
  return nullptr;
}

// The atom a unified name is written to; nullptr for names written as free-form atoms.
const char* AtomOfUnifiedName(const std::string& name) {
  // Upper-casing makes the lookup case-insensitive, since the table's names are all upper case;
  // "Artist" finds the same atom as "ARTIST".
  std::string n = text::AsciiUpper(name);
  // These names have rows in kAtoms for loading, but they are saved as free-form atoms.
  // PrepareMP4Tag therefore deletes their atoms instead of writing them.
  if (n == "RATING" || n == "PUBLISHER" || n == "PLAYCOUNT" || n == "TIPL" || n == "TMCL") return nullptr;
  // Spelled-out aliases map to the same atoms as their table names. YEAR shares the date atom,
  // which is why the date atom can collect the values of several names on save.
  if (n == "ALBUM ARTIST") return "aART";
  if (n == "RELEASE DATE" || n == "YEAR") return "\xC2\xA9" "day";
  if (n == "PART OF COMPILATION") return "cpil";
  for (const auto& m : kAtoms)
    if (n == m.name) return m.atom;
  return nullptr;
}

// Flag atoms are written as a one-byte integer. PrepareMP4Tag turns the values of every flag atom
// except hdvd into "0" or "1".
bool IsFlagAtom(const std::string& a) { return a == "pgap" || a == "cpil" || a == "hdvd" || a == "pcst"; }
// Byte width of the integer an atom stores. A result of 0 means the atom is written as text, or as
// a flag when IsFlagAtom holds.
int IntegerWidth(const std::string& a) {
  if (a == "tmpo") return 2;
  if (a == "tvsn" || a == "tves") return 4;
  if (a == "akID") return 1;
  return 0;
}

// Pairs of Xtra property name and unified name. Loading fills a unified name from the Xtra only
// when no atom gave it, and deleting a unified item can also drop its Xtra property.
const std::pair<const char*, const char*> kXtraNames[] = {
    {"WM/SharedUserRating", "SharedUserRating"},
    {"WM/AuthorURL", "AuthorURL"},
    {"WM/PromotionURL", "PromotionURL"},
    {"WM/SubTitle", "SubTitle"},
    {"WM/Category", "Category"},
    {"WM/Producer", "Producer"},
    {"WM/EncodedBy", "EncodedBy"},
    {"WM/Conductor", "Conductor"},
    {"WM/ParentalRating", "ParentalRating"},
    {"WM/Writer", "Writer"},
    {"WM/Director", "Director"},
    {"WM/Publisher", "Publisher"},
    {"WM/Mood", "Mood"},
    {"WM/ContentDistributor", "ContentDistributor"},
    {"WM/InitialKey", "InitialKey"},
    {"WM/Period", "Period"},
    {"WM/PartOfSet", "PartOfSet"},
    {"WM/MediaClassPrimaryID", "MediaClassPrimaryID"},
    {"WM/MediaClassSecondaryID", "MediaClassSecondaryID"},
    {"WM/WMContentID", "WMContentID"},
    {"WM/WMCollectionID", "WMCollectionID"},
    {"WM/WMCollectionGroupID", "WMCollectionGroupID"},
};

// Lists stored in a free-form atom as name CR LF value CR LF, per pair; unified as name=value lines.
std::string ListFormToUnified(const std::string& v) {
  // Splits on CR LF. A trailing CR LF adds no empty last part, because the loop stops once start
  // reaches the end. For example, "r1\r\nn1\r\nr2\r\nn2\r\n" gives four parts and then
  // "r1=n1\r\nr2=n2\r\n".
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < v.size()) {
    size_t e = v.find("\r\n", start);
    if (e == std::string::npos) {
      parts.push_back(v.substr(start));
      break;
    }
    parts.push_back(v.substr(start, e - start));
    start = e + 2;
  }
  std::string out;
  // Parts pair up as name and value. An odd last part becomes a name with an empty value, so
  // "a\r\nb\r\nc" yields "a=b\r\nc=\r\n".
  for (size_t i = 0; i + 1 < parts.size(); i += 2) out += parts[i] + "=" + parts[i + 1] + "\r\n";
  if (parts.size() % 2) out += parts.back() + "=\r\n";
  return out;
}

// Inverse of ListFormToUnified. Each non-empty line "name=value" becomes name CR LF value CR LF,
// and only the first '=' splits, so "x=a=b" keeps "a=b" as the value. A line without '=' is
// written as a name with an empty value.
std::string UnifiedToListForm(const std::string& v) {
  std::string out;
  for (const auto& line : text::SplitLines(v)) {
    if (line.empty()) continue;
    size_t eq = line.find('=');
    std::string name = eq == std::string::npos ? line : line.substr(0, eq);
    std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
    out += name + "\r\n" + value + "\r\n";
  }
  return out;
}

// The match is case-insensitive, so a free-form atom named "tipl" is also converted as a list.
bool IsListName(const std::string& n) { return text::SameText(n, "TIPL") || text::SameText(n, "TMCL"); }

// The list conversion depends on the atom's name child, so only free-form atoms named TIPL or TMCL
// are reformatted.
std::string FreeFormText(const TMP4Atom& a, const TMP4AtomData& d) {
  std::string v = d.GetAsText();
  return IsListName(a.NameText()) ? ListFormToUnified(v) : v;
}

// Returns 0 for text that does not parse and for values below 0 or above 65535. So "70000", "-1",
// "A1" and "0" all give 0, which writePair treats as no number.
uint16_t ToWord(const std::string& s) {
  int64_t v = 0;
  if (!text::ParseInt64(text::Trim(s), v) || v < 0 || v > 0xFFFF) return 0;
  return uint16_t(v);
}

// Normalises to decimal text, with "0" when the text does not parse: " 07 " gives "7" and "x"
// gives "0". The wanted values can then be compared in the same form they are written.
std::string NumberText(const std::string& s) {
  int64_t v = 0;
  if (!text::ParseInt64(text::Trim(s), v)) v = 0;
  return std::to_string(v);
}

TMP4AtomData TextData(const std::string& v) {
  TMP4AtomData d;
  d.SetAsText(v);
  return d;
}

// For new values, an existing data atom of the same text is kept as it was (type and bytes).
std::vector<TMP4AtomData> Reuse(const std::vector<const TMP4AtomData*>& old, const std::vector<std::string>& oldText,
                                const std::vector<std::string>& want,
                                const std::function<TMP4AtomData(const std::string&)>& make) {
  // Each wanted value takes the first unused old data atom with the same text, so duplicates pair
  // one to one. For example, want ["a","a"] with a single old "a" gives a copy of that atom, then
  // a fresh one from make. The result follows the order of want, and unmatched old atoms are
  // dropped. The copies are made here, so callers must call this before erasing the atoms that old
  // points into.
  std::vector<TMP4AtomData> out;
  std::vector<bool> used(old.size(), false);
  for (const auto& w : want) {
    bool found = false;
    for (size_t i = 0; i < old.size(); ++i) {
      if (!used[i] && oldText[i] == w) {
        used[i] = true;
        out.push_back(*old[i]);
        found = true;
        break;
      }
    }
    if (!found) out.push_back(make(w));
  }
  return out;
}

TTagPictureFormat PictureFormatOf(const std::vector<uint8_t>& b) { return TTags::PictureStreamType(b); }

// Chooses the data type for a newly added cover from its detected format. JPEG and any
// unrecognised format share the default case.
uint32_t PictureDataType(TTagPictureFormat f) {
  switch (f) {
    case tpfPNG: return 14;
    case tpfBMP: return 27;
    case tpfGIF: return 12;
    default: return 13;
  }
}

}  // namespace

void TTags::LoadMP4Tags() {
  TMP4Tag& t = *MP4Tag;
  // Values are collected before the unified set is touched, so that each loaded name can be
  // cleared before any of its values are added.
  std::vector<std::pair<std::string, std::string>> items;
  bool haveGenreText = false;
  bool hasCover = false;
  for (const auto& a : t.Atoms) {
    if (a.Unparsed) continue;
    std::string id = a.IdText();
    // Each data child of a mapped atom becomes one unified value, so an atom with three data
    // children yields three items of the same name.
    if (const char* name = UnifiedNameOfAtom(id)) {
      for (const auto& d : a.Datas) {
        std::string v = d.GetAsText();
        if (IsListName(name)) v = ListFormToUnified(v);
        items.emplace_back(name, v);
      }
    } else if (id == kFreeForm) {
      std::string name = a.NameText();
      // A free-form atom without a name child has nothing to be filed under and is left out of the
      // unified set.
      if (name.empty()) continue;
      for (const auto& d : a.Datas) items.emplace_back(name, FreeFormText(a, d));
    } else if (id == kGenreAtom) {
      for (const auto& d : a.Datas) {
        items.emplace_back("GENRE", d.GetAsText());
        haveGenreText = true;
      }
    } else if (id == "covr") {
      hasCover = true;
    }
  }
  if (!haveGenreText) {
    std::string g = t.GetGenre();
    if (!g.empty()) items.emplace_back("GENRE", g);
  }
  std::string media = t.GetMediaType();
  if (!media.empty()) items.emplace_back("MEDIA", media);
  // A zero track, disc or total counts as absent and is never loaded as a value.
  if (t.GetTrack()) items.emplace_back("TRACKNUMBER", std::to_string(t.GetTrack()));
  if (t.GetTotalTracks()) items.emplace_back("TOTALTRACKS", std::to_string(t.GetTotalTracks()));
  if (t.GetDisc()) items.emplace_back("DISCNUMBER", std::to_string(t.GetDisc()));
  if (t.GetTotalDiscs()) items.emplace_back("TOTALDISCS", std::to_string(t.GetTotalDiscs()));
  std::string country = t.GetPurchaseCountry();
  if (!country.empty()) items.emplace_back("PURCHASECOUNTRY", country);

  // Every RemoveAll runs before any Add. If they were interleaved, the second value of a name
  // would remove the first value just added.
  for (const auto& it : items) RemoveAll(it.first);
  // Items under the alternate names TRACK and DISC are removed when the atom has a number, so the
  // loaded number is kept only under TRACKNUMBER or DISCNUMBER.
  if (t.GetTrack()) RemoveAll("TRACK");
  if (t.GetDisc()) RemoveAll("DISC");
  for (const auto& it : items) Add(it.first)->Value = it.second;

  // Xtra values only fill names nothing else gave.
  t.XtraDerived.clear();
  // XtraDerived is rebuilt on each load. PrepareMP4Tag compares against it so that values which
  // came only from the Xtra atom can stay there.
  for (const auto& [wm, name] : kXtraNames) {
    TMP4Xtra* x = t.FindXtra(wm);
    // A non-negative index from Exists means an atom already supplied this name, and that value
    // takes precedence over the Xtra.
    if (!x || Exists(name) >= 0) continue;
    std::string v = x->GetAsText(true);
    // The value is scaled by 255/99 and truncated: 99 gives 255, 50 gives 128 (from 128.79), and
    // text that does not parse counts as 0.
    if (std::string(name) == "SharedUserRating") {
      int64_t n = 0;
      if (!text::ParseInt64(v, n)) n = 0;
      v = std::to_string(int64_t(double(n) / 99.0 * 255.0));
      // An empty Xtra text would otherwise have become "0". Clearing it makes the check below skip
      // the Add.
      if (x->GetAsText(true).empty()) v.clear();
    }
    if (v.empty()) continue;
    Add(name)->Value = v;
    t.XtraDerived.emplace_back(name, v);
  }

  // Cover arts are rebuilt only when a covr atom was seen, cover parsing is on and covers were not
  // skipped on reading. Otherwise the unified cover list is left as it was.
  if (hasCover && ParseCoverArts && !t.CoversSkipped) {
    DeleteAllCoverArts();
    int n = 0;
    for (const auto& a : t.Atoms) {
      if (a.Unparsed || a.IdText() != "covr") continue;
      for (const auto& d : a.Datas) {
        // Every data child of every covr atom becomes one cover, named "Cover art 1", "Cover art
        // 2" and so on, numbered across all covr atoms.
        TCoverArt* c = AddCoverArt("Cover art " + std::to_string(++n));
        c->Stream = d.Data;
        c->PictureFormat = PictureStreamType(c->Stream);
        switch (c->PictureFormat) {
          case tpfJPEG: c->MIMEType = "image/jpeg"; break;
          case tpfPNG: c->MIMEType = "image/png"; break;
          case tpfGIF: c->MIMEType = "image/gif"; break;
          case tpfBMP: c->MIMEType = "image/bmp"; break;
          default: c->MIMEType.clear(); break;
        }
        c->CoverType = 3;
      }
    }
  }
  Loaded = true;
}

void TTags::PrepareMP4Tag() {
  TMP4Tag& t = *MP4Tag;
  // These live elsewhere when written: as free-form atoms (rating, play count, publisher, lists).
  for (auto [gone, name] : {std::pair{"SErg", "RATING"}, {"SEpc", "PLAYCOUNT"}, {"TIPL", "TIPL"}, {"TMCL", "TMCL"},
                            {"TPUB", "PUBLISHER"}})
    if (Writes(name)) t.DeleteAllAtoms(gone);

  // Unified values grouped by upper-case name, in order of first appearance.
  std::vector<std::string> order;
  // values maps each upper-cased name to its values in set order. order keeps the names in order
  // of first appearance, which both the write loop and the shared-atom merge follow. spelled keeps
  // each name's first spelling, which becomes the name child of a new free-form atom.
  std::map<std::string, std::vector<std::string>> values;
  std::map<std::string, std::string> spelled;
  for (const auto& item : Tags) {
    std::string n = text::AsciiUpper(item->Name);
    if (!values.count(n)) {
      order.push_back(n);
      spelled[n] = item->Name;
    }
    values[n].push_back(item->Value);
  }
  // Returns the first value of an upper-case name, or an empty string when the name has none.
  auto first = [&](const char* n) -> std::string {
    auto it = values.find(n);
    return it == values.end() || it->second.empty() ? std::string() : it->second[0];
  };
  // Empty values are dropped, so a name whose values are all empty asks for no data atoms.
  auto nonEmpty = [](const std::vector<std::string>& v) {
    std::vector<std::string> out;
    for (const auto& s : v)
      if (!s.empty()) out.push_back(s);
    return out;
  };
  // True when the values are exactly those the Xtra atom gave and no atom holds them yet: such
  // values stay in the Xtra atom alone.
  auto onlyFromXtra = [&](const std::string& upper, const std::vector<std::string>& want) {
    // For example, suppose the Xtra gave Mood "calm" and the set still holds just "calm" with no
    // free-form atom of that name. Nothing is written, so the value is not copied into an atom.
    std::vector<std::string> x;
    for (const auto& [n, v] : t.XtraDerived)
      if (text::SameText(n, upper)) x.push_back(v);
    return !x.empty() && x == want;
  };

  // The free-form atoms named `upper` (whatever their mean) get the values `want`, one atom each; an
  // unchanged value keeps its data atom, and an empty `want` removes them.
  auto writeFreeForm = [&](const std::string& upper, const std::vector<std::string>& want) {
    // Names are matched case-insensitively, so atoms named "Mood" and "MOOD" are gathered
    // together.
    std::vector<size_t> matching;
    for (size_t i = 0; i < t.Atoms.size(); ++i)
      if (!t.Atoms[i].Unparsed && t.Atoms[i].IdText() == kFreeForm && text::SameText(t.Atoms[i].NameText(), upper))
        matching.push_back(i);
    std::vector<std::string> have;
    std::vector<const TMP4AtomData*> old;
    for (size_t i : matching)
      for (const auto& d : t.Atoms[i].Datas) {
        have.push_back(FreeFormText(t.Atoms[i], d));
        old.push_back(&d);
      }
    // When the values are unchanged, the atoms keep their mean, name spelling, data types and
    // order exactly as read.
    if (matching.empty() && onlyFromXtra(upper, want)) return;
    if (have == want) return;
    // The mean and name spelling come from the first matching atom. New atoms get kITunes and the
    // set's first spelling of the name.
    std::string mean = matching.empty() ? kITunes : t.Atoms[matching[0]].MeanText();
    std::string name = matching.empty() ? (spelled.count(upper) ? spelled[upper] : upper) : t.Atoms[matching[0]].NameText();
    if (mean.empty()) mean = kITunes;
    bool list = IsListName(upper);
    // Reuse copies the old data before the erase below invalidates the pointers held in old. New
    // TIPL and TMCL values are turned back into list form.
    auto fresh = Reuse(old, have, want, [&](const std::string& w) { return TextData(list ? UnifiedToListForm(w) : w); });
    std::vector<TMP4Atom> atoms;
    // Each value gets its own free-form atom with a single data child, even where the file had one
    // atom holding several.
    for (auto& d : fresh) {
      TMP4Atom a;
      a.ID = MakeAtomName(kFreeForm);
      a.SetMeanText(mean);
      a.SetNameText(name);
      a.Datas.push_back(std::move(d));
      atoms.push_back(std::move(a));
    }
    // Erasing from the highest index down keeps the lower indexes valid. The new atoms go where
    // the first match was, or at the end when there was none; every erased index is at least
    // matching[0], so that position is still correct.
    size_t at = matching.empty() ? t.Atoms.size() : matching[0];
    for (size_t k = matching.size(); k-- > 0;) t.Atoms.erase(t.Atoms.begin() + long(matching[k]));
    t.Atoms.insert(t.Atoms.begin() + long(at), atoms.begin(), atoms.end());
  };

  // trkn and disk hold one number and one total from 1 to 65535. They get the first number and the
  // first total of the unified values that is one ("3/12", or "3" with a TOTALTRACKS or, lacking that,
  // a TRACKTOTAL item); every other value ("A1", "0", a second number) is kept as text in the
  // free-form atom of its name, so that a save loses nothing the atoms cannot hold.
  auto writePair = [&](bool track) {
    const char* numberName = track ? "TRACKNUMBER" : "DISCNUMBER";
    const char* numberAlt = track ? "TRACK" : "DISC";
    const char* totalName = track ? "TOTALTRACKS" : "TOTALDISCS";
    const char* totalAlt = track ? "TRACKTOTAL" : "DISCTOTAL";
    // Takes the primary name's values and falls back to the alternate name only when the primary
    // is absent, so TRACK is ignored whenever TRACKNUMBER exists.
    auto valuesOf = [&](const char* a, const char* b) {
      auto it = values.find(a);
      if (it == values.end()) it = values.find(b);
      return it == values.end() ? std::vector<std::string>() : it->second;
    };
    std::vector<std::string> numbers, totals;
    // A value like "3/12" gives number "3" and total "12". A value without a slash adds a number
    // only.
    for (const auto& v : valuesOf(numberName, numberAlt)) {
      size_t slash = v.find('/');
      numbers.push_back(text::Trim(v.substr(0, slash)));
      if (slash != std::string::npos) totals.push_back(text::Trim(v.substr(slash + 1)));
    }
    for (const auto& v : valuesOf(totalName, totalAlt)) totals.push_back(text::Trim(v));
    // number becomes the first value that ToWord reads as nonzero. odd collects, without repeats,
    // each non-empty value that differs from it. For example, ["A1","3","3","5"] gives 3 and
    // ["A1","5"], and ["0"] gives 0 and ["0"].
    auto split = [](const std::vector<std::string>& texts, uint16_t& number, std::vector<std::string>& odd) {
      number = 0;
      for (const auto& s : texts)
        if (!number) number = ToWord(s);
      for (const auto& s : texts) {
        uint16_t n = ToWord(s);
        if (s.empty() || (n && n == number)) continue;
        if (std::find(odd.begin(), odd.end(), s) == odd.end()) odd.push_back(s);
      }
    };
    uint16_t n, tot;
    std::vector<std::string> oddNumbers, oddTotals;
    split(numbers, n, oddNumbers);
    split(totals, tot, oddTotals);
    // trkn and disk are rewritten only when the number or the total changed.
    if (track && (n != t.GetTrack() || tot != t.GetTotalTracks())) t.SetTrack(n, tot);
    if (!track && (n != t.GetDisc() || tot != t.GetTotalDiscs())) t.SetDisc(n, tot);
    // Odd values go to free-form atoms named TRACKNUMBER, TOTALTRACKS and so on. An empty list
    // removes any existing ones.
    writeFreeForm(numberName, oddNumbers);
    writeFreeForm(totalName, oddTotals);
  };

  // Each track or disc group is written once, at the first of its names in order, because
  // writePair reads all four names itself.
  bool trackDone = false, discDone = false;
  std::set<std::string> atomsDone;
  for (const auto& upper : order) {
    if (!Writes(upper)) continue;
    const auto& all = values[upper];
    if (upper == "TRACKNUMBER" || upper == "TRACK" || upper == "TOTALTRACKS" || upper == "TRACKTOTAL") {
      if (!trackDone) writePair(true);
      trackDone = true;
      continue;
    }
    if (upper == "DISCNUMBER" || upper == "DISC" || upper == "TOTALDISCS" || upper == "DISCTOTAL") {
      if (!discDone) writePair(false);
      discDone = true;
      continue;
    }
    if (upper == "GENRE") {
      std::vector<std::string> want = nonEmpty(all);
      std::vector<std::string> have = t.Values(kGenreAtom);
      // When there is no text-genre atom, the GetGenre value counts as the current one, so an
      // unchanged genre is not rewritten as text.
      if (have.empty() && !t.GetGenre().empty()) have.push_back(t.GetGenre());
      if (have == want) continue;
      std::vector<const TMP4AtomData*> old;
      std::vector<std::string> oldText;
      for (const auto& a : t.Atoms)
        if (a.IdText() == kGenreAtom)
          for (const auto& d : a.Datas) {
            old.push_back(&d);
            oldText.push_back(d.GetAsText());
          }
      // Only a single name of the genre list goes into gnre; numbers and other texts are ©gen text.
      int index = want.size() == 1 ? mp4::GenreListIndex(want[0]) : -1;
      bool listName = index >= 0;
      // This runs before any DeleteAllAtoms, because old points into the atoms that the deletes
      // remove.
      auto fresh = Reuse(old, oldText, want, TextData);
      t.DeleteAllAtoms("gnre");
      if (listName) {
        t.DeleteAllAtoms(kGenreAtom);
        TMP4AtomData d;
        d.SetAsInteger(uint64_t(index + 1), 2);
        t.SetValues("gnre", {d});
      } else {
        t.SetValues(kGenreAtom, fresh);
      }
      continue;
    }
    if (upper == "MEDIA") {
      std::string v = first("MEDIA");
      if (v == t.GetMediaType()) continue;
      static const std::pair<const char*, int> kinds[] = {{"Movie", 9},       {"Music", 1},    {"Audiobook", 2},
                                                          {"Music Video", 6}, {"TV Show", 10}, {"Booklet", 11},
                                                          {"Ringtone", 14}};
      // An emptied media type removes stik. A text that matches none of the kinds writes nothing,
      // leaving stik as it was.
      if (v.empty()) {
        t.DeleteAllAtoms("stik");
        continue;
      }
      for (const auto& [k, n] : kinds)
        if (v == k) {
          TMP4AtomData d;
          d.SetAsInteger(uint64_t(n), 1);
          t.SetValues("stik", {d});
        }
      continue;
    }
    if (upper == "PURCHASECOUNTRY") {
      std::string v = first("PURCHASECOUNTRY");
      if (v == t.GetPurchaseCountry()) continue;
      if (v.empty()) {
        t.DeleteAllAtoms("sfID");
        continue;
      }
      static const char* fronts[] = {"United States", "France",      "Germany",  "United Kingdom", "Austria",
                                     "Belgium",       "Finland",     "Greece",   "Ireland",        "Italy",
                                     "Luxembourg",    "Netherlands", "Portugal", "Spain",          "Canada",
                                     "Sweden",        "Norway",      "Denmark",  "Switzerland",    "Australia",
                                     "New Zealand",   "Japan"};
      // A listed name is stored as 143441 plus its place in fronts, so "France" gives 143442. Any
      // other text is read as a trimmed number, 0 when it does not parse, and masked to 32 bits.
      int64_t number = 0;
      bool named = false;
      for (int i = 0; i < 22; ++i)
        if (v == fronts[i]) {
          number = 143441 + i;
          named = true;
        }
      if (!named && !text::ParseInt64(text::Trim(v), number)) number = 0;
      TMP4AtomData d;
      d.SetAsInteger(uint64_t(number) & 0xFFFFFFFFu, 4);
      t.SetValues("sfID", {d});
      continue;
    }

    std::vector<std::string> want = nonEmpty(all);
    if (const char* atomName = AtomOfUnifiedName(upper)) {
      std::string atom = atomName;
      // Several names share an atom (YEAR, RELEASE DATE and RELEASEDATE are all ©day): the atom
      // gets the values of all of them, once, in the order of the names, when the first of them
      // that is written comes; a year that a date already starts with adds nothing.
      if (!atomsDone.insert(atom).second) continue;
      want.clear();
      for (const auto& other : order) {
        const char* otherAtom = AtomOfUnifiedName(other);
        if (!otherAtom || atom != otherAtom) continue;
        for (const auto& v : nonEmpty(values[other]))
          if (std::find(want.begin(), want.end(), v) == want.end()) want.push_back(v);
      }
      // For example, ["2020","2020-05-01"] drops "2020" because a longer value starts with it. An
      // equal string never counts, since the match needs a longer value.
      if (atom == "\xC2\xA9" "day") {
        const std::vector<std::string> dates = want;
        std::erase_if(want, [&](const std::string& v) {
          return std::any_of(dates.begin(), dates.end(), [&](const std::string& w) {
            return w.size() > v.size() && w.compare(0, v.size(), v) == 0;
          });
        });
      }
      std::vector<std::string> have = t.Values(atom);
      if (have.empty() && onlyFromXtra(upper, want)) continue;
      // Untouched values stay as they are, even where they are no number ("2 Byte" for a data atom
      // of a type that holds none).
      if (have == want) continue;
      // Normalisation turns a cpil value of "yes" into "1" and keeps "0" as "0". hdvd and the
      // integer atoms go through NumberText, so "x" becomes "0". The second comparison catches
      // values that differ from the stored ones only in spelling.
      int width = IntegerWidth(atom);
      bool flag = IsFlagAtom(atom);
      if (flag && atom != "hdvd")
        for (auto& w : want) w = w == "0" ? "0" : "1";
      else if (flag || width)
        for (auto& w : want) w = NumberText(w);
      if (have == want) continue;
      std::vector<const TMP4AtomData*> old;
      std::vector<std::string> oldText;
      for (const auto& a : t.Atoms)
        if (a.IdText() == atom)
          for (const auto& d : a.Datas) {
            old.push_back(&d);
            oldText.push_back(d.GetAsText());
          }
      // make is called only for values with no matching old data atom. Flags get one byte masked
      // to 0..255, integer atoms get their width with data type 21, and everything else becomes
      // text. The ParseInt64 result is not checked because these values were already normalised to
      // number text.
      auto make = [&](const std::string& w) {
        TMP4AtomData d;
        int64_t n = 0;
        text::ParseInt64(w, n);
        if (flag) {
          d.SetAsInteger(uint64_t(n) & 0xFF, 1);
        } else if (width) {
          d.SetAsInteger(uint64_t(n), width);
          d.DataType = 21;
        } else {
          d.SetAsText(w);
        }
        return d;
      };
      t.SetValues(atom, Reuse(old, oldText, want, make));
      continue;
    }

    // Free-form atoms, matched by name whatever their mean.
    writeFreeForm(upper, want);
  }

  // Pictures: an unchanged picture keeps its data atom (and so its type).
  if (ParseCoverArts && !t.CoversSkipped && WritesPictures()) {
    std::vector<const TMP4AtomData*> old;
    std::vector<std::vector<uint8_t>> have;
    for (const auto& a : t.Atoms)
      if (a.IdText() == "covr" && !a.Unparsed)
        for (const auto& d : a.Datas) {
          old.push_back(&d);
          have.push_back(d.Data);
        }
    std::vector<std::vector<uint8_t>> want;
    for (const auto& c : CoverArts) want.push_back(c->Stream);
    // Covers are compared by raw bytes and order. Only a difference rebuilds covr as one atom:
    // reused data keeps its type, new data is typed by PictureDataType, and an empty cover list
    // only removes the existing atoms.
    if (have != want) {
      TMP4Atom covr;
      covr.ID = MakeAtomName("covr");
      std::vector<bool> used(old.size(), false);
      for (const auto& w : want) {
        bool found = false;
        for (size_t i = 0; i < old.size() && !found; ++i)
          if (!used[i] && old[i]->Data == w) {
            used[i] = found = true;
            covr.Datas.push_back(*old[i]);
          }
        if (!found) {
          TMP4AtomData d;
          d.Data = w;
          d.DataType = PictureDataType(PictureFormatOf(w));
          covr.Datas.push_back(std::move(d));
        }
      }
      // The merged atom takes the place of the first covr atom, or goes at the end when there was
      // none.
      size_t at = t.Atoms.size();
      for (size_t i = 0; i < t.Atoms.size(); ++i)
        if (t.Atoms[i].IdText() == "covr") {
          at = i;
          break;
        }
      t.DeleteAllAtoms("covr");
      if (!covr.Datas.empty()) t.Atoms.insert(t.Atoms.begin() + long(std::min(at, t.Atoms.size())), std::move(covr));
    }
  }
}

int TTags::SaveMP4Tag(const std::string& fileName, bool buffered, TStream* stream) {
  // The atoms are brought in line with the unified set first. When a stream is given, it is sought
  // to 0 and takes the output instead of fileName.
  PrepareMP4Tag();
  MP4Tag->KeepPadding = MP4KeepPadding;
  if (stream) {
    stream->Seek(0);
    return MP4Tag->SaveToStream(*stream);
  }
  return MP4Tag->SaveToFile(fileName);
}

void TTags::DeleteNativeMP4(const TTag& item, bool lastOfName) {
  TMP4Tag& t = *MP4Tag;
  std::string n = text::AsciiUpper(item.Name);
  // An Xtra value goes with its unified item.
  for (const auto& [wm, name] : kXtraNames) {
    // The Xtra property is removed when this is the last item of the name, or when its text
    // matches the deleted value case-insensitively. The name's XtraDerived entries are dropped
    // either way, so the next save no longer treats the remaining values as Xtra-only.
    if (!text::SameText(name, n)) continue;
    TMP4Xtra* x = t.FindXtra(wm);
    if (x && (lastOfName || text::SameText(x->GetAsText(true), item.Value))) t.DeleteXtra(wm);
    std::erase_if(t.XtraDerived, [&](const auto& p) { return text::SameText(p.first, n); });
  }
  if (!lastOfName) return;  // the next save writes the remaining values of the name
  // Only after the last item of a name is deleted are its atoms removed: the mapped atom, the
  // matching special atoms and the free-form atoms of the name.
  if (const char* a = AtomOfUnifiedName(n)) t.DeleteAllAtoms(a);
  // Deleting only the number keeps the total: with trkn at 3/12, removing TRACKNUMBER leaves 0/12.
  if (n == "TRACKNUMBER" || n == "TRACK") t.SetTrack(0, t.GetTotalTracks());
  if (n == "TOTALTRACKS" || n == "TRACKTOTAL") t.SetTrack(t.GetTrack(), 0);
  if (n == "DISCNUMBER" || n == "DISC") t.SetDisc(0, t.GetTotalDiscs());
  if (n == "TOTALDISCS" || n == "DISCTOTAL") t.SetDisc(t.GetDisc(), 0);
  if (n == "GENRE") {
    t.DeleteAllAtoms("gnre");
    t.DeleteAllAtoms(kGenreAtom);
  }
  if (n == "MEDIA") t.DeleteAllAtoms("stik");
  if (n == "PURCHASECOUNTRY") t.DeleteAllAtoms("sfID");
  if (n == "RATING") t.DeleteAllAtoms("SErg");
  if (n == "PLAYCOUNT") t.DeleteAllAtoms("SEpc");
  if (n == "PUBLISHER") t.DeleteAllAtoms("TPUB");
  if (n == "TIPL" || n == "TMCL") t.DeleteAllAtoms(n);
  // Free-form atoms of the name are removed whatever their mean, matched case-insensitively.
  std::erase_if(t.Atoms, [&](const TMP4Atom& a) {
    return !a.Unparsed && a.IdText() == kFreeForm && text::SameText(a.NameText(), n);
  });
}

void TTags::DescribeMP4(std::vector<TNativeTagInfo>& out) const {
  const TMP4Tag& t = *MP4Tag;
  if (t.Loaded) {
    TNativeTagInfo info;
    info.type = "MP4";
    info.size = t.CalculateSize();
    for (const auto& a : t.Atoms) {
      std::string id = a.IdText();
      if (a.Unparsed) {
        // Unparsed atoms are listed by ID with only their raw size.
        info.fields.push_back({id, FormatByteSize(a.Original.size()), {}});
        continue;
      }
      // Free-form atoms are shown as "----:mean:name", so that atoms sharing the ID stay apart.
      if (id == kFreeForm) id += ":" + a.MeanText() + ":" + a.NameText();
      for (const auto& d : a.Datas) {
        TNativeField f;
        f.id = id;
        // The number is read from bytes 2 and 3 and the total from bytes 4 and 5, big-endian, so
        // 00 00 00 03 00 0C shows as "3/12". Shorter data falls back to text.
        if ((id == "trkn" || id == "disk") && d.Data.size() >= 6)
          f.value = std::to_string((d.Data[2] << 8) | d.Data[3]) + "/" + std::to_string((d.Data[4] << 8) | d.Data[5]);
        else
          f.value = d.GetAsText();
        f.extra.emplace_back("data_type", std::to_string(d.DataType));
        info.fields.push_back(std::move(f));
      }
    }
    out.push_back(std::move(info));
  }
  if (t.HasXtra) {
    TNativeTagInfo x;
    x.type = "MP4Xtra";
    // A modified Xtra reports the size of a freshly built atom; an unmodified one reports the size
    // it was read with.
    x.size = t.XtraModified ? int64_t(t.CreateXtraAtom().size()) : int64_t(t.XtraOriginal.size());
    for (const auto& e : t.Xtras)
      for (const auto& p : e.Properties) x.fields.push_back({e.Name, p.GetAsText(), {{"type", std::to_string(p.PropType)}}});
    out.push_back(std::move(x));
  }
}

TStreamInfo TTags::AudioMP4() const {
  const TMP4Tag& t = *MP4Tag;
  TStreamInfo i;
  // The stream counts as present when a channel count, a sample rate or a positive play time is
  // known.
  i.present = t.AudioChannelCount || t.AudioSampleRate || t.Playtime > 0;
  i.channels = t.AudioChannelCount;
  i.sampleRate = t.AudioSampleRate;
  i.bitsPerSample = uint16_t(t.AudioResolution);
  // The bit rate is reported only when the mdat size is nonzero.
  if (t.mdatAtomSize != 0) i.bitRate = t.BitRate;
  i.playTime = t.Playtime;
  return i;
}

}  // namespace bexo
