/*
 * Describes every field of the tag editor in one table, built once, that ties each label to its
 * control, page, kind, song record fields, ID3v2 frame and write style, and its FLAC and unified
 * item names. Lookups by key or control scan that table, and Fields() caches the rows that other
 * code treats specially. Fixed lists and code tables turn stored keys, release types, ratings,
 * popularity and quality into list positions and back. ShowFields reads a song into one text per
 * table row, and the validation and emptiness helpers judge such texts by the row's kind.
 */
#include "model/editor/EditorFields.h"

#include <algorithm>
#include <cstdio>

#include "core/FileInfo.h"
#include "core/Text.h"

namespace bexo::model {

// Every path other than ID3v2 and FLAC, Unified included, gives "unified".
const char* EditorPathName(TEditorPath path) {
  switch (path) {
    case TEditorPath::ID3v2: return "id3v2";
    case TEditorPath::FLAC: return "flac";
    default: return "unified";
  }
}

// The extension is compared uppercased, so "song.Mp3" takes the ID3v2 path. Every other extension,
// or none, takes the unified path.
TEditorPath EditorPathForFile(const std::string& fileName) {
  const std::string ext = fileinfo::UpperExtension(fileName);
  if (ext == ".MP3") return TEditorPath::ID3v2;
  if (ext == ".FLAC") return TEditorPath::FLAC;
  return TEditorPath::Unified;
}

const char* EditorPageName(int page) {
  static const char* kPages[kEditorPageCount] = {"Basic info", "Extended info", "Involved people",
                                                 "Classification & Comment", "Lyrics", "Sort Order & Original",
                                                 "Internet & Radio", "UFID & TXXX", "Cover art"};
  // A page outside 0 to kEditorPageCount-1 gives an empty name rather than failing.
  return page >= 0 && page < kEditorPageCount ? kPages[page] : "";
}

// Keeps ASCII letters and digits, lowercased, and turns each run of other bytes between two kept
// ones into a single "-". Non-ASCII bytes also count as separators. Example: "Official audio file
// web page" becomes "official-audio-file-web-page", and "Artist:" becomes "artist".
std::string FieldKeyFromLabel(const std::string& label) {
  std::string key;
  bool pendingDash = false;
  for (char c : label) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) {
      // The dash is only remembered after something was kept and is only written before the next
      // kept character, so leading and trailing separators add nothing.
      pendingDash = !key.empty();
      continue;
    }
    if (pendingDash) key += '-';
    pendingDash = false;
    key += text::AsciiLower(c);
  }
  return key;
}

