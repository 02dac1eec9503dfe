// Every field of the editor, on every kind of file: a copy saved with that one field changed reads
// back with the new value and with every other field as before (but for fields that share its
// items), and a save with nothing changed leaves the file byte for byte.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "model/editor/EditorFixture.h"
#include "support/TestSupport.h"

namespace bexo::model {
namespace {

using bexo::test::TempDir;

using Opened = test::OpenedEditor;

// A value the field does not hold yet, in its canonical form.
std::string NewValue(int field, const std::string& current, TEditorPath path) {
  const TEditorField& f = EditorFieldTable()[size_t(field)];
  switch (f.kind) {
    case TFieldKind::Number: return current == "7" ? "8" : "7";
    case TFieldKind::Key: return current == "3" ? "4" : "3";
    case TFieldKind::ReleaseType: return current == "7" ? "6" : "7";
    case TFieldKind::Rating: return current == "5" ? "2" : "5";
    case TFieldKind::Popularity: return current == "2" ? "3" : "2";
    case TFieldKind::Quality: return current == "4" ? "1" : "4";
    case TFieldKind::Date: {
      TEditorDate d;
      ParseEditorDate(current, d);
      if (path == TEditorPath::ID3v2) {
        d.year = d.year == 2001 ? 2002 : 2001;
        return FormatEditorDate(d);
      }
      return current == "2001-02-03T00:00:00" ? "2002-03-04T00:00:00" : "2001-02-03T00:00:00";
    }
    case TFieldKind::Lyrics: return "First line\nSecond line";
    default:
      if (f.key == "bpm") return current == "140" ? "141" : "140";
      // URL frames hold ISO-8859-1 text.
      if (f.id3 == TId3Write::Url || f.id3 == TId3Write::UserUrl) return "https://example.org/" + f.key;
      return "Edited " + f.key + " ✓";
  }
}

// Fields whose items overlap: changing one may change the other.
bool Coupled(int a, int b, TEditorPath path) {
  const TFieldIndexes& x = Fields();
  auto pair = [&](int p, int q) { return (a == p && b == q) || (a == q && b == p); };
  if (pair(x.track, x.totalTracks) || pair(x.cd, x.totalCds)) return true;
  // The unified set keeps several dates in one atom or attribute where the format has only one.
  if (path == TEditorPath::Unified && pair(x.recordingDate, x.releaseDate)) return true;
  return false;
}

struct FileCase {
  const char* file;
  // Fields the format cannot hold (the save may drop them).
  std::set<std::string> cannotHold;
};

class EditorRoundTrip : public ::testing::TestWithParam<FileCase> {};

TEST_P(EditorRoundTrip, EachFieldChangedAloneReadsBackAndLeavesTheOthers) {
  const FileCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.CopyFromCorpus(c.file).string();
  const std::vector<uint8_t> original = bexo::test::ReadFileBytes(path);
  std::vector<std::string> before;
  {
    Opened o;
    ASSERT_TRUE(o.Open(path));
    TSaveOutcome nothing = o.session.Save({}, o.log);
    EXPECT_EQ(nothing.status, TSaveStatus::Nothing);
    EXPECT_TRUE(bexo::test::ReadFileBytes(path) == original) << "an unchanged save rewrote the file";
    for (int i = 0; i < FieldCount(); ++i) before.push_back(o.session.state.Value(i));
  }
  for (int field = 0; field < FieldCount(); ++field) {
    const std::string key = EditorFieldTable()[size_t(field)].key;
    if (c.cannotHold.count(key)) continue;
    bexo::test::WriteFileBytes(path, original);
    Opened o;
    ASSERT_TRUE(o.Open(path));
    const std::string value = NewValue(field, before[size_t(field)], o.session.Path());
    ASSERT_TRUE(o.session.state.Set(field, value)) << key;
    TSaveRequest request;
    request.confirmVersion = true;
    TSaveOutcome saved = o.session.Save(request, o.log);
    ASSERT_EQ(saved.status, TSaveStatus::Saved) << key << ": " << saved.error;
    ASSERT_TRUE(saved.record);

    Opened again;
    ASSERT_TRUE(again.Open(path));
    std::string expected = value;
    if (field == Fields().produced) expected = ProducedText(value);
    if (field == Fields().copyright) expected = CopyrightText(value);
    EXPECT_EQ(again.session.state.Value(field), expected) << c.file << " " << key;
    for (int other = 0; other < FieldCount(); ++other) {
      if (other == field || Coupled(field, other, o.session.Path())) continue;
      EXPECT_EQ(again.session.state.Value(other), before[size_t(other)])
          << c.file << ": changing " << key << " changed " << EditorFieldTable()[size_t(other)].key;
    }
    // The new record shows what the editor reads back.
    EXPECT_EQ(ShowFields(*saved.record, again.session.Path())[size_t(field)], expected) << key;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, EditorRoundTrip,
    ::testing::Values(FileCase{"p01-mpeg1-l3-cbr128-id3v23-id3v1-apev2.mp3", {}},
                      FileCase{"p02-mpeg1-l3-vbr-xing-id3v24.mp3", {}},
                      FileCase{"p06-mpeg1-l3-id3v22.mp3", {}},
                      FileCase{"p07-mpeg1-l3-id3v24-unsync-footer.mp3", {}},
                      FileCase{"p19-flac-16-44k-rich.flac", {}},
                      FileCase{"p22-flac-16-id3v23-in-front.flac", {}},
                      FileCase{"p24-ogg-vorbis-q3-mbp.ogg", {}},
                      FileCase{"p27-m4a-aac-moov-last.m4a", {"media"}},
                      FileCase{"p30-wma-wmav2-128k.wma", {}},
                      FileCase{"p31-wavpack-16-stereo.wv", {}},
                      FileCase{"p15-aiff-pcm16-text-id3v24.aiff", {}}),
    [](const auto& info) { return std::string(info.param.file).substr(0, 3); });

}  // namespace
}  // namespace bexo::model
