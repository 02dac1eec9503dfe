/*
 * Turns the update window's state into the text and flags of each control. UpdateView starts from
 * the idle defaults and lays the checked look over every state that follows a successful check. It
 * then applies the changes of the current state. PercentText gives the percentage shown, and
 * UpdateStepName gives a step's name for messages.
 */
#include "model/update/UpdateView.h"

namespace bexo::model {

const char* const kIdleNews = " *** You'll have to check for updates in order to receive the latest news! ***";

const char* UpdateStepName(TUpdateStep step) {
  switch (step) {
    case TUpdateStep::Address: return "address";
    case TUpdateStep::Probe: return "probe";
    case TUpdateStep::VersionFile: return "version file";
    case TUpdateStep::News: return "news";
    case TUpdateStep::Installer: return "installer";
    // None, and any value outside the enum, falls through to the empty name.
    case TUpdateStep::None: break;
  }
  return "";
}

std::string PercentText(int64_t position, int64_t maximum) {
  // A maximum of zero or less means no size was published, so the text stays empty. A negative
  // position counts as 0.
  if (maximum <= 0) return {};
  if (position < 0) position = 0;
  // Rounded half up, in integers: sizes reach 2^31 and positions never pass them.
  const int64_t percent = (position * 200 / maximum + 1) / 2;
  return std::to_string(percent) + " %";
}

TUpdateView UpdateView(const TUpdateViewInput& in) {
  TUpdateView v;
  v.checkText = "Check for updates";
  v.checkLabelText = "CHECK NOW!";
  v.downloadText = "Download updates";
  v.status = "Idle...";
  v.percent = "0 %";
  // A failed download came after a good check, so it keeps the checked look. A failed check does
  // not.
  const bool checked = in.state == TUpdateState::Checked || in.state == TUpdateState::Downloading ||
                       in.state == TUpdateState::Installing || (in.state == TUpdateState::Failed && in.downloadFailed);
  if (checked) {
    // A check that succeeded stays shown: the button keeps its last text and stays off.
    v.checkText = "Check complete!";
    v.checkEnabled = false;
    v.checkLabelVisible = false;
    v.latestVisible = true;
    v.latestBold = in.newer;
    v.latestRed = in.newer;
    v.newsIdle = false;
    // Downloading is offered only when the checked version is newer.
    v.downloadEnabled = in.newer;
  }
  switch (in.state) {
    case TUpdateState::Idle:
    case TUpdateState::Checked:
      break;
    case TUpdateState::Checking:
      v.checkText = "Please wait...";
      v.checkEnabled = false;
      v.checkLabelVisible = false;
      break;
    case TUpdateState::Failed:
      // A failed download offers a retry of the download, while the check button keeps its
      // completed look.
      if (in.downloadFailed) {
        v.downloadText = "Failed... Retry?";
        v.downloadEnabled = true;
        v.downloadHint = in.server +
                         " server cannot be reached or takes too long to respond... Do you want to retry now? "
                         "(please check the firewall settings and make sure you are connected to the Internet!)";
      } else {
        // A failed check turns the check button and the label into retry prompts and turns
        // downloading off.
        v.downloadEnabled = false;
        v.checkLabelVisible = true;
        v.checkLabelText = "FAILED... RETRY?";
        v.checkLabelRed = true;
        v.checkText = "Failed... Retry?";
        v.checkEnabled = true;
        v.checkHint = "Connection to the " + in.server +
                      " server has failed... Do you want to retry now? (please make sure you are connected to the "
                      "Internet!)";
      }
      break;
    case TUpdateState::Downloading:
      v.groupEnabled = true;
      v.downloadEnabled = false;
      v.downloadText = "Downloading...";
      // With maximum 0 the percent text is empty and the bar's maximum stays 0.
      v.percent = PercentText(in.position, in.maximum);
      v.barPosition = in.position;
      v.barMaximum = in.maximum;
      break;
    case TUpdateState::Installing:
      v.groupEnabled = true;
      v.downloadEnabled = false;
      v.downloadText = "Installing...";
      v.status = "Installing in progress... Please wait!";
      // Passing the maximum as the position shows "100 %", or empty text when no size was
      // published.
      v.percent = PercentText(in.maximum, in.maximum);
      break;
  }
  return v;
}

}  // namespace bexo::model
