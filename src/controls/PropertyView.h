#pragma once
// The host of property sheets: a widget that holds a list of property objects with one active
// entry, finds the sheet for the active property by the sheet GUIDs the property names, embeds
// the sheet's window, keeps it sized, hands it the property (or the whole list) and reports the
// property's changes.
//
// Sheets are implementations registered in the plug-in interface factory (or the interface
// factory) by other modules; they talk back to their host only through IPropertySheetHost,
// which the view hands them when it links them.
#include <cstdint>
#include <functional>
#include <memory>

#include <QWidget>

#include "core/Align.h"
#include "core/CountedObjects.h"
#include "core/InterfaceLists.h"
#include "streams/pictures/Bitmap32Intf.h"
#include "streams/settings/PropertyObjects.h"

namespace qb::controls {

class TIPropertyView;

// Fills a picture with what a sheet should show behind itself.
using TPropertySheetBackgroundProvider = std::function<void(IBitmap32* Background)>;

// What a sheet may ask of the view that hosts it.
struct IPropertySheetHost : IInterface {
  QB_INTERFACE(IPropertySheetHost, IInterface, "{2F7C0E51-93A4-4B6E-8D2F-5C1A7E39B604}")
  // Embeds the shown sheet again, adapting the view to the sheet's bounds first.
  virtual void RelinkSheetWithBounds() = 0;
  // Sizes the view to the sheet's preferred size when AutoSize is set.
  virtual void ApplyAutoSize() = 0;
  // The view's client rectangle.
  virtual TRect GetClientRect() = 0;
  // What the view's OnGetUpdateInfo answers (nil without a handler).
  virtual void* GetUpdateInfo() = 0;
  // The view itself, but only to a caller of this program's module; nil for any other.
  virtual TIPropertyView* GetView(TModuleHandle Instance) = 0;
};

// An editor page for property objects, made by another module.
struct IPropertySheet : IInterface {
  QB_INTERFACE(IPropertySheet, IInterface, "{6EE38C0B-FAF4-43E8-9FF1-8CB0AAEF21B6}")
  virtual void SetProperty(IProperty* Property) = 0;
  virtual Ref<IProperty> GetProperty() = 0;
  // Shows the sheet's window inside ParentWindow at R; a null window and an empty rectangle
  // detach it.
  virtual void Embed(QWidget* ParentWindow, const TRect& R) = 0;
  // The host the sheet talks back to (nil when it is detached for good).
  virtual void SetHost(IPropertySheetHost* Host) = 0;
  // Nil removes the provider.
  virtual void SetBackgroundProvider(TPropertySheetBackgroundProvider Provider) = 0;
};

// Optional layout of a sheet.
struct IPropertySheetLayout : IInterface {
  QB_INTERFACE(IPropertySheetLayout, IInterface, "{9A103942-24D7-44E9-BE9A-124A090C49D2}")
  virtual TRect GetBoundsRect() = 0;
  virtual TRect GetPreferredRect() = 0;
  virtual void SetClientRect(const TRect& R, bool Flag) = 0;
  virtual bool UsesOwnBounds() = 0;
  virtual void Activate() = 0;
  virtual void Deactivate() = 0;
  virtual bool IsActive() = 0;
  virtual void Recreate() = 0;
};

// Optional: a sheet that edits a whole list of properties.
struct IMultiPropertySheet : IInterface {
  QB_INTERFACE(IMultiPropertySheet, IInterface, "{3AFF8ADC-11EA-44FB-940A-E820F0B1D860}")
  virtual Ref<IInterfaceList<IProperty>> GetPropertiesList() = 0;
  virtual void SetPropertiesList(IInterfaceList<IProperty>* List, int32_t ActiveIndex) = 0;
};

// The first sheet GUID the property names; the null GUID for nil or none.
Guid FirstPropertySheetGUID(IProperty* Property);

class TIPropertyView : public QWidget {
 public:
  using TNotifyEvent = std::function<void(TIPropertyView* Sender)>;
  using TOnPropertySheetCreated = std::function<void(TIPropertyView* Sender, IPropertySheet* Sheet)>;
  using TOnGetUpdateInfo = std::function<void(TIPropertyView* Sender, void*& Dest)>;

