#pragma once
// What the collections window does to its tree of music folders. A folder already in the tree changes
// nothing; a folder that becomes a top node is filled with its sub-folders at once; no node is ever
// renamed into another folder, so a saved location is never replaced by the next one.

#include <string>
#include <vector>

#include "model/main/Collections.h"

namespace bexo::model {

// "Add folder" (and each music folder the settings' "Ok" hands over): a new top node filled with the
// folder's tree; the index of the new node, or -1 when the folder is already in the tree.
int AddFolderToCollections(std::vector<TCollectionNode>& nodes, const std::string& folder);
// Start-up: the user's music folder the same way, only when it exists; nodes read from the
// collection file are left as they are (filling them again would double their sub-folders).
int AddMusicFolderAtStartup(std::vector<TCollectionNode>& nodes, const std::string& musicFolder);

// "Delete selected (No files are deleted)": the node and everything below it.
void RemoveCollectionNode(std::vector<TCollectionNode>& nodes, int index);
// The node's children in the depth-first list (indexes).
std::vector<int> CollectionChildren(const std::vector<TCollectionNode>& nodes, int index);

// "Up one level": the folder above (the root stays the root).
std::string ParentFolder(const std::string& folder);
// The folder picture named by the setting `edAPIC` ("Folder.jpg") when the folder holds one as a
// regular file (the name compared exactly); empty otherwise.
std::string FolderPicture(const std::string& folder, const std::string& pictureName);

}  // namespace bexo::model
