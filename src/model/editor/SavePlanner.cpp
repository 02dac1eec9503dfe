/*
 * Turns the editor's state into a plan of tag writes and picture changes, and later applies such a
 * plan to the loaded tag object. PlanSave uses Id3Planner for the ID3v2 path and ItemPlanner for
 * FLAC and unified name–value items, walking the field table. Each write records the index it
 * targets as the tag stands now, its old and new value, and the setter to use. Fields left alone
 * go into skipped with a reason. ApplySavePlan runs sets, then adds, then deletes from the highest
 * index down, and stops at the first failure with a reason.
 */
#include "model/editor/SavePlanner.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "core/Text.h"
#include "formats/flac/FlacTag.h"
#include "formats/id3v2/ID3v2Tag.h"
#include "tags/Tags.h"

namespace bexo::model {

// Any op other than Set and Add is named delete.
const char* WriteOpName(TWriteOp op) {
  switch (op) {
    case TWriteOp::Set: return "set";
    case TWriteOp::Add: return "add";
    default: return "delete";
  }
}

// Any op other than Add, Edit and Delete is named replace.
const char* PictureOpName(TPictureOp op) {
  switch (op) {
    case TPictureOp::Add: return "add";
    case TPictureOp::Edit: return "edit";
    case TPictureOp::Delete: return "delete";
    default: return "replace";
  }
}

// Names compare by text::SameText; on the unified path only these names are deleted when their
// value is emptied, every other emptied name is skipped.
bool AlwaysSetUnifiedName(const std::string& name) {
  static const char* kNames[] = {"DATE",        "YEAR",          "TRACKNUMBER",         "TOTALTRACKS",
                                 "COMMENT",     "DISC",          "PAYMENTURL",          "RELEASEYEAR",
                                 "RELEASETYPE", "RELEASEDATE",   "RECORDINGDATE",       "ORIGINALRELEASEDATE",
                                 "ORIGINALRELEASEYEAR", "POPULARITY", "QUALITY"};
  for (const char* n : kNames)
    if (text::SameText(name, n)) return true;
  return false;
}

namespace {

using K = TFieldKind;
using W = TId3Write;

// Clamped to 0–9999 and zero-padded, e.g. 85 gives "0085".
std::string Year4(int year) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04d", std::clamp(year, 0, 9999));
  return buf;
}

// Text that StrToInt32 cannot read counts as 0, which the callers treat as unset.
int ToInt(const std::string& v) {
  int32_t n = 0;
  return StrToInt32(v, n) ? n : 0;
}

// "n/m" only when both are set; the number alone when there is no total.
std::string PairText(int number, int total) {
  // E.g. (3, 12) gives "3/12", (3, 0) gives "3", and any number of 0 or less gives "" whatever the
  // total.
  if (number <= 0) return {};
  return total > 0 ? std::to_string(number) + "/" + std::to_string(total) : std::to_string(number);
}

// Splits at every slash and trims each piece; empty pieces are kept, so "a / b/" gives "a", "b"
// and "", and empty text gives one empty piece.
std::vector<std::string> SplitSlash(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t slash = text.find('/', start);
    out.push_back(text::Trim(text.substr(start, slash == std::string::npos ? std::string::npos : slash - start)));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return out;
}

// The text a field writes, for the kinds that write one text.
std::string FieldText(int n, const std::string& v, TEditorPath path) {
  const TEditorField& f = EditorFieldTable()[size_t(n)];
  const TFieldIndexes& x = Fields();
  // For list kinds v is a list position. Key, Rating, Popularity and Quality write nothing for 0
  // or less. ReleaseType writes nothing only for empty text or a position without a code.
  const int pos = ToInt(v);
  switch (f.kind) {
    case K::Key: return pos > 0 && pos < int(KeyList().size()) ? KeyList()[size_t(pos)] : "";
    case K::ReleaseType: {
      const int code = ReleaseTypeCodeForPosition(pos);
      return v.empty() || code < 0 ? "" : std::to_string(code);
    }
    case K::Rating:
      if (pos <= 0) return {};
      // ID3v2 stores the rating byte for the position, the other paths the item value for the same
      // position.
      return std::to_string(path == TEditorPath::ID3v2 ? RatingByteForPosition(pos) : RatingItemValueForPosition(pos));
    case K::Popularity: return pos > 0 ? std::to_string(PopularityValueForPosition(pos)) : "";
    case K::Quality:
      if (pos <= 0) return {};
      // On ID3v2 the quality is written as the comment text for the position, elsewhere as the
      // position's number.
      return path == TEditorPath::ID3v2 ? QualityCommentForPosition(pos) : std::to_string(pos);
    default:
      if (v.empty()) return {};
      if (n == x.produced) return ProducedText(v);
      if (n == x.copyright) return CopyrightText(v);
      return v;
  }
}

// Exact, case-sensitive match against the descriptions of comments the editor keeps for its own
// fields; CommentFrame passes these over.
bool IsEditorComment(const std::string& description) {
  static const char* kOwn[] = {"MusicMatch_Situation", "MusicMatch_Preference", "MusicMatch_Tempo",
                               "Songs-DB_Preference", "Catalog Number"};
  for (const char* d : kOwn)
    if (description == d) return true;
  return false;
}

// ---- ID3v2 ----

class Id3Planner {
 public:
  // Holds references only: state, tag and plan must outlive the planner, and every write lands in
  // plan.
  Id3Planner(const TEditorState& s, TID3v2Tag& t, TSavePlanResult& p) : state(s), tag(t), plan(p) {}