namespace {

using K = TFieldKind;
using W = TId3Write;

// One line per field; the unified names default to the FLAC ones where both paths agree.
TEditorField F(const char* label, const char* control, int page, K kind, const char* record, W id3, const char* frame,
               const char* description, std::vector<const char*> flac, const char* flacDefault,
               std::vector<const char*> unified = {}, const char* unifiedDefault = nullptr) {
  // The key is always derived from the label, so changing a label changes the key that
  // FindFieldByKey looks up.
  TEditorField f{label, control, page, kind, record, id3, frame, description, std::move(flac), flacDefault,
                 std::move(unified), unifiedDefault, FieldKeyFromLabel(label)};
  // The fallback applies only to an empty list or a null default. The "" default of "Total CDs:"
  // is not null and is kept.
  if (f.unifiedNames.empty()) f.unifiedNames = f.flacNames;
  if (!f.unifiedDefault) f.unifiedDefault = f.flacDefault;
  return f;
}

// A plain field written as an ID3v2 text frame, with one FLAC item name that also serves as its
// default and as the unified name.
TEditorField T(const char* label, const char* control, int page, const char* record, const char* frame,
               const char* item, K kind = K::Text) {
  return F(label, control, page, kind, record, W::Text, frame, "", {item}, item);
}

// A field on the Internet page written as an ID3v2 URL frame, with one item name.
TEditorField U(const char* label, const char* control, const char* record, const char* frame, const char* item) {
  return F(label, control, epInternet, K::Text, record, W::Url, frame, "", {item}, item);
}

std::vector<TEditorField> BuildTable() {
  // The order of push_back is each field's index: ShowFields returns values in this order, and
  // ValidFieldValue, EmptyFieldValue and FieldValueEmpty take this index.
  std::vector<TEditorField> t;
  const int B = epBasicInfo, E = epExtendedInfo, C = epClassification, S = epSortOrder, I = epInternet;
  t.push_back(T("Artist:", "edBasicArtist", B, "TPE1_LeadPerformerSoloist", "TPE1", "ARTIST"));
  t.push_back(F("Album Artist:", "edBasicAlbumArtist", B, K::Text, "TPE2_BandOrchestraAccompaniment, AlbumArtist",
                W::Text, "TPE2", "", {"ALBUM ARTIST", "ALBUMARTIST"}, "ALBUM ARTIST", {"ALBUM ARTIST", "ALBUMARTIST"},
                "ALBUMARTIST"));
  t.push_back(T("Composer:", "edBasicComposer", B, "TCOM_Composer", "TCOM", "COMPOSER"));
  t.push_back(T("Title:", "edBasicTitle", B, "TIT2_TitleSongName", "TIT2", "TITLE"));
  t.push_back(T("Subtitle:", "edBasicSubTitle", B, "TIT3_SubTitleDescription", "TIT3", "SUBTITLE"));
  t.push_back(T("Remix:", "edBasicRemix", B, "TPE4_InterpretedRemix", "TPE4", "MIXARTIST"));
  t.push_back(T("Album:", "edBasicAlbum", B, "TALB_AlbumMovieShowTitle", "TALB", "ALBUM"));
  t.push_back(T("Genre:", "edBasicGenre", B, "TCON_GenreCOntentType, Genre", "TCON", "GENRE", K::Genre));
  t.push_back(T("Copyright:", "edBasicCopyright", B, "TCOP_CopyRight", "TCOP", "COPYRIGHT"));
  t.push_back(T("Grouping:", "edBasicGrouping", B, "TIT1_ContentGroupDescription", "TIT1", "GROUPING"));
  t.push_back(F("Release type:", "cbReleaseType", B, K::ReleaseType, "ReleaseType", W::DescribedTxxx, "TXXX",
                "#Helium2 ReleaseType", {"RELEASETYPE"}, "RELEASETYPE"));
  // The FLAC path lists only RELEASEYEAR, while the unified path lists RELEASEDATE before
  // RELEASEYEAR and defaults to RELEASEDATE.
  t.push_back(F("Release date:", "spOYear", B, K::Date, "TDRL_ReleaseDate", W::Date, "TDRL", "", {"RELEASEYEAR"},
                "RELEASEYEAR", {"RELEASEDATE", "RELEASEYEAR"}, "RELEASEDATE"));
  t.push_back(F("Recording date:", "spBasicRecYear", B, K::Date, "TDRC_RecordingTime, TYER_Year", W::RecordingDate,
                "TDRC", "", {"DATE", "YEAR"}, "DATE", {"RECORDINGDATE", "YEAR", "DATE"}, "RECORDINGDATE"));
  // Track and total tracks share the TRCK frame and the W::Track write style; each accepts two
  // FLAC names and defaults to the first.
  t.push_back(F("Track:", "spBasicTrack", B, K::Number, "TRCK_TrackInfo, TrackNo", W::Track, "TRCK", "",
                {"TRACKNUMBER", "TRACK"}, "TRACKNUMBER"));
  t.push_back(F("Total tracks:", "spBasicTotalTracks", B, K::Number, "TRCK_TrackInfo, TrackCount", W::Track, "TRCK", "",
                {"TOTALTRACKS", "TRACKTOTAL"}, "TOTALTRACKS"));
  // A new disc number is written as "n/m" into DISC, so a new total goes there too ("" below).
  t.push_back(F("CD:", "spBasicCD", B, K::Number, "TPOS_PartOfSet, DiscNo", W::Disc, "TPOS", "",
                {"DISCNUMBER", "DISC"}, "DISC"));
  t.push_back(F("Total CDs:", "spBasicCDs", B, K::Number, "TPOS_PartOfSet, DiscCount", W::Disc, "TPOS", "",
                {"TOTALDISCS", "DISCTOTAL"}, ""));
  t.push_back(T("BPM:", "edBasicBPM", B, "TBPM_BeatsPerMinute", "TBPM", "BPM"));
  t.push_back(T("Initial key:", "cbBasicKey", B, "TKEY_InitialKey", "TKEY", "KEY", K::Key));

  t.push_back(T("Album subtitle:", "edAlbumSubs", E, "TSST_AlbumSubTitle", "TSST", "DISCSUBTITLE"));
  t.push_back(T("ISRC:", "edIRC", E, "TSRC_RecordingCode", "TSRC", "ISRC"));
  t.push_back(T("Conductor:", "edConductor", E, "TPE3_Conductor", "TPE3", "CONDUCTOR"));
  t.push_back(T("Lyricist:", "edLyricist", E, "TEXT_Lyricist", "TEXT", "LYRICIST"));
  t.push_back(T("Produced:", "edProduced", E, "TPRO_Producer", "TPRO", "PRODUCED"));
  t.push_back(T("Studio", "edStudio", E, "TSTU_Studio", "TSTU", "STUDIO"));
  t.push_back(F("Publisher:", "edPublisher", E, K::Text, "TPUB_Publisher", W::Text, "TPUB", "", {"LABEL", "PUBLISHER"},
                "LABEL"));
  t.push_back(T("Encoded by:", "edEncoded", E, "TENC_EncodedBy", "TENC", "ENCODEDBY"));
  t.push_back(T("Software settings:", "edSoftwareSettings", E, "TSSE_HardwareSoftwareSettings", "TSSE",
                "SOFTWARESETTINGS"));
  t.push_back(F("Catalog number:", "edCatalog", E, K::Text, "COMM_Catalog", W::DescribedComm, "COMM", "Catalog Number",
                {"CATALOGNUMBER"}, "CATALOGNUMBER"));
  t.push_back(F("Part of series:", "edSeriesPart", E, K::Text, "TXXX_PartOfSeries", W::DescribedTxxx, "TXXX",
                "#Helium2 PartOfSeries", {"PARTOFSERIES"}, "PARTOFSERIES"));
  t.push_back(T("Song language:", "edLanguage", E, "TLAN_Language", "TLAN", "LANGUAGE"));
  t.push_back(T("Media:", "edMedia", E, "TMED_MediaType", "TMED", "MEDIA"));

  t.push_back(F("Rating:", "cbRating", C, K::Rating, "POPM_Popularimete, Rating", W::Popularimeter, "POPM", "",
                {"RATING"}, "RATING"));
  // Popularity is written as a TXXX frame told apart by its description, not as part of POPM.
  t.push_back(F("Popularity:", "cbPopularity", C, K::Popularity, "Popularity, PopularityIndex, pPopularity",
                W::DescribedTxxx, "TXXX", "#Helium Obscure", {"POPULARITY"}, "POPULARITY"));
  t.push_back(F("Quality:", "cbQuality", C, K::Quality, "QualityIndex", W::DescribedComm, "COMM", "Songs-DB_Preference",
                {"QUALITY"}, "QUALITY"));
  t.push_back(T("Mood:", "edMood", C, "TMOO_Mood", "TMOO", "MOOD"));
  t.push_back(F("Situation:", "edSituation", C, K::Text, "Situation", W::DescribedComm, "COMM", "MusicMatch_Situation",
                {"SITUATION"}, "SITUATION"));
  t.push_back(F("Preference:", "edPreference", C, K::Text, "Preference", W::DescribedComm, "COMM",
                "MusicMatch_Preference", {"PREFERENCE"}, "PREFERENCE"));
  t.push_back(F("Tempo:", "edTempo", C, K::Text, "Tempo", W::DescribedComm, "COMM", "MusicMatch_Tempo", {"TEMPO"},
                "TEMPO"));
  t.push_back(F("Comment:", "mComment", C, K::Memo, "COMM_Comments", W::Comment, "COMM", "", {"COMMENT"}, "COMMENT"));

  t.push_back(F("Lyrics", "mLyrics", epLyrics, K::Lyrics, "UnSynchLyrics, LyricsLanguage, LyricsDescription", W::Lyrics,
                "USLT", "", {"LYRICS"}, "LYRICS"));

  t.push_back(T("Artist and sort order:", "edSortArtist", S, "TSOP_SortArtist", "TSOP", "ARTISTSORT"));
  t.push_back(T("Album artist sort order:", "edSortArtistAlbum", S, "TSO2_AlbumArtistSortOrder", "TSO2",
                "ALBUMARTISTSORT"));
  t.push_back(T("Album sort order:", "edSortAlbum", S, "TSOA_SortAlbum", "TSOA", "ALBUMSORT"));
  t.push_back(T("Title sort order:", "edSortTitle", S, "TSOT_SortOrder", "TSOT", "TITLESORT"));
  t.push_back(T("Original artist:", "edOArtist", S, "TOPE_OriginalArtistPerformer", "TOPE", "ORIGINALARTIST"));
  t.push_back(T("Original title:", "edOTitle", S, "TOAL_OriginalAlbumMovieShotTitle", "TOAL", "ORIGINALTITLE"));
  t.push_back(T("Original lyricist:", "edOLyricist", S, "TOLY_OriginalLyricist", "TOLY", "ORIGINALLYRICIST"));
  t.push_back(T("Original file name:", "edOFileName", S, "TOFN_OriginalFileName", "TOFN", "ORIGINALFILENAME"));
  t.push_back(F("Original date:", "spYear", S, K::Date, "TDOR_OriginalReleaseDate, TORY_OriginalReleaseYear", W::Date,
                "TDOR", "", {"ORIGINALRELEASEYEAR"}, "ORIGINALRELEASEYEAR",
                {"ORIGINALRELEASEDATE", "ORIGINALRELEASEYEAR"}, "ORIGINALRELEASEDATE"));

  t.push_back(U("Commercial (Buy CD url)", "edCommercialInfo", "WCOM_CommercialInfo", "WCOM", "BUYCDURL"));
  t.push_back(U("Copyright and legal information", "edCopyrigtInfo", "WCOP_Copyright", "WCOP", "COPYRIGHTURL"));
  t.push_back(U("Official audio file  web page", "edAudioFileWebpage", "WOAF_OfficialWebpage", "WOAF", "AUDIOFILEURL"));
  t.push_back(U("Official artist/performer webpage", "edArtistWebpage", "WOAR_OfficialArtistWebpage", "WOAR",
                "ARTISTURL"));
  t.push_back(F("Official Internet radio webpage", "edRadioWebpage", I, K::Text, "WORS_InternetRadioStationPage", W::Url,
                "WORS", "", {"RADIOURL", "RADIOSTATIONURL"}, "RADIOURL"));
  t.push_back(U("Publisher official webpage", "edPublisherWebpage", "WPUB_PublisherWebpage", "WPUB", "PUBLISHERURL"));
  t.push_back(F("User defined URL", "edUserURL", I, K::Text, "WXXX_User_Link", W::UserUrl, "WXXX", "", {"URL"}, "URL"));
  t.push_back(U("Official audio source webpage", "edAudioSourceWebpage", "WOAS_OffiialAudioSourceWebpage", "WOAS",
                "OFFICIALAUDIOSOURCEURL"));
  t.push_back(U("Payment URL", "edPaymentURL", "WPAY_Payment", "WPAY", "PAYMENTURL"));
  t.push_back(T("Radio station name", "edRadioStationName", I, "TRSN_InternetRadioStationName", "TRSN",
                "RADIOSTATIONNAME"));
  t.push_back(T("Radio station owner", "edRadioStationOwner", I, "TRSO_InternetRadioStationOwner", "TRSO",
                "RADIOSTATIONOWNER"));
  t.push_back(T("File owner", "edFileOwner", I, "TOWN_FileOwnerLicensee", "TOWN", "FILEOWNER"));
  return t;
}

// An exact, linear comparison of control names; -1 when no row has that control.
int ByControl(const std::vector<TEditorField>& t, const char* control) {
  for (size_t i = 0; i < t.size(); ++i)
    if (std::string(t[i].control) == control) return int(i);
  return -1;
}

}  // namespace

