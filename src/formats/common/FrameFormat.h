#pragma once
// How a native item holds its value, for the formats that keep text and binary items side by side
// (APEv2 items, WAV INFO items).

namespace bexo {

enum TFrameFormat : int { ffUnknown = 0, ffText, ffBinary };

}  // namespace bexo