  // Index of the first frame with that ID, or −1.
  int First(const std::string& id) const {
    for (int i = 0; i < tag.FrameCount(); ++i)
      if (tag.Frames[size_t(i)]->ID == id) return i;
    return -1;
  }
  std::vector<int> All(const std::string& id) const {
    std::vector<int> out;
    for (int i = 0; i < tag.FrameCount(); ++i)
      if (tag.Frames[size_t(i)]->ID == id) out.push_back(i);
    return out;
  }
  bool Readable(int i) const { return tag.Frames[size_t(i)]->Readable(); }

  // A frame with several text values is shown joined by slashes, so Field can split the new value
  // the same way; −1 or an unreadable frame gives "".
  std::string Text(int i) const {
    if (i < 0 || !Readable(i)) return {};
    std::vector<std::string> values;
    if (tag.GetUnicodeTextMultiple(i, values) && values.size() > 1) {
      std::string t;
      for (size_t k = 0; k < values.size(); ++k) t += (k ? "/" : "") + values[k];
      return t;
    }
    return tag.GetUnicodeText(i);
  }
  bool MultiValued(int i) const {
    std::vector<std::string> values;
    return i >= 0 && Readable(i) && tag.GetUnicodeTextMultiple(i, values) && values.size() > 1;
  }
  // The COMM with that exact description; the last one, as the loader shows the last.
  int DescribedComm(const std::string& description) const {
    int found = -1;
    for (int i : All("COMM")) {
      std::string language, d;
      if (!Readable(i)) continue;
      tag.GetUnicodeContent(i, language, d);
      if (d == description) found = i;
    }
    return found;
  }
  // With first set the earliest match is returned, else the last one wins; Field asks for the
  // first only for the popularity field.
  int DescribedTxxx(const std::string& description, bool first) const {
    int found = -1;
    for (int i : All("TXXX")) {
      std::string d;
      if (!Readable(i)) continue;
      tag.GetUnicodeUserDefinedTextInformation(i, d);
      if (d == description) {
        if (first) return i;
        found = i;
      }
    }
    return found;
  }
  // The comment the field shows: the first COMM not kept for the editor's own values.
  int CommentFrame() const {
    for (int i : All("COMM")) {
      std::string language, d;
      if (!Readable(i)) continue;
      tag.GetUnicodeContent(i, language, d);
      if (!IsEditorComment(d)) return i;
    }
    return -1;
  }
  // The language of the last readable COMM that has a three-letter one, else "eng".
  std::string NewCommLanguage() const {
    std::string language = "eng";
    for (int i : All("COMM")) {
      std::string l, d;
      if (!Readable(i)) continue;
      tag.GetUnicodeContent(i, l, d);
      if (l.size() == 3) language = l;
    }
    return language;
  }

  // An existing frame index makes a Set on that frame, −1 an Add of a new frame with that ID.
  void Push(const std::string& field, const std::string& id, int frame, TSetter setter, const std::string& old,
            const std::string& value, const std::string& description = "", const std::string& language = "") {
    TPlannedWrite w;
    w.field = field;
    w.item = id;
    w.description = description;
    w.language = language;
    w.op = frame >= 0 ? TWriteOp::Set : TWriteOp::Add;
    w.oldValue = old;
    w.newValue = value;
    w.setter = setter;
    w.target = frame;
    plan.writes.push_back(std::move(w));
  }
  // The item recorded is the frame's own ID, so frame must be a valid index into the tag.
  void Delete(const std::string& field, int frame, const std::string& old) {
    TPlannedWrite w;
    w.field = field;
    w.item = tag.Frames[size_t(frame)]->ID;
    w.op = TWriteOp::Delete;
    w.oldValue = old;
    w.target = frame;
    plan.writes.push_back(std::move(w));
  }
  void Skip(const std::string& field) { plan.skipped.push_back({field, "empty"}); }