const std::vector<TEditorField>& EditorFieldTable() {
  // The table is built at the first call, as a function-local static, and the same vector is
  // returned afterwards.
  static const std::vector<TEditorField> table = BuildTable();
  return table;
}

int FieldCount() { return int(EditorFieldTable().size()); }

// Returns the first row whose key matches exactly, or -1.
int FindFieldByKey(const std::string& key) {
  const auto& t = EditorFieldTable();
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i].key == key) return int(i);
  return -1;
}

int FindFieldByControl(const std::string& control) { return ByControl(EditorFieldTable(), control.c_str()); }

const TFieldIndexes& Fields() {
  // The special rows are resolved once by control name. A control absent from the table leaves -1,
  // which equals no row index, so ShowFields' comparisons against it never match.
  static const TFieldIndexes f = [] {
    const auto& t = EditorFieldTable();
    TFieldIndexes x{};
    x.artist = ByControl(t, "edBasicArtist");
    x.albumArtist = ByControl(t, "edBasicAlbumArtist");
    x.title = ByControl(t, "edBasicTitle");
    x.genre = ByControl(t, "edBasicGenre");
    x.copyright = ByControl(t, "edBasicCopyright");
    x.releaseType = ByControl(t, "cbReleaseType");
    x.releaseDate = ByControl(t, "spOYear");
    x.recordingDate = ByControl(t, "spBasicRecYear");
    x.track = ByControl(t, "spBasicTrack");
    x.totalTracks = ByControl(t, "spBasicTotalTracks");
    x.cd = ByControl(t, "spBasicCD");
    x.totalCds = ByControl(t, "spBasicCDs");
    x.initialKey = ByControl(t, "cbBasicKey");
    x.produced = ByControl(t, "edProduced");
    x.catalog = ByControl(t, "edCatalog");
    x.partOfSeries = ByControl(t, "edSeriesPart");
    x.rating = ByControl(t, "cbRating");
    x.popularity = ByControl(t, "cbPopularity");
    x.quality = ByControl(t, "cbQuality");
    x.comment = ByControl(t, "mComment");
    x.originalDate = ByControl(t, "spYear");
    x.userUrl = ByControl(t, "edUserURL");
    x.lyrics = ByControl(t, "mLyrics");
    return x;
  }();
  return f;
}

