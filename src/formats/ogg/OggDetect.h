#pragma once
// Which codec an Ogg file carries, from the first packets of its beginning-of-stream pages.

#include <cstdint>

#include "core/Stream.h"

namespace bexo {

enum class TOggFormat { Unknown, Vorbis, Opus, Theora, Flac };

// Looks at the beginning-of-stream pages from `start`: the first one that holds Vorbis, Opus, Theora
// or FLAC decides; leading streams of other kinds (a Skeleton) are passed over.
TOggFormat DetectOggFormat(TStream& stream, int64_t start);

}  // namespace bexo
