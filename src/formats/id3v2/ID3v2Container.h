#pragma once
// Where an ID3v2 tag lives: at the start of a plain audio file (or where a leading search finds it),
// in an "id3 "/"ID3 "/"ID32" chunk of a RIFF/RF64 or FORM (AIFF/AIFC) file, in the "ID3 " chunk of a
// DFF (FRM8) file, or at the metadata pointer of a DSF file. Finds the tag, and turns a tag into the
// changes a save makes: a patch in place when the tag fits its room, else the pieces of a rewrite.

#include <cstdint>
#include <string>
#include <vector>

#include "core/SafeReplace.h"
#include "core/Stream.h"
#include "formats/id3v2/ID3v2Tag.h"

namespace bexo::id3container {

struct TChunk {
  std::string id;
  int64_t offset = 0;    // chunk header start
  int64_t dataSize = 0;  // as stated (RF64: the ds64 size where the field says 0xFFFFFFFF)
  int64_t end = 0;       // after the data and its pad byte
};

struct TLayout {
  TSourceFileType type = sftUnknown;  // sftUnknown: a plain file
  bool valid = true;                  // every chunk lies inside the file and the container
  std::vector<TChunk> chunks;         // top-level chunks of the container body
  int64_t walkEnd = 0;                // end of the last chunk walked
  int tagChunk = -1;
  int64_t ds64Offset = -1;            // RF64: data start of the ds64 chunk
  int64_t dsfDataEnd = 0;
  uint64_t dsfPointer = 0;
  TID3v2Location location;
};

// Reads the structure of the stream. `strict` asks for every chunk to be checked (saving).
void Analyse(TStream& stream, uint32_t beginningSearchLength, TLayout& layout);
void LocateTag(TStream& stream, uint32_t beginningSearchLength, TID3v2Location& loc, bool strict);

struct TWritePlan {
  bool nothing = false;  // the file already holds exactly this
  bool inPlace = false;
  std::vector<TPatch> patches;
  std::vector<TPiece> pieces;
  uint32_t paddingWritten = 0;
};

// Native result code; 0 with a plan to carry out.
int PlanSave(TID3v2Tag& tag, TStream& stream, TWritePlan& plan);
int ApplyToStream(TStream& stream, const TWritePlan& plan);
int ApplyToFile(const std::string& path, const TWritePlan& plan);

}  // namespace bexo::id3container