// ---- Fixed lists ----

const std::vector<std::string>& EditorGenreList() {
  static const std::vector<std::string> list = {
      "A Cappella", "Acid", "Acid Jazz", "Acid Punk", "Acoustic", "Alt. Rock", "Alternative", "Ambient", "Anime",
      "Avantgarde", "Ballad", "Bass", "Beat", "Bebob", "Big Band", "Black Metal", "Bluegrass", "Blues", "Booty Bass",
      "BritPop", "Cabaret", "Celtic", "Chamber Music", "Chanson", "Chorus", "Christian Gangsta", "Christian Rap",
      "Christian Rock", "Classic Rock", "Classical", "Club", "Club-House", "Comedy", "Contemporary Christian",
      "Country", "Crossover", "Cult", "Dance", "Dance Hall", "Darkwave", "Death Metal", "Disco", "Dream",
      "Drum & Base", "Drum Solo", "Duet", "Easy Listening", "Electronic", "Ethnic", "Eurodance", "Euro-House",
      "Euro-Techno", "Fast-Fusion", "Folk", "Folk/Rock", "Folklore", "Freestyle", "Funk", "Fusion", "Game",
      "Gangsta Rap", "Goa", "Gospel", "Gothic", "Gothic Rock", "Grunge", "Hard Rock", "Hardcore", "Heavy Metal",
      "Hip-Hop", "House", "Humour", "Indie", "Industrial", "Instrumental", "Instrumental Pop", "Instrumental Rock",
      "Jazz", "Jazz+Funk", "JPop", "Jungle", "Latin", "Lo-Fi", "Meditative", "Merengue", "Metal", "Musical",
      "National Folk", "Native American", "Negerpunk", "New Age", "New Wave", "Noise", "Oldies", "Opera", "Other",
      "Polka", "Polsk Punk", "Pop", "Pop/Funk", "Pop-Folk", "Porn Groove", "Power Ballad", "Pranks", "Primus",
      "Progressive Rock", "Psychedelic", "Psychedelic Rock", "Punk", "Punk Rock", "R&B", "Rap", "Rave", "Reggae",
      "Retro", "Revival", "Rhythmic Soul", "Rock", "Rock & Roll", "Salsa", "Samba", "Satire", "Showtunes", "Ska",
      "Slow Jam", "Slow Rock", "Sonata", "Soul", "Sound Clip", "Soundtrack", "Southern Rock", "Space", "Speech",
      "Swing", "Symphonic Rock", "Symphony", "Synthpop", "Tango", "Techno", "Techno-Industrial", "Terror",
      "Thrash Metal", "Top 40", "Trailer", "Trance", "Tribal", "Trip-Hop", "Vocal"};
  return list;
}