  // A field that writes one text into a frame.
  void Field(int n) {
    const TEditorField& f = EditorFieldTable()[size_t(n)];
    const std::string value = FieldText(n, state.Value(n), TEditorPath::ID3v2);
    // An empty text never deletes a frame on this path; the field is only reported as skipped.
    if (value.empty()) return Skip(f.key);
    switch (f.id3) {
      case W::Text: {
        const int i = First(f.frame);
        Push(f.key, f.frame, i, TSetter::Text, Text(i), value);
        // When the frame held several values, the new text is split at slashes so they go back as
        // separate values; e.g. "A/B" becomes "A" and "B".
        if (MultiValued(i)) plan.writes.back().values = SplitSlash(value);
        return;
      }
      case W::Url: {
        const int i = First(f.frame);
        // old is "" when the frame is missing or unreadable.
        Push(f.key, f.frame, i, TSetter::Url, i >= 0 && Readable(i) ? tag.GetURL(i) : "", value);
        return;
      }
      case W::UserUrl: {
        int i = -1;
        // The last readable WXXX is taken, and its description is kept for the write.
        for (int k : All("WXXX"))
          if (Readable(k)) i = k;
        std::string description, old;
        if (i >= 0) old = tag.GetUnicodeUserDefinedURLLink(i, description);
        Push(f.key, "WXXX", i, TSetter::UserUrl, old, value, description);
        return;
      }
      case W::Comment: {
        const int i = CommentFrame();
        // language starts as the one a new COMM would get; for an existing frame GetUnicodeContent
        // is handed language and description to fill from it.
        std::string language = NewCommLanguage(), description, old;
        if (i >= 0) old = tag.GetUnicodeContent(i, language, description);
        Push(f.key, "COMM", i, TSetter::Content, old, value, description, language);
        return;
      }
      case W::DescribedComm: {
        const int i = DescribedComm(f.description);
        std::string language = NewCommLanguage(), description = f.description, old;
        if (i >= 0) old = tag.GetUnicodeContent(i, language, description);
        // The field's own description is always written, so the frame stays the one DescribedComm
        // finds next time.
        Push(f.key, "COMM", i, TSetter::Content, old, value, f.description, language);
        return;
      }
      case W::DescribedTxxx: {
        const int i = DescribedTxxx(f.description, n == Fields().popularity);
        std::string description, old;
        if (i >= 0) old = tag.GetUnicodeUserDefinedTextInformation(i, description);
        Push(f.key, "TXXX", i, TSetter::UserText, old, value, f.description);
        return;
      }
      case W::Popularimeter: {
        int i = -1;
        std::string email;
        uint8_t rating = 0;
        // The last readable POPM that parses wins; its email is kept, and its rating is shown as
        // the old value.
        for (int k : All("POPM")) {
          std::string e;
          uint8_t r = 0;
          int64_t count = 0;
          if (Readable(k) && tag.GetPopularimeter(k, e, r, count)) {
            i = k;
            email = e;
            rating = r;
          }
        }
        Push(f.key, "POPM", i, TSetter::Popularimeter, i >= 0 ? std::to_string(rating) : "", value, email);
        // The rating byte SetId3 writes is the field's number text read back as an integer.
        plan.writes.back().rating = uint8_t(ToInt(value));
        return;
      }
      case W::Lyrics: {
        const int i = First("USLT");
        std::string language, description, old;
        if (i >= 0 && Readable(i)) old = tag.GetUnicodeContent(i, language, description);
        // Language precedence: the editor's lyrics language if it has three letters, then the
        // frame's, then "eng".
        language = state.lyricsLanguage.size() == 3 ? state.lyricsLanguage : language.size() == 3 ? language : "eng";
        Push(f.key, "USLT", i, TSetter::Content, old, value, state.lyricsDescription, language);
        return;
      }
      default: return;
    }
  }

  // Number and total share one frame as "n/m"; a locked half contributes its baseline, so only the
  // unlocked, changed half moves. E.g. track changed to 5 with the total locked at 12 writes
  // "5/12" under the track's key.
  void Pair(int number, int total, const char* id) {
    const bool numberChanged = !state.Locked(number) && state.Changed(number);
    const bool totalChanged = !state.Locked(total) && state.Changed(total);
    if (!numberChanged && !totalChanged) return;
    auto effective = [&](int n) { return ToInt(state.Locked(n) ? state.Baseline(n) : state.Value(n)); };
    const std::string key = EditorFieldTable()[size_t(numberChanged ? number : total)].key;
    const std::string value = PairText(effective(number), effective(total));
    // A number of 0 or less writes nothing, and the existing frame is left as it is.
    if (value.empty()) return Skip(key);
    const int i = First(id);
    Push(key, id, i, TSetter::Text, Text(i), value);
  }

  // Dates: MP3 files edit the year; a time stamp keeps everything else.
  void Date(int n) {
    const TEditorField& f = EditorFieldTable()[size_t(n)];
    TEditorDate d;
    ParseEditorDate(state.Value(n), d);
    if (d.Unset()) return Skip(f.key);
    const bool recording = n == Fields().recordingDate;
    // The recording date writes TDRC and TYER, the original release date TDOR and TORY, any other
    // date its own frame; each only where the tag already has it.
    std::vector<std::string> ids = recording                   ? std::vector<std::string>{"TDRC", "TYER"}
                                   : std::string(f.frame) == "TDOR" ? std::vector<std::string>{"TDOR", "TORY"}
                                                                    : std::vector<std::string>{f.frame};
    bool any = false;
    for (const auto& id : ids) {
      const int i = First(id);
      if (i < 0) continue;
      any = true;
      const std::string old = Text(i);
      // Year-only frames get four digits; the others go through DateItemText with the old text, so
      // a time stamp keeps the parts the editor does not change.
      const std::string value = id == "TYER" || id == "TORY" ? Year4(d.year) : DateItemText(old, d, true);
      // A frame whose text would not change gets no write.
      if (value != old) Push(f.key, id, i, TSetter::Text, old, value);
    }
    if (!any) {
      // None of the frames exists: the recording date goes to TYER in tags before version 4, else
      // to the field's own frame, as a year alone.
      const std::string id = recording && tag.MajorVersion < 4 ? "TYER" : f.frame;
      Push(f.key, id, -1, TSetter::Text, "", Year4(d.year));
    }
  }

  // Runs only when the list changed. An empty list deletes every frame of the ID. Otherwise the
  // first frame, or a new one, gets one role=name line per row, and shown joins them with newlines
  // for the old/new display.
  void People(TRowList list, const char* id) {
    if (!state.PeopleChanged(list)) return;
    const auto& rows = state.Rows(list);
    const std::vector<int> frames = All(id);
    if (rows.empty()) {
      for (int i : frames) Delete(RowListName(list), i, tag.GetUnicodeListFrameText(i));
      return;
    }
    std::vector<std::string> lines;
    std::string shown;
    for (const auto& r : rows) {
      lines.push_back(r.first + "=" + r.second);
      shown += (shown.empty() ? "" : "\n") + lines.back();
    }
    const int i = frames.empty() ? -1 : frames.front();
    Push(RowListName(list), id, i, TSetter::PeopleList, i >= 0 ? tag.GetUnicodeListFrameText(i) : "", shown);
    plan.writes.back().values = lines;
  }

