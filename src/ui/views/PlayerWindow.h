#pragma once
// "Media Player": a tool window of the left edge with a transport bar over a media player. The
// player is made at the first Play, never at start-up (a missing media back end must not stop the
// program from starting), and plays QUrl::fromLocalFile of the path, so any file name plays.
// A medium that cannot be played stops the player and shows "Can't play" once per Play.

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

#include "ui/main/Docking.h"

class QLabel;
class QToolButton;

namespace bexo::ui {

// What the window needs of a media player; the real one wraps QMediaPlayer and QAudioOutput, tests
// give a fake.
class PlayerBackend : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual void Play(const QUrl& url) = 0;
  virtual void Pause() = 0;
  virtual void Stop() = 0;
  virtual bool Playing() const = 0;

 signals:
  void PlayingChanged(bool playing);
  // The medium cannot be played (may come more than once for one medium).
  void Failed();
  void Ended();
};

// QMediaPlayer with a QAudioOutput (without one the GStreamer back end has no sink to fall back on).
PlayerBackend* MakeMediaPlayerBackend(QObject* parent);

class TPlayer_f : public ToolDock {
  Q_OBJECT
 public:
  explicit TPlayer_f(QWidget* parent = nullptr);

  // The factory of the player, called at the first Play (tests give a fake one).
  void SetBackendFactory(std::function<PlayerBackend*(QObject*)> factory) { factory_ = std::move(factory); }
  PlayerBackend* Backend() const { return backend_; }

  // Stops what plays and plays the file.
  void PlayFile(const QString& path);
  void Pause();
  void Stop();
  bool Playing() const { return backend_ && backend_->Playing(); }
  const QString& File() const { return file_; }

 signals:
  void PlayingChanged(bool playing);
  // The medium failed: the caller shows "Can't play" (once per Play).
  void CannotPlay(const QString& file);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void EnsureBackend();
  std::function<PlayerBackend*(QObject*)> factory_;
  PlayerBackend* backend_ = nullptr;
  QLabel* title_ = nullptr;
  QToolButton* play_ = nullptr;
  QToolButton* pause_ = nullptr;
  QToolButton* stop_ = nullptr;
  QString file_;
  bool failureShown_ = false;
};

// The message of a medium that cannot be played.
extern const char* const kCannotPlayText;

}  // namespace bexo::ui

namespace bexo::ui {
// Opens a file with the desktop's own program (the setting "tgPlayer"); tests replace it.
std::function<void(const QString& path)>& SystemOpener();
}  // namespace bexo::ui
