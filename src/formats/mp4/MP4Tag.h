#pragma once
// iTunes-style metadata of MP4/M4A files: the items of moov/udta/meta/ilst and the Windows-Media-style
// Xtra atom of moov/udta, plus the stream attributes found in moov (play time, channels, rate, bits).
//
// Reading keeps every item atom's bytes as they were, so that an item nobody edited is written back
// byte for byte (unknown items, unknown children and odd data types included). Writing rebuilds only
// moov/udta/meta: the new moov goes in place when it, plus a free atom, fills the old room (moov and
// the free atoms after it) exactly; otherwise the whole file is rewritten through TSafeReplace and the
// chunk offsets (stco/co64) that point past the old room are moved by the distance the media moved.
//
// Result codes: 0 success (loading an MP4 file without moov/udta/meta/ilst also gives 0, with Loaded
// false, so that its stream attributes stay), 1 no tag, 4 the file cannot be opened, 5 error
// while reading (corrupt atom structure), 6 error while writing, 9 not an MP4 file (first atom not
// ftyp, no moov, empty), 10 exclusive access not obtained, 11 the chunk offsets cannot be moved (an
// stco entry would overflow, or a fragmented file would need its media moved), 12 a co64 entry would
// overflow.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Stream.h"
#include "formats/common/ByteSize.h"

namespace bexo {

// An atom name: 4 bytes. Its text form maps each byte to the character U+0000..U+00FF of the same
// value ("©nam" is A9 6E 61 6D), never to the first bytes of its UTF-8.
using TAtomName = std::array<uint8_t, 4>;
TAtomName MakeAtomName(std::string_view utf8Text);
std::string AtomNameText(const TAtomName& name);

namespace mp4 {
// Entry `index` (0..191) of the ID3v1 genre list, or nullptr; the index of a name (ASCII case
// ignored), or -1.
const char* GenreName(int index);
int GenreListIndex(const std::string& name);
}  // namespace mp4

enum TMP4AudioFormat : int { mp4afUnknown = 0, mp4afAAC, mp4afALAC, mpfafAC3 };

// One data atom of an item: its 32-bit type (version byte and 24-bit type), the locale bytes as read,
// and the value.
class TMP4AtomData {
 public:
  std::vector<uint8_t> Data;
  uint32_t DataType = 0;
  uint32_t Reserved = 0;

  bool IsText() const { return DataType == 1 || DataType == 2 || DataType == 4 || DataType == 5; }
  // Text for text types (UTF-8 with replacement characters where invalid, UTF-16BE), the integer for
  // values of 1, 2, 4 or 8 bytes (signed for type 21), else the size text.
  std::string GetAsText() const;
  // The value read at its stored width (1, 2, 4 or 8 bytes; 6 as a 16-bit then 32-bit word).
  bool GetAsInteger(uint64_t& value) const;
  void SetAsText(const std::string& utf8);
  void SetAsInteger(uint64_t value, int width);
};

// One item of the ilst: its name and its mean, name, data and other children.
class TMP4Atom {
 public:
  TAtomName ID{};
  std::vector<uint8_t> Mean;  // the mean atom's body: version/flags, UTF-8 text (empty: none)
  std::vector<uint8_t> Name;  // the name atom's body, likewise
  std::vector<TMP4AtomData> Datas;
  // Children other than mean, name and data, whole, in file order.
  std::vector<std::vector<uint8_t>> Others;
  // The item as it was read; written back unchanged while nothing modified it.
  std::vector<uint8_t> Original;
  bool Modified = true;
  // The children did not parse inside the item: only Original is meaningful.
  bool Unparsed = false;

  std::string IdText() const { return AtomNameText(ID); }
  std::string MeanText() const;
  std::string NameText() const;
  void SetMeanText(const std::string& text);
  void SetNameText(const std::string& text);
  std::string GetAsText() const { return Datas.empty() ? std::string() : Datas[0].GetAsText(); }
  std::vector<uint8_t> Serialize() const;
  int64_t CalculateAtomSize() const { return int64_t(Serialize().size()); }
};

// One value of an Xtra entry.
class TMP4XtraProperty {
 public:
  uint16_t PropType = 0;
  std::vector<uint8_t> Data;

