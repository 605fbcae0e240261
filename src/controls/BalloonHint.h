#pragma once
// The balloon notification hint: a small window with a title, a text and optionally a close
// button that points at a screen position and closes itself after its duration. The hint's
// window lives on its own once shown, so the caller may release the hint at once.
#include <memory>
#include <string>

#include "core/CountedObjects.h"
#include "core/Units.h"
#include "streams/services/NotifyHintIntf.h"

class QWidget;

namespace qb::controls {

class TBalloonHint : public Implements<TInterfacedObject, INotifyHint> {
  QB_CLASS(TBalloonHint, TInterfacedObject)
 public:
  TBalloonHint();
  ~TBalloonHint() override;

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
  // Shows a new balloon (a balloon shown before by this hint is closed first). A duration of 0
  // or less keeps it until it is closed.
  void ShowHint() override;

  // The balloon shown last, while it is open.
  QWidget* Balloon() const noexcept;

 private:
  TScreenPoint FArrowPosition;
  bool FCloseButton = true;
  int32_t FDuration = 0;
  std::string FText, FTitle, FImageName;
  Ref<IInterface> FImageList;
  int32_t FHintPosition = 0;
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
