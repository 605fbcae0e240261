#pragma once
// Notification balloons: a small window with a title, a text, optionally a named picture and a
// close button, pointing at a screen position and closing itself after its duration. The
// balloon lives on its own once shown: releasing the hint leaves it up until its time is over.
#include <QObject>
#include <QPointer>

#include <memory>
#include <string>

#include "core/ChangeNotifier.h"
#include "core/CountedObjects.h"
#include "core/Units.h"
#include "streams/services/NotifyHintIntf.h"

class QWidget;

namespace qb::controls {

class TSubImageList;

// The settings every notification hint keeps; Notify shows it.
class TBaseNotifyHint : public Implements<TInterfacedObject, INotifyHint, INotifyHintEvents> {
  QB_CLASS(TBaseNotifyHint, TInterfacedObject)
 public:
  TBaseNotifyHint();

  TScreenPoint GetArrowPosition() override { return FArrowPosition; }
  bool GetCloseButton() override { return FCloseButton; }
  int32_t GetDuration() override { return FDuration; }
  std::string GetText() override { return FText; }
  std::string GetTitle() override { return FTitle; }
  Ref<IInterface> GetImageList() override { return FImageList; }
  std::string GetImageName() override { return FImageName; }
  int32_t GetHintPosition() override { return FHintPosition; }
  void SetArrowPosition(const TScreenPoint& Value) override { FArrowPosition = Value; }
  void SetCloseButton(bool Value) override { FCloseButton = Value; }
  void SetDuration(int32_t Value) override { FDuration = Value; }
  void SetText(const std::string& Value) override { FText = Value; }
  void SetTitle(const std::string& Value) override { FTitle = Value; }
  void SetImageList(IInterface* Value) override { FImageList = Ref<IInterface>(Value); }
  void SetImageName(const std::string& Value) override { FImageName = Value; }
  void SetHintPosition(int32_t Value) override { FHintPosition = Value; }
  void Cancel() override {}
  Ref<IChangeNotifier> OnHintClick() override { return Ref<IChangeNotifier>(FOnHintClick.get()); }

  // Shows Message next to the control through the registered hint (nothing when none is
  // registered): close button on, left-down, the arrow at the centre of the control.
  static void CreateNotifyHint(QWidget* Control, const std::string& Title, const std::string& Message,
                               int32_t Duration);

 protected:
  TScreenPoint FArrowPosition;
  bool FCloseButton = false;
  int32_t FDuration = 5000;
  std::string FText, FTitle, FImageName;
  Ref<IInterface> FImageList;
  int32_t FHintPosition = hpNone;
  Ref<IChangeNotifierIntf> FOnHintClick;
};

// Frees an object once its lifetime has passed (the timer fires once, then frees the object and
// itself); when the object is freed earlier, the destroyer goes with it.
class TDelayedDestroyer : public QObject {
 public:
  TDelayedDestroyer(QObject* ObjectToDestroy, int LifetimeMs);
  ~TDelayedDestroyer() override;

 private:
  QPointer<QObject> FObjectToDestroy;
};

class TBalloonHint : public TBaseNotifyHint {
  QB_CLASS(TBalloonHint, TBaseNotifyHint)
 public:
  TBalloonHint();
  // Hands a shown balloon to a TDelayedDestroyer with the hint's duration.
  ~TBalloonHint() override;

  // Shows a new balloon (one shown before by this hint is closed first). A duration of 0 or
  // less keeps it until it is closed.
  void Notify() override;
  void Cancel() override;

  // The balloon shown last, while it is open.
  QWidget* Balloon() const noexcept;

 private:
  struct Window;
  std::unique_ptr<Window> FWindow;
};

// Makes a new TBalloonHint per request.
class TIBalloonHintCreator : public TICreatorImplement {
  QB_CLASS(TIBalloonHintCreator, TICreatorImplement)
 public:
  Ref<IInterface> CreateInterface() override;
};

// Registers TIBalloonHintCreator on demand as INotifyHint; finalisation removes it. Needs
// InterfaceFactoryUnit and a QApplication.
extern Unit BalloonHintUnit;

}  // namespace qb::controls
