#include "model/main/Collections.h"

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
  if (all.substr(0, 3) == "\xEF\xBB\xBF") all.remove_prefix(3);
  std::vector<TCollectionNode> out;
  std::vector<std::string> ancestors;
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = all.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    int tabs = 0;
    while (size_t(tabs) < line.size() && line[size_t(tabs)] == '\t') ++tabs;
    std::string_view body = line.substr(size_t(tabs));
    if (text::Trim(body).empty()) {
      if (end == all.size()) break;
      continue;
    }
    std::string t = text::IsValidUtf8(body) ? std::string(body) : text::Cp1252ToUtf8(body);
    int depth = out.empty() ? 0 : std::min(tabs, out.back().depth + 1);
    ancestors.resize(size_t(depth));
    ancestors.push_back(t);
    std::string path;
    for (size_t i = 0; i < ancestors.size(); ++i) path += (i ? "/" : "") + ancestors[i];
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
  for (const auto& n : nodes) {
    if (n.text.find_first_of("\t\r\n") != std::string::npos) {
      if (error) *error = "The folder name \"" + text::SanitizeUtf8(n.text) + "\" holds a tab or line break and cannot be saved.";
      return false;
    }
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

std::string CollectionsFolder() { return (std::filesystem::path(DataFolder()) / "Collections").string(); }
std::string DefaultCollectionFile() { return (std::filesystem::path(CollectionsFolder()) / "DefCollect.myp").string(); }

}  // namespace bexo::model
