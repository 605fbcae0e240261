#pragma once
// The program's web-page view: a small interface over QTextBrowser, which shows local HTML
// pages (files and resources). An address it cannot fetch itself (http, https, ...) is shown as
// a page holding that address as a link. Every navigation, the first one included, is first
// offered to the before-navigate handler, which may cancel it; the init handler runs once, when
// the first page has been set up. Links the user clicks become navigations of the view.
//
// With a resource loader, addresses the view cannot read itself (http, https) are fetched by
// the loader: the page shows once its file has arrived, and each picture of it is fetched the
// same way, the page being set again on arrival. The page-loaded handler runs for every page
// set up, also after Reload. A page whose body style says "overflow: hidden" shows no scroll
// bars; other pages show them as needed.
//
// The view reports the course of a navigation as a web browser does: before-navigate, download
// begin, navigate complete, download complete and document complete (with the address of the
// completed document), in that order. A page's frames (iframe and frame elements) are documents
// of their own: each is offered to the before-navigate handler and reported complete between the
// page's navigate complete and its download complete; their bodies are shown in the page where
// the frame stands (the frame's own style and scripts are not). Reload reports only download
// begin and download complete. Pictures fetched through the loader are downloads of their own
// (begin when asked for, complete when they arrive). A document that cannot be read (a missing
// file, a failed fetch) reports navigate error instead of navigate complete; unless its handler
// cancels, the view shows the address as a link, then reports download and document complete.
// A handler that navigates elsewhere ends the failed navigation there.
#include <cstdint>
#include <functional>
#include <string>

class QWidget;

namespace qb::platform {

class IWebView {
 public:
  using TBeforeNavigateEvent = std::function<void(const std::string& URL, bool& Cancel)>;
  using TInitWebPageEvent = std::function<void()>;

  virtual ~IWebView() = default;
  virtual void Navigate(const std::string& URL) = 0;
  // The address of the page shown; empty before the first page.
  virtual std::string LocationURL() const = 0;
  virtual void SetOnBeforeNavigate(TBeforeNavigateEvent Handler) = 0;
  virtual void SetOnInitWebPage(TInitWebPageEvent Handler) = 0;
  // Fetches URL and calls Done on the main thread with a local file holding it (empty: failed).
  using TResourceLoader =
      std::function<void(const std::string& URL, std::function<void(const std::string& LocalFile)> Done)>;
  virtual void SetResourceLoader(TResourceLoader Loader) { (void)Loader; }
  virtual void SetOnPageLoaded(TInitWebPageEvent Handler) { (void)Handler; }
  // Shows the current page again (its resources fetched anew).
  virtual void Reload() {}
  using TUrlEvent = std::function<void(const std::string& URL)>;
  // StatusCode: 404 for a local file that cannot be read, 0 for a failed fetch.
  using TNavigateErrorEvent = std::function<void(const std::string& URL, int32_t StatusCode, bool& Cancel)>;
  virtual void SetOnNavigateComplete(TUrlEvent Handler) { (void)Handler; }
  virtual void SetOnDocumentComplete(TUrlEvent Handler) { (void)Handler; }
  virtual void SetOnDownloadBegin(TInitWebPageEvent Handler) { (void)Handler; }
  virtual void SetOnDownloadComplete(TInitWebPageEvent Handler) { (void)Handler; }
  virtual void SetOnNavigateError(TNavigateErrorEvent Handler) { (void)Handler; }
  // Whether a page is shown (the document border applies only then).
  virtual bool HasDocument() const { return !LocationURL().empty(); }
  // The border around the shown document: none, or the view's standard frame.
  virtual void SetDocumentBorder(bool Shown) { (void)Shown; }
  // Prints the page through the print dialog (nothing when the user cancels it).
  virtual void Print() {}
  // The view's widget (owned by its Qt parent, or by the caller when it has none).
  virtual QWidget* Widget() = 0;
};

// A new view over QTextBrowser, a child of Parent; it lives as long as its widget (deleting
// the widget deletes the view). It starts with the default resource loader.
IWebView* CreateTextBrowserWebView(QWidget* Parent);

// The loader new views start with (the shell installs the download manager's; none: web
// addresses show as links).
void SetDefaultResourceLoader(IWebView::TResourceLoader Loader);

}  // namespace qb::platform
