#pragma once
// The program's browser control for information pages: the web view of the platform with the
// pages and pictures of web addresses fetched through the program-wide download manager (the
// page is set again when they arrive), no scroll bars on a page whose body says
// "overflow: hidden", no context menu unless allowed, and OnInitWebPage for every page shown,
// also after the user refreshed it with F5.
#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace qb::platform {
class IWebView;
}

namespace qb {

class TKelvWebBrowser {
 public:
  using TBeforeNavigate = std::function<void(const std::string& URL, bool& Cancel)>;
  using TNotify = std::function<void(TKelvWebBrowser* Sender)>;

  // The view is a child of Parent, which owns its widget; the caller owns this object.
  explicit TKelvWebBrowser(QWidget* Parent);
  ~TKelvWebBrowser();
  TKelvWebBrowser(const TKelvWebBrowser&) = delete;
  TKelvWebBrowser& operator=(const TKelvWebBrowser&) = delete;

  void Navigate(const std::string& URL);
  void Refresh();
  std::string LocationURL() const;
  QWidget* Widget() const;
  platform::IWebView& View() const { return *FView; }

  bool AllowContextMenu() const noexcept { return FAllowContextMenu; }
  void SetAllowContextMenu(bool Value);

  TBeforeNavigate OnBeforeNavigate2;
  TNotify OnInitWebPage;

 private:
  void InitWebPage();
  platform::IWebView* FView;  // owned by its widget
  bool FAllowContextMenu = false;
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

// The loader the browsers use: the program-wide download manager (IDownloadManager) when one
// is registered; the file arrives through the cache's change notifier on the main thread.
void LoadThroughDownloadManager(const std::string& URL, std::function<void(const std::string& LocalFile)> Done);

}  // namespace qb
