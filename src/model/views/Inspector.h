#pragma once
// The tag inspector without its window: the categories of a song record, each item's caption, the
// record field it is bound to, its kind and its text, and what a change of an item writes into the
// record. The window shows what this builds; a test builds it from plain records.

#include <optional>
#include <string>
#include <vector>

#include "model/editor/EditorState.h"
#include "model/song/Song.h"

namespace bexo::model {

enum class TInspectorKind {
  Text,        // free text
  ReadOnly,    // text shown, not changed
  Genre,       // one of the genre members ("Acid_Jazz")
  Rating,      // one of UnRated ... FiveStars
  Popularity,  // one of NotRated ... VeryFamous
  Quality,     // one of NotSet ... Excellent
  Date,        // a date and time
  Lines,       // a list of lines (lyrics)
  Stars,       // a star image (0-5), not changed
  Picture,     // the front picture, not changed
};

struct TInspectorItem {
  std::string caption;
  std::string field;  // the record field it shows and changes ("TIT2_TitleSongName"); empty for list lines
  TInspectorKind kind = TInspectorKind::Text;
  std::string value;  // the text shown (Stars: "0" to "5")
};

struct TInspectorCategory {
  std::string caption;  // "Basic information"
  std::string name;     // "BasicInfo"
  int chooserIndex = 0; // the category chooser's entry that shows it alone
  bool expanded = true;
  std::vector<TInspectorItem> items;  // sorted by caption
};

// The category chooser `cbxCategory`: 0 "All tags" ... 9 "Cover art" (a single "&" where the
// stored captions double it).
const std::vector<std::string>& CategoryChooserCaptions();
// The pop-up menu's category entries in menu order, each with the chooser index it selects by name.
struct TCategoryMenuEntry {
  std::string caption;
  int chooserIndex;
};
const std::vector<TCategoryMenuEntry>& CategoryMenuEntries();

// The categories of a record for a chooser index (0: all, in order; 1-9: that one alone). A category
// without items (no people, no lyrics, no front picture, no identifiers) is left out.
std::vector<TInspectorCategory> InspectorCategories(const TMp3Song& song, int chooserIndex = 0);

// Member lists of the choice kinds, in ordinal order.
const std::vector<std::string>& InspectorChoices(TInspectorKind kind);

// The record fields a change wrote, for an open editor of the record to take over.
struct TInspectorChange {
  bool accepted = false;
  std::vector<std::string> fields;
};

// Applies an edit of `item` (as InspectorCategories made it) with the new text: a member name for
// the choice kinds, an ISO date for dates, lines joined by "\n" for lines. Read-only kinds and texts
// that do not parse change nothing.
TInspectorChange ApplyInspectorEdit(TMp3Song& song, const TInspectorItem& item, const std::string& value);

// "CD #" and "Number of CDs" joined the way the part-of-set frame holds them: "1/2", "1" alone, and
// nothing when only the count is known.
std::string JoinPartOfSet(const std::string& discNo, const std::string& discCount);

// The involved-people list as caption/value pairs: "role=name" lines (as the FLAC and unified
// loaders give them) one item each, split at the first "="; otherwise alternating lines, role then
// name (an odd last line is left out).
std::vector<std::pair<std::string, std::string>> PeoplePairs(const std::vector<std::string>& lines);

// The editor fields whose shown value differs between two states of a record, with the value the
// later one gives: what an open editor takes over after an inspector change (its other fields keep
// their unsaved edits).
std::vector<std::pair<int, std::string>> FieldsChangedInRecord(TEditorPath path, const TMp3Song& before, const TMp3Song& after);

}  // namespace bexo::model
