#include "ui/duplicates/ManagerScreenshots.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <filesystem>

#include "ui/duplicates/DataForm.h"
#include "ui/duplicates/MainForm.h"
#include "ui/duplicates/Navigator.h"
#include "ui/duplicates/WorkForm.h"
#include "ui/main/Screenshots.h"

namespace bexo::ui {

namespace fs = std::filesystem;

namespace {

// a/: every source file; b/: a copy of the first ten, the fourth with one byte changed; c/: a hard
// link to a file of a/; d/: a symbolic link to one; a pair of large sparse videos to compare.
void MakeTree(const fs::path& source, const fs::path& tree) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(source, ec))
    if (e.is_regular_file() && e.path().extension() != ".md" && e.path().extension() != ".json") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const char* d : {"a", "b", "c", "d"}) fs::create_directories(tree / d, ec);
  for (size_t i = 0; i < files.size(); ++i) {
    for (const char* d : {"a", "b"}) {
      if (d[0] == 'b' && i >= 10) break;
      // Copies the user may write (read-only files are left out of the search by default).
      fs::copy_file(files[i], tree / d / files[i].filename(), ec);
      fs::permissions(tree / d / files[i].filename(), fs::perms::owner_write, fs::perm_options::add, ec);
    }
  }
  if (files.size() > 4) {
    const fs::path changed = tree / "b" / files[3].filename();
    int fd = ::open(changed.c_str(), O_RDWR);
    if (fd >= 0) {
      char byte = 0;
      ::pread(fd, &byte, 1, 200);
      byte ^= 0x5a;
      ::pwrite(fd, &byte, 1, 200);
      ::close(fd);
    }
    fs::create_hard_link(tree / "a" / files[1].filename(), tree / "c" / files[1].filename(), ec);
    fs::create_symlink(tree / "a" / files[2].filename(), tree / "d" / files[2].filename(), ec);
  }
  for (const char* d : {"a", "b"}) {
    const fs::path video = tree / d / "concert.mkv";
    int fd = ::open(video.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd >= 0) {
      ::ftruncate(fd, off_t(700) << 20);
      ::close(fd);
    }
  }
}

}  // namespace

void TakeDuplicatesScreenshots(TMainForm_f& m, const std::string& sourceFolder, const QString& folder,
                               std::function<void()> done) {
  auto* dir = new QTemporaryDir();
  const fs::path tree = fs::path(dir->path().toStdString()) / "Music";
  MakeTree(sourceFolder, tree);

  auto& options = m.SearchOptions();
  options.paths = {tree.string()};
  options.pathHistory = {tree.string()};
  options.pathText = tree.string();
  options.minSizeOn = false;
  m.resize(1300, 720);
  m.show();

  TData_f* data = m.Options();
  data->show();
  data->LoadControls();
  SaveShot(data, folder + "/duplicates-options-filters.png");
  data->Pages()->setCurrentIndex(1);
  options.fileContent = 0;  // "Files must have same content (slower)", by MD5
  data->LoadControls();
  SaveShot(data, folder + "/duplicates-options-criteria.png");
  const bool started = data->Start();
  data->hide();
  if (!started) {
    delete dir;
    done();
    return;
  }
  m.StartScan(data->LastStart());

  // TWork_f once the comparison of the large look-alikes is under way.
  auto* wait = new QTimer(&m);
  auto shotTaken = std::make_shared<bool>(false);
  QObject::connect(wait, &QTimer::timeout, &m, [&m, wait, folder, shotTaken] {
    const auto* p = m.ScanProgress();
    if (*shotTaken || !p || p->bytesRead.load() < (int64_t(64) << 20)) return;
    *shotTaken = true;
    wait->stop();
    QTimer::singleShot(120, &m, [&m, folder] { SaveShot(m.Work(), folder + "/duplicates-work-scanning.png"); });
  });
  wait->start(10);
  QObject::connect(&m, &TMainForm_f::ScanFinished, &m, [&m, dir, folder, done, wait] {
    wait->stop();
    wait->deleteLater();
    m.Navigator()->ShowFilters(true);
    m.ShowAll();
    m.AllView()->setCurrentIndex(m.AllView()->model()->index(0, 0));
    SaveShot(&m, folder + "/duplicates-all.png");
    // Two groups picked from the navigator, one file checked.
    const auto& nodes = m.Lists().Nodes();
    for (size_t i = 0; i < nodes.size() && i < 2; ++i) m.AddNameToUser(QString::fromStdString(nodes[i].name));
    if (!m.Lists().UserGroups().empty()) m.Lists().UserGroups()[0].rows.back().checked = true;
    m.RefreshLists();
    m.ShowUser();
    SaveShot(&m, folder + "/duplicates-user.png");
    m.close();
    delete dir;
    done();
  }, Qt::SingleShotConnection);
}

}  // namespace bexo::ui
