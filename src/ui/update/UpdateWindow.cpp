/*
 * Builds the web-update dialog and keeps it in step with one owned TUpdateClient. User actions
 * (CheckNow, DownloadNow, Close) set state_ and call the client. The client's signals come back
 * through Checked, Failed, the Progress lambda and Downloaded, which update state_, latest_,
 * newer_, position_ and lastError_. Each change ends in Apply, which passes those fields to
 * model::UpdateView and copies the resulting texts, enabled flags, colours and bar values onto the
 * widgets; only the news text is set elsewhere. After a download arrives, the installer is opened
 * through the environment and the dialog accepts.
 */
#include "ui/update/UpdateWindow.h"

#include <QDate>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/Text.h"

namespace bexo::ui {

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.c_str()); }

// Changes copies of the label's font and palette and sets them back, so no other widget's style is
// touched.
void SetLabelStyle(QLabel* label, bool bold, const QColor& color) {
  QFont f = label->font();
  f.setBold(bold);
  label->setFont(f);
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, color);
  label->setPalette(p);
}

// The news as the server wrote it: UTF-8, else Windows-1252; plain text, never markup.
QString NewsText(const QByteArray& bytes) {
  std::string_view raw(bytes.constData(), size_t(bytes.size()));
  // A UTF-8 byte order mark is dropped first; e.g. the bytes EF BB BF 48 69 show as "Hi".
  if (raw.substr(0, 3) == "\xEF\xBB\xBF") raw.remove_prefix(3);
  return Q(text::Utf8OrCp1252(raw));
}

}  // namespace

QString TUpdate_f::ShortDate(model::TDateTime date) {
  // The date goes through its ISO text into a QDate, so the locale can format it.
  const QDate d = QDate::fromString(Q(model::IsoDate(date)), Qt::ISODate);
  QString format = QLocale().dateFormat(QLocale::ShortFormat);
  // E.g. a short format "dd.MM.yy" becomes "dd.MM.yyyy"; a format already containing "yyyy" is
  // left unchanged.
  if (!format.contains("yyyy")) format.replace("yy", "yyyy");
  return QLocale().toString(d, format);
}