  void Rows(TRowList list) {
    // Frame ID by list position; the two empty entries belong to the lists People handles, and
    // PlanSave never passes those here.
    static const char* kIds[] = {"", "", "COMM", "WXXX", "UFID", "TXXX"};
    const char* id = kIds[int(list)];
    const std::string name = RowListName(list);
    for (const auto& r : state.Rows(list)) {
      // A row loaded from a frame and not changed needs no write; new rows (frame −1) always
      // become adds.
      if (r.frame >= 0 && !r.changed) continue;
      std::string old, description, language;
      // A row keeps its frame; should the frame be gone, applying the plan reports it.
      const int frame = r.frame;
      // The old value is read only when the index still holds a readable frame of the right ID.
      const bool there = frame >= 0 && frame < tag.FrameCount() && tag.Frames[size_t(frame)]->ID == id && Readable(frame);
      switch (list) {
        case TRowList::Comments:
          if (there) old = tag.GetUnicodeContent(frame, language, description);
          Push(name, id, frame, TSetter::Content, old, r.second, r.first,
               r.language.size() == 3 ? r.language : language.size() == 3 ? language : NewCommLanguage());
          break;
        case TRowList::Urls:
          if (there) old = tag.GetUnicodeUserDefinedURLLink(frame, description);
          Push(name, id, frame, TSetter::UserUrl, old, r.second, r.first);
          break;
        case TRowList::Ufids:
          if (there) old = tag.GetUFID(frame, description);
          Push(name, id, frame, TSetter::Ufid, old, r.second, r.first);
          break;
        default:
          if (there) old = tag.GetUnicodeUserDefinedTextInformation(frame, description);
          Push(name, id, frame, TSetter::UserText, old, r.second, r.first);
          break;
      }
    }
    // Deleted rows keep their frame index; the summary is read only for an index still inside the
    // tag, and ApplyId3 checks the ID before deleting.
    for (int frame : state.DeletedFrames(list)) {
      TPlannedWrite w;
      w.field = name;
      w.item = id;
      w.op = TWriteOp::Delete;
      w.target = frame;
      if (frame < tag.FrameCount()) w.oldValue = tag.FrameSummary(frame);
      plan.writes.push_back(std::move(w));
    }
  }

  const TEditorState& state;
  TID3v2Tag& tag;
  TSavePlanResult& plan;
};

// ---- FLAC and unified items ----

class ItemPlanner {
 public:
  // Works on a copy of the file's (name, value) items, so the indexes in the plan are positions in
  // that list and must match the tag's list when applied.
  ItemPlanner(const TEditorState& s, TEditorPath p, std::vector<std::pair<std::string, std::string>> items,
              TSavePlanResult& r)
      : state(s), path(p), items(std::move(items)), plan(r) {}

  // Indexes of every item whose name matches by text::SameText, in file order.
  std::vector<int> Of(const std::string& name) const {
    std::vector<int> out;
    for (size_t i = 0; i < items.size(); ++i)
      if (text::SameText(items[i].first, name)) out.push_back(int(i));
    return out;
  }
  // The spelling the field writes: the one shown (first non-empty), else one the file holds, else
  // `fallback`.
  std::string Choose(const std::vector<const char*>& names, const char* fallback) const {
    // E.g. names {A, B} with A present but empty and B holding text give B's stored spelling; both
    // empty give A's; neither present gives fallback, and a null fallback gives "".
    for (const char* n : names) {
      auto all = Of(n);
      if (!all.empty() && !items[size_t(all.front())].second.empty()) return items[size_t(all.front())].first;
    }
    for (const char* n : names) {
      auto all = Of(n);
      if (!all.empty()) return items[size_t(all.front())].first;
    }
    return fallback ? fallback : "";
  }

  void Push(const std::string& field, const std::string& name, TWriteOp op, int index, const std::string& value,
            TSetter setter = TSetter::Item) {
    TPlannedWrite w;
    w.field = field;
    // An existing item keeps its own spelling and old value; a new one takes name.
    w.item = index >= 0 ? items[size_t(index)].first : name;
    w.op = op;
    w.target = index;
    w.oldValue = index >= 0 ? items[size_t(index)].second : "";
    w.newValue = op == TWriteOp::Delete ? "" : value;
    w.setter = setter;
    plan.writes.push_back(std::move(w));
  }

  // Writes `value` into the first item of `name` (or a new one); an empty value deletes it on the
  // FLAC path and, of the names always set, on the unified path; elsewhere it is left as it is.
  void Write(const std::string& field, const std::string& name, const std::string& value, bool allOfName = false) {
    const std::vector<int> all = Of(name);
    if (value.empty()) {
      if (path == TEditorPath::Unified && !AlwaysSetUnifiedName(name)) {
        plan.skipped.push_back({field, "empty"});
        return;
      }
      // Only the first item of the name is deleted, or every one when allOfName is set.
      for (size_t k = 0; k < all.size() && (allOfName || k == 0); ++k) Push(field, name, TWriteOp::Delete, all[k], "");
      return;
    }
    if (all.empty()) {
      Push(field, name, TWriteOp::Add, -1, value);
    } else {
      // An item that already holds value gets no write; with allOfName the further items of the
      // name are deleted.
      if (items[size_t(all.front())].second != value) Push(field, name, TWriteOp::Set, all.front(), value);
      if (allOfName)
        for (size_t k = 1; k < all.size(); ++k) Push(field, name, TWriteOp::Delete, all[k], "");
    }
  }

