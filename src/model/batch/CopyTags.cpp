/*
 * Collects the values to copy, either from a record or from a file read by the list's loader. It
 * also builds a batch-edit plan whose unlocked fields are the toggled ones. Open first opens each
 * target through that plan, then offers every value to its field. Set is skipped on locked fields,
 * so untoggled values are never written. Fields are found by their editor keys.
 */
#include "model/batch/CopyTags.h"

#include "model/main/OpenFlow.h"
#include "tags/ResultCodes.h"

namespace bexo::model {

namespace {
// A whole number of at least 1, else the fallback.
int WholeAtLeastOne(const std::string& text, int fallback) {
  // Allowing at most nine digits keeps std::stoi within int range. Examples: "03" gives 3, while
  // "0", "-1" and "2/3" give the fallback.
  if (text.empty() || text.size() > 9) return fallback;
  for (char c : text)
    if (c < '0' || c > '9') return fallback;
  const int n = std::stoi(text);
  return n >= 1 ? n : fallback;
}
int Field(const char* key) { return FindFieldByKey(key); }
}  // namespace

TCopyTagsValues CopyTagsFromRecord(const TMp3Song& s) {
  TCopyTagsValues v;
  v.artist = s.TPE1_LeadPerformerSoloist;
  v.album = s.TALB_AlbumMovieShowTitle;
  v.genre = s.TCON_GenreCOntentType;
  v.disc = WholeAtLeastOne(s.DiscNo, 1);
  v.discs = WholeAtLeastOne(s.DiscCount, 1);
  v.totalTracks = s.TrackCount;
  // The dates as the tag editor shows them for this file: its recording date (TDRC_RecordingTime, or
  // the date text the FLAC and unified loaders keep) and its release date.
  const std::vector<std::string> shown = ShowFields(s, EditorPathForFile(s.sFileName));
  auto shownDate = [&](const char* key) {
    const int f = Field(key);
    return f >= 0 && size_t(f) < shown.size() ? EditorDateFromText(shown[size_t(f)]) : TEditorDate{};
  };
  v.recording = shownDate("recording-date");
  v.release = shownDate("release-date");
  // A year below 1900 counts as no date. FieldsFor then leaves that field locked, and Open does
  // not set it.
  if (v.recording.year < 1900) v.recording = {};
  if (v.release.year < 1900) v.release = {};
  v.studio = s.TSTU_Studio;
  v.copyright = s.TCOP_CopyRight;
  return v;
}

bool CopyTagsFromFile(TFileOpener& opener, const std::string& file, TCopyTagsValues& values, std::string* why) {
  const std::string name = NormalisePath(file);
  // An unsupported extension is reported before any read is tried.
  if (!IsSupportedExtension(name)) {
    if (why) *why = ResultText(urFormatNotSupported);
    return false;
  }
  std::string loader;
  TLoadResult r = opener.Read(name, loader);
  if (r.result != 0 || !r.song) {
    // A zero result without a song still fails, and is reported as urAnyOther.
    if (why) *why = ResultText(r.result ? r.result : int(urAnyOther));
    return false;
  }
  values = CopyTagsFromRecord(*r.song);
  return true;
}

// "Part of Set" unlocks two fields. A year toggle unlocks its date only when the source has that
// date.
std::vector<int> TCopyTagsPlan::FieldsFor(const TCopyTagsValues& v, const std::array<bool, kCopyFieldCount>& t) {
  std::vector<int> f;
  if (t[cfArtist]) f.push_back(Field("artist"));
  if (t[cfAlbum]) f.push_back(Field("album"));
  if (t[cfTotalTracks]) f.push_back(Field("total-tracks"));
  if (t[cfPartOfSet]) {
    f.push_back(Field("cd"));
    f.push_back(Field("total-cds"));
  }
  if (t[cfRecordingYear] && !v.recording.Unset()) f.push_back(Field("recording-date"));
  if (t[cfGenre]) f.push_back(Field("genre"));
  if (t[cfReleaseYear] && !v.release.Unset()) f.push_back(Field("release-date"));
  if (t[cfStudio]) f.push_back(Field("studio"));
  if (t[cfCopyright]) f.push_back(Field("copyright"));
  return f;
}

TCopyTagsPlan::TCopyTagsPlan(TCopyTagsValues values, std::array<bool, kCopyFieldCount> toggles)
    : values_(std::move(values)), toggles_(toggles), batch_(FieldsFor(values_, toggles_)) {}

bool TCopyTagsPlan::Open(TEditorSession& session, const TMp3Song& target, const TLoaderOptions& options, TLog& log,
                         std::string* message) const {
  if (!batch_.Open(session, target, options, log, message)) return false;
  TEditorState& s = session.state;
  // Only the ID3v2 path edits just the year part of a date.
  const bool yearOnly = session.Path() == TEditorPath::ID3v2;
  auto date = [&](const char* key, const TEditorDate& d) {
    if (!yearOnly) return FormatEditorDate(d);
    // MP3 files edit the year of their dates: the rest of the shown date stays.
    TEditorDate shown;
    // If the shown date does not parse, it starts empty, so only the copied year ends up set.
    // Otherwise the shown month and day stay, next to the source year.
    if (!ParseEditorDate(s.Value(Field(key)), shown)) shown = {};
    shown.year = d.year;
    return FormatEditorDate(shown);
  };
  std::string refused;
  auto set = [&](const char* key, const std::string& value) {
    const int f = Field(key);
    std::string why;
    // Locked fields are skipped without error. Only the first refusal reason is kept, and later
    // values are still offered.
    if (!s.Locked(f) && !s.Set(f, value, &why) && refused.empty()) refused = why;
  };
  set("artist", values_.artist);
  set("album", values_.album);
  set("total-tracks", values_.totalTracks);
  set("cd", std::to_string(values_.disc));
  set("total-cds", std::to_string(values_.discs));
  // This guard also means an unset date is never formatted.
  if (!values_.recording.Unset()) set("recording-date", date("recording-date", values_.recording));
  set("genre", values_.genre);
  if (!values_.release.Unset()) set("release-date", date("release-date", values_.release));
  set("studio", values_.studio);
  set("copyright", values_.copyright);
  // This returns false only after every value was tried, so values that were accepted stay set in
  // the session.
  if (!refused.empty()) {
    if (message) *message = refused;
    return false;
  }
  return true;
}

}  // namespace bexo::model