TUpdate_f::TUpdate_f(TUpdateEnvironment environment, QWidget* parent)
    : QDialog(parent), environment_(std::move(environment)), current_(model::CurrentVersion()) {
  setWindowTitle("BEXO - WebUpdate");
  setModal(true);
  // A child of the dialog, so Qt deletes it with the dialog; the destructor still aborts it first.
  client_ = new TUpdateClient(environment_.options, this);

  auto* current = new QGroupBox("Current version", this);
  lblCurrentVersion_ = new QLabel(Q(model::VersionLabel(current_)), current);
  lblCurrentDate_ = new QLabel("- " + ShortDate(current_.ReleaseDate) + " -", current);
  auto* currentLayout = new QHBoxLayout(current);
  currentLayout->addWidget(lblCurrentVersion_);
  currentLayout->addStretch();
  currentLayout->addWidget(lblCurrentDate_);

  auto* latest = new QGroupBox("Latest version", this);
  // Placeholder texts; Apply replaces them only once latest_ is set, and v.latestVisible decides
  // whether they show.
  lblLatestVersion_ = new QLabel("vX.X.X (Build XXX)", latest);
  lblLatestDate_ = new QLabel("- XX.XX.XXXX -", latest);
  btnCheckNow_ = new QPushButton(latest);
  btnCheckNow_->setObjectName("btnCheckNow");
  lblCheckNow_ = new QLabel(latest);
  lblCheckNow_->setCursor(Qt::PointingHandCursor);
  // Lets the label act as a link: eventFilter turns a left-button release on it into CheckNow.
  lblCheckNow_->installEventFilter(this);
  auto* latestLayout = new QGridLayout(latest);
  latestLayout->addWidget(lblLatestVersion_, 0, 0);
  latestLayout->addWidget(lblLatestDate_, 0, 2);
  latestLayout->addWidget(btnCheckNow_, 1, 0);
  latestLayout->addWidget(lblCheckNow_, 1, 2, Qt::AlignRight);
  latestLayout->setColumnStretch(1, 1);

  auto* news = new QGroupBox("News", this);
  mmNews_ = new QPlainTextEdit(news);
  mmNews_->setReadOnly(true);
  mmNews_->setMinimumHeight(160);
  (new QVBoxLayout(news))->addWidget(mmNews_);

  // "&&" shows as one ampersand, since a single & would mark a keyboard mnemonic.
  gbDownload_ = new QGroupBox("Download && install", this);
  lblStatus_ = new QLabel(gbDownload_);
  pbDownload_ = new QProgressBar(gbDownload_);
  pbDownload_->setTextVisible(false);
  lblPercent_ = new QLabel(gbDownload_);
  lblPercent_->setMinimumWidth(48);
  lblPercent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto* downloadLayout = new QGridLayout(gbDownload_);
  downloadLayout->addWidget(lblStatus_, 0, 0, 1, 2);
  downloadLayout->addWidget(pbDownload_, 1, 0);
  downloadLayout->addWidget(lblPercent_, 1, 1);

  btnDownload_ = new QPushButton(this);
  btnDownload_->setObjectName("btnDownload");
  btnClose_ = new QPushButton("Close", this);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnDownload_);
  buttons->addStretch();
  buttons->addWidget(btnClose_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(current);
  layout->addWidget(latest);
  layout->addWidget(news, 1);
  layout->addWidget(gbDownload_);
  layout->addLayout(buttons);
  resize(560, 500);

  connect(btnCheckNow_, &QPushButton::clicked, this, &TUpdate_f::CheckNow);
  connect(btnDownload_, &QPushButton::clicked, this, &TUpdate_f::DownloadNow);
  connect(btnClose_, &QPushButton::clicked, this, &TUpdate_f::reject);
  connect(client_, &TUpdateClient::CheckDone, this, &TUpdate_f::Checked);
  connect(client_, &TUpdateClient::Failed, this, &TUpdate_f::Failed);
  // The signal's maximum is ignored; Apply takes the maximum from the published size of latest_
  // through GetSize.
  connect(client_, &TUpdateClient::Progress, this, [this](qint64 received, qint64) {
    position_ = received;
    Apply();
  });
  connect(client_, &TUpdateClient::DownloadDone, this,
          [this](const QString& path, const QString&, qint64, bool) { Downloaded(path); });

  mmNews_->setPlainText(model::kIdleNews);
  Apply();
}

// A dialog destroyed without reject() still stops a running transfer and removes its partial file.
TUpdate_f::~TUpdate_f() { client_->Abort(); }