  void Field(int n) {
    const TEditorField& f = EditorFieldTable()[size_t(n)];
    const auto& names = path == TEditorPath::FLAC ? f.flacNames : f.unifiedNames;
    const char* fallback = path == TEditorPath::FLAC ? f.flacDefault : f.unifiedDefault;
    const std::string value = FieldText(n, state.Value(n), path);
    // Lyrics write with allOfName, so the file ends up with a single lyrics item.
    Write(f.key, Choose(names, fallback), value, f.kind == K::Lyrics);
  }

  // Number and total go into separate items unless the file combines them or no name exists for a
  // total item.
  void Pair(int number, int total) {
    const bool numberChanged = !state.Locked(number) && state.Changed(number);
    const bool totalChanged = !state.Locked(total) && state.Changed(total);
    if (!numberChanged && !totalChanged) return;
    const TEditorField& nf = EditorFieldTable()[size_t(number)];
    const TEditorField& tf = EditorFieldTable()[size_t(total)];
    const bool flac = path == TEditorPath::FLAC;
    const std::string numberName = Choose(flac ? nf.flacNames : nf.unifiedNames, flac ? nf.flacDefault : nf.unifiedDefault);
    std::string totalName = Choose(flac ? tf.flacNames : tf.unifiedNames, "");
    const auto numberItems = Of(numberName);
    const bool numberHoldsPair =
        !numberItems.empty() && items[size_t(numberItems.front())].second.find('/') != std::string::npos;
    // No total item of its own: the total goes into the number item as "n/m" where the file keeps
    // it so, or where no total name exists for a new one.
    const bool combined = totalName.empty() && (numberHoldsPair || !*(flac ? tf.flacDefault : tf.unifiedDefault));
    // Separate items with no total item in the file: a new one is made under the default name.
    if (totalName.empty()) totalName = flac ? tf.flacDefault : tf.unifiedDefault;
    auto effective = [&](int n) { return ToInt(state.Locked(n) ? state.Baseline(n) : state.Value(n)); };
    // Combined: e.g. no total item and a number item holding "3/10" writes "n/m" into that item;
    // so does a total field with no default name.
    if (combined) {
      Write((numberChanged ? nf : tf).key, numberName, PairText(effective(number), effective(total)));
      return;
    }
    if (numberChanged) {
      const int n = effective(number);
      // A number of 0 or less writes "", which Write turns into a delete or a skip.
      Write(nf.key, numberName, n > 0 ? std::to_string(n) : "");
    }
    if (totalChanged) {
      const int t = effective(total);
      Write(tf.key, totalName, t > 0 ? std::to_string(t) : "");
    }
  }

  // Each accepted spelling present in the file is rewritten under the file's own spelling; with
  // none present the default name is written. An unset date writes "", which Write turns into
  // deletes or a skip.
  void Date(int n) {
    const TEditorField& f = EditorFieldTable()[size_t(n)];
    const auto& names = path == TEditorPath::FLAC ? f.flacNames : f.unifiedNames;
    TEditorDate d;
    ParseEditorDate(state.Value(n), d);
    std::vector<std::string> targets;
    for (const char* name : names)
      if (!Of(name).empty()) targets.push_back(items[size_t(Of(name).front())].first);
    if (targets.empty()) targets.push_back(path == TEditorPath::FLAC ? f.flacDefault : f.unifiedDefault);
    for (const auto& name : targets) {
      const auto all = Of(name);
      const std::string old = all.empty() ? "" : items[size_t(all.front())].second;
      const std::string value = d.Unset() ? "" : DateItemText(old, d, false);
      Write(f.key, name, value);
    }
  }

  // Writes the whole list as one multi-value item under name and deletes any further items of it;
  // an empty list deletes every item of that name.
  void People(TRowList list, const char* name) {
    if (!state.PeopleChanged(list)) return;
    std::vector<std::string> lines;
    std::string shown;
    for (const auto& r : state.Rows(list)) {
      lines.push_back(r.first + "=" + r.second);
      shown += (shown.empty() ? "" : "\n") + lines.back();
    }
    const auto all = Of(name);
    if (lines.empty()) {
      for (int i : all) Push(RowListName(list), name, TWriteOp::Delete, i, "");
      return;
    }
    Push(RowListName(list), name, all.empty() ? TWriteOp::Add : TWriteOp::Set, all.empty() ? -1 : all.front(), shown,
         TSetter::ItemList);
    plan.writes.back().values = lines;
    for (size_t k = 1; k < all.size(); ++k) Push(RowListName(list), name, TWriteOp::Delete, all[k], "");
  }

