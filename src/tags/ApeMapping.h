#pragma once
// APE pictures for the unified tag set beyond what loading does.

#include "formats/ape/APEv2Tag.h"
#include "tags/Tags.h"

namespace bexo {

// Adds the pictures of another APE tag to `tags`, as loading does; true when it added any.
bool LoadAPEv2CoverArts(TTags& tags, const TAPEv2Tag& from);

}  // namespace bexo
