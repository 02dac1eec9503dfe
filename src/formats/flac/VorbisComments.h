#pragma once
// The Vorbis comment list shared by FLAC's VORBIS_COMMENT block and the Ogg comment headers:
// vendor length and vendor string, comment count, then each comment's length and "NAME=value"
// bytes, all integers 32-bit little-endian. Also the comment items both keep and the list
// operations on them.

#include <cstdint>
#include <string>
#include <vector>

#include "core/ByteReader.h"
#include "core/Text.h"

namespace bexo {

struct TCommentEntry {
  std::string Name;   // upper-cased (ASCII letters) as read
  std::string Value;  // UTF-8
  // The comment's bytes as stored, kept only where writing Name "=" Value would not give them back
  // (a name in lower case, bytes that are not UTF-8).
  std::string Stored;
};

// Reads the list from `r`, every length bounded by what remains of it. Names and values that are
// not valid UTF-8 are read as Windows-1252; a comment without "=" is dropped. False when a length
// runs past the block (the entries read so far stay in `entries`).
bool ParseVorbisComments(ByteReader& r, std::string& vendor, std::vector<TCommentEntry>& entries);

// The list form of a comment value: "name CR LF value CR LF" per pair. SplitPairList gives the
// "name=value" lines (a trailing name without its value is dropped); JoinPairList builds the value
// back, a line without "=" standing for a name with an empty value.
std::vector<std::string> SplitPairList(const std::string& value);
std::string JoinPairList(const std::vector<std::string>& list);

// One comment as FLAC and Ogg keep it.
class TCommentItem {
 public:
  std::string Name;
  std::string Value;   // UTF-8
  std::string Stored;  // see TCommentEntry
  bool AlreadyParsed = false;

  // List form: name CR LF value CR LF per pair; gives "name=value" lines.
  bool GetAsList(std::vector<std::string>& list);
  void SetAsList(const std::vector<std::string>& list) { Value = JoinPairList(list); }
  // The bytes a save writes: those stored while the comment still says what they say (so a comment
  // nobody changed keeps its name's case and its bytes), else "NAME=value".
  std::string Bytes() const;
};

// Appends vendor and the comments' bytes to `out`.
void BuildVorbisComments(std::vector<uint8_t>& out, const std::string& vendor,
                         const std::vector<std::string>& comments);

// The list operations of the FLAC and Ogg comment lists. Names compare ignoring ASCII case.
namespace comments {

template <class Item>
int Find(const std::vector<Item>& items, const std::string& name) {
  for (size_t i = 0; i < items.size(); ++i)
    if (text::SameText(items[i].Name, name)) return int(i);
  return -1;
}

template <class Item>
int Count(const std::vector<Item>& items, const std::string& name) {
  int n = 0;
  for (const auto& i : items) n += text::SameText(i.Name, name);
  return n;
}

template <class Item>
bool Erase(std::vector<Item>& items, int index) {
  if (index < 0 || index >= int(items.size())) return false;
  items.erase(items.begin() + index);
  return true;
}

// A new comment at the end; a save writes its name in upper case when `upperCase` is set.
template <class Item>
Item& Append(std::vector<Item>& items, const std::string& name, bool upperCase) {
  items.emplace_back();
  items.back().Name = upperCase ? text::AsciiUpper(name) : name;
  return items.back();
}

template <class Item>
std::string ReadText(std::vector<Item>& items, const std::string& name) {
  int i = Find(items, name);
  return i < 0 ? std::string() : items[size_t(i)].GetAsText();
}

template <class Item>
bool ReadList(std::vector<Item>& items, const std::string& name, std::vector<std::string>& list) {
  list.clear();
  int i = Find(items, name);
  return i >= 0 && items[size_t(i)].GetAsList(list);
}

// Sets the first comment of the name (an empty text deletes it), or appends one.
template <class Item>
void SetText(std::vector<Item>& items, const std::string& name, const std::string& text, bool upperCase) {
  int i = Find(items, name);
  if (i >= 0 && text.empty()) Erase(items, i);
  else if (i >= 0) items[size_t(i)].SetAsText(text);
  else if (!text.empty()) Append(items, name, upperCase).SetAsText(text);
}

template <class Item>
void SetList(std::vector<Item>& items, const std::string& name, const std::vector<std::string>& list,
             bool upperCase) {
  int i = Find(items, name);
  (i < 0 ? Append(items, name, upperCase) : items[size_t(i)]).SetAsList(list);
}

template <class Item>
std::vector<std::string> Bytes(const std::vector<Item>& items) {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const auto& i : items) out.push_back(i.Bytes());
  return out;
}

}  // namespace comments
}  // namespace bexo