  const TEditorState& state;
  TEditorPath path;
  std::vector<std::pair<std::string, std::string>> items;
  TSavePlanResult& plan;
};

// New pictures (handle −1) are added with their list position as index. A loaded picture marked
// replaced is replaced, else one marked edited is edited, else it is left out. Every deleted
// picture becomes a Delete on its handle.
void PlanPictures(const TEditorState& state, TSavePlanResult& plan) {
  for (size_t i = 0; i < state.pictures.size(); ++i) {
    const TEditorPicture& p = state.pictures[i];
    TPlannedPicture pp;
    pp.index = p.handle >= 0 ? p.readIndex : int(i);
    pp.target = p.handle;
    pp.picture = p;
    if (p.handle < 0) pp.op = TPictureOp::Add;
    else if (p.replaced) pp.op = TPictureOp::Replace;
    else if (p.edited) pp.op = TPictureOp::Edit;
    else continue;
    plan.pictures.push_back(std::move(pp));
  }
  for (const TEditorPicture& p : state.deletedPictures) {
    TPlannedPicture pp;
    pp.op = TPictureOp::Delete;
    pp.index = p.readIndex;
    pp.target = p.handle;
    pp.picture = p;
    plan.pictures.push_back(std::move(pp));
  }
}

}  // namespace

// A non-empty writable limits the plan to those field numbers and leaves out row lists, people
// lists and pictures; an empty one allows everything.
TSavePlanResult PlanSave(const TEditorState& state, const TNativeTarget& target, const std::vector<bool>& writable) {
  TSavePlanResult plan;
  const auto& table = EditorFieldTable();
  const TFieldIndexes& x = Fields();
  auto allowed = [&](int n) { return writable.empty() || (size_t(n) < writable.size() && writable[size_t(n)]); };
  // Each allowed locked field is reported once as skipped and writes nothing.
  for (int n = 0; n < int(table.size()); ++n)
    if (allowed(n) && state.Locked(n)) plan.skipped.push_back({table[size_t(n)].key, "locked"});

  auto changed = [&](int n) {
    if (!allowed(n) || state.Locked(n)) return false;
    // Lyrics compare by LyricsChanged, every other field by Changed.
    return n == x.lyrics ? state.LyricsChanged() : state.Changed(n);
  };
  auto pairAllowed = [&](int a, int b) { return allowed(a) || allowed(b); };

  if (target.path == TEditorPath::ID3v2) {
    if (!target.id3) return plan;
    Id3Planner p(state, *target.id3, plan);
    for (int n = 0; n < int(table.size()); ++n) {
      const TEditorField& f = table[size_t(n)];
      // A number/total pair is planned once, at the number's entry, if either half is allowed; the
      // totals' own entries do nothing.
      if (f.id3 == W::Track || f.id3 == W::Disc) {
        if (n == x.track && pairAllowed(x.track, x.totalTracks)) p.Pair(x.track, x.totalTracks, "TRCK");
        if (n == x.cd && pairAllowed(x.cd, x.totalCds)) p.Pair(x.cd, x.totalCds, "TPOS");
        continue;
      }
      if (!changed(n)) continue;
      if (f.id3 == W::RecordingDate || f.id3 == W::Date) p.Date(n);
      else p.Field(n);
    }
    if (writable.empty()) {
      p.People(TRowList::People, "TIPL");
      p.People(TRowList::Musicians, "TMCL");
      for (TRowList l : {TRowList::Comments, TRowList::Urls, TRowList::Ufids, TRowList::Txxx}) p.Rows(l);
    }
  } else {
    std::vector<std::pair<std::string, std::string>> items;
    if (target.path == TEditorPath::FLAC) {
      if (!target.flac) return plan;
      for (const auto& c : target.flac->Tags) items.emplace_back(c.Name, c.Value);
    } else {
      if (!target.tags) return plan;
      for (const auto& t : target.tags->Tags) items.emplace_back(t->Name, t->Value);
    }
    ItemPlanner p(state, target.path, std::move(items), plan);
    for (int n = 0; n < int(table.size()); ++n) {
      const TEditorField& f = table[size_t(n)];
      if (f.kind == K::Number) {
        if (n == x.track && pairAllowed(x.track, x.totalTracks)) p.Pair(x.track, x.totalTracks);
        if (n == x.cd && pairAllowed(x.cd, x.totalCds)) p.Pair(x.cd, x.totalCds);
        continue;
      }
      if (!changed(n)) continue;
      if (f.kind == K::Date) p.Date(n);
      else p.Field(n);
    }
    if (writable.empty()) {
      p.People(TRowList::People, "TIPL");
      p.People(TRowList::Musicians, "TMCL");
    }
  }
  if (writable.empty()) PlanPictures(state, plan);
  // An ID3v2.2 tag with any planned change is saved as 2.3, recorded in the plan.
  if (target.path == TEditorPath::ID3v2 && target.id3 && target.id3->Loaded && target.id3->MajorVersion == 2 &&
      !plan.Empty()) {
    plan.versionFrom = "2.2";
    plan.versionTo = "2.3";
  }
  return plan;
}

// ---- Applying ----