  std::string GetAsText() const;
  bool GetAsInteger(uint64_t& value) const;
  void SetAsText(const std::string& utf8);
  void SetAsInteger(uint64_t value);
};

class TMP4Xtra {
 public:
  std::string Name;
  std::vector<TMP4XtraProperty> Properties;
  // One value: its text; several: joined by ";" with `multipleValues`, else empty.
  std::string GetAsText(bool multipleValues) const;
  void SetAsText(const std::string& value, bool multipleValues);
};

class TMP4Tag {
 public:
  bool Loaded = false;
  bool ParseCoverArts = true;
  bool ParseXtra = true;
  uint32_t PaddingToWrite = 4096;
  bool KeepPadding = true;
  std::string FileName;

  std::vector<TMP4Atom> Atoms;
  std::vector<TMP4Xtra> Xtras;
  // The Xtra atom as read (whole), whether it parsed, and whether an edit changed the entries.
  bool HasXtra = false;
  bool XtraParsed = false;
  bool XtraModified = false;
  std::vector<uint8_t> XtraOriginal;
  // covr was read without its pictures (ParseCoverArts off): it must be written back as it was.
  bool CoversSkipped = false;

  uint8_t Version = 0;  // of the meta atom
  uint32_t Flags = 0;
  bool MetaHasVersion = true;

  // Stream attributes.
  int64_t FileSize = 0;
  int64_t mdatAtomPosition = -1, mdatAtomSize = 0;
  int64_t moovAtomPosition = -1, moovAtomSize = 0;
  double Playtime = 0;
  uint16_t AudioChannelCount = 0;
  int AudioResolution = 0;
  uint32_t AudioSampleRate = 0;
  int BitRate = 0;
  int VideoWidth = 0, VideoHeight = 0;
  TMP4AudioFormat AudioFormat = mp4afUnknown;
  bool Fragmented = false;
  // End of the last top-level atom: only bytes from here on can be a tag appended to the file (an
  // ID3v1 or APEv2 tag); "TAG" inside mdat or moov is media or metadata.
  int64_t AtomsEnd = 0;

  // Values the unified set took from the Xtra atom (name, value), so that an unchanged one is not
  // copied into the ilst on saving.
  std::vector<std::pair<std::string, std::string>> XtraDerived;

  void Clear();
  bool Assign(const TMP4Tag& source);
  int LoadFromFile(const std::string& fileName);
  int LoadFromStream(TStream& stream);
  int SaveToFile(const std::string& fileName);
  int SaveToStream(TStream& stream);
  static bool IsNoTagResult(int code) { return code == 1; }
  // The calculated size of the ilst (8 + the items), 0 without items.
  int64_t TagSize() const { return CalculateSize(); }
  int64_t CalculateSize() const;

  // Items.
  TMP4Atom& AddAtom(const std::string& name);
  TMP4Atom* FindAtom(const std::string& name);
  const TMP4Atom* FindAtom(const std::string& name) const;
  int Count() const { return int(Atoms.size()); }
  void DeleteAllAtoms(const std::string& name);
  // Text of the first data atom of the first atom of that name.
  std::string GetText(const std::string& name) const;
  bool GetInteger(const std::string& name, uint64_t& value) const;
  // Replaces every atom of that name by one atom per value (inserted where the first one stood).
  void SetValues(const std::string& name, const std::vector<TMP4AtomData>& values);
  // Text values of every data atom of every atom of that name, in order.
  std::vector<std::string> Values(const std::string& name) const;

  // Track and disc numbers, genre, media kind, purchase country.
  uint16_t GetTrack() const;
  uint16_t GetTotalTracks() const;
  void SetTrack(uint16_t track, uint16_t total);
  uint16_t GetDisc() const;
  uint16_t GetTotalDiscs() const;
  void SetDisc(uint16_t disc, uint16_t total);
  std::string GetGenre() const;
  std::string GetMediaType() const;
  std::string GetPurchaseCountry() const;

  // Xtra entries (names compared ignoring case).
  TMP4Xtra* FindXtra(const std::string& name);
  bool DeleteXtra(const std::string& name);
  std::vector<uint8_t> CreateXtraAtom() const;

  // Builds the new ilst atom.
  std::vector<uint8_t> BuildIlst() const;

 private:
  int loadFrom(TStream& stream);
};

}  // namespace bexo
