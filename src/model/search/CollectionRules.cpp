/*
 * Edits the collections window's folder tree, which is kept as one depth-first vector where each
 * node's subtree is the run of deeper nodes right after it. Adding fills a new top node at once;
 * removing and child lookup walk that run. Two path helpers serve "Up one level" and the folder
 * picture.
 */
#include "model/search/CollectionRules.h"

#include <filesystem>

#include "model/settings/Settings.h"

namespace fs = std::filesystem;

namespace bexo::model {

int AddFolderToCollections(std::vector<TCollectionNode>& nodes, const std::string& folder) {
  if (!AddCollectionFolder(nodes, folder)) return -1;
  // Relies on AddCollectionFolder appending the new node last when it returns true.
  const int added = int(nodes.size()) - 1;
  DirectoryToTree(nodes[size_t(added)].path, nodes, added);
  return added;
}

int AddMusicFolderAtStartup(std::vector<TCollectionNode>& nodes, const std::string& musicFolder) {
  std::error_code ec;
  if (musicFolder.empty() || !fs::is_directory(fs::path(musicFolder), ec)) return -1;
  return AddFolderToCollections(nodes, musicFolder);
}

std::vector<int> CollectionChildren(const std::vector<TCollectionNode>& nodes, int index) {
  std::vector<int> out;
  // An out-of-range index, -1 included, asks for the top-level nodes.
  if (index < 0 || index >= int(nodes.size())) {
    for (size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i].depth == 0) out.push_back(int(i));
    return out;
  }
  const int depth = nodes[size_t(index)].depth;
  // Stops at the first node not deeper, where the subtree ends; only direct children, one level
  // down, are kept.
  for (size_t i = size_t(index) + 1; i < nodes.size() && nodes[i].depth > depth; ++i)
    if (nodes[i].depth == depth + 1) out.push_back(int(i));
  return out;
}

void RemoveCollectionNode(std::vector<TCollectionNode>& nodes, int index) {
  if (index < 0 || index >= int(nodes.size())) return;
  const int depth = nodes[size_t(index)].depth;
  size_t end = size_t(index) + 1;
  while (end < nodes.size() && nodes[end].depth > depth) ++end;
  nodes.erase(nodes.begin() + index, nodes.begin() + std::ptrdiff_t(end));
}

std::string ParentFolder(const std::string& folder) {
  const std::string f = NormaliseFolder(folder);
  const fs::path p(f);
  // A path with no relative part, such as "/", is returned unchanged.
  if (!p.has_relative_path()) return f;
  return p.parent_path().string();
}

std::string FolderPicture(const std::string& folder, const std::string& pictureName) {
  // A name holding "/" is refused, so the picture is only ever looked for directly inside the
  // folder.
  if (pictureName.empty() || pictureName.find('/') != std::string::npos) return {};
  const fs::path p = fs::path(folder) / pictureName;
  std::error_code ec;
  return fs::is_regular_file(p, ec) ? p.string() : std::string();
}

}  // namespace bexo::model
