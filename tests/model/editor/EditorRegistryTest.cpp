#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/editor/EditorRegistry.h"
#include "model/main/OpenFlow.h"
#include "model/song/Song.h"

namespace bexo::model {
namespace {

// A stand-in editor window that behaves as a real one must: on closing it unlists itself and is
// freed afterwards (here: counted).
struct FakeEditor : IEditorWindow {
  TEditorRegistry& registry;
  std::string path;
  TEditorId id = kNoEditor;
  int shown = 0, closed = 0;
  std::vector<TEditorCloseReason> reasons;
  std::vector<TEditorId>* closeOrder = nullptr;
  FakeEditor(TEditorRegistry& r, std::string p) : registry(r), path(std::move(p)) {}
  std::string EditorCaption() const override { return model::EditorCaption(path); }
  void ShowEditor() override { ++shown; }
  void CloseEditor(TEditorCloseReason reason) override {
    ++closed;
    reasons.push_back(reason);
    if (closeOrder) closeOrder->push_back(id);
    registry.Remove(id);  // what the window does when it closes; harmless when already unlisted
  }
  void SetEditorId(TEditorId i) override { id = i; }
};

std::unique_ptr<TMp3Song> Song(const std::string& name) {
  auto s = std::make_unique<TMp3Song>();
  s->sFileName = name;
  return s;
}

struct RegistryWithList : ::testing::Test {
  // The list goes first (it closes the editors still open), then the windows, then the registry.
  TEditorRegistry registry;
  std::vector<std::unique_ptr<FakeEditor>> editors;  // every window made, alive to the end
  TSongList list;
  int changes = 0;
  void SetUp() override {
    for (const char* n : {"/m/a.mp3", "/m/b.flac", "/m/c.ogg"}) list.Append(Song(n));
    list.beforeFree = [this](const TMp3Song& s) { registry.RecordFreed(s); };
    registry.changed = [this] { ++changes; };
  }
  FakeEditor* Open(int row, bool* created = nullptr) {
    return static_cast<FakeEditor*>(registry.Open(list.Song(row), [this](const TMp3Song& s) {
      editors.push_back(std::make_unique<FakeEditor>(registry, s.sFileName));
      return editors.back().get();
    }, created));
  }
};

TEST_F(RegistryWithList, ASecondRequestShowsTheFirstEditor) {
  bool created = false;
  FakeEditor* first = Open(1, &created);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(created);
  EXPECT_EQ(Open(1, &created), first);
  EXPECT_FALSE(created);
  EXPECT_EQ(first->shown, 1);
  EXPECT_EQ(registry.Count(), 1);
  EXPECT_EQ(editors.size(), 1u);
  EXPECT_EQ(registry.ByRecord(&list.Song(1)), first);
  EXPECT_EQ(registry.Add(editors.back().get(), &list.Song(2)), kNoEditor);  // listed once only
}

TEST_F(RegistryWithList, IdsAreNeverReusedNorTiedToRows) {
  FakeEditor* a = Open(0);
  FakeEditor* b = Open(1);
  EXPECT_NE(a->id, b->id);
  a->CloseEditor(TEditorCloseReason::User);  // closes by itself
  list.Remove({0});                           // rows shift: b's record is now row 0
  FakeEditor* c = Open(1);                    // c.ogg, now at the row b.flac had
  EXPECT_NE(c->id, a->id);
  EXPECT_NE(c->id, b->id);
  EXPECT_EQ(registry.ById(b->id), b);
  EXPECT_EQ(registry.RecordOf(b->id), &list.Song(0));
  EXPECT_EQ(registry.IndexOf(a->id), -1);
  EXPECT_EQ(registry.ById(a->id), nullptr);
}

TEST_F(RegistryWithList, FreeingARecordClosesItsEditorFirstAndOnce) {
  FakeEditor* a = Open(0);
  FakeEditor* c = Open(2);
  // The editor must be gone from the list while its record still exists.
  bool recordStillThere = false;
  list.beforeFree = [&](const TMp3Song& s) {
    recordStillThere = s.sFileName == "/m/a.mp3";
    registry.RecordFreed(s);
  };
  list.Remove({0});
  EXPECT_TRUE(recordStillThere);
  EXPECT_EQ(a->closed, 1);
  EXPECT_EQ(a->reasons.front(), TEditorCloseReason::RecordFreed);
  EXPECT_EQ(c->closed, 0);
  EXPECT_EQ(registry.Count(), 1);
  EXPECT_EQ(registry.ById(a->id), nullptr);

  list.Clear();  // the rest, hidden or not
  EXPECT_EQ(c->closed, 1);
  EXPECT_EQ(registry.Count(), 0);
  EXPECT_EQ(a->closed, 1);  // never asked twice
}

TEST_F(RegistryWithList, AReboundEditorSurvivesItsOldRecord) {
  FakeEditor* a = Open(0);
  list.Append(Song("/m/a.mp3.fresh"));
  ASSERT_TRUE(registry.Rebind(a->id, &list.Song(3)));
  list.Remove({0});
  EXPECT_EQ(a->closed, 0);
  EXPECT_EQ(registry.ByRecord(&list.Song(2)), a);
  FakeEditor* b = Open(1);
  EXPECT_FALSE(registry.Rebind(b->id, &list.Song(2)));  // that record has its editor already
}

TEST_F(RegistryWithList, CloseAllClosesFromTheLastToTheFirst) {
  std::vector<TEditorId> order;
  for (int row = 0; row < 3; ++row) Open(row)->closeOrder = &order;
  const int before = changes;
  EXPECT_TRUE(registry.CloseAll(TEditorCloseReason::Shutdown));
  EXPECT_GT(changes, before);
  EXPECT_EQ(registry.Count(), 0);
  EXPECT_EQ(order, (std::vector<TEditorId>{editors[2]->id, editors[1]->id, editors[0]->id}));
  list.Clear();  // nothing left to close
  for (auto& e : editors) EXPECT_EQ(e->closed, 1);
}

TEST(EditorRegistryTexts, CaptionsRowsAndFirstPages) {
  EXPECT_EQ(EditorCaption("/music/x y.mp3"), "Tag editor:- /music/x y.mp3");
  EXPECT_EQ(EditorRowName(EditorCaption("/music/x y.mp3")), "x y.mp3");
  const int pages[] = {0, 3, 0, 1, 3, -1, -1};
  for (int column = 0; column < 7; ++column) EXPECT_EQ(EditorFirstPage(column), pages[column]) << column;
}

}  // namespace
}  // namespace bexo::model