const std::vector<std::string>& KeyList() {
  // Position 0 is "Not specified"; the Key fields show and validate positions in this list.
  static const std::vector<std::string> list = {
      "Not specified", "A Major", "A # Major", "A Minor", "A # Minor", "B Major", "B # Major", "B Minor",
      "B # Minor",     "C Major", "C # Major", "C Minor", "C # Minor", "D Major", "D # Major", "D Minor",
      "D # Minor",     "E Major", "E # Major", "E Minor", "E # Minor", "F Major", "F # Major", "F Minor",
      "F # Minor",     "G Major", "G # Major", "G Minor", "G # Minor"};
  return list;
}

const std::vector<std::string>& ReleaseTypeList() {
  static const std::vector<std::string> list = {"Album",   "Anthology",        "Audio book", "Bootleg",    "Compilation",
                                                "Digital", "DVD",              "EP",         "Live performance",
                                                "Sampler", "Single/Maxi",      "Sound effects", "Soundtrack", "Video"};
  return list;
}

const std::vector<std::string>& RatingList() {
  static const std::vector<std::string> list = {"  Not rated ", "Poor", "Below average", "Average", "Good", "Excellent"};
  return list;
}

const std::vector<std::string>& PopularityList() {
  static const std::vector<std::string> list = {"",           "Below known",  "Known",  "Below well known",
                                                "Well known", "Below famous", "Famous", "Very famous"};
  return list;
}

const std::vector<std::string>& QualityList() {
  static const std::vector<std::string> list = {"", "Poor", "Fair", "Good", "Very good", "Excellent"};
  return list;
}

// An exact text match is searched from position 1 on, then the short codes in kCodes, else 0.
// Example: "8A" gives 3, the list's "A Minor". A code not in the table gives 0, and several
// positions have no code at all.
int KeyPositionForText(const std::string& stored) {
  const auto& keys = KeyList();
  for (size_t i = 1; i < keys.size(); ++i)
    if (keys[i] == stored) return int(i);
  static const std::pair<const char*, int> kCodes[] = {{"11B", 1}, {"6B", 2},   {"8A", 3},   {"3A", 4},
                                                       {"1B", 5},  {"10A", 7},  {"8B", 9},   {"3B", 10},
                                                       {"5A", 11}, {"12A", 12}, {"10B", 13}, {"5B", 14},
                                                       {"7A", 15}, {"2A", 16},  {"12B", 17}, {"9B", 25}};
  for (const auto& [code, position] : kCodes)
    if (stored == code) return position;
  return 0;
}

