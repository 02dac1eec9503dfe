#pragma once
// What the FLAC and the Ogg mappings share: both carry Vorbis comments whose names are the unified
// names, "n/m" track and disc values that load as two items, and picture blocks of one layout.

#include <string>
#include <vector>

#include "formats/flac/FlacPicture.h"
#include "tags/Tags.h"

namespace bexo::vorbis_mapping {

// True for a TRACKNUMBER/TRACK (or DISCNUMBER/DISC) comment holding "n/m".
bool IsSplitTrack(const std::string& name, const std::string& value);
bool IsSplitDisc(const std::string& name, const std::string& value);

// Adds one comment to the unified set: "n/m" track and disc values become the number and total
// items, the involved-people lists keep their pairs, every other comment is one item.
// `list` is the comment's list form (only read for the involved-people names).
void AddComment(TTags& tags, const std::string& name, const std::string& text,
                const std::vector<std::string>& list);
bool IsPeopleList(const std::string& name);

// Which split number comments a save has to drop because the unified set now holds the number or
// total items of that kind.
struct TSplitNumbers {
  bool track = false;
  bool disc = false;
  void Note(const std::string& unifiedName);
  bool Replaces(const std::string& name, const std::string& value) const;
};

void FillCoverArt(TCoverArt& c, TFlacPicture&& p);
TFlacPicture ToPicture(const TCoverArt& c);

}  // namespace bexo::vorbis_mapping
