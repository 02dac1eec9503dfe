/*
 * Reads and writes the comment header of the first Vorbis, Opus or Theora stream in an Ogg file.
 * read skips any leading ID3v2 block, finds that stream and collects its header packets. It checks
 * the comment packet's magic, parses the comments into Frames, and reads channels, rate and bit
 * rate from an identification packet; for Theora that packet comes from a separate Vorbis or Opus
 * stream. planSave re-reads the target file into a scratch tag to learn its page layout, then
 * builds and pages a new comment packet from this object's Frames. It either patches the old
 * header pages in place or hands a compose step to the shared save helper.
 */
#include "formats/ogg/OggTag.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "core/ByteReader.h"
#include "core/FileInfo.h"
#include "core/Text.h"
#include "formats/flac/VorbisComments.h"
#include "formats/ogg/OggPage.h"
#include "formats/ogg/OggRewrite.h"
#include "formats/common/FileKind.h"

namespace bexo {
using namespace text;

namespace {

// Written as the vendor when neither this tag nor the file being saved has one; both planSave and
// BuildCommentPacket fall back to it.
constexpr const char* kUnknownVendor = "Unknown vendor";

// The length is passed rather than measured. A payload shorter than n never matches, so memcmp
// never reads past its end.
bool StartsWith(std::span<const uint8_t> p, const char* magic, size_t n) {
  return p.size() >= n && std::memcmp(p.data(), magic, n) == 0;
}

// Classifies a beginning-of-stream packet by its leading magic. read uses the result to pick the
// stream, the number of header packets and the comment magic to expect.
TOggFormat FormatOf(std::span<const uint8_t> p) {
  if (StartsWith(p, "\x01vorbis", 7)) return TOggFormat::Vorbis;
  if (StartsWith(p, "OpusHead", 8)) return TOggFormat::Opus;
  if (StartsWith(p, "\x80theora", 7)) return TOggFormat::Theora;
  return TOggFormat::Unknown;
}

// Items with either name load as otffCoverArt, so the picture methods count and decode them; every
// other name loads as text.
bool IsPictureName(const std::string& name) {
  return SameText(name, "METADATA_BLOCK_PICTURE") || SameText(name, "COVERART");
}

// Attributes taken from an identification packet; preSkip is filled only for Opus and nominal only
// for Vorbis, the rest stay 0.
struct TAudioId {
  uint8_t channels = 0;
  uint32_t rate = 0;
  uint16_t preSkip = 0;
  int32_t nominal = 0;
};

// Fields the tag does not keep (version, the other bit rates, the input rate) are read and
// discarded only to advance the reader. The result is the reader's state after all reads, and any
// format but Vorbis or Opus gives false.
bool ReadAudioId(std::span<const uint8_t> p, TOggFormat f, TAudioId& id) {
  ByteReader r(p);
  if (f == TOggFormat::Vorbis) {
    r.skip(7);
    r.u32le();
    id.channels = r.u8();
    id.rate = r.u32le();
    r.u32le();
    id.nominal = int32_t(r.u32le());
  } else if (f == TOggFormat::Opus) {
    // Opus layout: 8-byte magic, one version byte, channel count, 16-bit pre-skip, then the 32-bit
    // input rate.
    r.skip(8);
    r.u8();
    id.channels = r.u8();
    id.preSkip = r.u16le();
    r.u32le();  // the input's rate; Opus always decodes at 48 kHz
    id.rate = 48000;
  } else {
    return false;
  }
  return bool(r);
}

}  // namespace

// ---- TOpusTagFrame ----

std::string TOpusTagFrame::GetAsText() {
  // Only a text item marks itself AlreadyParsed; a picture or binary item returns a size summary
  // instead, e.g. a 1024-byte Value gives "COVER ART BINARY 1024 bytes".
  switch (Format) {
    case otffText: AlreadyParsed = true; return Value;
    case otffCoverArt: return "COVER ART BINARY " + std::to_string(Value.size()) + " bytes";
    case otffBinary: return "BINARY " + std::to_string(Value.size()) + " bytes";
    default: return {};
  }
}

// The list is cleared first, so a picture or binary item leaves it empty and returns false without
// reaching the base split.
bool TOpusTagFrame::GetAsList(std::vector<std::string>& list) {
  list.clear();
  return Format == otffText && TCommentItem::GetAsList(list);
}

// ---- TOpusTag ----

void TOpusTag::Clear() {
  // Resets everything read from a file; PaddingSizeToWrite, UpperCaseFieldNamesToWrite,
  // ParsePlayTime and PreserveDate keep their values.
  Loaded = false;
  FileName.clear();
  VendorString.clear();
  Frames.clear();
  Format = TOggFormat::Unknown;
  Channels = 0;
  SampleRate = 0;
  PreSkip = 0;
  NominalBitRate = 0;
  SampleCount = 0;
  PlayTime = 0;
  BitRate = 0;
  AudioFormat = TOggFormat::Unknown;
  FileSize = 0;
  CommentPacketSize = 0;
  HeadersEnd = 0;
}

bool TOpusTag::Assign(const TOpusTag& source) {
  if (&source == this) return true;
  // Everything the file told the reader travels, stream attributes and sizes included; the options
  // stay this object's own.
  uint32_t padding = PaddingSizeToWrite;
  bool upper = UpperCaseFieldNamesToWrite, playTime = ParsePlayTime, preserve = PreserveDate;
  *this = source;
  PaddingSizeToWrite = padding;
  UpperCaseFieldNamesToWrite = upper;
  ParsePlayTime = playTime;
  PreserveDate = preserve;
  return true;
}

// 4 when the file cannot be opened. FileName is set only on success, because LoadFromStream
// cleared it. Any exception clears the tag and gives 0xFFFF.
int TOpusTag::LoadFromFile(const std::string& fileName) {
  try {
    Clear();
    TOpenResult open;
    auto f = TFileStream::Open(fileName, TOpenMode::Read, open);
    if (!f) return 4;
    TBufferedStream buffered(*f);
    int rc = LoadFromStream(buffered);
    if (rc == 0) FileName = fileName;
    return rc;
  } catch (...) {
    Clear();
    return 0xFFFF;
  }
}

int TOpusTag::LoadFromStream(TStream& stream) {
  try {
    Clear();
    TOggHeaders h;
    std::vector<uint8_t> tail;
    int rc = read(stream, true, h, tail);
    // The header packets and kept Opus bytes are dropped here; only a save needs them, and
    // planSave reads them again.
    Loaded = rc == 0;
    return rc;
  } catch (...) {
    Clear();
    return 0xFFFF;
  }
}

// With parse false only Format, sizes and audio attributes are set and Frames stay as they are. h
// and opusTail are outputs that planSave needs for writing.
int TOpusTag::read(TStream& s, bool parse, TOggHeaders& h, std::vector<uint8_t>& opusTail) {
  int64_t size = s.Size();
  if (size <= 0) return 4;
  // Searching starts after an ID3v2 block; a block claiming to reach the end of the stream is
  // ignored and the search starts at 0.
  int64_t start = LeadingID3v2Size(s);
  if (start >= size) start = 0;
  TOggPage first;
  std::vector<uint8_t> payload;
  if (!FindOggStream(s, start, [](std::span<const uint8_t> p) { return FormatOf(p) != TOggFormat::Unknown; }, first,
                     payload))
    return 1;
  TOggFormat format = FormatOf(payload);
  // Opus has two header packets and Vorbis and Theora three, so Packets[1] is always the comment
  // packet, and for Vorbis or Theora Packets[2] is the setup packet that planSave writes back.
  size_t wanted = format == TOggFormat::Opus ? 2 : 3;
  int rc = ReadOggHeaders(s, first, [wanted](const auto& packets) { return packets.size() >= wanted; }, h);
  if (rc != 0) return rc;
  const auto& comment = h.Packets[1];
  ByteReader r(comment);
  bool magicOk = format == TOggFormat::Opus     ? r.expect("OpusTags")
                 : format == TOggFormat::Vorbis ? r.expect(std::string_view("\x03vorbis", 7))
                                                : r.expect(std::string_view("\x81theora", 7));
  // A magic that does not match the stream's format, or a comment list that fails to parse, gives
  // 7.
  if (!magicOk) return 7;
  std::string vendor;
  std::vector<TCommentEntry> entries;
  if (!ParseVorbisComments(r, vendor, entries)) return 7;
  opusTail.clear();
  // Only Opus keeps bytes after the comment list. When their first byte has its low bit clear,
  // opusTail stays empty and a save writes the packet without them.
  if (format == TOggFormat::Opus && r.remaining() > 0) {
    auto rest = r.rest().span();
    // Bytes behind the comments whose first byte has its low bit set are data editors keep.
    if (rest[0] & 1) opusTail.assign(rest.begin(), rest.end());
  }
  // Set whether or not parse is true, so planSave's scratch tag reports the file's format and
  // layout.
  Format = format;
  FileSize = size;
  CommentPacketSize = int64_t(comment.size());
  HeadersEnd = h.RegionEnd;
  if (parse) {
    VendorString = vendor;
    for (auto& e : entries) {
      TOpusTagFrame f;
      f.Format = IsPictureName(e.Name) ? otffCoverArt : otffText;
      f.Name = std::move(e.Name);
      f.Value = std::move(e.Value);
      f.Stored = std::move(e.Stored);
      Frames.push_back(std::move(f));
    }
  }
  // The audio attributes: of this stream, or for Theora of its Vorbis or Opus stream.
  TAudioId id;
  // Play time is measured on this serial. It starts as the comment stream's and switches to the
  // audio stream's when a Theora file's audio is found.
  uint32_t audioSerial = h.Serial;
  AudioFormat = TOggFormat::Unknown;
  if (format != TOggFormat::Theora) {
    if (ReadAudioId(h.Packets[0], format, id)) AudioFormat = format;
  } else {
    TOggPage audio;
    std::vector<uint8_t> audioPayload;
    auto isAudio = [](std::span<const uint8_t> p) {
      TOggFormat f = FormatOf(p);
      return f == TOggFormat::Vorbis || f == TOggFormat::Opus;
    };
    // For Theora the search restarts at start for the first Vorbis or Opus stream. If none is
    // found or its packet is short, AudioFormat stays Unknown and no attribute is set.
    if (FindOggStream(s, start, isAudio, audio, audioPayload) && ReadAudioId(audioPayload, FormatOf(audioPayload), id)) {
      AudioFormat = FormatOf(audioPayload);
      audioSerial = audio.Serial;
    }
  }
  if (AudioFormat != TOggFormat::Unknown) {
    Channels = id.channels;
    SampleRate = id.rate;
    PreSkip = id.preSkip;
    NominalBitRate = id.nominal;
    if (ParsePlayTime) {
      int64_t granule = LastOggGranule(s, audioSerial, h.RegionEnd);
      if (granule > 0) {
        // Opus granules include the pre-skip: granule 480312 with PreSkip 312 gives 480000
        // samples, which is 10 s at 48000 Hz.
        SampleCount = AudioFormat == TOggFormat::Opus ? std::max<int64_t>(0, granule - PreSkip) : granule;
        if (SampleRate > 0) PlayTime = double(SampleCount) / double(SampleRate);
      }
      // Vorbis with a nominal rate uses it (128000 bit/s gives 128). Otherwise the bytes after the
      // headers are averaged over the play time: 1,000,000 bytes over 10 s gives 800 kbit/s.
      if (AudioFormat == TOggFormat::Vorbis && NominalBitRate > 0)
        BitRate = NominalBitRate / 1000;
      else if (PlayTime > 0)
        BitRate = int32_t(std::lround(double(size - h.RegionEnd) * 8 / 1000 / PlayTime));
    } else if (AudioFormat == TOggFormat::Vorbis && NominalBitRate > 0) {
      // Without ParsePlayTime there is no play time to average over, so only a Vorbis nominal rate
      // yields a bit rate.
      BitRate = NominalBitRate / 1000;
    }
  }
  return 0;
}

int TOpusTag::AddTextFrame(const std::string& name, const std::string& text) {
  AddFrame(name).SetAsText(text);
  return int(Frames.size()) - 1;
}

// coverArtIndex is tested and then decremented at each picture, so 1 returns the second picture
// item; a negative or too large number gives -1.
int TOpusTag::GetFrameIndexOfCoverArtIndex(int coverArtIndex) const {
  for (size_t i = 0; i < Frames.size(); ++i)
    if (Frames[i].IsCoverArt() && coverArtIndex-- == 0) return int(i);
  return -1;
}

int TOpusTag::CoverArtCount() const {
  int n = 0;
  for (const auto& f : Frames) n += f.IsCoverArt();
  return n;
}

int TOpusTag::AddCoverArtFrame(const TFlacPicture& picture) {
  // The item keeps this name. SetCoverArtFrame stores the picture as Base64 text of a picture
  // block and flags it as cover art.
  AddFrame("METADATA_BLOCK_PICTURE");
  int index = int(Frames.size()) - 1;
  SetCoverArtFrame(index, picture);
  return index;
}

// Any item in range becomes a picture item, a text one included; its name is not changed.
bool TOpusTag::SetCoverArtFrame(int index, const TFlacPicture& picture) {
  if (index < 0 || index >= int(Frames.size())) return false;
  Frames[size_t(index)].Value = Base64Encode(EncodePictureBlock(picture));
  Frames[size_t(index)].Format = otffCoverArt;
  return true;
}

bool TOpusTag::GetCoverArtFromFrame(int index, TFlacPicture& out) const {
  // False for an out-of-range index, a non-picture item or a value that does not decode.
  if (index < 0 || index >= int(Frames.size()) || !Frames[size_t(index)].IsCoverArt()) return false;
  return DecodePictureBlock(Base64Decode(Frames[size_t(index)].Value), out);
}

void TOpusTag::DeleteAllCoverArts() {
  // Walks backwards so a deletion does not shift items still to be visited.
  for (int i = int(Frames.size()) - 1; i >= 0; --i)
    if (Frames[size_t(i)].IsCoverArt()) DeleteFrame(i);
}

std::vector<uint8_t> TOpusTag::BuildCommentPacket(const std::vector<uint8_t>& opusTail) const {
  std::vector<uint8_t> p;
  auto magic = [&](const char* m, size_t n) { p.insert(p.end(), m, m + n); };
  // Any Format other than Opus or Vorbis gets the Theora magic, including Unknown.
  if (Format == TOggFormat::Opus)
    magic("OpusTags", 8);
  else if (Format == TOggFormat::Vorbis)
    magic("\x03vorbis", 7);
  else
    magic("\x81theora", 7);
  BuildVorbisComments(p, VendorString.empty() ? std::string(kUnknownVendor) : VendorString, comments::Bytes(Frames));
  if (Format == TOggFormat::Vorbis) p.push_back(1);  // framing bit
  if (Format == TOggFormat::Opus) p.insert(p.end(), opusTail.begin(), opusTail.end());
  return p;
}

int TOpusTag::SaveToFile(const std::string& fileName) {
  // Both save paths pass the same planSave and the codes 4, 10 and 6 to the shared save helpers.
  return RunFileSave(fileName, PreserveDate, [this](TStream& s) { return planSave(s); }, TSaveCodes{4, 10, 6});
}

int TOpusTag::SaveToStream(TStream& stream) {
  return RunStreamSave(stream, [this](TStream& s) { return planSave(s); }, TSaveCodes{4, 10, 6});
}

// Returns a decision carrying an error Code, an in-place patch, or a Compose function for a full
// rewrite.
TSaveDecision TOpusTag::planSave(TStream& s) {
  TSaveDecision d;
  // The layout of the file being written, read by a tag of its own so the items here stay.
  TOpusTag layout;
  auto h = std::make_shared<TOggHeaders>();
  std::vector<uint8_t> opusTail;
  // Reading into the scratch tag keeps this object's Frames, which are what gets written.
  int rc = layout.read(s, true, *h, opusTail);
  if (rc != 0) {
    // A file with no recognised comment header reports 9 when saving rather than 1; other read
    // codes pass through.
    d.Code = rc == 1 ? 9 : rc;
    return d;
  }
  if (!h->FirstPageAlone) {
    d.Code = 8;
    return d;
  }
  // The packet must carry the file's own magic. The file's vendor wins when it has one, then this
  // tag's, then kUnknownVendor.
  Format = layout.Format;
  if (!layout.VendorString.empty()) VendorString = layout.VendorString;
  if (VendorString.empty()) VendorString = kUnknownVendor;
  std::vector<uint8_t> comment = BuildCommentPacket(opusTail);
  std::vector<std::span<const uint8_t>> packets{comment};
  // For Vorbis and Theora the setup packet is paged together with the new comment packet; an Opus
  // comment packet is paged alone.
  if (Format != TOggFormat::Opus) packets.push_back(h->Packets[2]);
  auto pages = std::make_shared<std::vector<uint8_t>>();
  int count = WriteOggPages(packets, Format == TOggFormat::Opus ? TOggPaging::Single : TOggPaging::Pair, h->Version,
                            h->Serial, FirstRegionSequence(*h), *pages);
  // In place only when no other stream's pages are mixed in, no audio shares the last header page,
  // and the page count and byte length match. For example, a 4200-byte, 2-page region replaced by
  // 4200 bytes in 2 pages becomes one patch at RegionStart.
  if (h->ForeignPages.empty() && h->TrailingLacing.empty() && count == h->OwnPageCount &&
      int64_t(pages->size()) == h->RegionEnd - h->RegionStart) {
    d.InPlace = true;
    d.Patches.push_back({h->RegionStart, *pages});
    return d;
  }
  // The compose step runs after planSave returns, so the headers and pages are captured by
  // shared_ptr to stay alive until then.
  d.Compose = [h, pages, count](TStream& src, TByteSink& out) {
    return ComposeOggFile(src, *h, {}, *pages, count, out);
  };
  return d;
}

}  // namespace bexo