namespace {
// The stored release-type code for each position of ReleaseTypeList. Example: position 0, "Album",
// stores 2, and code 1 belongs to position 10, "Single/Maxi".
const int kReleaseCodes[] = {2, 3, 9, 4, 8, 13, 12, 14, 7, 5, 1, 10, 6, 11};
}

int ReleaseTypeCodeForPosition(int position) {
  // A position outside the table gives -1, which FieldValueEmpty treats as no release type.
  return position >= 0 && position < int(std::size(kReleaseCodes)) ? kReleaseCodes[position] : -1;
}

// An unknown code gives 0, the position of "Album", not -1.
int ReleaseTypePositionForCode(int code) {
  for (size_t i = 0; i < std::size(kReleaseCodes); ++i)
    if (kReleaseCodes[i] == code) return int(i);
  return 0;
}

// Positions outside 0-5 give 0, the same as "Not rated".
int RatingByteForPosition(int position) {
  static const int bytes[] = {0, 25, 50, 100, 200, 240};
  return position >= 0 && position <= 5 ? bytes[position] : 0;
}

int RatingItemValueForPosition(int position) {
  static const int values[] = {0, 102, 127, 153, 178, 255};
  return position >= 0 && position <= 5 ? values[position] : 0;
}

// Blank or non-numeric text gives 0. With `itemValue`, an exact item value wins first; otherwise
// the number falls into byte ranges. Example: "102" with item values gives 1, but without them it
// lies in 96-159 and gives 3. Values of 0 or less, or above 255, give 0.
int RatingPositionForValue(const std::string& text, bool itemValue) {
  int32_t v = 0;
  if (text::Trim(text).empty() || !StrToInt32(text::Trim(text), v)) return 0;
  if (itemValue)
    for (int p = 1; p <= 5; ++p)
      if (v == RatingItemValueForPosition(p)) return p;
  if (v >= 1 && v <= 31) return 1;
  if (v >= 32 && v <= 95) return 2;
  if (v >= 96 && v <= 159) return 3;
  if (v >= 160 && v <= 223) return 4;
  if (v >= 224 && v <= 255) return 5;
  return 0;
}

// Values fall as the position rises; positions outside 0-7 give 0.
int PopularityValueForPosition(int position) {
  static const int values[] = {0, 178, 153, 127, 102, 76, 51, 25};
  return position >= 0 && position <= 7 ? values[position] : 0;
}

std::string QualityCommentForPosition(int position) {
  static const char* texts[] = {"", "Poor copy", "Fair copy", "Good copy", "Very good copy", "Excellent copy"};
  // Positions outside 0-5 give an empty comment.
  return position >= 0 && position <= 5 ? texts[position] : "";
}

// ---- Dates ----

std::string FormatEditorDate(const TEditorDate& d) {
  char buf[40];
  // Only the year is clamped, to 0-9999, so it always takes four digits. A default date prints as
  // "0000-00-00T00:00:00".
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", std::clamp(d.year, 0, 9999), d.month, d.day, d.hour,
                d.minute, d.second);
  return buf;
}

bool ParseEditorDate(const std::string& s, TEditorDate& out) {
  TEditorDate d;
  // The length, the separators and every digit position are checked before std::stoi runs, so stoi
  // only ever sees digits.
  if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
    if (s[i] < '0' || s[i] > '9') return false;
  auto num = [&](size_t pos, size_t n) { return std::stoi(s.substr(pos, n)); };
  d.year = num(0, 4);
  d.month = num(5, 2);
  d.day = num(8, 2);
  d.hour = num(11, 2);
  d.minute = num(14, 2);
  d.second = num(17, 2);
  // The upper bounds are the only ones needed for hour, minute and second, since two digits cannot
  // be negative.
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.hour > 23 || d.minute > 59 || d.second > 59) return false;
  // For a real year, the day must survive a round trip through EncodeDateTime and DecodeDateTime
  // with the same month and day, which rejects days such as 31 in a 30-day month.
  if (d.year > 0) {
    int y, m, day, h, mi, sec, ms;
    if (!DecodeDateTime(EncodeDateTime(d.year, d.month, d.day), y, m, day, h, mi, sec, ms) || m != d.month ||
        day != d.day)
      return false;
  } else if (!d.YearOnly()) {
    return false;  // an unset date has no month, day or time
  }
  // `out` is written only on success; every failure leaves it as it was.
  out = d;
  return true;
}

