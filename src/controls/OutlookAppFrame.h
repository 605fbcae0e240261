#pragma once
// The pages of the main window: a page is a frame derived from TBaseOutlookAppFrame, shown one at
// a time beside the window's column of page buttons. The window knows a page only by its class:
// page classes register by name (caption, hint, help address and a maker), so that a window can
// offer the button of a page whose class may be missing from the program (its button then stays
// disabled).
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QImage;

namespace qb::controls {

class TBaseOutlookAppFrame;

// A page class: its name, its class-level answers and its maker.
struct TOutlookAppFrameClass {
  std::string Name;
  std::function<std::string()> Caption;
  std::function<std::string()> Hint;
  std::function<std::string()> HelpContext;  // the page's help address; empty for none
  std::function<TBaseOutlookAppFrame*(QWidget* Owner)> Create;
};

// Registers a page class under its name (compared without regard to case); a second
// registration of the name replaces the first. The entry stays at one address until it is
// unregistered.
void RegisterOutlookAppFrameClass(TOutlookAppFrameClass Class);
void UnregisterOutlookAppFrameClass(std::string_view Name);
// The registered class of that name, or nil.
const TOutlookAppFrameClass* FindOutlookAppFrameClass(std::string_view Name);

// The class entry of a page type T with the static members Caption(), Hint() and HelpContext().
template <class T>
TOutlookAppFrameClass OutlookAppFrameClassOf(std::string Name) {
  return {std::move(Name), [] { return T::Caption(); }, [] { return T::Hint(); }, [] { return T::HelpContext(); },
          [](QWidget* Owner) -> TBaseOutlookAppFrame* { return new T(Owner); }};
}

class TBaseOutlookAppFrame : public QWidget {
 public:
  using TNotifyEvent = std::function<void(TBaseOutlookAppFrame* Sender)>;
  using TSwitchFrameEvent = std::function<void(TBaseOutlookAppFrame* Sender, const std::string& FrameClass)>;

  explicit TBaseOutlookAppFrame(QWidget* Parent = nullptr);
  ~TBaseOutlookAppFrame() override;

  // Class-level answers of the base: empty.
  static std::string Caption() { return {}; }
  static std::string Hint() { return {}; }
  static std::string HelpContext() { return {}; }

  // The picture the main window paints behind the page (bottom right); null for none.
  const QImage* BackgroundImage() const noexcept { return FBackgroundImage.get(); }
  void SetBackgroundImage(const QImage& Image);

  // The largest size the page may take; -1 no limit.
  int32_t MaxWidth = -1;
  int32_t MaxHeight = -1;

  TNotifyEvent OnChanged;
  TSwitchFrameEvent OnSwitchFrame;
  virtual void SetOnStartUpdate(std::function<void()> Value) { FOnStartUpdate = std::move(Value); }
  const std::function<void()>& OnStartUpdate() const noexcept { return FOnStartUpdate; }

  virtual void UpdateFrame() {}

  // Raises OnChanged.
  void Changed();
  // Raises OnSwitchFrame with the name of the page class wanted.
  void SwitchToFrame(const std::string& FrameClass);

 protected:
  void resizeEvent(QResizeEvent* Event) override;

 private:
  std::unique_ptr<QImage> FBackgroundImage;
  std::function<void()> FOnStartUpdate;
};

}  // namespace qb::controls
