#pragma once
// How bexo-tag opens files: as the desktop's file list does, with every attribute option on.

#include <string>

#include "tags/Tags.h"

namespace bexo::cli {

// Pictures parsed and every stream-attribute option on (Ogg play time, WavPack, Musepack, MPEG).
void ConfigureLikeFileList(TTags& tags);

// Loads a file; 0, or the unified code of why it could not be read (5 for a missing file, a folder,
// a device or FIFO, or an unreadable file).
int LoadForReading(TTags& tags, const std::string& path);

// Checks a file before anything is written to it: 0 when it is an existing, readable regular file.
int CheckWritableTarget(const std::string& path);

}  // namespace bexo::cli
