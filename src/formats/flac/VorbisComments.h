#pragma once
// The Vorbis comment list shared by FLAC's VORBIS_COMMENT block and the Ogg comment headers:
// vendor length and vendor string, comment count, then each comment's length and "NAME=value"
// bytes, all integers 32-bit little-endian.

#include <cstdint>
#include <string>
#include <vector>

#include "core/ByteReader.h"

namespace bexo {

struct TCommentEntry {
  std::string Name;   // upper-cased (ASCII letters) as read
  std::string Value;  // UTF-8
};

// Reads the list from `r`, every length bounded by what remains of it. Names and values that are
// not valid UTF-8 are read as Windows-1252; a comment without "=" is dropped. False when a length
// runs past the block (the entries read so far stay in `entries`).
bool ParseVorbisComments(ByteReader& r, std::string& vendor, std::vector<TCommentEntry>& entries);

// Appends vendor and entries (each "name=value") to `out`.
void BuildVorbisComments(std::vector<uint8_t>& out, const std::string& vendor,
                         const std::vector<TCommentEntry>& entries);

// The list form of a comment value: "name CR LF value CR LF" per pair. SplitPairList gives the
// "name=value" lines (a trailing name without its value is dropped); JoinPairList builds the value
// back, a line without "=" standing for a name with an empty value.
std::vector<std::string> SplitPairList(const std::string& value);
std::string JoinPairList(const std::vector<std::string>& list);

}  // namespace bexo