TEditorDate EditorDateFromRecord(TDateTime value) {
  TEditorDate d;
  int y, m, day, h, mi, s, ms;
  // A failed decode or a year before 1900 gives the default, unset date. Milliseconds are always
  // dropped.
  if (!DecodeDateTime(value, y, m, day, h, mi, s, ms) || y < 1900) return d;
  d.year = y;
  d.month = m;
  d.day = day;
  // A year read alone is kept as 1 January, 01:01:01.001.
  if (!(m == 1 && day == 1 && h == 1 && mi == 1 && s == 1 && ms == 1)) {
    d.hour = h;
    d.minute = mi;
    d.second = s;
  }
  return d;
}

// Text ParseDate accepts goes through EditorDateFromRecord. Otherwise, exactly four digits from 1
// to 9999 become a year-only date, and any other text, "0000" included, gives an unset date.
TEditorDate EditorDateFromText(const std::string& text) {
  const std::string t = text::Trim(text);
  TDateTime v;
  if (ParseDate(t, v)) return EditorDateFromRecord(v);
  TEditorDate d;
  int32_t year = 0;
  if (t.size() == 4 && StrToInt32(t, year) && year >= 1 && year <= 9999) d.year = year;
  return d;
}

namespace {
bool IsYearText(const std::string& t) {
  return t.size() == 4 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}
std::string Year4(int year) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04d", std::clamp(year, 0, 9999));
  return buf;
}
}  // namespace

std::string DateItemText(const std::string& oldText, const TEditorDate& date, bool yearOnlyEditing) {
  // An unset date gives an empty item.
  if (date.Unset()) return {};
  const std::string old = text::Trim(oldText);
  if (yearOnlyEditing) {
    // Only the year was edited: a time stamp keeps everything but its year.
    if (old.size() > 4 && IsYearText(old.substr(0, 4)) && !(old[4] >= '0' && old[4] <= '9'))
      return Year4(date.year) + old.substr(4);
    return Year4(date.year);
  }
  // A bare year stays a bare year only when the old item was empty or itself a bare year;
  // otherwise a full stamp is written.
  if ((old.empty() || IsYearText(old)) && date.YearOnly()) return Year4(date.year);
  std::string s = FormatEditorDate(date);
  // A midnight time is cut off, so 2020-03-04 00:00:00 gives "2020-03-04".
  if (date.hour == 0 && date.minute == 0 && date.second == 0) s.resize(10);
  return s;
}

// ---- Values shown ----

namespace {

// Only the first name before a comma is looked up, so "TCON_GenreCOntentType, Genre" reads
// TCON_GenreCOntentType. An unknown field or one without a text getter gives "".
std::string RecordText(const TMp3Song& s, const char* recordFields) {
  std::string name = recordFields;
  if (auto comma = name.find(','); comma != std::string::npos) name.resize(comma);
  const TSongField* f = FindSongField(name);
  return f && f->text ? f->text(s) : std::string();
}

// Zero, negative or non-numeric text gives "0", and leading zeros are dropped, so "07" shows as
// "7".
std::string NumberText(const std::string& recordText) {
  int32_t v = 0;
  return StrToInt32(text::Trim(recordText), v) && v > 0 ? std::to_string(v) : "0";
}

}  // namespace

std::vector<std::string> ShowFields(const TMp3Song& s, TEditorPath path) {
  const auto& table = EditorFieldTable();
  const TFieldIndexes& x = Fields();
  std::vector<std::string> v(table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    const TEditorField& f = table[i];
    const int n = int(i);
    switch (f.kind) {
      case K::Text:
      case K::Memo:
      case K::Genre:
        v[i] = RecordText(s, f.recordFields);
        break;
      case K::Number:
        // Any Number row other than track, total tracks and CD reads DiscCount.
        v[i] = NumberText(n == x.track         ? s.TrackNo
                          : n == x.totalTracks ? s.TrackCount
                          : n == x.cd          ? s.DiscNo
                                               : s.DiscCount);
        break;
      case K::Key: v[i] = std::to_string(KeyPositionForText(s.TKEY_InitialKey)); break;
      case K::ReleaseType: v[i] = std::to_string(ReleaseTypePositionForCode(s.ReleaseType)); break;
      case K::Rating:
        // Item values are matched on the FLAC and unified paths; ID3v2 uses only the byte ranges.
        v[i] = std::to_string(RatingPositionForValue(s.POPM_Popularimete, path != TEditorPath::ID3v2));
        break;
      // Stored indexes are clamped into the list's range, so an index of 9 shows as 7.
      case K::Popularity: v[i] = std::to_string(std::clamp(int(s.PopularityIndex), 0, 7)); break;
      case K::Quality: v[i] = std::to_string(std::clamp(int(s.QualityIndex), 0, 5)); break;
      case K::Lyrics: {
        std::string text;
        // Lines are joined with "\n", with no trailing newline.
        for (size_t l = 0; l < s.UnSynchLyrics.size(); ++l) text += (l ? "\n" : "") + s.UnSynchLyrics[l];
        v[i] = text;
        break;
      }
      case K::Date: {
        TEditorDate d;
        if (n == x.releaseDate) {
          d = EditorDateFromRecord(s.TDRL_ReleaseDate);
        } else if (n == x.recordingDate) {
          // The FLAC loader keeps the release date in the recording time; the recording year is DATE's.
          const TEditorDate fromYear = EditorDateFromText(s.TYER_Year);
          // On every path other than FLAC, a set recording time wins, and the year text is only
          // the fallback below.
          d = path == TEditorPath::FLAC && !fromYear.Unset() ? fromYear : EditorDateFromRecord(s.TDRC_RecordingTime);
          if (d.Unset()) d = fromYear;
        } else {
          // The original date prefers the record's full date and falls back to the year text.
          d = EditorDateFromRecord(s.TDOR_OriginalReleaseDate);
          if (d.Unset()) d = EditorDateFromText(s.TORY_OriginalReleaseYear);
        }
        v[i] = FormatEditorDate(d);
        break;
      }
    }
    // These two rows overwrite whatever their kind produced above: ID3v2 shows the TPE2 text as
    // album artist, other paths show AlbumArtist.
    if (n == x.albumArtist) v[i] = path == TEditorPath::ID3v2 ? s.TPE2_BandOrchestraAccompaniment : s.AlbumArtist;
    if (n == x.comment) v[i] = s.COMM_Comments;
  }
  return v;
}