  explicit TIPropertyView(QWidget* Parent = nullptr);
  ~TIPropertyView() override;

  // The active property, or nil.
  Ref<IProperty> Properties() const;
  // Replaces (or appends) the active entry and requests its sheet; nil closes the sheet and
  // removes the active entry.
  void SetProperties(IProperty* Value);
  void ClearProperties() { SetProperties(nullptr); }
  void SetPropertiesList(IInterfaceList<IProperty>* AList, int32_t AnActiveProperty);
  Ref<IInterfaceList<IProperty>> PropertiesList() const { return FPropertiesList; }
  int32_t ActiveProperty() const noexcept { return FActiveProperty; }

  // The sheet asked for; null: the property's first sheet.
  Guid SheetGUID() const noexcept { return FSelectedSheet; }
  void SetSheetGUID(const Guid& Value) { FSelectedSheet = Value; }
  Ref<IPropertySheet> Sheet() const { return FCurrentPropertySheet; }
  Guid CurrentSheetGUID() const noexcept { return FCurrentPropertySheetGUID; }
  bool ShowsSheet(const Guid& Intf) const;

  void RelinkSheet(bool UpdateBoundsRect);
  void RecreateSheet();
  // The background handed to sheets: the view's size, what lies behind it or its colour.
  void GetBackground(IBitmap32* Background);

  bool AutoSizeSheet() const noexcept { return FAutoSize; }
  void SetAutoSizeSheet(bool Value);
  bool DecoupledEmbedding() const noexcept { return FDecoupledEmbedding; }
  void SetDecoupledEmbedding(bool Value) noexcept { FDecoupledEmbedding = Value; }
  bool ParentBackground() const noexcept { return FParentBackground; }
  void SetParentBackground(bool Value) noexcept { FParentBackground = Value; }
  // The alignment the owner gave the view (it decides how the sheet's bounds are taken).
  TAlign Align() const noexcept { return FAlign; }
  void SetAlign(TAlign Value) noexcept { FAlign = Value; }

  // The host interface handed to sheets.
  IPropertySheetHost* Host() const noexcept;

  TNotifyEvent OnPropertiesChanged;
  TOnPropertySheetCreated OnPropertySheetCreated;
  TNotifyEvent OnShowPropertySheet;
  TOnGetUpdateInfo OnGetUpdateInfo;

  // Shows the sheet for the active property now (what a queued request runs).
  void ShowSheet();

 protected:
  void resizeEvent(QResizeEvent* Event) override;

 private:
  class THost;
  void RequestShowSheet();
  void CloseSheet();
  Ref<IPropertySheet> FindSheet(const Guid& SheetID);
  void HandOverProperty();
  void AdaptToSheetBounds();
  void ApplyAutoSizeNow();
  void Subscribe();
  void Unsubscribe();

  bool FEmbedding = false;
  Ref<IPropertySheet> FCurrentPropertySheet;
  Guid FCurrentPropertySheetGUID;
  Guid FSelectedSheet;
  Ref<IInterfaceList<IProperty>> FPropertiesList;
  int32_t FActiveProperty = 0;
  Ref<IBitmap32> FBackground;
  bool FAutoSize = false;
  bool FDecoupledEmbedding = true;
  bool FParentBackground = true;
  TAlign FAlign = alNone;
  void PropertyChanged(IInterface* Sender, void* EventData, void* UserData);
  Ref<IChangeNotifier> FSubscribed;  // the notifier of the active property we listen to
  Ref<THost> FHost;
  std::shared_ptr<TIPropertyView*> FAlive = std::make_shared<TIPropertyView*>(this);
  uint64_t FShowKey = 0;
};

}  // namespace qb::controls
