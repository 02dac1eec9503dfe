#pragma once
// Collection files: the collections tree as plain text, one node per line in depth-first order, each
// line the node's text after one tab per level of depth.

#include <string>
#include <vector>

namespace bexo::model {

struct TCollectionNode {
  std::string text;
  int depth = 0;
  std::string path;  // the texts from the root down to this node, joined with "/"
};

// Reads the file's bytes: a UTF-8 byte-order mark is skipped, a line that is not UTF-8 is read as
// Windows-1252, empty lines are skipped, and a depth is never more than the node before it + 1.
std::vector<TCollectionNode> ParseCollection(const std::string& bytes);
// False (with the file and the reason in `error`) when the file cannot be read.
bool LoadCollection(const std::string& file, std::vector<TCollectionNode>& out, std::string* error);
// The file's text; false when a node's text holds a tab, CR or LF, which would change the tree.
bool CollectionText(const std::vector<TCollectionNode>& nodes, std::string& out, std::string* error);
// Writes the whole file through a temporary file renamed over it; the old file stays on failure.
bool SaveCollection(const std::string& file, const std::vector<TCollectionNode>& nodes, std::string* error);

// A music folder becomes a collection entry: a root node unless a node with that path is already there
// (names absolute and lexically normal, compared exactly). True when it was added.
bool AddCollectionFolder(std::vector<TCollectionNode>& nodes, const std::string& folder);

// A folder's tree for the collections window, appended below `parent` (an index into `nodes`, or -1
// for a new root named after the folder): one node per sub-folder, each followed by its own tree,
// then one node per file matching "*.roybg" (any letter case), each group in byte order. Links to
// folders are not followed, folders that cannot be read are skipped, only regular files count.
void DirectoryToTree(const std::string& folder, std::vector<TCollectionNode>& nodes, int parent = -1);

// The folder "Collections" in the data folder and the file read at start-up.
std::string CollectionsFolder();
std::string DefaultCollectionFile();  // ".../Collections/DefCollect.myp"

}  // namespace bexo::model
