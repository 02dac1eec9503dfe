/*
 * Turns single Vorbis comments into unified items, groups the unified values a save writes by
 * name, and copies picture blocks between the FLAC picture layout and a TCoverArt.
 */
#include "tags/VorbisCommentMapping.h"

#include <algorithm>

#include "core/Text.h"

namespace bexo::vorbis_mapping {
using text::SameText;

namespace {

bool IsSplitNumber(const std::string& name, const std::string& value, const char* a, const char* b) {
  return (SameText(name, a) || SameText(name, b)) && value.find('/') != std::string::npos;
}

// Callers check for a slash first. It splits at the first slash, so "3/12" gives number "3" and
// total "12". Earlier total items are removed so this total replaces them, while number items only
// accumulate.
void AddSplit(TTags& tags, const std::string& text, const char* number, const char* total) {
  size_t slash = text.find('/');
  tags.Add(number)->Value = text.substr(0, slash);
  tags.RemoveAll(total);
  tags.Add(total)->Value = text.substr(slash + 1);
}

}  // namespace

bool IsSplitTrack(const std::string& name, const std::string& value) {
  return IsSplitNumber(name, value, "TRACKNUMBER", "TRACK");
}

bool IsSplitDisc(const std::string& name, const std::string& value) {
  return IsSplitNumber(name, value, "DISCNUMBER", "DISC");
}

bool IsPeopleList(const std::string& name) { return SameText(name, "TIPL") || SameText(name, "TMCL"); }

void AddComment(TTags& tags, const std::string& name, const std::string& text,
                const std::vector<std::string>& list) {
  if (IsSplitTrack(name, text))
    AddSplit(tags, text, "TRACKNUMBER", "TOTALTRACKS");
  else if (IsSplitDisc(name, text))
    AddSplit(tags, text, "DISCNUMBER", "TOTALDISCS");
  else if (IsPeopleList(name))
    tags.Add(name)->SetAsList(list);
  else
    tags.Add(name)->Value = text;
}

TCommentPlan::Group* TCommentPlan::Find(const std::string& name) {
  for (auto& g : groups)
    if (SameText(g.name, name)) return &g;
  return nullptr;
}

// Names are grouped with ASCII case ignored, and each group keeps the first item's spelling. A
// name whose values are all blank still gets a group, with no values.
TCommentPlan PlanComments(const TTags& tags, const std::function<bool(const std::string&)>& writes) {
  TCommentPlan plan;
  for (const auto& t : tags.Tags) {
    if (!writes(t->Name)) continue;
    TCommentPlan::Group* g = plan.Find(t->Name);
    if (!g) {
      plan.groups.push_back({t->Name, {}});
      g = &plan.groups.back();
    }
    // Empty values and repeats within one name are skipped, so "A", "", "A" yields just "A".
    if (!t->Value.empty() && std::find(g->values.begin(), g->values.end(), t->Value) == g->values.end())
      g->values.push_back(t->Value);
  }
  return plan;
}

// The image bytes are moved out of `p`. The format is read from those bytes, not from the MIME
// type.
void FillCoverArt(TCoverArt& c, TFlacPicture&& p) {
  c.Stream = std::move(p.Data);
  c.CoverType = p.PictureType;
  c.MIMEType = p.MIMEType;
  c.Description = p.Description;
  c.Width = p.Width;
  c.Height = p.Height;
  c.ColorDepth = p.ColorDepth;
  c.NoOfColors = p.NoOfColors;
  c.PictureFormat = TTags::PictureStreamType(c.Stream);
}

TFlacPicture ToPicture(const TCoverArt& c) {
  TFlacPicture p;
  p.PictureType = c.CoverType;
  p.MIMEType = c.MIMEType;
  p.Description = c.Description;
  p.Width = c.Width;
  p.Height = c.Height;
  p.ColorDepth = c.ColorDepth;
  p.NoOfColors = c.NoOfColors;
  // The image bytes are copied, leaving `c` unchanged.
  p.Data = c.Stream;
  return p;
}

}  // namespace bexo::vorbis_mapping
