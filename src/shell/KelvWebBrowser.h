#pragma once
// The program's browser control for information pages: the web view of the platform with the
// pages and pictures of web addresses fetched through the program-wide download manager (the
// page is set again when they arrive), no scroll bars on a page whose body says
// "overflow: hidden", no context menu unless allowed, and OnInitWebPage for every page shown,
// also after the user refreshed it with F5.
//
// The page is initialised when a document completes (the page and each of its frames: once per
// document), and after a refresh once the downloads it started have completed: navigations
// begun and not completed are counted (PageCounter), so a download that begins while none is
// under way is a refresh; downloads under way are counted too (ObjCounter). Each event is handled
// here first and then handed to the published event of the same name. A failed navigation
// raises OnNavigateError and then asks OnNavigateErrorPage for a replacement page, which is shown
// when the handler allows it; the control itself shows no error page of its own.
#include <cstdint>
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
  using TUrlNotify = std::function<void(TKelvWebBrowser* Sender, const std::string& URL)>;
  using TNavigateError =
      std::function<void(TKelvWebBrowser* Sender, const std::string& URL, int32_t StatusCode, bool& Cancel)>;
  using TNavigateErrorPage = std::function<void(TKelvWebBrowser* Sender, std::string& ErrorURL, bool& Allow)>;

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

  // The print dialog, then the page printed (nothing when the dialog is cancelled).
  void Print();
  // Mode 0: no border around the shown document; mode 1: the standard border. Nothing happens
  // while the control shows no document.
  static void SetBrowserBorder(TKelvWebBrowser& Control, int32_t Mode);
  bool BorderShown() const;

  int32_t PageCounter() const noexcept { return FPageCounter; }
  int32_t ObjCounter() const noexcept { return FObjCounter; }
  bool IsRefresh() const noexcept { return FIsRefresh; }

  TBeforeNavigate OnBeforeNavigate2;
  TUrlNotify OnDocumentComplete;
  TNotify OnDownloadBegin;
  TNotify OnDownloadComplete;
  TUrlNotify OnNavigateComplete2;
  TNavigateError OnNavigateError;
  TNotify OnInitWebPage;
  TNavigateErrorPage OnNavigateErrorPage;

 private:
  void InitWebPage();
  void BeforeNavigate(const std::string& URL, bool& Cancel);
  void DocumentComplete(const std::string& URL);
  void DownloadBegin();
  void DownloadComplete();
  void NavigateComplete(const std::string& URL);
  void NavigateError(const std::string& URL, int32_t StatusCode, bool& Cancel);
  platform::IWebView* FView;  // owned by its widget
  bool FAllowContextMenu = false;
  int32_t FPageCounter = 0;
  int32_t FObjCounter = 0;
  bool FIsRefresh = false;
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

// The loader the browsers use: the program-wide download manager (IDownloadManager) when one
// is registered; the file arrives through the cache's change notifier on the main thread.
void LoadThroughDownloadManager(const std::string& URL, std::function<void(const std::string& LocalFile)> Done);

}  // namespace qb
