/*
 * Builds the media player tool window and the back end it drives. The window sets factory_ to the
 * QMediaPlayer back end but creates nothing until the first PlayFile, which creates it through
 * factory_. It wires the back end's PlayingChanged, Ended and Failed signals to enabling Pause and
 * Stop and to its own signals, and forwards Pause and Stop. A failure stops playback and emits
 * CannotPlay at most once until the next PlayFile resets the flag. SystemOpener keeps a
 * replaceable function that opens a path with the desktop's default program.
 */
#include "ui/views/PlayerWindow.h"

#include <QAudioOutput>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QToolButton>
#include <QVBoxLayout>

namespace bexo::ui {

const char* const kCannotPlayText =
    "This file isn't playable. That might be because the file type is not supported, the file extension is "
    "incorrect, or the file is corrupt.";

namespace {

class MediaPlayerBackend : public PlayerBackend {
 public:
  explicit MediaPlayerBackend(QObject* parent) : PlayerBackend(parent) {
    // The player and the audio output are children of this object, so Qt deletes them with the
    // back end.
    player_ = new QMediaPlayer(this);
    output_ = new QAudioOutput(this);
    player_->setAudioOutput(output_);
    // Paused and stopped both map to false, so the window only tells playing from not playing.
    connect(player_, &QMediaPlayer::playbackStateChanged, this,
            [this](QMediaPlayer::PlaybackState s) { emit PlayingChanged(s == QMediaPlayer::PlayingState); });
    // Both an error and InvalidMedia status emit Failed, so one bad file can raise Failed twice;
    // the window's failureShown_ flag absorbs the repeat.
    connect(player_, &QMediaPlayer::errorOccurred, this, [this] { emit Failed(); });
    connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus s) {
      if (s == QMediaPlayer::InvalidMedia) emit Failed();
      if (s == QMediaPlayer::EndOfMedia) emit Ended();
    });
  }
  void Play(const QUrl& url) override {
    player_->stop();
    player_->setSource(url);
    player_->play();
  }
  void Pause() override { player_->pause(); }
  void Stop() override { player_->stop(); }
  bool Playing() const override { return player_->playbackState() == QMediaPlayer::PlayingState; }

 private:
  QMediaPlayer* player_;
  QAudioOutput* output_;
};

}  // namespace

// The caller gets a Qt child of parent, which deletes it.
PlayerBackend* MakeMediaPlayerBackend(QObject* parent) { return new MediaPlayerBackend(parent); }

TPlayer_f::TPlayer_f(QWidget* parent) : ToolDock("Media Player", parent) {
  setObjectName("Player_f");
  setAllowedAreas(Qt::LeftDockWidgetArea);
  // Only the factory is set here; SetBackendFactory may replace it any time before the first
  // PlayFile.
  factory_ = MakeMediaPlayerBackend;
  auto* body = new QWidget(this);
  auto* layout = new QVBoxLayout(body);
  title_ = new QLabel(body);
  title_->setWordWrap(true);
  layout->addWidget(title_, 1);
  auto* bar = new QHBoxLayout();
  auto button = [&](const QString& text, const QString& hint) {
    auto* b = new QToolButton(body);
    b->setText(text);
    b->setToolTip(hint);
    bar->addWidget(b);
    return b;
  };
  play_ = button("Play", "Play");
  pause_ = button("Pause", "Pause");
  stop_ = button("Stop", "Stop");
  bar->addStretch(1);
  layout->addLayout(bar);
  setWidget(body);
  // Pause and Stop start disabled and are enabled only while the back end reports playing.
  pause_->setEnabled(false);
  stop_->setEnabled(false);
  connect(play_, &QToolButton::clicked, this, [this] {
    // Replays the last file given to PlayFile; before any PlayFile the back end is null and file_
    // empty, so the click does nothing.
    if (backend_ && !file_.isEmpty()) PlayFile(file_);
  });
  connect(pause_, &QToolButton::clicked, this, &TPlayer_f::Pause);
  connect(stop_, &QToolButton::clicked, this, &TPlayer_f::Stop);
}

void TPlayer_f::EnsureBackend() {
  // With no factory, backend_ stays null and PlayFile returns early.
  if (backend_ || !factory_) return;
  backend_ = factory_(this);
  connect(backend_, &PlayerBackend::PlayingChanged, this, [this](bool on) {
    pause_->setEnabled(on);
    stop_->setEnabled(on);
    emit PlayingChanged(on);
  });
  connect(backend_, &PlayerBackend::Ended, this, [this] {
    pause_->setEnabled(false);
    stop_->setEnabled(false);
    emit PlayingChanged(false);
  });
  connect(backend_, &PlayerBackend::Failed, this, [this] {
    // A bad medium may be reported twice while the player still says it plays: stop it, say it once.
    backend_->Stop();
    pause_->setEnabled(false);
    stop_->setEnabled(false);
    emit PlayingChanged(false);
    if (failureShown_) return;
    failureShown_ = true;
    // file_ is the path of the latest PlayFile, the one that failed.
    emit CannotPlay(file_);
  });
}

void TPlayer_f::PlayFile(const QString& path) {
  EnsureBackend();
  if (!backend_) return;
  file_ = path;
  // Reset so this file's failure is reported even when the previous file already failed.
  failureShown_ = false;
  title_->setText(QFileInfo(path).fileName());
  backend_->Stop();
  backend_->Play(QUrl::fromLocalFile(path));
}

void TPlayer_f::Pause() {
  if (backend_) backend_->Pause();
}

void TPlayer_f::Stop() {
  if (backend_) backend_->Stop();
}

void TPlayer_f::closeEvent(QCloseEvent* event) {
  // The base class decides first whether the close is accepted; a refused close keeps playing.
  ToolDock::closeEvent(event);
  // Closing the window stops what it plays.
  if (event->isAccepted()) Stop();
}

}  // namespace bexo::ui

#include <QDesktopServices>

namespace bexo::ui {
std::function<void(const QString& path)>& SystemOpener() {
  // Created on the first call; returned by reference so an assigned replacement stays in effect
  // for every later call.
  static std::function<void(const QString&)> open = [](const QString& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
  };
  return open;
}
}  // namespace bexo::ui
