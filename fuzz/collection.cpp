// Fuzz target: a collection file is parsed, written back as text and parsed again; the second tree
// must be the first (texts, depths and paths). A tree the writer refuses must hold a text with a
// tab or line break, the only reason it has to refuse one.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/main/Collections.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bexo::model;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<TCollectionNode> first = ParseCollection(bytes);
  std::string text, error;
  if (!CollectionText(first, text, &error)) {
    for (const auto& n : first)
      if (n.text.find_first_of("\t\r\n") != std::string::npos) return 0;
    std::fprintf(stderr, "collection refused without a reason: %s\n", error.c_str());
    std::abort();
  }
  std::vector<TCollectionNode> second = ParseCollection(text);
  bool same = first.size() == second.size();
  for (size_t i = 0; same && i < first.size(); ++i)
    same = first[i].text == second[i].text && first[i].depth == second[i].depth && first[i].path == second[i].path;
  if (!same) {
    std::fprintf(stderr, "collection tree changed: %zu nodes, then %zu\n", first.size(), second.size());
    for (size_t i = 0; i < std::max(first.size(), second.size()); ++i) {
      if (i < first.size()) std::fprintf(stderr, "  < %d [%s] %s\n", first[i].depth, first[i].text.c_str(), first[i].path.c_str());
      if (i < second.size()) std::fprintf(stderr, "  > %d [%s] %s\n", second[i].depth, second[i].text.c_str(), second[i].path.c_str());
    }
    std::abort();
  }
  return 0;
}
