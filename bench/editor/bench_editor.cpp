// Opening the tag editor: how long one takes to open (read, show, draw) on an MP3 and a FLAC file
// carrying a 4000 x 4000 JPEG cover, and whether opening and closing 50 editors leaves memory where
// it was. Off screen; prints one line per measure.
//
//   bench_editor [WORK-DIR] [CORPUS-DIR]

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/flac/FlacTag.h"
#include "formats/id3v2/ID3v2Tag.h"
#include "model/main/OpenFlow.h"
#include "ui/editor/TagsEditor.h"

namespace fs = std::filesystem;
using namespace bexo;

namespace {

// Reads the resident set size in kB from the VmRSS line of /proc/self/status; std::stol skips the
// spaces after the colon and stops at " kB". It returns 0 when the file or the line is missing.
long RssKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// Builds the cover in memory: a 4000 x 4000 image tiled in 100-pixel squares, then grained and
// saved as JPEG at quality 90. The seed is fixed, so every run encodes the same bytes.
std::vector<uint8_t> BigJpeg() {
  QImage image(4000, 4000, QImage::Format_RGB32);
  QPainter p(&image);
  // Each tile's hue is (x + y) / 30 mod 360. For example, the tile at x 300, y 600 gets 900 / 30 =
  // hue 30.
  for (int y = 0; y < 4000; y += 100)
    for (int x = 0; x < 4000; x += 100) p.fillRect(x, y, 100, 100, QColor::fromHsv((x + y) / 30 % 360, 200, 220));
  // Painting is finished before the pixels are edited directly through scanLine below.
  p.end();
  // Grain, as a photograph has: the picture compresses as one would.
  uint32_t seed = 12345;
  for (int y = 0; y < 4000; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < 4000; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // The top 5 bits of the generator's state give 0..31. Red gets all of it, green half and
      // blue a third, each clamped at 255. For example, d = 31 adds 31, 15 and 10.
      const int d = int(seed >> 27);  // 0..31
      const QRgb c = line[x];
      line[x] = qRgb(std::min(255, qRed(c) + d), std::min(255, qGreen(c) + d / 2), std::min(255, qBlue(c) + d / 3));
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  return {bytes.begin(), bytes.end()};
}

// Copies a corpus file into the work directory, replacing any earlier copy, and adds the 3000-wide
// cover to the copy. The corpus file itself is never written. Returns the copy's path.
std::string WithCover(const fs::path& corpus, const fs::path& work, const char* name, const std::vector<uint8_t>& jpeg) {
  const fs::path target = work / name;
  fs::copy_file(corpus / name, target, fs::copy_options::overwrite_existing);
  // Owner write is added so that the SaveToFile calls below can rewrite the copy.
  fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
  // Any extension other than .mp3 is handled as FLAC.
  if (target.extension() == ".mp3") {
    TID3v2Tag tag;
    tag.LoadFromFile(target.string());
    tag.SetUnicodeCoverPictureFromStream(tag.AddFrame("APIC"), "big", jpeg, "image/jpeg", 3);
    tag.SaveToFile(target.string());
  } else {
    TFlacTag tag;
    tag.LoadFromFile(target.string());
    TFlacPicture picture;
    picture.PictureType = 3;
    picture.MIMEType = "image/jpeg";
    // The FLAC picture block carries its own size fields, so they are set by hand to match the
    // generated image.
    picture.Width = picture.Height = 4000;
    picture.ColorDepth = 24;
    picture.Data = jpeg;
    tag.AddCoverArt(picture);
    tag.SaveToFile(target.string());
  }
  return target.string();
}

// Takes the vector by value and sorts the copy. With 11 times it returns the 6th smallest. With an
// even count it returns the upper of the two middle values. It expects at least one element.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt messages are dropped so that the output holds only the measure lines.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  QApplication app(argc, argv);
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "bexo-bench-editor";
  const fs::path corpus = argc > 2 ? fs::path(argv[2]) : fs::path("../shared/corpus");
  fs::create_directories(work);
  // Any message box the editor raises through Ask is answered Ok at once, so nothing waits for a
  // click off screen.
  ui::TEditor_f::Ask() = [](QWidget*, QMessageBox::Icon, const QString&, const QString&, QMessageBox::StandardButtons) {
    return QMessageBox::Ok;
  };
  const std::vector<uint8_t> jpeg = BigJpeg();
  std::printf("cover: 4000 x 4000 JPEG, %zu bytes\n", jpeg.size());

  model::TSongList list;
  model::TFileOpener opener;
  model::TLog log;
  ui::TEditorHost host;
  host.list = &list;
  host.log = &log;
  // Times one open of the song at row: Open, show, and one event round. It then closes the editor
  // and flushes pending deletions before the next call. With ms null the run is untimed, which the
  // memory loops use.
  auto openClose = [&](int row, double* ms, int page = model::epCoverArt) {
    QElapsedTimer timer;
    timer.start();
    QPointer<ui::TEditor_f> e = ui::TEditor_f::Open(list.Song(row), host, page);
    e->show();
    QApplication::processEvents();  // laid out and drawn, the cover page in front
    if (ms) *ms = double(timer.nsecsElapsed()) / 1e6;
    e->close();
    // Deletions posted by the close are carried out now. Closed editors therefore do not pile up
    // between runs or inflate the RSS reading.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  };
  for (const char* name : {"p02-mpeg1-l3-vbr-xing-id3v24.mp3", "p19-flac-16-44k-rich.flac"}) {
    const std::string file = WithCover(corpus, work, name, jpeg);
    // A negative index means the file was not added to the list, and the run stops with status 1.
    const int row = model::DoOpenAudioFile(list, opener, log, file).index;
    if (row < 0) {
      std::fprintf(stderr, "%s: not listed\n", file.c_str());
      return 1;
    }
    // Both pages are timed for each file, 11 opens each, so one slow first open does not decide
    // the median.
    for (int page : {int(model::epBasicInfo), int(model::epCoverArt)}) {
      std::vector<double> times;
      for (int i = 0; i < 11; ++i) {
        double ms = 0;
        openClose(row, &ms, page);
        times.push_back(ms);
      }
      std::printf("open %s on \"%s\": median %.1f ms, min %.1f ms, max %.1f ms (11 runs, goal < 300 ms)\n", name,
                  model::EditorPageName(page), Median(times), *std::min_element(times.begin(), times.end()),
                  *std::max_element(times.begin(), times.end()));
    }
  }
  // Memory: a few editors first (caches, fonts), then 50 more.
  for (int i = 0; i < 5; ++i) openClose(i % 2, nullptr);
  // The log is emptied before each RSS reading, so log growth is not counted as editor memory.
  log.Clear();
  log.messages.clear();
  const long before = RssKb();
  // i % 2 alternates between the first two rows of the list.
  for (int i = 0; i < 50; ++i) openClose(i % 2, nullptr);
  log.Clear();
  log.messages.clear();
  const long after = RssKb();
  // The change is relative to the reading before. For example, 200000 kB to 204000 kB prints +2.0
  // %.
  std::printf("50 editors opened and closed: RSS %ld kB -> %ld kB (%+.1f %%, goal within 5 %%)\n", before, after,
              100.0 * double(after - before) / double(before));
  if (argc <= 3) fs::remove_all(work);  // a third argument keeps the files made
  return 0;
}
