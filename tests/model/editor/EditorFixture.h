#pragma once
// A file opened in the list as the main window opens it, with an editor on its record.

#include <gtest/gtest.h>

#include "model/editor/EditorSession.h"
#include "model/main/OpenFlow.h"

namespace bexo::model::test {

struct OpenedEditor {
  TSongList list;
  TFileOpener opener;
  TLog log;
  TEditorSession session;
  int row = -1;
  bool Open(const std::string& path) {
    row = DoOpenAudioFile(list, opener, log, path).index;
    return row >= 0 && session.Open(list.Song(row), opener.options, log);
  }
  TEditorState& state() { return session.state; }
  void Set(const std::string& key, const std::string& value) {
    ASSERT_TRUE(session.state.Set(FindFieldByKey(key), value)) << key << "=" << value;
  }
  // Saves and puts the new record in place, as the window does.
  TSaveOutcome Save() {
    TSaveOutcome o = session.Save({}, log);
    if (o.record) list.Replace(row, std::move(o.record));
    return o;
  }
};

}  // namespace bexo::model::test