namespace {

// Stores the reason when why is non-null and always returns false, so callers can return it
// directly.
bool Fail(std::string* why, const std::string& what) {
  if (why) *why = what;
  return false;
}

bool SetId3(TID3v2Tag& tag, int i, const TPlannedWrite& w) {
  switch (w.setter) {
    case TSetter::Text:
      // Several values go out as a multi-value text frame, one value as a single text.
      return w.values.size() > 1 ? tag.SetUnicodeTextMultiple(i, w.values) : tag.SetUnicodeText(i, w.newValue);
    case TSetter::Url: return tag.SetURL(i, w.newValue);
    case TSetter::UserUrl: return tag.SetUnicodeUserDefinedURLLink(i, w.newValue, w.description);
    case TSetter::Content: return tag.SetUnicodeContent(i, w.newValue, w.language, w.description);
    case TSetter::UserText: return tag.SetUnicodeUserDefinedTextInformation(i, w.description, w.newValue);
    case TSetter::Ufid: return tag.SetUFID(i, w.description, w.newValue);
    case TSetter::PeopleList: return tag.SetUnicodeListFrame(i, w.values);
    case TSetter::Popularimeter: {
      std::string email;
      uint8_t rating = 0;
      int64_t count = 0;
      // Setting keeps the frame's email and play count and replaces only the rating; a new frame
      // gets an empty email and a count of 0. The count is clamped into 32 bits.
      if (w.op == TWriteOp::Set && !tag.GetPopularimeter(i, email, rating, count)) return false;
      return tag.SetPopularimeter(i, email, w.rating, uint32_t(std::clamp<int64_t>(count, 0, UINT32_MAX)));
    }
    default: return false;
  }
}

bool SetId3Picture(TID3v2Tag& tag, int i, const TPlannedPicture& p) {
  // Edit keeps the stored picture bytes and MIME type and changes only description and type; Add
  // and Replace need new bytes.
  if (p.op == TPictureOp::Edit) {
    std::vector<uint8_t> data;
    std::string mime, description;
    uint32_t type = 0;
    if (!tag.GetUnicodeCoverPictureStream(i, data, mime, description, type)) return false;
    return tag.SetUnicodeCoverPictureFromStream(i, p.picture.description, data, mime, p.picture.type);
  }
  if (!p.picture.bytes) return false;
  return tag.SetUnicodeCoverPictureFromStream(i, p.picture.description, *p.picture.bytes, p.picture.mime, p.picture.type);
}

// First every Set and Delete target is checked against the indexes the plan was made for, and the
// Sets are written. Then new frames and pictures are added. Deletes run last, from the highest
// index down, so removing one leaves lower targets on the same frames. A failure returns at once,
// and changes made before it stay in the tag.
bool ApplyId3(const TSavePlanResult& plan, TID3v2Tag& tag, std::string* why) {
  auto at = [&](int i, const std::string& id) {
    return i >= 0 && i < tag.FrameCount() && tag.Frames[size_t(i)]->ID == id;
  };
  // A set also merges a target listed twice into one delete.
  std::set<int> deletes;
  for (const auto& w : plan.writes) {
    if (w.op == TWriteOp::Delete) {
      if (!at(w.target, w.item)) return Fail(why, "frame " + w.item + " " + std::to_string(w.target) + " is not in the tag");
      deletes.insert(w.target);
    } else if (w.op == TWriteOp::Set) {
      if (!at(w.target, w.item) || !SetId3(tag, w.target, w))
        return Fail(why, "frame " + w.item + " " + std::to_string(w.target) + " could not be written");
    }
  }
  for (const auto& p : plan.pictures) {
    if (p.op == TPictureOp::Delete) {
      if (!at(p.target, "APIC")) return Fail(why, "picture frame " + std::to_string(p.target) + " is not in the tag");
      deletes.insert(p.target);
    } else if (p.op != TPictureOp::Add) {
      if (!at(p.target, "APIC") || !SetId3Picture(tag, p.target, p))
        return Fail(why, "picture frame " + std::to_string(p.target) + " could not be written");
    }
  }
  for (const auto& w : plan.writes) {
    if (w.op != TWriteOp::Add) continue;
    const int i = tag.AddFrame(w.item);
    if (i < 0) return Fail(why, "frame " + w.item + " could not be added");
    if (!SetId3(tag, i, w)) {
      tag.DeleteFrame(i);  // no empty frame stays behind
      return Fail(why, "frame " + w.item + " could not be written");
    }
  }
  for (const auto& p : plan.pictures) {
    if (p.op != TPictureOp::Add) continue;
    const int i = tag.AddFrame("APIC");
    if (i < 0 || !SetId3Picture(tag, i, p)) {
      if (i >= 0) tag.DeleteFrame(i);
      return Fail(why, "the picture could not be added");
    }
  }
  for (auto it = deletes.rbegin(); it != deletes.rend(); ++it)
    if (!tag.DeleteFrame(*it)) return Fail(why, "frame " + std::to_string(*it) + " could not be deleted");
  return true;
}

// Copies the planned picture's details; Data stays empty when there are no bytes.
TFlacPicture FlacPictureOf(const TEditorPicture& p) {
  TFlacPicture f;
  f.PictureType = p.type;
  f.MIMEType = p.mime;
  f.Description = p.description;
  f.Width = p.width;
  f.Height = p.height;
  f.ColorDepth = p.depth;
  f.NoOfColors = p.colors;
  if (p.bytes) f.Data = *p.bytes;
  return f;
}

// The same order as ApplyId3 over any indexable item list: checks and sets, then adds, then
// deletes from the highest index down. A Set or Delete target outside the list fails before any
// add runs.
template <typename Items, typename SetValue, typename AddItem, typename DeleteItem>
bool ApplyItems(const TSavePlanResult& plan, Items& items, SetValue setValue, AddItem addItem, DeleteItem deleteItem,
                std::string* why) {
  std::set<int> deletes;
  for (const auto& w : plan.writes) {
    if (w.op == TWriteOp::Add) continue;
    if (w.target < 0 || w.target >= int(items.size()))
      return Fail(why, "item " + w.item + " " + std::to_string(w.target) + " is not in the tag");
    if (w.op == TWriteOp::Delete) deletes.insert(w.target);
    else setValue(w.target, w);
  }
  for (const auto& w : plan.writes)
    if (w.op == TWriteOp::Add) addItem(w);
  for (auto it = deletes.rbegin(); it != deletes.rend(); ++it)
    if (!deleteItem(*it)) return Fail(why, "item " + std::to_string(*it) + " could not be deleted");
  return true;
}

}  // namespace

