#pragma once
// The balloon notification hint of the user interface, as far as the program below the user
// interface uses it: a hint made by the interface factory (a new one per request), given its
// texts and position and shown (Notify); it closes itself after its duration or on Cancel. A
// click on it reaches the subscribers of INotifyHintEvents.OnHintClick.
#include <cstdint>
#include <string>

#include "core/Interfaces.h"

namespace qb {

// A point in screen coordinates.
struct TScreenPoint {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(const TScreenPoint&, const TScreenPoint&) = default;
};

// Where the balloon sits relative to the point its arrow marks.
enum THintPosition : int32_t { hpNone, hpLeftUp, hpLeftDown, hpRightUp, hpRightDown };

struct IChangeNotifier;

struct INotifyHint : IInterface {
  QB_INTERFACE(INotifyHint, IInterface, "{E858610A-1C75-43F5-9D60-F96C53EA2C44}")
  virtual TScreenPoint GetArrowPosition() = 0;
  virtual bool GetCloseButton() = 0;
  virtual int32_t GetDuration() = 0;  // milliseconds
  virtual std::string GetText() = 0;
  virtual std::string GetTitle() = 0;
  virtual Ref<IInterface> GetImageList() = 0;
  virtual std::string GetImageName() = 0;
  virtual int32_t GetHintPosition() = 0;
  virtual void SetArrowPosition(const TScreenPoint& Value) = 0;
  virtual void SetCloseButton(bool Value) = 0;
  virtual void SetDuration(int32_t Value) = 0;
  virtual void SetText(const std::string& Value) = 0;
  virtual void SetTitle(const std::string& Value) = 0;
  virtual void SetImageList(IInterface* Value) = 0;
  virtual void SetImageName(const std::string& Value) = 0;
  virtual void SetHintPosition(int32_t Value) = 0;
  // Shows the hint.
  virtual void Notify() = 0;
  // Closes a shown hint.
  virtual void Cancel() = 0;
};

struct INotifyHintEvents : IInterface {
  QB_INTERFACE(INotifyHintEvents, IInterface, "{22544774-51EF-48EE-93AB-CACFA22ED184}")
  // Notified with the hint as sender when the user clicks the balloon.
  virtual Ref<IChangeNotifier> OnHintClick() = 0;
};

}  // namespace qb
