#include "formats/id3v2/StreamAttributes.h"

namespace bexo {

uint32_t TDSFInfo::BitRate() const { return 0; }
bool TDFFInfo::LoadFromStream(TStream&) { return false; }
void ReadStreamAttributes(TStream&, TFileKind, int64_t, TStreamAttributes& out) { out.Clear(); }
double FramePlayTime(const TStreamAttributes&) { return 0; }

}  // namespace bexo
