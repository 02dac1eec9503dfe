#pragma once
// What the duplicates manager asks of the desktop: a file's type name and icon, opening a file or
// showing it in the file manager, a file's details, and the group colours of the settings.

#include <QColor>
#include <QIcon>
#include <QString>

#include <string>
#include <vector>

#include "model/duplicates/Lists.h"

class QWidget;

namespace bexo::ui {

// Type names and icons by extension, each looked up once; icons are kept in order of first use so an
// entry's imageIndex finds its icon.
class FileTypes {
 public:
  model::dups::TTypeInfo Lookup(const std::string& path);
  model::dups::TTypeProvider Provider() {
    return [this](const std::string& path) { return Lookup(path); };
  }
  QIcon Icon(int index) const;

 private:
  struct TKnown {
    std::string extension;
    model::dups::TTypeInfo info;
  };
  std::vector<TKnown> known_;
  std::vector<QIcon> icons_;
};

// A colour of the settings ("clWhite", "clScrollBar", "#rrggbb", an SVG name); `fallback` otherwise.
QColor ColorFromSetting(const std::string& value, const QColor& fallback);

// Opens the file with its program.
void OpenExternal(const std::string& path);
// Shows the file selected in the file manager (FileManager1 "ShowItems"), else opens its folder.
void ShowFileLocation(const std::string& path);
// The file's details, for "Properties".
QString FileDetails(const std::string& path, const std::string& typeName);

QString QStr(const std::string& s);
std::string LocalBytes(const QString& s);

}  // namespace bexo::ui