void TUpdate_f::Apply() {
  model::TUpdateViewInput in;
  in.state = state_;
  in.newer = newer_;
  in.downloadFailed = downloadFailed_;
  in.server = client_->ServerName().toStdString();
  in.position = position_;
  // GetSize gets null while no check has succeeded.
  in.maximum = model::GetSize(latest_ ? &*latest_ : nullptr);
  const model::TUpdateView v = model::UpdateView(in);

  btnCheckNow_->setText(Q(v.checkText));
  btnCheckNow_->setEnabled(v.checkEnabled);
  btnCheckNow_->setToolTip(Q(v.checkHint));
  lblCheckNow_->setText(Q(v.checkLabelText));
  lblCheckNow_->setVisible(v.checkLabelVisible);
  // Red, with the last error as tooltip, when the view reports a failure; dark blue (0, 0, 0x80)
  // otherwise.
  SetLabelStyle(lblCheckNow_, true, v.checkLabelRed ? QColor(Qt::red) : QColor(0, 0, 0x80));
  lblCheckNow_->setToolTip(v.checkLabelRed ? lastError_ : QString());

  if (latest_) {
    lblLatestVersion_->setText(Q(model::VersionLabel(*latest_)));
    lblLatestDate_->setText("- " + ShortDate(latest_->ReleaseDate) + " -");
  }
  lblLatestVersion_->setVisible(v.latestVisible);
  lblLatestDate_->setVisible(v.latestVisible);
  SetLabelStyle(lblLatestVersion_, v.latestBold, v.latestRed ? QColor(Qt::red) : palette().color(QPalette::WindowText));
  SetLabelStyle(lblLatestDate_, v.latestBold, palette().color(QPalette::WindowText));

  btnDownload_->setText(Q(v.downloadText));
  btnDownload_->setEnabled(v.downloadEnabled);
  btnDownload_->setToolTip(Q(v.downloadHint));
  gbDownload_->setEnabled(v.groupEnabled);
  lblStatus_->setText(Q(v.status));
  lblStatus_->setToolTip(downloadFailed_ ? lastError_ : QString());
  lblPercent_->setText(Q(v.percent));
  // A download without a published size runs the bar as busy.
  if (state_ == model::TUpdateState::Downloading && v.barMaximum <= 0) {
    pbDownload_->setRange(0, 0);
  } else {
    // A finished or idle bar falls back to the range 0 to 100 when no maximum is known.
    pbDownload_->setRange(0, v.barMaximum > 0 ? int(v.barMaximum) : 100);
    pbDownload_->setValue(int(v.barPosition));
  }
}

void TUpdate_f::CheckNow() {
  // The button's enabled state is checked again because CheckNow is public and also reached from
  // the label click; Busy keeps a second operation off the client.
  if (client_->Busy() || !btnCheckNow_->isEnabled()) return;
  state_ = model::TUpdateState::Checking;
  downloadFailed_ = false;
  Apply();
  client_->Check();
}

void TUpdate_f::DownloadNow() {
  // Only after a successful check found a newer version; the dry run stays off here.
  if (client_->Busy() || !latest_ || !newer_) return;
  state_ = model::TUpdateState::Downloading;
  downloadFailed_ = false;
  position_ = 0;
  Apply();
  client_->Download(*latest_);
}

void TUpdate_f::Checked(const model::TVersion& latest, const QByteArray& news) {
  latest_ = latest;
  // The result is compared with the running version; DownloadNow refuses to start without this
  // flag.
  newer_ = model::IsNewerVersion(&*latest_, &current_);
  state_ = model::TUpdateState::Checked;
  // Apply runs before the news is set; the news view then starts at its top and gets the focus.
  Apply();
  mmNews_->setPlainText(NewsText(news));
  mmNews_->moveCursor(QTextCursor::Start);
  mmNews_->setFocus();
}

void TUpdate_f::Failed(model::TUpdateStep step, const QString& reason) {
  lastError_ = QString(model::UpdateStepName(step)) + ": " + reason;
  // Records whether the failure hit a download before state_ becomes Failed, since Apply's status
  // tooltip and the view's texts depend on it.
  downloadFailed_ = state_ == model::TUpdateState::Downloading;
  state_ = model::TUpdateState::Failed;
  position_ = 0;
  Apply();
}

void TUpdate_f::Downloaded(const QString& path) {
  // The Installing state is shown first; then the installer is opened, the main window is closed,
  // and the dialog accepts, in that order.
  state_ = model::TUpdateState::Installing;
  position_ = 0;
  Apply();
  if (environment_.openFile) environment_.openFile(path);
  if (environment_.closeMainWindow) environment_.closeMainWindow();
  accept();
}

void TUpdate_f::reject() {
  // "Close" during a check or a download stops it; a partial installer is removed.
  client_->Abort();
  QDialog::reject();
}

bool TUpdate_f::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lblCheckNow_ && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    CheckNow();
    // Returning true consumes the release, so the label does no further handling of it.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace bexo::ui
