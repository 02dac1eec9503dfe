/*
 * Exercises TWMATag on ASF files from AsfBuilder: loading attributes from every header object,
 * refusing headers whose sizes cannot be walked, converting frame text to typed values, and
 * saving. Save tests use the WmaSave fixture. It writes a file, loads it, applies an edit, saves,
 * and parses both versions with asf::ReadAsfHeader, so byte ranges can be compared object by
 * object. The save checks rely on everything after the header staying identical and on the File
 * Properties size matching the new file length.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/ByteReader.h"
#include "core/IoFault.h"
#include "formats/wma/AsfBuilder.h"
#include "formats/wma/WMATag.h"
#include "support/TestSupport.h"

namespace bexo {
namespace {

using namespace asftest;
using asf::TAsfHeader;
using asf::TAsfObject;

// Marks the running test failed, without stopping it, when the bytes do not parse as an ASF
// header.
TAsfHeader Parse(const Bytes& file) {
  TAsfHeader h;
  TMemoryStream s(file);
  EXPECT_EQ(asf::ReadAsfHeader(s, h), asf::TAsfRead::Ok);
  return h;
}

// The bytes of the first object with that GUID inside the Header object (or its Header Extension).
Bytes ObjectBytes(const TAsfHeader& h, const asf::TGuid& g) {
  // Children of the Header object are searched before those of the Header Extension; offsets are
  // relative to h.bytes.
  for (const auto* list : {&h.children, &h.extensionChildren})
    for (const auto& c : *list)
      if (c.guid == g) return Bytes(h.bytes.begin() + long(c.offset), h.bytes.begin() + long(c.offset + c.size));
  return {};
}

Bytes After(const Bytes& file, uint64_t from) { return Bytes(file.begin() + long(from), file.end()); }

uint64_t FilePropertiesSize(const TAsfHeader& h) { return h.fileSizeField; }

// A 3 s file with 1.5 s preroll and a 16-bit stereo stream. It holds two content-description
// fields, four extended attributes (one of unknown type 9) and a padding object with the given
// data size.
Bytes BasicFile(size_t padding = 500, uint32_t flags = 2) {
  return File({FileProperties(30000000, 1500, flags), AudioStream(2, 44100, 16, 16000),
               ContentDescription("Old title", "Someone"),
               ExtendedContent({Str("WM/AlbumTitle", "Album"), {"WM/TrackNumber", asf::adtDword, U32(7)},
                                {"WM/Odd", 9, Bytes{1, 2, 3}}, {"WMFSDKVersion", asf::adtString, W("12.0")}}),
               Padding(padding)});
}

// Returns null when the name is absent; callers that dereference the result assume the attribute
// exists.
TWMATagFrame* Find(TWMATag& t, const std::string& name) {
  int i = t.FrameExists(name);
  return i < 0 ? nullptr : t.Frames[size_t(i)].get();
}

TEST(WmaHeader, ReadsAttributesAndStreamFromEveryObject) {
  Bytes file = File({FileProperties(30000000, 1500), AudioStream(2, 44100, 16, 16000),
                     ContentDescription("T", "A", "", "C"), ExtendedContent({{"WM/IsCompilation", asf::adtBool, U32(1)}}),
                     Extension(Cat({MetadataObject(asf::kMetadataGuid, {Str("WM/Mood", "Calm", 1)}),
                                    MetadataObject(asf::kMetadataLibraryGuid,
                                                   {{"WM/Flag", asf::adtBool, U16(1), 0, 3},
                                                    {"WM/Id", asf::adtGuid, G(asf::kDataGuid)}})}))});
  TMemoryStream s(file);
  TWMATag t;
  ASSERT_EQ(t.LoadFromStream(s), 0);
  ASSERT_EQ(t.Count(), 7);
  const char* names[] = {"Title", "Author", "Description", "WM/IsCompilation", "WM/Mood", "WM/Flag"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(t.Frames[size_t(i)]->Name, names[i]);
  EXPECT_EQ(t.Frames[3]->Format, WMT_TYPE_BOOL);
  EXPECT_EQ(t.Frames[3]->GetAsText(), "1");
  EXPECT_EQ(t.Frames[4]->StreamNumber, 1);
  EXPECT_EQ(t.Frames[4]->Object, TAsfObject::Metadata);
  EXPECT_EQ(t.Frames[5]->Stream.size(), 4u);  // a 2-byte BOOL is held as 4 bytes
  // The language index comes from the library record.
  EXPECT_EQ(t.Frames[5]->LanguageIndex, 3);
  EXPECT_EQ(Find(t, "WM/Id")->GetAsText(), "{75B22636-668E-11CF-A6D9-00AA0062CE6C}");
  EXPECT_EQ(t.Channels, 2);
  EXPECT_EQ(t.SampleRate, 44100u);
  EXPECT_EQ(t.BitsPerSample, 16);
  EXPECT_EQ(t.Duration(), 1500);  // 3 s minus 1.5 s of preroll
  // In kbit/s; the stream's 16000 bytes per second and the header's maximum bit rate both give
  // 128.
  EXPECT_EQ(t.BitRate(), 128);
}

// Some writers store every content-description field, the unused ones as a lone terminator: those
// are no attributes (they would list as blank items).
TEST(WmaHeader, ContentDescriptionFieldsOfOnlyATerminatorAreNoAttributes) {
  Bytes body;
  // A title "T", a lone terminator, four zero bytes, a zero-length field and another lone
  // terminator; only the title becomes a frame.
  std::vector<Bytes> fields = {W("T"), W(""), Bytes{0, 0, 0, 0}, Bytes{}, W("")};
  for (const auto& f : fields) Put(body, f.size(), 2);
  for (const auto& f : fields) body.insert(body.end(), f.begin(), f.end());
  Bytes file = File({FileProperties(30000000, 0), AudioStream(2, 44100, 16, 16000),
                     Object(asf::kContentDescriptionGuid, body)});
  TMemoryStream s(file);
  TWMATag t;
  ASSERT_EQ(t.LoadFromStream(s), 0);
  ASSERT_EQ(t.Count(), 1);
  EXPECT_EQ(t.Frames[0]->Name, "Title");
  EXPECT_EQ(t.Frames[0]->GetAsText(), "T");
}

TEST(WmaHeader, RefusesWhatCannotBeWalked) {
  Bytes good = BasicFile();
  // Returns a copy of the good file with a 64-bit little-endian value written at the given offset.
  auto withU64 = [&](size_t at, uint64_t v) {
    Bytes b = good;
    for (int i = 0; i < 8; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    return b;
  };
  // The first child starts right after the 30-byte Header head, so its size field is at 46.
  const size_t firstChild = 30;
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"not ASF", Bytes(100, 7)},
      {"header size past the file", withU64(16, good.size() + 1)},
      {"header size below its head", withU64(16, 20)},
      {"object smaller than its head", withU64(firstChild + 16, 10)},
      {"object past the header", withU64(firstChild + 16, 100000)},
      {"truncated", Bytes(good.begin(), good.begin() + 40)},
      {"attribute count past its object",
       File({ExtendedContent({Str("A", "b")})}, Bytes{})},
      {"metadata name past its object", File({Extension(MetadataObject(asf::kMetadataLibraryGuid, {Str("N", "v")}))})},
      {"extension data size past its object", File({Extension(Bytes{})})},
  };
  // Corrupt the counts and lengths of the last three in place.
  {
    // The Extended Content Description is the only child, at 30, so its 16-bit record count is at
    // 30 + 24.
    Bytes& b = cases[6].file;
    b[30 + 24] = 5;  // five records declared, one present
  }
  {
    // The Header Extension at 30 has a 46-byte head, so the metadata object starts at 76. After
    // that object's 24-byte head come the count, language and stream words, then the name length
    // at +30.
    Bytes& b = cases[7].file;
    b[30 + 46 + 24 + 2 + 4] = 0xFF;  // name length
  }
  {
    // The Header Extension's 32-bit data size follows its 24-byte head, reserved GUID and reserved
    // word, at 30 + 42.
    Bytes& b = cases[8].file;
    b[30 + 24 + 18] = 1;  // data size 1 with nothing inside
  }
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TMemoryStream s(c.file);
    TWMATag t;
    // Every case fails with code 4 and leaves Loaded false.
    EXPECT_EQ(t.LoadFromStream(s), 4);
    EXPECT_FALSE(t.Loaded);
    auto path = dir / "f.wma";
    test::WriteFileBytes(path, c.file);
    // Saving a tag that never loaded also returns 4 and leaves the file's bytes as they were, even
    // with a frame pending.
    t.AddFrame("Title")->SetAsText("x");
    EXPECT_EQ(t.SaveToFile(path), 4);
    EXPECT_EQ(test::ReadFileBytes(path), c.file);
  }
}

TEST(WmaFrame, TextKeepsIntegerAndGuidTypesWhenItParses) {
  struct Case {
    WMT_ATTR_DATATYPE type;
    Bytes value;
    std::string text;
    WMT_ATTR_DATATYPE after;
    Bytes afterValue;
  } cases[] = {
      {WMT_TYPE_DWORD, U32(3), "12", WMT_TYPE_DWORD, U32(12)},
      {WMT_TYPE_DWORD, U32(3), "3/12", WMT_TYPE_STRING, W("3/12")},
      {WMT_TYPE_WORD, U16(3), "70000", WMT_TYPE_STRING, W("70000")},
      {WMT_TYPE_WORD, U16(3), "-1", WMT_TYPE_STRING, W("-1")},
      {WMT_TYPE_QWORD, Bytes(8, 0), "18446744073709551615", WMT_TYPE_QWORD, Bytes(8, 0xFF)},
      {WMT_TYPE_BOOL, U32(1), "0", WMT_TYPE_BOOL, U32(0)},
      {WMT_TYPE_BOOL, U32(1), "yes", WMT_TYPE_STRING, W("yes")},
      {WMT_TYPE_GUID, Bytes(16, 0), "{75B22630-668E-11CF-A6D9-00AA0062CE6C}", WMT_TYPE_GUID, G(asf::kHeaderGuid)},
      {WMT_TYPE_GUID, Bytes(16, 0), "not a guid", WMT_TYPE_STRING, W("not a guid")},
  };
  // Text that parses and fits keeps the old type. "70000" overflows a WORD and "-1" is negative,
  // so both become strings, while the QWORD maximum fits as eight bytes of 0xFF. A BOOL takes "0"
  // but not "yes", and a GUID needs the braced form.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TWMATagFrame f;
    f.Format = c.type;
    f.Stream = c.value;
    EXPECT_TRUE(f.SetAsTextKeepingType(c.text));
    EXPECT_EQ(f.Format, c.after);
    EXPECT_EQ(f.Stream, c.afterValue);
  }
  TWMATagFrame binary;
  binary.Format = WMT_TYPE_BINARY;
  binary.Stream = {1, 2, 3};
  // Binary values refuse text and keep their bytes.
  EXPECT_FALSE(binary.SetAsTextKeepingType("4"));
  EXPECT_EQ(binary.Stream, (Bytes{1, 2, 3}));
}

TEST(WmaFrame, ListFormAndPictureRoundTrip) {
  TWMATagFrame f;
  // An entry with nothing after = is dropped when the list is stored.
  f.SetAsList({"guitar=Ann", "drums=Bob", "empty="});
  std::vector<std::string> list;
  EXPECT_TRUE(f.GetAsList(list));
  EXPECT_EQ(list, (std::vector<std::string>{"guitar=Ann", "drums=Bob"}));
  // Entries are separated by CR LF in the stored value.
  EXPECT_EQ(Bytes(f.Stream.begin() + 12, f.Stream.begin() + 14), (Bytes{0x0D, 0x0A}));

  TWMATag t;
  Bytes jpeg{0xFF, 0xD8, 1, 2, 3};
  // Returns the new frame's index, 0 in this empty tag.
  int i = t.AddCoverArtFrame(jpeg, "image/jpeg", 3, "Front");
  ASSERT_EQ(i, 0);
  Bytes data;
  std::string mime, description;
  uint8_t type = 0;
  ASSERT_TRUE(t.GetCoverArtFromFrame(i, data, mime, type, description));
  EXPECT_EQ(data, jpeg);
  EXPECT_EQ(mime, "image/jpeg");
  EXPECT_EQ(description, "Front");
  EXPECT_EQ(type, 3);

  // A picture whose strings do not end inside it, or whose data length does not fit, never decodes.
  Bytes value = t.Frames[0]->Stream;
  TWMAPicture p;
  Bytes longer = value;
  // Byte 0 holds the picture type and bytes 1 to 4 the data length; setting its low byte to 0xFF
  // claims more data than follows.
  longer[1] = 0xFF;
  EXPECT_FALSE(DecodeWMAPicture(longer, p));
  // Type 3 and data length 0, then a MIME string with no two-byte zero terminator.
  Bytes unterminated{3, 0, 0, 0, 0, 'a', 0, 'b', 0};
  EXPECT_FALSE(DecodeWMAPicture(unterminated, p));
  EXPECT_TRUE(DecodeWMAPicture(value, p));
}

// The file before and after one save, with both parsed headers; newHeader stays default when the
// save was expected to fail.
struct Saved {
  Bytes before, after;
  TAsfHeader oldHeader, newHeader;
};

class WmaSave : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::filesystem::path path = dir / "f.wma";

  template <class Edit>
  Saved SaveWith(const Bytes& file, Edit edit, int expected = 0) {
    Saved s;
    s.before = file;
    test::WriteFileBytes(path, file);
    TWMATag t;
    EXPECT_EQ(t.LoadFromFile(path), 0);
    edit(t);
    EXPECT_EQ(t.SaveToFile(path), expected);
    s.after = test::ReadFileBytes(path);
    s.oldHeader = Parse(s.before);
    if (expected == 0) s.newHeader = Parse(s.after);
    return s;
  }
};

TEST_F(WmaSave, UnchangedAttributesAndObjectsKeepTheirBytes) {
  // "New" is shorter than "Old title", so it fits in the existing header.
  Saved s = SaveWith(BasicFile(), [](TWMATag& t) { Find(t, "Title")->SetAsTextKeepingType("New"); });
  // The Extended Content Description (with its type code 9 attribute) is copied as it was.
  EXPECT_EQ(ObjectBytes(s.newHeader, asf::kExtendedContentDescriptionGuid),
            ObjectBytes(s.oldHeader, asf::kExtendedContentDescriptionGuid));
  EXPECT_EQ(ObjectBytes(s.newHeader, asf::kStreamPropertiesGuid), ObjectBytes(s.oldHeader, asf::kStreamPropertiesGuid));
  EXPECT_EQ(s.newHeader.headerSize, s.oldHeader.headerSize);  // fits the padding: in place
  // Everything after the header, the Data object included, is unchanged.
  EXPECT_EQ(After(s.after, s.newHeader.headerSize), After(s.before, s.oldHeader.headerSize));
  EXPECT_EQ(s.newHeader.attributes[0].value, W("New"));
  // The Header object's stored count matches the children actually written.
  EXPECT_EQ(s.newHeader.storedObjectCount, s.newHeader.children.size());
  // The File Properties size field tracks the new file length.
  EXPECT_EQ(FilePropertiesSize(s.newHeader), s.after.size());

  // A second identical save changes nothing at all.
  TWMATag again;
  ASSERT_EQ(again.LoadFromFile(path), 0);
  Find(again, "Title")->SetAsTextKeepingType("New");
  ASSERT_EQ(again.SaveToFile(path), 0);
  EXPECT_EQ(test::ReadFileBytes(path), s.after);
}

TEST_F(WmaSave, InPlaceOnlyWhenPaddingOfAtLeast24BytesTakesTheRest) {
  // "Old title" (20 bytes) becoming 40 characters (82 bytes) takes 62 bytes of the old padding.
  std::string longer(40, 'x');
  // "Old title" is 9 characters plus terminator, 20 bytes; 40 characters take 82, so 62 more. With
  // 62 bytes of padding data, the 86-byte padding object shrinks to a bare 24-byte head. With 61
  // only 23 bytes would remain, less than a padding head, so the header is rewritten with a fresh
  // padding object of 4096 data bytes.
  struct Case {
    size_t padding;
    bool inPlace;
  } cases[] = {{200, true}, {62, true}, {61, false}, {0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.padding);
    Saved s = SaveWith(BasicFile(c.padding), [&](TWMATag& t) { Find(t, "Title")->SetAsText(longer); });
    EXPECT_EQ(s.newHeader.headerSize == s.oldHeader.headerSize, c.inPlace);
    if (!c.inPlace) {
      const auto& last = s.newHeader.children.back();
      EXPECT_EQ(last.guid, asf::kPaddingGuid);
      EXPECT_EQ(last.size, 24u + 4096u);
    }
    EXPECT_EQ(After(s.after, s.newHeader.headerSize), After(s.before, s.oldHeader.headerSize));
    EXPECT_EQ(FilePropertiesSize(s.newHeader), s.after.size());
  }
  // A shrinking header stays in place, its padding growing.
  Saved s = SaveWith(BasicFile(0), [](TWMATag& t) { Find(t, "Title")->SetAsText("T"); });
  // Even with no padding, a shorter title keeps the header size, and the freed bytes go to
  // padding.
  EXPECT_EQ(s.newHeader.headerSize, s.oldHeader.headerSize);
}

TEST_F(WmaSave, NewAttributesGoWhereTheirObjectAdmitsThem) {
  std::string big(40000, 'b');  // 80 KB of UTF-16: too long for the Extended Content Description
  Saved s = SaveWith(BasicFile(), [&](TWMATag& t) {
    // The first WM/AlbumTitle already sits in the Extended Content Description, so this second one
    // must go elsewhere.
    t.AddFrame("WM/AlbumTitle")->SetAsText("Second album");  // a repeated name
    t.AddFrame("WM/Lyrics")->SetAsText(big);
    t.AddFrame("WM/Id")->SetAsGUID(asf::kPaddingGuid);
    t.AddFrame("WM/New")->SetAsInteger(5, WMT_TYPE_BOOL);
    t.AddFrame("Copyright")->SetAsText("(c)");
  });
  // A repeated name overwrites its earlier entry in this map, so the two WM/AlbumTitle records are
  // checked separately below.
  std::map<std::string, TAsfObject> where;
  for (const auto& a : s.newHeader.attributes) where[a.name] = a.object;
  EXPECT_EQ(where["Copyright"], TAsfObject::ContentDescription);
  EXPECT_EQ(where["WM/New"], TAsfObject::ExtendedContentDescription);
  EXPECT_EQ(where["WM/Lyrics"], TAsfObject::MetadataLibrary);
  EXPECT_EQ(where["WM/Id"], TAsfObject::MetadataLibrary);
  int albums = 0;
  for (const auto& a : s.newHeader.attributes)
    if (a.name == "WM/AlbumTitle") {
      EXPECT_EQ(a.object, albums++ == 0 ? TAsfObject::ExtendedContentDescription : TAsfObject::MetadataLibrary);
    }
  EXPECT_EQ(albums, 2);
  // The Header Extension made for the library states the size of what it holds.
  ASSERT_GE(s.newHeader.extensionIndex, 0);
  const auto& ext = s.newHeader.children[size_t(s.newHeader.extensionIndex)];
  // The 32-bit children size sits at 42 in the extension, after its 24-byte head, reserved GUID
  // and reserved word; it equals the object size less its 46-byte head.
  ByteReader r(s.newHeader.bytes.data() + ext.offset + 42, 4);
  EXPECT_EQ(r.u32le(), ext.size - 46);
  EXPECT_EQ(s.newHeader.storedObjectCount, s.newHeader.children.size());
  EXPECT_EQ(After(s.after, s.newHeader.headerSize), After(s.before, s.oldHeader.headerSize));

  // Reading back gives every value with its type.
  TWMATag t;
  ASSERT_EQ(t.LoadFromFile(path), 0);
  EXPECT_EQ(Find(t, "WM/Lyrics")->GetAsText(), big);
  EXPECT_EQ(Find(t, "WM/New")->Format, WMT_TYPE_BOOL);
  EXPECT_EQ(Find(t, "WM/Id")->Format, WMT_TYPE_GUID);
}

TEST_F(WmaSave, FileSizeDataObjectAndBroadcast) {
  // A streamed file: Data object size 0 and bytes after it; all of it is copied.
  Bytes file = BasicFile(0);
  TAsfHeader h = Parse(file);
  // Zeroes the Data object's 64-bit size, 16 bytes past the header end, and appends four bytes
  // beyond the Data object.
  for (int i = 0; i < 8; ++i) file[h.headerSize + 16 + size_t(i)] = 0;
  file.insert(file.end(), {9, 9, 9, 9});
  Saved s = SaveWith(file, [](TWMATag& t) { Find(t, "Title")->SetAsText("A longer title than before"); });
  // The bytes past the Data object are carried over unchanged too.
  EXPECT_EQ(After(s.after, s.newHeader.headerSize), After(s.before, s.oldHeader.headerSize));
  EXPECT_EQ(FilePropertiesSize(s.newHeader), s.after.size());

  // Flags 1 | 2 add the broadcast bit, while BasicFile leaves the stated file size at 0.
  Saved b = SaveWith(BasicFile(0, 1 | 2), [](TWMATag& t) { Find(t, "Title")->SetAsText("A longer title than before"); });
  EXPECT_EQ(FilePropertiesSize(b.newHeader), 0u);  // a broadcast file keeps its stated size
}

TEST_F(WmaSave, AValueThatCannotBeStoredFailsAndWritesNothing) {
  Saved s = SaveWith(
      BasicFile(), [](TWMATag& t) { t.AddFrame(std::string(40000, 'n'))->SetAsText("v"); }, 5);
  // A 40000-character name is 80002 bytes in UTF-16, too long for a 16-bit name length, so
  // SaveToFile returns 5 and the file is untouched.
  EXPECT_EQ(s.after, s.before);
}

TEST_F(WmaSave, AFailedRewriteLeavesTheFileAsItWas) {
  Bytes file = BasicFile(0);
  test::WriteFileBytes(path, file);
  TWMATag t;
  ASSERT_EQ(t.LoadFromFile(path), 0);
  Find(t, "Title")->SetAsText("Something much longer than before");
  // The hook fails only renames, so the new file is written but cannot replace the old one.
  iofault::ScopedHook hook([](iofault::Op op) { return op == iofault::Op::Rename; });
  EXPECT_EQ(t.SaveToFile(path), 7);  // a write error, which the unified set reports as 7
  EXPECT_EQ(test::ReadFileBytes(path), file);
  // No temporary file is left beside the original.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"f.wma"});
}

// A header held in memory is rewritten like a file's; a stream that holds no ASF header is refused.
TEST(WmaTag, StreamSaveRewritesTheHeaderInMemory) {
  TWMATag t;
  TMemoryStream s(BasicFile());
  ASSERT_EQ(t.LoadFromStream(s), 0);
  Find(t, "Title")->SetAsTextKeepingType("A new title, longer than the old one");
  ASSERT_EQ(t.SaveToStream(s), 0);
  TWMATag back;
  // Reading the same stream back finds the new title.
  ASSERT_EQ(back.LoadFromStream(s), 0);
  EXPECT_EQ(Find(back, "Title")->GetAsText(), "A new title, longer than the old one");
  TMemoryStream junk(Bytes(300, 7));
  // A stream with no ASF header gives code 4, and its bytes are unchanged.
  EXPECT_EQ(t.SaveToStream(junk), 4);
  EXPECT_EQ(junk.bytes(), Bytes(300, 7));
}

}  // namespace
}  // namespace bexo
