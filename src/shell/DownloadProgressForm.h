#pragma once
// The modal download progress window: a bar that never moves back, the remaining time, the
// "Abbrechen" button and, with an information address, the information page above them (its
// first page and frames load inside, every link the user follows opens in the system's
// browser). Closing the window for any reason cancels the run's progress.
#include <cstdint>
#include <memory>
#include <string>

#include "core/Interfaces.h"

class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;

namespace qb {

struct IProgress2;
class TKelvWebBrowser;

// The sizes of the window (client sizes at 96 dots per inch).
struct TDownloadProgressLayout {
  struct TSize {
    int32_t Width = 0;
    int32_t Height = 0;
    bool operator==(const TSize&) const = default;
  };
  static constexpr TSize DesignClientSize{432, 141};
  static constexpr int32_t BrowserMargin = 8;
  // The information page: at least 150 high, and 408 wide unless more than 407 is asked for.
  static TSize BrowserSize(int32_t AdWidth, int32_t AdHeight);
  // The window around a browser of that size (OrigHeight: the height without one).
  static TSize ClientSize(TSize Browser, int32_t OrigHeight);
};

class TfrmDownloadProgress {
 public:
  TfrmDownloadProgress(int32_t aAdWidth, int32_t aAdHeight, const std::string& aAdURL);
  ~TfrmDownloadProgress();
  TfrmDownloadProgress(const TfrmDownloadProgress&) = delete;
  TfrmDownloadProgress& operator=(const TfrmDownloadProgress&) = delete;

  void SetAdURL(const std::string& Value);
  void SetAdWidth(int32_t Value);
  void SetAdHeight(int32_t Value);
  void SetProgress(IProgress2* Value);
  // The window's title.
  void SetCaption(const std::string& Value);
  // The text above the bar.
  void SetProgressCaption(const std::string& Value);
  void SetShowEstimatedTime(bool Value);
  // The refresh the idle timer runs: bar, remaining time, captions.
  void ApplicationEventsIdle();

  QDialog* Form() const noexcept;
  QLabel* PleaseWait() const noexcept;
  QLabel* EstimatedTime() const noexcept;
  QProgressBar* Bar() const noexcept;
  QPushButton* CancelButton() const noexcept;
  TKelvWebBrowser* Browser() const noexcept;
  bool Loading() const noexcept;

 private:
  void UpdateLayout();
  struct Parts;
  std::unique_ptr<Parts> F;
};

}  // namespace qb
