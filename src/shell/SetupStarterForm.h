#pragma once
// The setup-starter window: small, always on top, above the middle of the screen. Two seconds
// after it shows, it downloads the setup, runs it and follows it (TSetupStarter), then starts
// the updated program again with the document and closes.
#include <memory>
#include <string>

class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace qb {

class ISetupEnvironment;
class TSetupStarter;

class TfrmSetupStarter {
 public:
  explicit TfrmSetupStarter(ISetupEnvironment* Environment = nullptr);
  ~TfrmSetupStarter();
  TfrmSetupStarter(const TfrmSetupStarter&) = delete;
  TfrmSetupStarter& operator=(const TfrmSetupStarter&) = delete;

  // Set by the program entry in this order.
  void SetAdInfo(const std::string& Value);
  void SetDownloadURL(const std::string& Value);
  void SetParentExe(const std::string& Value);
  void SetLastProjectFile(const std::string& Value);

  // Shows the window and starts the two-second timer of the setup step.
  void Show();
  // act_StartSetup (also the retry button).
  void StartSetup();

  QDialog* Form() const noexcept;
  QLabel* StepInfo() const noexcept;
  QProgressBar* Bar() const noexcept;
  QPushButton* StartAppButton() const noexcept;
  QPushButton* StartSetupButton() const noexcept;
  QTimer* UpdateTimer() const noexcept;
  TSetupStarter& Logic() const noexcept;

 private:
  struct Parts;
  std::unique_ptr<Parts> F;
};

// The setup-starter mode for the program entry: the window with the values of the switches
// "a", "d", "e" and "f", shown until it closes (needs a QApplication); answers the loop's code.
int RunSetupStarterMode(const std::string& AdInfo, const std::string& DownloadURL, const std::string& ParentExe,
                        const std::string& LastProjectFile);

}  // namespace qb