bool ValidFieldValue(int field, const std::string& value, std::string* why) {
  auto fail = [&](const std::string& w) {
    if (why) *why = w;
    return false;
  };
  // The index is checked before the table is read, and `why` is set only on failure.
  if (field < 0 || field >= FieldCount()) return fail("no such field");
  if (!text::IsValidUtf8(value)) return fail("not valid UTF-8");
  const TEditorField& f = EditorFieldTable()[size_t(field)];
  auto position = [&](int low, int high) {
    int32_t v = 0;
    // Empty text and a leading "+" are refused even where StrToInt32 might accept them, so only
    // plain digits, with "-" for the release type's -1, pass.
    if (!StrToInt32(value, v) || v < low || v > high || value.empty() || value[0] == '+')
      return fail("a position from " + std::to_string(low) + " to " + std::to_string(high));
    return true;
  };
  switch (f.kind) {
    case K::Number: return position(0, 999999);
    case K::Key: return position(0, int(KeyList().size()) - 1);
    // The release type also accepts -1, the value EmptyFieldValue gives it.
    case K::ReleaseType: return position(-1, int(ReleaseTypeList().size()) - 1);
    case K::Rating: return position(0, 5);
    case K::Popularity: return position(0, 7);
    case K::Quality: return position(0, 5);
    case K::Date: {
      TEditorDate d;
      return ParseEditorDate(value, d) ? true : fail("a date YYYY-MM-DDTHH:MM:SS (year 0: none)");
    }
    // Text, memo, genre and lyrics fields accept any valid UTF-8.
    default: return true;
  }
}

std::string EmptyFieldValue(int field) {
  // Expects a valid row index; unlike ValidFieldValue, it is not checked here.
  switch (EditorFieldTable()[size_t(field)].kind) {
    case K::Number:
    case K::Key:
    case K::Rating:
    case K::Popularity:
    case K::Quality: return "0";
    case K::ReleaseType: return "-1";
    case K::Date: return FormatEditorDate(TEditorDate{});
    default: return {};
  }
}

bool FieldValueEmpty(int field, const std::string& value) {
  const TEditorField& f = EditorFieldTable()[size_t(field)];
  switch (f.kind) {
    case K::Number:
    case K::Key:
    case K::Rating:
    case K::Popularity:
    // An empty number or position field means "0" or no text at all.
    case K::Quality: return value.empty() || value == "0";
    // "-1" and positions outside the list count as empty. Non-numeric text goes through atoi to 0,
    // which is "Album", so it does not count as empty.
    case K::ReleaseType: return ReleaseTypeCodeForPosition(std::atoi(value.c_str())) < 0 || value.empty();
    case K::Date: {
      TEditorDate d;
      // A date that does not parse also counts as empty.
      return !ParseEditorDate(value, d) || d.Unset();
    }
    default: return value.empty();
  }
}

std::string ProducedText(const std::string& text) {
  // The prefix is searched anywhere in the text with ASCII case folded, so "produced © X" is kept
  // as it is, while "X" becomes "Produced © X".
  if (text::AsciiLower(text).find(text::AsciiLower("Produced © ")) != std::string::npos) return text;
  return "Produced © " + text;
}

std::string CopyrightText(const std::string& text) {
  if (text.find("©") != std::string::npos) return text;
  return "Copyright © " + text;
}

}  // namespace bexo::model
