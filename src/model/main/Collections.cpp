/*
 * Reads, writes and builds the collections tree, kept as a flat vector of nodes in depth-first
 * order, each node with a depth and a slash-joined path. ParseCollection turns file bytes into
 * nodes, and CollectionText turns nodes back into tab-indented CRLF lines; LoadCollection and
 * SaveCollection wrap these around the file. AddCollectionFolder adds a single root for a folder.
 * DirectoryToTree scans a folder on disk and splices its sub-tree into the vector right after its
 * parent's existing children.
 */
#include "model/main/Collections.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/Text.h"
#include "model/settings/IniFile.h"
#include "model/settings/Paths.h"
#include "model/settings/Settings.h"

namespace bexo::model {

std::vector<TCollectionNode> ParseCollection(const std::string& bytes) {
  std::string_view all(bytes);
  // Only one leading byte-order mark is dropped; a second one stays part of the first node's text,
  // which CollectionText relies on.
  if (all.substr(0, 3) == "\xEF\xBB\xBF") all.remove_prefix(3);
  std::vector<TCollectionNode> out;
  std::vector<std::string> ancestors;
  size_t start = 0;
  // `start` may equal the size, so a final line without LF is still read; each pass breaks once
  // its line ends at the end of the text.
  while (start <= all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = all.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    int tabs = 0;
    while (size_t(tabs) < line.size() && line[size_t(tabs)] == '\t') ++tabs;
    std::string_view body = line.substr(size_t(tabs));
    // Lines of only tabs and blanks make no node, but the text that is kept is not trimmed.
    if (text::Trim(body).empty()) {
      if (end == all.size()) break;
      continue;
    }
    std::string t = text::IsValidUtf8(body) ? std::string(body) : text::Cp1252ToUtf8(body);
    // The first node is always a root, and no node sits more than one level below the node before
    // it: lines with 0, 1 and 3 tabs give depths 0, 1 and 2.
    int depth = out.empty() ? 0 : std::min(tabs, out.back().depth + 1);
    // Cutting the chain to the depth drops the texts of the previous branch, so the path holds
    // only this node's own parents.
    ancestors.resize(size_t(depth));
    ancestors.push_back(t);
    std::string path;
    for (size_t i = 0; i < ancestors.size(); ++i) path += (i ? "/" : "") + ancestors[i];
    // A root that ends in '/' would give a doubled slash: root "/music/" and child "rock" first
    // join as "/music//rock" and become "/music/rock".
    if (ancestors.size() > 1 && !ancestors[0].empty() && ancestors[0].back() == '/')
      path = ancestors[0] + path.substr(ancestors[0].size() + 1);
    out.push_back({t, depth, path});
    if (end == all.size()) break;
  }
  return out;
}

bool LoadCollection(const std::string& file, std::vector<TCollectionNode>& out, std::string* error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (error) *error = file + ": cannot be read";
    return false;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ParseCollection(ss.str());
  return true;
}

bool CollectionText(const std::vector<TCollectionNode>& nodes, std::string& out, std::string* error) {
  out.clear();
  // A reader skips one byte-order mark at the start: a first text that begins with one keeps it
  // only behind another.
  if (!nodes.empty() && nodes.front().depth <= 0 && nodes.front().text.compare(0, 3, "\xEF\xBB\xBF") == 0)
    out = "\xEF\xBB\xBF";
  for (const auto& n : nodes) {
    if (n.text.find_first_of("\t\r\n") != std::string::npos) {
      if (error) *error = "The folder name \"" + text::SanitizeUtf8(n.text) + "\" holds a tab or line break and cannot be saved.";
      return false;
    }
    // A negative depth is written as a root.
    out.append(size_t(std::max(0, n.depth)), '\t');
    out += n.text;
    out += "\r\n";
  }
  return true;
}

bool SaveCollection(const std::string& file, const std::vector<TCollectionNode>& nodes, std::string* error) {
  std::string body;
  if (!CollectionText(nodes, body, error)) return false;
  std::error_code ec;
  auto parent = std::filesystem::path(file).parent_path();
  // An error creating the folder is not reported; only the write's outcome is returned.
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  return WriteFileAtomically(file, body, error);
}

bool AddCollectionFolder(std::vector<TCollectionNode>& nodes, const std::string& folder) {
  const std::string f = NormaliseFolder(folder);
  if (f.empty()) return false;
  for (const auto& n : nodes)
    if (NormaliseFolder(n.path) == f) return false;
  nodes.push_back({f, 0, f});
  return true;
}

namespace {

void AppendTree(const std::filesystem::path& folder, const std::string& folderPath, int depth,
                std::vector<TCollectionNode>& nodes) {
  namespace fs = std::filesystem;
  // Scanning stops below depth 256, which also bounds the recursion.
  if (depth > 256) return;
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  // An unreadable folder adds nothing; an error while iterating keeps the entries read so far.
  if (ec) return;
  std::vector<std::string> folders, files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code sec;
    const fs::file_status link = it->symlink_status(sec);
    if (sec) continue;
    const std::string name = it->path().filename().string();
    // symlink_status does not follow links, so only real folders are recursed into; a link to a
    // folder fails both tests and is dropped.
    if (fs::is_directory(link)) {
      folders.push_back(name);
      continue;
    }
    // A link to a file counts when its target is a regular file with the extension, compared
    // upper-cased.
    const fs::file_status target = fs::is_symlink(link) ? it->status(sec) : link;
    if (!sec && fs::is_regular_file(target) && text::AsciiUpper(it->path().extension().string()) == ".ROYBG")
      files.push_back(name);
  }
  std::sort(folders.begin(), folders.end());
  std::sort(files.begin(), files.end());
  // A path that already ends in '/', such as a root "/", gets no second slash.
  const std::string prefix = folderPath.empty() || folderPath.back() == '/' ? folderPath : folderPath + "/";
  for (const auto& f : folders) {
    nodes.push_back({f, depth, prefix + f});
    AppendTree(folder / f, prefix + f, depth + 1, nodes);
  }
  for (const auto& f : files) nodes.push_back({f, depth, prefix + f});
}

}  // namespace

void DirectoryToTree(const std::string& folder, std::vector<TCollectionNode>& nodes, int parent) {
  const std::string root = NormaliseFolder(folder);
  if (parent < 0 || parent >= int(nodes.size())) {
    nodes.push_back({root, 0, root});
    parent = int(nodes.size()) - 1;
  }
  // The new nodes go right after the parent's existing subtree, keeping the depth-first order.
  const int depth = nodes[size_t(parent)].depth + 1;
  // The parent's subtree is every following node deeper than the parent: for depths 0, 1, 2, 0 and
  // parent 0, `end` stops at index 3.
  size_t end = size_t(parent) + 1;
  while (end < nodes.size() && nodes[end].depth >= depth) ++end;
  std::vector<TCollectionNode> added;
  // The sub-tree is built apart and inserted in one step because AppendTree only appends; the
  // paths start from the parent's path while the disk is read at `root`.
  AppendTree(std::filesystem::path(root), nodes[size_t(parent)].path, depth, added);
  nodes.insert(nodes.begin() + std::ptrdiff_t(end), added.begin(), added.end());
}

std::string CollectionsFolder() { return (std::filesystem::path(DataFolder()) / "Collections").string(); }
std::string DefaultCollectionFile() { return (std::filesystem::path(CollectionsFolder()) / "DefCollect.myp").string(); }

}  // namespace bexo::model
