/*
 * Builds the inspector's categories from a song record and writes edits back into it. Static item
 * tables pair each caption with a field name and a kind, and the name is turned into a member
 * pointer through maps generated from the record's field macro lists. FieldText turns a member
 * into text by kind, and ApplyInspectorEdit parses text back, writes the members and reports the
 * field names it wrote. FieldsChangedInRecord then compares two records through editor states, so
 * an open editor takes over only what changed.
 */
#include "model/views/Inspector.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "core/Text.h"

namespace bexo::model {

namespace {

using TextMember = std::string TMp3Song::*;
using DateMember = TDateTime TMp3Song::*;

// The map is built once on first use from BEXO_SONG_TEXT_FIELDS; a field name missing from it
// shows as empty text and has its edits rejected.
const std::map<std::string, TextMember>& TextMembers() {
  static const std::map<std::string, TextMember> members = {
#define BEXO_TEXT_MEMBER(n) {#n, &TMp3Song::n},
      BEXO_SONG_TEXT_FIELDS(BEXO_TEXT_MEMBER)
#undef BEXO_TEXT_MEMBER
  };
  return members;
}

const std::map<std::string, DateMember>& DateMembers() {
  static const std::map<std::string, DateMember> members = {
#define BEXO_DATE_MEMBER(n) {#n, &TMp3Song::n},
      BEXO_SONG_DATE_FIELDS(BEXO_DATE_MEMBER)
#undef BEXO_DATE_MEMBER
  };
  return members;
}

// `field` is looked up in TextMembers or DateMembers for the Text, ReadOnly and Date kinds; the
// choice and Stars kinds read fixed members in FieldText and ignore it.
struct TItemDef {
  const char* caption;
  const char* field;
  TInspectorKind kind;
};

using K = TInspectorKind;

// Table order does not decide display order, because SortByCaption sorts every category by caption
// afterwards.
const std::vector<TItemDef> kBasic = {
    {"Composer", "TCOM_Composer", K::Text},
    {"Song title", "TIT2_TitleSongName", K::Text},
    {"Genre", "Genre", K::Genre},
    {"Album", "TALB_AlbumMovieShowTitle", K::Text},
    {"Artist", "TPE1_LeadPerformerSoloist", K::Text},
    {"Subtitle", "TIT3_SubTitleDescription", K::Text},
    {"Remix", "TPE4_InterpretedRemix", K::Text},
    {"Copyright", "TCOP_CopyRight", K::Text},
    {"Grouping", "TIT1_ContentGroupDescription", K::Text},
    {"Release date", "TDRL_ReleaseDate", K::Date},
    {"Recording date", "TDRC_RecordingTime", K::Date},
    {"Track number", "TrackNo", K::Text},
    {"Total tracks", "TrackCount", K::Text},
    {"CD #", "DiscNo", K::Text},
    {"Number of CDs", "DiscCount", K::Text},
    {"Beats per minute", "TBPM_BeatsPerMinute", K::Text},
    {"Initial key", "TKEY_InitialKey", K::ReadOnly},
};

const std::vector<TItemDef> kExtended = {
    {"Conductor", "TPE3_Conductor", K::Text},
    {"Lyricist", "TEXT_Lyricist", K::Text},
    {"Produced", "TPRO_Producer", K::Text},
    {"Studio", "TSTU_Studio", K::Text},
    {"Publisher", "TPUB_Publisher", K::Text},
    {"Encoded by", "TENC_EncodedBy", K::Text},
    {"Software settings", "TSSE_HardwareSoftwareSettings", K::Text},
    {"Catalog", "COMM_Catalog", K::Text},
    {"IRCC", "TSRC_RecordingCode", K::Text},
    {"Album subtitle", "TSST_AlbumSubTitle", K::Text},
    {"Part of series", "TXXX_PartOfSeries", K::Text},
    {"Language", "TLAN_Language", K::Text},
    {"Media", "TMED_MediaType", K::Text},
};

const std::vector<TItemDef> kClassification = {
    {"Popularity", "pPopularity", K::Popularity},
    {"Quality", "pQuality", K::Quality},
    {"Mood", "TMOO_Mood", K::Text},
    {"Situation", "Situation", K::Text},
    {"Preference", "Preference", K::Text},
    {"Tempo", "Tempo", K::Text},
    {"Rating", "Rating", K::Rating},
    {"Quality Index", "QualityIndex", K::Stars},
};

const std::vector<TItemDef> kSortOrder = {
    {"Title sort order", "TSOT_SortOrder", K::Text},
    {"Original artist", "TSOP_SortArtist", K::Text},
    {"Album artist sort order", "TSO2_AlbumArtistSortOrder", K::Text},
    {"Album sort order", "TSOA_SortAlbum", K::Text},
    {"Original song title", "TOAL_OriginalAlbumMovieShotTitle", K::Text},
    {"Original lyricist", "TOLY_OriginalLyricist", K::Text},
    {"Original filename", "TOFN_OriginalFileName", K::Text},
    {"Original  artist/performer", "TOPE_OriginalArtistPerformer", K::Text},
    {"Original release date", "TDOR_OriginalReleaseDate", K::Date},
};

const std::vector<TItemDef> kInternet = {
    {"Commercial information", "WCOM_CommercialInfo", K::Text},
    {"Copyright and legal information", "WCOP_Copyright", K::Text},
    {"Official audio file web page", "WOAF_OfficialWebpage", K::Text},
    {"Official artist/performar web page", "WOAR_OfficialArtistWebpage", K::Text},
    {"Official Internet radio web page", "WORS_InternetRadioStationPage", K::Text},
    {"Publisher official web page", "WPUB_PublisherWebpage", K::Text},
    {"User defined URL", "WXXX_User_Link", K::Text},
    {"Official audio source web page", "WOAS_OffiialAudioSourceWebpage", K::Text},
    {"Payment URL", "WPAY_Payment", K::Text},
    {"Radio station name", "TRSN_InternetRadioStationName", K::Text},
    {"Radio station owner", "TRSO_InternetRadioStationOwner", K::Text},
    {"File owner", "TOWN_FileOwnerLicensee", K::Text},
};

// A date that cannot be decoded gives year 0, so the `<= 1900` checks treat it like an unset date.
int YearOf(TDateTime d) {
  int y, m, day, h, mi, s, ms;
  return DecodeDateTime(d, y, m, day, h, mi, s, ms) ? y : 0;
}

std::string FieldText(const TMp3Song& song, const TItemDef& def) {
  switch (def.kind) {
    case K::Genre: return GenreMemberName(song.Genre);
    // Out-of-range ordinals are clamped to the last member, for example Rating 9 shows as index 5,
    // "FiveStars".
    case K::Rating: return InspectorChoices(K::Rating)[std::min<size_t>(song.Rating, 5)];
    case K::Popularity: return InspectorChoices(K::Popularity)[std::min<size_t>(song.pPopularity, 7)];
    case K::Quality: return InspectorChoices(K::Quality)[std::min<size_t>(song.pQuality, 5)];
    // QualityIndex is clamped to 0..5, so -1 shows as "0" and 8 as "5".
    case K::Stars: return std::to_string(std::clamp(song.QualityIndex, 0, 5));
    case K::Date: {
      auto it = DateMembers().find(def.field);
      // The record's default date (1880) means "not set": it shows as an empty value.
      if (it == DateMembers().end() || YearOf(song.*(it->second)) <= 1900) return std::string();
      return FormatIsoDateTime(song.*(it->second));
    }
    default: {
      auto it = TextMembers().find(def.field);
      return it == TextMembers().end() ? std::string() : song.*(it->second);
    }
  }
}

TInspectorCategory Category(const TMp3Song& song, const char* caption, const char* name, int index,
                            const std::vector<TItemDef>& defs) {
  // Table categories are always expanded and kept even when every value is empty.
  TInspectorCategory c{caption, name, index, true, {}};
  for (const auto& d : defs) {
    // The original release date is shown even when it is unset, as an empty value, while other
    // unset dates are left out of the category.
    if (d.kind == K::Date && std::strcmp(d.field, "TDOR_OriginalReleaseDate") != 0) {
      // Release and recording dates show only when they hold a real year, not the record's default.
      auto it = DateMembers().find(d.field);
      if (it == DateMembers().end() || YearOf(song.*(it->second)) <= 1900) continue;
    }
    c.items.push_back({d.caption, d.field, d.kind, FieldText(song, d)});
  }
  return c;
}

// The sort is stable, so equal captions keep their table order; std::string compares bytes, so
// upper-case captions sort before lower-case ones.
void SortByCaption(TInspectorCategory& c) {
  std::stable_sort(c.items.begin(), c.items.end(),
                   [](const TInspectorItem& a, const TInspectorItem& b) { return a.caption < b.caption; });
}

}  // namespace

// The position in this list is the chooserIndex that InspectorCategories takes.
const std::vector<std::string>& CategoryChooserCaptions() {
  static const std::vector<std::string> captions = {
      "All tags", "Basic information", "Extended information", "Involved people", "Classification & Comment",
      "Lyrics",   "Sort order & Original", "Internet & Radio", "UFID & TXXX", "Cover art"};
  return captions;
}

// Callers must use chooserIndex and not the position, because the fourth-from-last entry selects 8
// while the next selects 7.
const std::vector<TCategoryMenuEntry>& CategoryMenuEntries() {
  // In menu order; each selects its category by what it names, not by its place in the menu.
  static const std::vector<TCategoryMenuEntry> entries = {
      {"All tags", 0},
      {"Basic information", 1},
      {"Extended information", 2},
      {"Involved people", 3},
      {"Classification and comments", 4},
      {"Lyrics", 5},
      {"Sort order and originals", 6},
      {"Unique File Identifiers and User Text Information frames ", 8},
      {"Internet and radio", 7},
      {"Cover art", 9},
  };
  return entries;
}

// Kinds without members get the empty list, so an edit of such a kind through memberIndex can
// never match. The genre list holds kGenreCount names from GenreMemberName.
const std::vector<std::string>& InspectorChoices(TInspectorKind kind) {
  static const std::vector<std::string> ratings = {"UnRated", "OneStar", "TwoStars", "ThreeStars", "FourStars", "FiveStars"};
  static const std::vector<std::string> popularity = {"NotRated",  "BelowKnown",  "Known",  "BelowWellKnown",
                                                      "WellKnown", "BelowFamous", "Famous", "VeryFamous"};
  static const std::vector<std::string> quality = {"NotSet", "Poor", "Fair", "Good", "VeryGood", "Excellent"};
  static const std::vector<std::string> genres = [] {
    std::vector<std::string> g;
    for (int i = 0; i < kGenreCount; ++i) g.push_back(GenreMemberName(i));
    return g;
  }();
  static const std::vector<std::string> none;
  switch (kind) {
    case K::Rating: return ratings;
    case K::Popularity: return popularity;
    case K::Quality: return quality;
    case K::Genre: return genres;
    default: return none;
  }
}

// For {"drums=X", "", "bass=Y"}, empty lines are skipped and each line splits at its first "=", so
// "a=b=c" gives ("a", "b=c"). For {"drums", "X", "bass"}, the lines pair up and "bass" is dropped.
// An empty list gives no pairs.
std::vector<std::pair<std::string, std::string>> PeoplePairs(const std::vector<std::string>& lines) {
  std::vector<std::pair<std::string, std::string>> pairs;
  bool allAssignments = !lines.empty();
  for (const auto& l : lines)
    if (!l.empty() && l.find('=') == std::string::npos) allAssignments = false;
  if (allAssignments) {
    for (const auto& l : lines) {
      if (l.empty()) continue;
      const size_t eq = l.find('=');
      pairs.emplace_back(l.substr(0, eq), l.substr(eq + 1));
    }
    return pairs;
  }
  for (size_t i = 0; i + 1 < lines.size(); i += 2) pairs.emplace_back(lines[i], lines[i + 1]);
  return pairs;
}

std::vector<TInspectorCategory> InspectorCategories(const TMp3Song& song, int chooserIndex) {
  std::vector<TInspectorCategory> out;
  // Index 0 selects every category in the order below.
  auto want = [&](int index) { return chooserIndex == 0 || chooserIndex == index; };
  if (want(1)) out.push_back(Category(song, "Basic information", "BasicInfo", 1, kBasic));
  if (want(2)) out.push_back(Category(song, "Extended information", "ExtendedInformation", 2, kExtended));
  // The people category is collapsed, and it is left out when no pair could be made, for example
  // from one lone line.
  if (want(3) && !song.InvolvedPeople.empty()) {
    TInspectorCategory c{"Involved people", "Involvedpeople", 3, false, {}};
    for (auto& [role, name] : PeoplePairs(song.InvolvedPeople)) c.items.push_back({role, "", K::ReadOnly, name});
    if (!c.items.empty()) out.push_back(std::move(c));
  }
  if (want(4)) out.push_back(Category(song, "Classification and Comments", "ClassificationsAndComments", 4, kClassification));
  if (want(5) && !song.UnSynchLyrics.empty()) {
    TInspectorCategory c{"Lyrics", "Lyrics", 5, false, {}};
    std::string joined;
    // The lines are joined with "\n", which is the form the Lines edit splits again.
    for (size_t i = 0; i < song.UnSynchLyrics.size(); ++i) joined += (i ? "\n" : "") + song.UnSynchLyrics[i];
    c.items.push_back({"Lyrics", "UnSynchLyrics", K::Lines, joined});
    out.push_back(std::move(c));
  }
  if (want(6)) out.push_back(Category(song, "Sort order and Originals", "SortOrderAndOriginals", 6, kSortOrder));
  if (want(7)) out.push_back(Category(song, "Internet and Radio", "InternetAndRadio", 7, kInternet));
  if (want(8) && (!song.UFID.empty() || !song.TXXX.empty())) {
    TInspectorCategory c{"UFID and TXXX", "UfidAndTxxx", 8, true, {}};
    for (const auto& u : song.UFID) c.items.push_back({"UFID: " + u.description, "", K::ReadOnly, u.value});
    for (const auto& t : song.TXXX) c.items.push_back({"TXXX: " + t.description, "", K::ReadOnly, t.value});
    out.push_back(std::move(c));
  }
  // The front cover is listed only when a front picture is present and fNoCover is false.
  if (want(9) && song.CoverArtFront && !song.fNoCover) {
    TInspectorCategory c{"Album art (embeded in file)", "AlbumArt", 9, true, {}};
    c.items.push_back({"Front cover", "CoverArtFront", K::Picture, ""});
    out.push_back(std::move(c));
  }
  for (auto& c : out) SortByCaption(c);
  return out;
}

// ("1", "2") gives "1/2", ("1", "") gives "1", and ("", "2") gives "".
std::string JoinPartOfSet(const std::string& discNo, const std::string& discCount) {
  if (discNo.empty()) return {};
  return discCount.empty() ? discNo : discNo + "/" + discCount;
}

TInspectorChange ApplyInspectorEdit(TMp3Song& song, const TInspectorItem& item, const std::string& value) {
  TInspectorChange change;
  // Members match only by exact text, so "acid_jazz" is no genre member and gives -1, which
  // rejects the edit.
  auto memberIndex = [&](TInspectorKind kind) -> int {
    const auto& list = InspectorChoices(kind);
    auto it = std::find(list.begin(), list.end(), value);
    return it == list.end() ? -1 : int(it - list.begin());
  };
  switch (item.kind) {
    case K::ReadOnly:
    case K::Stars:
    // These kinds return a change that is not accepted and has no fields.
    case K::Picture: return change;
    case K::Genre: {
      const int g = memberIndex(K::Genre);
      if (g < 0) return change;
      song.Genre = uint8_t(g);
      // The content-type text uses spaces where the member name has underscores, so "Acid_Jazz"
      // becomes "Acid Jazz".
      std::string name = value;
      std::replace(name.begin(), name.end(), '_', ' ');
      song.TCON_GenreCOntentType = name;
      change.fields = {"Genre", "TCON_GenreCOntentType"};
      break;
    }
    case K::Rating: {
      // The rating ordinal indexes this table, for example "ThreeStars" (3) writes "100";
      // memberIndex over six ratings keeps `r` within 0..5.
      static const char* kPopm[] = {"0", "25", "50", "100", "200", "240"};
      const int r = memberIndex(K::Rating);
      if (r < 0) return change;
      song.Rating = TRating(r);
      song.POPM_Popularimete = kPopm[r];
      change.fields = {"Rating", "POPM_Popularimete"};
      break;
    }
    case K::Popularity: {
      const int p = memberIndex(K::Popularity);
      if (p < 0) return change;
      song.pPopularity = TPopularity(p);
      song.PopularityIndex = p;
      int32_t n = 0;
      // The numeric popularity is the text GetPopularityFromindex gives for the ordinal, read as a
      // 32-bit integer.
      StrToInt32(GetPopularityFromindex(p), n);
      song.Popularity = n;
      change.fields = {"pPopularity", "PopularityIndex", "Popularity"};
      break;
    }
    case K::Quality: {
      const int q = memberIndex(K::Quality);
      if (q < 0) return change;
      song.pQuality = TQuality(q);
      song.QualityIndex = q;
      change.fields = {"pQuality", "QualityIndex"};
      break;
    }
    case K::Date: {
      auto it = DateMembers().find(item.field);
      TDateTime d;
      // An unknown field or a text that does not parse returns before any member is written.
      if (it == DateMembers().end() || !ParseDate(value, d)) return change;
      song.*(it->second) = d;
      change.fields = {item.field};
      break;
    }
    case K::Lines: {
      // Lines edits are accepted only for the lyrics field.
      if (item.field != "UnSynchLyrics") return change;
      std::vector<std::string> lines;
      size_t start = 0;
      // Scanning while `start <= size` makes a trailing "\n" yield a last empty line and an empty
      // value one empty line. For example, "a\r\nb\n" gives "a", "b" and "".
      while (start <= value.size()) {
        size_t end = value.find('\n', start);
        if (end == std::string::npos) end = value.size();
        std::string line = value.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
      }
      song.UnSynchLyrics = lines;
      change.fields = {"UnSynchLyrics"};
      break;
    }
    case K::Text: {
      auto it = TextMembers().find(item.field);
      if (it == TextMembers().end()) return change;
      song.*(it->second) = value;
      change.fields = {item.field};
      // The part of set follows the disc number and count only, never any other item.
      if (item.field == "DiscNo" || item.field == "DiscCount") {
        // Both current members are read, so clearing DiscNo clears the part of set even when
        // DiscCount holds "2".
        song.TPOS_PartOfSet = JoinPartOfSet(song.DiscNo, song.DiscCount);
        change.fields.push_back("TPOS_PartOfSet");
      }
      break;
    }
  }
  // Only a branch that wrote its members reaches this point, so an accepted change always lists
  // the fields it wrote.
  change.accepted = true;
  return change;
}

// Each record is loaded into its own editor state, and every field's shown text is compared. A
// member change that leaves the shown text the same is not reported, and the indices are the
// editor's field indices.
std::vector<std::pair<int, std::string>> FieldsChangedInRecord(TEditorPath path, const TMp3Song& before, const TMp3Song& after) {
  TEditorState was, now;
  was.Reset(path, before, before);
  now.Reset(path, after, after);
  std::vector<std::pair<int, std::string>> out;
  for (int i = 0; i < FieldCount(); ++i)
    if (was.Value(i) != now.Value(i)) out.emplace_back(i, now.Value(i));
  return out;
}

}  // namespace bexo::model
