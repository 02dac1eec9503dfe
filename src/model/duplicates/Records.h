#pragma once
// The fixed-size records of the duplicates manager, also the layout of its list files: TCloneRecord
// (716 bytes, one listed file) and TNodeItems (584 bytes, one distinct file name). Strings are a length
// byte and up to the field's size of UTF-8 (cut on a character boundary), the rest zero; integers are
// 32-bit little-endian.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace bexo::model::dups {

constexpr size_t kCloneRecordSize = 716;
constexpr size_t kNodeItemsSize = 584;
// The longest path a record can hold; a longer one is left out of the list files.
constexpr size_t kMaxRecordPath = 255;

struct TCloneRecord {
  std::string Name;          // 0: string[255], full path
  std::string Size;          // 256: string[50], bytes in decimal
  std::string FileType;      // 307: string[75]
  std::string DateModified;  // 383: string[50]
  int32_t ImageIndex = 0;    // 436
  int32_t ColorId = 0;       // 440
  int32_t GroupID = 0;       // 444
  int32_t IDX_LISTB = 0;     // 448
  int32_t ID = 0;            // 452
  int32_t ID2 = 0;           // 456
  std::string MD5;           // 460: string[255]
};

struct TNodeItems {
  std::string Name;        // 0: string[255], file name
  std::string lName;       // 256: string[255], full path of the first file of that name
  std::string Size;        // 512: string[20], display size
  int32_t ImageIndex = 0;  // 536
  std::string StaticText;  // 540: string[40]
};

std::array<uint8_t, kCloneRecordSize> EncodeCloneRecord(const TCloneRecord& r);
std::array<uint8_t, kNodeItemsSize> EncodeNodeItems(const TNodeItems& r);
// Decoding never reads past the record: a length byte larger than its field is clamped to it.
TCloneRecord DecodeCloneRecord(std::span<const uint8_t, kCloneRecordSize> bytes);
TNodeItems DecodeNodeItems(std::span<const uint8_t, kNodeItemsSize> bytes);

// The size shown for a byte count: KB up to 99,999 KB, MB up to 1,048,575 KB, then GB
// (k = bytes rounded up to whole KB: "%d KB", k div 1024 "%d MB", k div 1048576 "%d GB").
std::string DisplaySize(int64_t bytes);

}  // namespace bexo::model::dups
