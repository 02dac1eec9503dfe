/*
 * Turns song records into something that can be looked up by name. It formats one line for each
 * comment, link, identifier or user-text item. It also builds, once, a table that holds one field
 * descriptor for every field named in the header's X-macro lists. Each descriptor carries its
 * name, its kind and an accessor for that kind only; the other accessors are null. Callers check
 * the kind before calling.
 */
#include "model/song/Song.h"

namespace bexo::model {

std::string SummaryLine(TSummaryKind kind, const TSummaryItem& item) {
  // Every format carries the frame index; the kinds differ in labels, spacing and part order, and
  // the editors parse these lines, so changing a format changes what they read back.
  const std::string index = std::to_string(item.frameIndex);
  switch (kind) {
    case TSummaryKind::Comment:
      return "Description= " + item.description + " Comment= " + item.value + " Frame= " + index;
    case TSummaryKind::UserLink:
      return "Description=" + item.description + " URL= " + item.value + " Frame= " + index;
    case TSummaryKind::UniqueFileID:
      return "Owner=" + item.description + " Identifier= " + item.value + " Frame=" + index;
    case TSummaryKind::UserText:
      return "Frame=" + index + " Content=" + item.value + " Description=" + item.description;
  }
  return {};
}

std::vector<std::string> TMp3Song::Lines(TSummaryKind kind, const std::vector<TSummaryItem>& items) {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const auto& i : items) out.push_back(SummaryLine(kind, i));
  return out;
}

namespace {

std::vector<TSongField> BuildFields() {
  std::vector<TSongField> f;
  // Field order in the table: the two booleans, then numbers, dates, text fields, plain lists and
  // finally the summary lists.
  f.push_back({"fNoCover", TSongFieldKind::Boolean, nullptr, nullptr, nullptr, nullptr,
               [](const TMp3Song& s) { return s.fNoCover; }});
  f.push_back({"fSaved", TSongFieldKind::Boolean, nullptr, nullptr, nullptr, nullptr,
               [](const TMp3Song& s) { return s.fSaved; }});
#define BEXO_NUMBER(n) \
  f.push_back({#n, TSongFieldKind::Number, nullptr, nullptr, [](const TMp3Song& s) { return int64_t(s.n); }, nullptr, nullptr});
  BEXO_SONG_NUMBER_FIELDS(BEXO_NUMBER)
#undef BEXO_NUMBER
#define BEXO_DATE(n) \
  f.push_back({#n, TSongFieldKind::Date, nullptr, [](const TMp3Song& s) { return s.n; }, nullptr, nullptr, nullptr});
  BEXO_SONG_DATE_FIELDS(BEXO_DATE)
#undef BEXO_DATE
#define BEXO_TEXT(n) \
  f.push_back({#n, TSongFieldKind::Text, [](const TMp3Song& s) { return s.n; }, nullptr, nullptr, nullptr, nullptr});
  BEXO_SONG_TEXT_FIELDS(BEXO_TEXT)
#undef BEXO_TEXT
#define BEXO_PLAIN(n) \
  f.push_back({#n, TSongFieldKind::List, nullptr, nullptr, nullptr, [](const TMp3Song& s) { return s.n; }, nullptr});
  BEXO_SONG_PLAIN_LIST_FIELDS(BEXO_PLAIN)
#undef BEXO_PLAIN
  f.push_back({"Comments", TSongFieldKind::List, nullptr, nullptr, nullptr,
               [](const TMp3Song& s) { return TMp3Song::Lines(TSummaryKind::Comment, s.Comments); }, nullptr});
  // Summary lists are exposed as formatted display lines, not as their separate parts.
  f.push_back({"UFID", TSongFieldKind::List, nullptr, nullptr, nullptr,
               [](const TMp3Song& s) { return TMp3Song::Lines(TSummaryKind::UniqueFileID, s.UFID); }, nullptr});
  f.push_back({"TXXX", TSongFieldKind::List, nullptr, nullptr, nullptr,
               [](const TMp3Song& s) { return TMp3Song::Lines(TSummaryKind::UserText, s.TXXX); }, nullptr});
  f.push_back({"WXXX", TSongFieldKind::List, nullptr, nullptr, nullptr,
               [](const TMp3Song& s) { return TMp3Song::Lines(TSummaryKind::UserLink, s.WXXX); }, nullptr});
  return f;
}

}  // namespace

const std::vector<TSongField>& SongFields() {
  // A function-local static, built on first use with thread-safe initialisation, so every caller
  // shares one table and the returned pointers stay valid.
  static const std::vector<TSongField> fields = BuildFields();
  return fields;
}

const TSongField* FindSongField(const std::string& name) {
  // A linear, case-sensitive scan; an unknown name gives null.
  for (const auto& f : SongFields())
    if (name == f.name) return &f;
  return nullptr;
}

}  // namespace bexo::model