bool ApplySavePlan(const TSavePlanResult& plan, const TNativeTarget& target, std::string* why) {
  if (target.path == TEditorPath::ID3v2) {
    if (!target.id3) return Fail(why, "no ID3v2 tag object");
    return ApplyId3(plan, *target.id3, why);
  }
  if (target.path == TEditorPath::FLAC) {
    if (!target.flac) return Fail(why, "no FLAC tag object");
    TFlacTag& flac = *target.flac;
    auto setValue = [&](int i, const TPlannedWrite& w) {
      // List writes store every value of the item; others a single value.
      if (w.setter == TSetter::ItemList) flac.Tags[size_t(i)].SetAsList(w.values);
      else flac.Tags[size_t(i)].Value = w.newValue;
    };
    auto addItem = [&](const TPlannedWrite& w) {
      TVorbisComment& c = flac.AddTag(w.item);
      if (w.setter == TSetter::ItemList) c.SetAsList(w.values);
      else c.Value = w.newValue;
    };
    if (!ApplyItems(plan, flac.Tags, setValue, addItem, [&](int i) { return flac.DeleteFrame(i); }, why)) return false;
    std::set<int> deletes;
    for (const auto& p : plan.pictures) {
      if (p.op == TPictureOp::Delete) {
        // A delete beyond the file's pictures fails; valid ones wait for the descending pass
        // below.
        if (p.target < 0 || p.target >= flac.CoverArtCount()) return Fail(why, "picture is not in the file");
        deletes.insert(p.target);
      } else if (p.op == TPictureOp::Edit) {
        // Edit reads the stored picture back so its data stays, changing type and description
        // only.
        TFlacPicture f;
        if (!flac.GetCoverArt(p.target, f)) return Fail(why, "picture could not be read");
        f.PictureType = p.picture.type;
        f.Description = p.picture.description;
        if (!flac.SetCoverArt(p.target, f)) return Fail(why, "picture could not be written");
      } else if (p.op == TPictureOp::Replace) {
        if (!flac.SetCoverArt(p.target, FlacPictureOf(p.picture))) return Fail(why, "picture could not be written");
      }
    }
    for (const auto& p : plan.pictures)
      if (p.op == TPictureOp::Add && flac.AddCoverArt(FlacPictureOf(p.picture)) < 0)
        return Fail(why, "Error while adding cover art.");
    for (auto it = deletes.rbegin(); it != deletes.rend(); ++it)
      if (!flac.DeleteCoverArt(*it)) return Fail(why, "picture could not be deleted");
    return true;
  }
  if (!target.tags) return Fail(why, "no tag set");
  TTags& tags = *target.tags;
  auto setValue = [&](int i, const TPlannedWrite& w) {
    if (w.setter == TSetter::ItemList) tags.Tags[size_t(i)]->SetAsList(w.values);
    else tags.Tags[size_t(i)]->Value = w.newValue;
  };
  auto addItem = [&](const TPlannedWrite& w) {
    // A name that Add refuses is skipped without failing.
    if (TTag* t = tags.Add(w.item)) {
      if (w.setter == TSetter::ItemList) t->SetAsList(w.values);
      else t->Value = w.newValue;
    }
  };
  if (!ApplyItems(plan, tags.Tags, setValue, addItem, [&](int i) { return tags.Delete(i); }, why)) return false;
  // Copies format, size and data; type and description are set by the callers.
  auto describe = [](TCoverArt& c, const TEditorPicture& p) {
    c.MIMEType = p.mime;
    c.PictureFormat = TTags::MIMETypeToPictureFormat(p.mime);
    c.Width = p.width;
    c.Height = p.height;
    c.ColorDepth = p.depth;
    c.NoOfColors = p.colors;
    if (p.bytes) c.Stream = *p.bytes;
  };
  std::set<int> deletes;
  for (const auto& p : plan.pictures) {
    if (p.op == TPictureOp::Add) continue;
    if (p.target < 0 || p.target >= tags.CoverArtCount()) return Fail(why, "picture is not in the file");
    TCoverArt& c = *tags.CoverArts[size_t(p.target)];
    if (p.op == TPictureOp::Delete) {
      deletes.insert(p.target);
    } else {
      c.CoverType = p.picture.type;
      c.Description = p.picture.description;
      if (p.op == TPictureOp::Replace) describe(c, p.picture);
    }
  }
  for (const auto& p : plan.pictures) {
    if (p.op != TPictureOp::Add) continue;
    // New cover arts are named by their position, e.g. "Cover art 3" when two exist.
    TCoverArt* c = tags.AddCoverArt("Cover art " + std::to_string(tags.CoverArtCount() + 1));
    if (!c) return Fail(why, "the picture could not be added");
    describe(*c, p.picture);
    c->CoverType = p.picture.type;
    c->Description = p.picture.description;
  }
  for (auto it = deletes.rbegin(); it != deletes.rend(); ++it)
    if (!tags.DeleteCoverArt(*it)) return Fail(why, "picture could not be deleted");
  return true;
}

}  // namespace bexo::model
