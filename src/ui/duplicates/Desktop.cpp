/*
 * Desktop-facing helpers for the duplicates screens: string conversion, a cache of file type names
 * and icons, colour parsing, opening a file or its location, and a file's details from lstat.
 * FileTypes::Lookup appends to known_ and icons_ in step, so the imageIndex of each cached type is
 * the position of its icon in icons_, which Icon later reads.
 */
#include "ui/duplicates/Desktop.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <QDesktopServices>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>

#ifdef BEXO_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#endif

#include "core/Text.h"
#include "model/duplicates/FileOps.h"
#include "model/duplicates/Records.h"

namespace bexo::ui {

// QStr reads the bytes as UTF-8 for display text, while LocalBytes uses the local file-name
// encoding, the reverse of the QFile::decodeName calls used for paths.
QString QStr(const std::string& s) { return QString::fromUtf8(s.c_str(), qsizetype(s.size())); }
std::string LocalBytes(const QString& s) { return QFile::encodeName(s).toStdString(); }

model::dups::TTypeInfo FileTypes::Lookup(const std::string& path) {
  // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is the name.
  // "a/b.TXT" gives "txt", while ".bashrc" (dot at 0) and "README" give an empty extension.
  const std::string name = path.substr(path.rfind('/') + 1);
  const size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : text::AsciiLower(name.substr(dot + 1));
  // Linear search of the cache. Empty extensions are cached too, so every file without an
  // extension gets the info stored for the first such file looked up.
  for (const auto& k : known_)
    if (k.extension == ext) return k.info;
  static const QMimeDatabase db;
  const QMimeType mime = db.mimeTypeForFile(QStr(name), QMimeDatabase::MatchExtension);
  model::dups::TTypeInfo info;
  // Uses the model's default info when there is no extension or the MIME database only finds its
  // default type. A MIME type with no comment still takes the default type name.
  if (ext.empty() || mime.isDefault()) {
    info = model::dups::DefaultTypeInfo(path);
  } else {
    info.typeName = mime.comment().toStdString();
    if (info.typeName.empty()) info.typeName = model::dups::DefaultTypeInfo(path).typeName;
  }
  // Tries the MIME icon name from the theme, then its generic icon name, and finally the
  // provider's plain file icon.
  QIcon icon = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
  if (icon.isNull()) {
    static const QFileIconProvider provider;
    icon = provider.icon(QFileIconProvider::File);
  }
  // The new icon's index is the vector size before the push: the third extension looked up gets 2.
  info.imageIndex = int(icons_.size());
  icons_.push_back(icon);
  known_.push_back({ext, info});
  return info;
}

QIcon FileTypes::Icon(int index) const {
  // An index outside icons_, such as -1, gives an empty icon instead of failing.
  return index >= 0 && size_t(index) < icons_.size() ? icons_[size_t(index)] : QIcon();
}

QColor ColorFromSetting(const std::string& value, const QColor& fallback) {
  static const std::pair<const char*, QColor> named[] = {
      {"clScrollBar", QColor(0xC8, 0xC8, 0xC8)}, {"clWhite", Qt::white},          {"clBlack", Qt::black},
      {"clSilver", QColor(0xC0, 0xC0, 0xC0)},    {"clGray", QColor(0x80, 0x80, 0x80)}, {"clMoneyGreen", QColor(0xC0, 0xDC, 0xC0)},
      {"clSkyBlue", QColor(0xA6, 0xCA, 0xF0)},   {"clCream", QColor(0xF0, 0xFB, 0xFF)}, {"clInfoBk", QColor(0xFF, 0xFF, 0xE1)},
      {"clBtnFace", QColor(0xF0, 0xF0, 0xF0)},   {"clYellow", Qt::yellow},        {"clAqua", Qt::cyan},
      {"clLime", Qt::green},                     {"clRed", Qt::red},              {"clBlue", Qt::blue}};
  // The fixed names are checked first; any other text is parsed by QColor, and text it cannot
  // parse gives the fallback.
  for (const auto& [name, color] : named)
    if (value == name) return color;
  QColor c(QStr(value));
  return c.isValid() ? c : fallback;
}

void OpenExternal(const std::string& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(path.c_str()))); }

void ShowFileLocation(const std::string& path) {
  const QUrl file = QUrl::fromLocalFile(QFile::decodeName(path.c_str()));
#ifdef BEXO_HAVE_DBUS
  // Asks the session file manager to show the file selected.
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", "ShowItems");
  call << QStringList{file.toString()} << QString();
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    // Waits up to 3000 ms, and only a real reply counts as success. An error, a timeout or a
    // missing session bus falls through to opening the folder.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage) return;
  }
#endif
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(model::dups::FolderOf(path).c_str())));
}

QString FileDetails(const std::string& path, const std::string& typeName) {
  struct stat st {};
  QString out = "File: " + QFile::decodeName(path.c_str()) + "\nType: " + QStr(typeName);
  // lstat describes a symbolic link itself rather than its target. On failure only the file and
  // type lines are returned.
  if (::lstat(path.c_str(), &st) != 0) return out + "\nThe file no longer exists.";
  char when[64];
  struct tm tm {};
  localtime_r(&st.st_mtime, &tm);
  // The buffer of 64 bytes holds the 19 characters of "YYYY-MM-DD HH:MM:SS".
  strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
  const struct passwd* pw = ::getpwuid(st.st_uid);
  const struct group* gr = ::getgrgid(st.st_gid);
  out += "\nSize: " + QString::number(qint64(st.st_size)) + " bytes (" + QStr(model::dups::DisplaySize(st.st_size)) + ")";
  out += "\nModified: " + QString(when);
  // Permission bits in octal, padded to four digits: mode 0100644 shows as "0644".
  out += "\nPermissions: " + QString::number(st.st_mode & 07777, 8).rightJustified(4, '0');
  // Falls back to the numeric user and group ids when no name is found.
  out += "\nOwner: " + (pw ? QString(pw->pw_name) : QString::number(st.st_uid)) + ":" +
         (gr ? QString(gr->gr_name) : QString::number(st.st_gid));
  out += "\nLinks: " + QString::number(qulonglong(st.st_nlink));
  out += "\nDevice, inode: " + QString::number(qulonglong(st.st_dev)) + ", " + QString::number(qulonglong(st.st_ino));
  return out;
}

}  // namespace bexo::ui
