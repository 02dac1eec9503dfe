#pragma once
// What each control of the web-update window shows in each state, and the steps of a check and a
// download. The window only applies this table.

#include <cstdint>
#include <string>

namespace bexo::model {

enum class TUpdateState { Idle, Checking, Checked, Failed, Downloading, Installing };

// The steps in the order they run; the first failure ends the attempt.
enum class TUpdateStep { None, Address, Probe, VersionFile, News, Installer };
// "address", "probe", "version file", "news", "installer" (empty for None).
const char* UpdateStepName(TUpdateStep step);

struct TUpdateViewInput {
  TUpdateState state = TUpdateState::Idle;
  bool newer = false;              // the latest version checked is newer than the running one
  bool downloadFailed = false;     // Failed: the download failed (else the check did)
  std::string server;              // the update server's name, for the hints
  int64_t position = 0, maximum = 0;  // the installer's bytes so far and its published size
};

struct TUpdateView {
  // The "check" button and the label beside it ("CHECK NOW!", clickable).
  std::string checkText;
  bool checkEnabled = true;
  std::string checkHint;
  bool checkLabelVisible = true;
  std::string checkLabelText;
  bool checkLabelRed = false;
  // The two labels of the latest version.
  bool latestVisible = false;
  bool latestBold = false;
  bool latestRed = false;  // the first label only
  // "Download updates" and the group "Download && install" with its labels and progress bar.
  std::string downloadText;
  bool downloadEnabled = false;
  std::string downloadHint;
  bool groupEnabled = false;
  std::string status;
  std::string percent;     // empty while the size is not published
  int64_t barPosition = 0, barMaximum = 0;  // maximum 0 with a download running: a busy bar
  bool newsIdle = true;    // the news box shows the idle text
};

TUpdateView UpdateView(const TUpdateViewInput& in);

// The news box before a check.
extern const char* const kIdleNews;
// "n %": round(position / maximum * 100); empty when the maximum is 0.
std::string PercentText(int64_t position, int64_t maximum);

}  // namespace bexo::model
