#pragma once
// The web-update window "BEXO - WebUpdate": the running version beside the latest one the update
// server publishes, the server's news, and the download of a newer installer, which is opened once
// it is verified. What each control shows comes from the state table in model/update.

#include <QDialog>

#include <functional>
#include <optional>

#include "model/update/UpdateView.h"
#include "model/update/Version.h"
#include "ui/update/UpdateClient.h"

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace bexo::ui {

// What the window does outside itself, given by its opener (the main window, tests, screenshots).
struct TUpdateEnvironment {
  TUpdateOptions options;
  std::function<void(const QString& path)> openFile;  // the system's "open" for the installer
  std::function<void()> closeMainWindow;              // ends the program for the installer
};

class TUpdate_f : public QDialog {
  Q_OBJECT
 public:
  explicit TUpdate_f(TUpdateEnvironment environment, QWidget* parent = nullptr);
  ~TUpdate_f() override;

  // "Check for updates" (the button, or a click on "CHECK NOW!").
  void CheckNow();
  // "Download updates".
  void DownloadNow();

  model::TUpdateState State() const { return state_; }
  TUpdateClient& Client() { return *client_; }
  QPushButton* CheckButton() const { return btnCheckNow_; }
  QLabel* CheckLabel() const { return lblCheckNow_; }
  QLabel* CurrentVersionLabel() const { return lblCurrentVersion_; }
  QLabel* CurrentDateLabel() const { return lblCurrentDate_; }
  QLabel* LatestVersionLabel() const { return lblLatestVersion_; }
  QLabel* LatestDateLabel() const { return lblLatestDate_; }
  QPlainTextEdit* News() const { return mmNews_; }
  QGroupBox* DownloadGroup() const { return gbDownload_; }
  QPushButton* DownloadButton() const { return btnDownload_; }
  QLabel* StatusLabel() const { return lblStatus_; }
  QLabel* PercentLabel() const { return lblPercent_; }
  QProgressBar* ProgressBar() const { return pbDownload_; }
  QPushButton* CloseButton() const { return btnClose_; }

  // The release date as the locale writes a short date, always with four digits for the year.
  static QString ShortDate(model::TDateTime date);

 public slots:
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Apply();
  void Checked(const model::TVersion& latest, const QByteArray& news);
  void Failed(model::TUpdateStep step, const QString& reason);
  void Downloaded(const QString& path);

  TUpdateEnvironment environment_;
  TUpdateClient* client_ = nullptr;
  model::TUpdateState state_ = model::TUpdateState::Idle;
  model::TVersion current_;
  std::optional<model::TVersion> latest_;
  bool newer_ = false;
  bool downloadFailed_ = false;
  qint64 position_ = 0;
  QString lastError_;

  QPushButton* btnCheckNow_ = nullptr;
  QLabel* lblCheckNow_ = nullptr;
  QLabel* lblCurrentVersion_ = nullptr;
  QLabel* lblCurrentDate_ = nullptr;
  QLabel* lblLatestVersion_ = nullptr;
  QLabel* lblLatestDate_ = nullptr;
  QPlainTextEdit* mmNews_ = nullptr;
  QGroupBox* gbDownload_ = nullptr;
  QPushButton* btnDownload_ = nullptr;
  QLabel* lblStatus_ = nullptr;
  QLabel* lblPercent_ = nullptr;
  QProgressBar* pbDownload_ = nullptr;
  QPushButton* btnClose_ = nullptr;
};

}  // namespace bexo::ui
