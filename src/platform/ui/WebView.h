#pragma once
// The program's web-page view: a small interface over QTextBrowser, which shows local HTML
// pages (files and resources). An address it cannot fetch itself (http, https, ...) is shown as
// a page holding that address as a link. Every navigation, the first one included, is first
// offered to the before-navigate handler, which may cancel it; the init handler runs once, when
// the first page has been set up. Links the user clicks become navigations of the view.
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
  // The view's widget (owned by its Qt parent, or by the caller when it has none).
  virtual QWidget* Widget() = 0;
};

// A new view over QTextBrowser, a child of Parent; it lives as long as its widget (deleting
// the widget deletes the view).
IWebView* CreateTextBrowserWebView(QWidget* Parent);

}  // namespace qb::platform
