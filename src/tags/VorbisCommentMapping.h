#pragma once
// The mapping FLAC and Ogg share: both carry Vorbis comments whose names are the unified names,
// "n/m" track and disc values that load as two items, involved-people lists, and picture blocks of
// one layout. The comment list operations are templates over the two formats' comment items.

#include <functional>
#include <string>
#include <vector>

#include "core/Text.h"
#include "formats/flac/FlacPicture.h"
#include "tags/Tags.h"

namespace bexo::vorbis_mapping {

// True for a TRACKNUMBER/TRACK (or DISCNUMBER/DISC) comment holding "n/m".
bool IsSplitTrack(const std::string& name, const std::string& value);
bool IsSplitDisc(const std::string& name, const std::string& value);
bool IsPeopleList(const std::string& name);

// Adds one comment to the unified set: "n/m" track and disc values become the number and total
// items, the involved-people lists keep their pairs, every other comment is one item.
// `list` is the comment's list form (only read for the involved-people names).
void AddComment(TTags& tags, const std::string& name, const std::string& text,
                const std::vector<std::string>& list);

void FillCoverArt(TCoverArt& c, TFlacPicture&& p);
TFlacPicture ToPicture(const TCoverArt& c);

// The unified values of the names a save writes, by name, in the order the names first appear:
// each value once, blanks left out; a split "n/m" comment of a family being written is folded in.
struct TCommentPlan {
  struct Group {
    std::string name;
    std::vector<std::string> values;
  };
  std::vector<Group> groups;
  Group* Find(const std::string& name);
};
TCommentPlan PlanComments(const TTags& tags, const std::function<bool(const std::string&)>& writes);

// The text of a comment as the unified set holds it (its list form for the involved-people names).
template <class Item>
std::string UnifiedText(Item& c) {
  if (!IsPeopleList(c.Name)) return c.GetAsText();
  std::vector<std::string> list;
  c.GetAsList(list);
  std::string joined;
  for (const auto& l : list) joined += l + "\r\n";
  return joined;
}

template <class Item>
void SetUnifiedText(Item& c, const std::string& value) {
  if (!IsPeopleList(c.Name)) return c.SetAsText(value);
  std::vector<std::string> lines;
  for (auto& l : text::SplitLines(value))
    if (!l.empty()) lines.push_back(l);
  c.SetAsList(lines);
}

// Loads the text comments (`isText`) into the unified set, replacing its items of those names.
template <class Item, class IsText>
void LoadComments(TTags& tags, std::vector<Item>& items, IsText isText) {
  for (const auto& c : items)
    if (isText(c)) tags.RemoveAll(c.Name);
  for (auto& c : items) {
    if (!isText(c)) continue;
    std::vector<std::string> list;
    if (IsPeopleList(c.Name)) c.GetAsList(list);
    AddComment(tags, c.Name, c.GetAsText(), list);
  }
}

// Makes the text comments of every name `writes` accepts hold the unified values, changing as
// little as it can: the k-th value goes into the k-th comment of its name (one that already says it
// keeps its bytes), further values follow the last of them, comments left over go. A split "n/m"
// comment of a family being written keeps its form. Comments of other names are not touched; a new
// comment's name is upper-cased when `upperCase` is set.
template <class Item, class IsText>
void PrepareComments(const TTags& tags, std::vector<Item>& items, bool upperCase, IsText isText,
                     const std::function<bool(const std::string&)>& writes) {
  TCommentPlan plan = PlanComments(tags, writes);
  // The split comments of the families written: the first takes "number/total", the others go.
  std::vector<int> fate(items.size(), 0);  // 0 as its name says, 1 kept as it is, -1 dropped
  auto foldSplit = [&](bool (*isSplit)(const std::string&, const std::string&), const char* numberName,
                       const char* totalName) {
    TCommentPlan::Group* number = plan.Find(numberName);
    TCommentPlan::Group* total = plan.Find(totalName);
    if (!writes(numberName)) return;
    bool first = true;
    for (size_t i = 0; i < items.size(); ++i) {
      if (!isText(items[i]) || !isSplit(items[i].Name, items[i].Value)) continue;
      fate[i] = -1;
      if (!first) continue;
      first = false;
      if (!number || number->values.empty()) continue;
      std::string v = number->values.front();
      number->values.erase(number->values.begin());
      if (total && !total->values.empty() && v.find('/') == std::string::npos) {
        v += "/" + total->values.front();
        total->values.erase(total->values.begin());
      }
      if (items[i].GetAsText() != v) items[i].SetAsText(v);
      fate[i] = 1;
    }
  };
  foldSplit(IsSplitTrack, "TRACKNUMBER", "TOTALTRACKS");
  foldSplit(IsSplitDisc, "DISCNUMBER", "TOTALDISCS");

  std::vector<Item> out;
  out.reserve(items.size() + 4);
  auto fresh = [&](const std::string& name, const std::string& value) {
    Item c;
    c.Name = upperCase ? text::AsciiUpper(name) : name;
    SetUnifiedText(c, value);
    out.push_back(std::move(c));
  };
  std::vector<size_t> used(plan.groups.size(), 0);
  std::vector<size_t> remaining(plan.groups.size(), 0);
  for (size_t i = 0; i < items.size(); ++i)
    if (fate[i] == 0 && isText(items[i]))
      for (size_t g = 0; g < plan.groups.size(); ++g)
        if (text::SameText(items[i].Name, plan.groups[g].name)) ++remaining[g];
  for (size_t i = 0; i < items.size(); ++i) {
    Item& c = items[i];
    if (fate[i] < 0) continue;
    size_t g = plan.groups.size();
    if (fate[i] == 0 && isText(c))
      for (size_t k = 0; k < plan.groups.size() && g == plan.groups.size(); ++k)
        if (text::SameText(c.Name, plan.groups[k].name)) g = k;
    if (g == plan.groups.size()) {
      out.push_back(std::move(c));
      continue;
    }
    const auto& values = plan.groups[g].values;
    size_t k = used[g]++;
    if (k < values.size()) {
      if (UnifiedText(c) != values[k]) SetUnifiedText(c, values[k]);
      out.push_back(std::move(c));
    }
    if (--remaining[g] == 0)  // the last comment of the name: further values follow it
      for (size_t v = k + 1; v < values.size(); ++v) fresh(plan.groups[g].name, values[v]);
  }
  for (size_t g = 0; g < plan.groups.size(); ++g)
    if (used[g] == 0)
      for (const auto& v : plan.groups[g].values) fresh(plan.groups[g].name, v);
  items = std::move(out);
}

// Deletes the text comments of the item's name: all of them (`lastOfName`), or those holding its
// value.
template <class Item, class IsText>
void DeleteComments(std::vector<Item>& items, const TTag& item, bool lastOfName, IsText isText) {
  for (size_t i = items.size(); i-- > 0;) {
    const auto& c = items[i];
    if (isText(c) && text::SameText(c.Name, item.Name) && (lastOfName || text::SameText(c.Value, item.Value)))
      items.erase(items.begin() + long(i));
  }
}

}  // namespace bexo::vorbis_mapping
