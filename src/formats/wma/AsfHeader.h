#pragma once
// The Header object of an ASF (Windows Media) file: where its metadata attributes live, what its
// File Properties and first audio stream say, and how a new Header object is built from changed
// attributes while every object we do not rebuild keeps its bytes.
//
// Layout facts used here: every object is a 16-byte GUID (first three groups little-endian) and a
// 64-bit little-endian size that counts the 24-byte head. The Header object adds a 32-bit object
// count and two reserved bytes; the Header Extension a reserved GUID, a reserved 16-bit word and the
// 32-bit size of the objects it holds (the Metadata and Metadata Library live in there).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Stream.h"

namespace bexo::asf {

using TGuid = std::array<uint8_t, 16>;

// Parses "75B22630-668E-11CF-A6D9-00AA0062CE6C", with or without braces, into the on-disk bytes.
bool ParseGuid(std::string_view text, TGuid& out);
// The braced text form of on-disk GUID bytes.
std::string GuidText(const uint8_t* bytes);

extern const TGuid kHeaderGuid, kDataGuid, kFilePropertiesGuid, kStreamPropertiesGuid, kHeaderExtensionGuid,
    kContentDescriptionGuid, kExtendedContentDescriptionGuid, kMetadataGuid, kMetadataLibraryGuid, kCodecListGuid,
    kStreamBitratePropertiesGuid, kPaddingGuid, kAudioMediaGuid, kVideoMediaGuid, kHeaderExtensionReservedGuid;

// The four objects that hold attributes.
enum class TAsfObject : uint8_t { ContentDescription, ExtendedContentDescription, Metadata, MetadataLibrary };
const char* AsfObjectName(TAsfObject o);  // "Extended Content Description"

// Value type codes as stored.
enum : uint16_t { adtString = 0, adtBytes = 1, adtBool = 2, adtDword = 3, adtQword = 4, adtWord = 5, adtGuid = 6 };

// One attribute exactly as stored.
struct TAsfAttribute {
  std::string name;                // UTF-8, without the terminating 0
  std::vector<uint8_t> nameBytes;  // UTF-16LE as stored (with its terminating 0 when it had one)
  uint16_t type = adtString;
  std::vector<uint8_t> value;
  TAsfObject object = TAsfObject::ExtendedContentDescription;
  uint16_t stream = 0;
  uint16_t language = 0;

  bool SameStored(const TAsfAttribute& o) const {
    return nameBytes == o.nameBytes && type == o.type && value == o.value && object == o.object &&
           stream == o.stream && language == o.language;
  }
};

// One object's place inside the Header object (offsets count from the Header object's start).
struct TAsfChild {
  TGuid guid{};
  uint64_t offset = 0;
  uint64_t size = 0;
};

struct TAsfHeader {
  uint64_t headerSize = 0;
  uint32_t storedObjectCount = 0;
  uint8_t reserved1 = 0, reserved2 = 0;
  std::vector<uint8_t> bytes;             // the whole Header object
  std::vector<TAsfChild> children;        // the Header object's own objects, in file order
  int extensionIndex = -1;                // index of the Header Extension in `children`
  std::vector<TAsfChild> extensionChildren;
  std::vector<TAsfAttribute> attributes;  // Content Description, Extended, Metadata, Library order

  // File Properties
  bool hasFileProperties = false;
  uint64_t fileSizeField = 0;
  uint64_t playDuration = 0;  // 100-ns units
  uint64_t preroll = 0;       // milliseconds
  uint32_t flags = 0;         // bit 0 Broadcast, bit 1 Seekable
  uint32_t maxBitrate = 0;
  uint64_t filePropertiesOffset = 0;

  // The first audio stream's WAVEFORMATEX
  bool hasAudio = false, hasVideo = false;
  uint16_t formatTag = 0, channels = 0, bitsPerSample = 0;
  uint32_t sampleRate = 0, avgBytesPerSec = 0;
  uint64_t streamsBitrate = 0;  // sum over the Stream Properties objects that state one (bits/s)

  bool hasStreamBitrates = false;
  uint64_t streamBitrateSum = 0;  // Stream Bitrate Properties, bits/s

  std::string codecName, codecDescription;

  bool Broadcast() const { return flags & 1; }
  bool Seekable() const { return flags & 2; }
};

enum class TAsfRead { Ok, NotAsf, Malformed, ReadFailed };

// Reads and walks the Header object at the start of `stream`; every size, count and length is
// checked against its enclosing object.
TAsfRead ReadAsfHeader(TStream& stream, TAsfHeader& out);
// The same over bytes already in memory (the whole file or at least its Header object).
TAsfRead ParseAsfHeader(const uint8_t* data, size_t size, uint64_t streamSize, TAsfHeader& out);

// Where the chain of top-level objects (Header, Data, indexes) ends: the first byte that does not
// start an object that fits. Bytes from there on (an appended ID3v1 or APEv2 tag) are not the file's
// own. A Header or Data object cut short makes the rest the file's own: the stream size is returned.
int64_t AsfObjectsEnd(TStream& stream);

enum class TAsfBuild { Ok, CannotStore };

struct TAsfBuildResult {
  TAsfBuild result = TAsfBuild::Ok;
  std::string reason;             // why an attribute cannot be stored
  std::vector<uint8_t> header;    // the new Header object
  bool inPlace = false;           // same size as the old one, padding taking the rest
};

// Builds the new Header object holding `attributes` (each naming its object). Objects whose
// attributes are unchanged, and every object that holds none, keep their bytes; the File Properties
// file size becomes the new real size unless the file is a broadcast. `fileSize` is the current size
// of the whole file. When the result cannot keep the old size with at least a minimal Padding object,
// it carries `paddingToWrite` bytes of padding.
TAsfBuildResult BuildAsfHeader(const TAsfHeader& old, const std::vector<TAsfAttribute>& attributes,
                               uint64_t fileSize, uint32_t paddingToWrite);

// Limits of each object, for choosing where a changed or new attribute can go.
bool ObjectAdmits(TAsfObject object, const TAsfAttribute& a);
// Value bytes as they are stored in `object` (BOOL is 4 bytes in the Extended Content Description,
// 2 in Metadata and Metadata Library).
std::vector<uint8_t> BoolBytesFor(TAsfObject object, bool value);

}  // namespace bexo::asf
