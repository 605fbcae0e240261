#pragma once
// The view frame every editor view derives from, and the view plug-ins that create frames.
//
// A view is a QFrame; its interfaces (IfraView, IInterfaceIdent, IKVFStreamable) sit on a
// counted companion object that weak references can watch. The frame cuts the companion's link
// when Qt destroys it, so managers and items that hold the view weakly read nil from then on,
// while a counted reference to the companion only reaches empty answers.
//
// A view is identified by the class GUID of its frame class (QB_CLASS_GUID on the concrete
// class), never by an instance.
#include <QFrame>
#include <cstdint>
#include <string>

#include "core/NotificationBroker.h"
#include "core/ObjectModel.h"
#include "core/Plugin.h"
#include "editor/EditorIntf.h"

namespace qb {

class TfraView;
class TfraViewIntf;

// The class-level operations of view frame classes.
class TViewClass {
 public:
  virtual ~TViewClass() = default;
  // The caption of the view class, usable without an instance.
  virtual std::string StaticCaption() const = 0;
};

template <class T>
class TViewMeta : public TypedMeta<T>, public TViewClass {
 public:
  using TypedMeta<T>::TypedMeta;
  std::string StaticCaption() const override { return T::StaticCaption(); }
};

// The view-class operations of a frame class; null for a class outside the family.
const TViewClass* ViewClassOf(const MetaClass& Class);

class TfraView : public QFrame, public TObject {
  QB_CLASS(TfraView, TObject)

 public:
  template <class T>
  using MetaOf = TViewMeta<T>;

  explicit TfraView(QWidget* Owner = nullptr);
  ~TfraView() override;

  // The view's interfaces (the companion object).
  Ref<IfraView> AsIfraView() const;
  IInterface* AsIInterface() const noexcept;

  // ---- virtual operations
  // Runs when the change counter returns to 0.
  virtual void DoChanged() {}
  // The rectangle a floating view should get: the frame's client rectangle.
  virtual TRect GetViewClientRect();
  virtual void DoInitView() {}
  virtual void DoDeinitView() {}
  // The caption of the view class (empty in the base; every concrete view has its own).
  static std::string StaticCaption() { return {}; }
  virtual void AdviseViewManager(IInterface* Manager);
  virtual void DoBeforeUnLoad() {}
  virtual void GetInitialFloatPosition(const TRect& MainWindowRect, TRect& R);
  // The view's own state inside a layout stream; the base reads and writes nothing.
  virtual bool LoadFromStream(IKVFStream* Stream);
  virtual bool SaveToStream(IKVFStream* Stream);
  // The view class GUID; GUID_NULL for a class without one of its own.
  virtual Guid InterfaceIdent();
  // Further interfaces of the view beyond the frame's own (IfraView, IInterfaceIdent,
  // IKVFStreamable): a descendant answers them with parts that count on the view's companion
  // (TAggregatedObject over AsIInterface()), so identity and lifetime stay the companion's.
  virtual HResult QueryViewInterface(const Guid& iid, void** out) noexcept;

  // ---- IfraView
  void InitView();
  void DeinitView();
  std::string GetCaption();
  std::string GetStaticCaption();
  void SetParentWindow(QWidget* ParentHandle);
  void SetAlign(TAlign Align);
  void EnableAlign();
  void DisableAlign();
  Ref<INotificationBroker> GetNotificationBroker() const { return FNotificationBroker; }
  Ref<IsvcViewManager> GetViewManager();

  // ---- change bracket
  void BeginChange();
  void EndChange();
  bool IsChanging() const noexcept { return FCHangeCount > 0; }
  int32_t ChangeCount() const noexcept { return FCHangeCount; }

  // The frame's own caption; setting another text announces "ViewCaptionChanged".
  std::string Caption() const { return FCaption; }
  void SetCaption(const std::string& Value);

  bool ViewInitialized() const noexcept { return FViewInitialized; }
  TAlign Align() const noexcept { return FAlign; }
  // The plug-in class that created the frame; null for frames made otherwise.
  const MetaClass* CreatorClass() const noexcept { return FCreatorClass; }
  void SetCreatorClass(const MetaClass* Value) noexcept { FCreatorClass = Value; }

 protected:
  // The empty handler of the frame's focus entry.
  virtual void FrameEnter() {}
  void focusInEvent(QFocusEvent* Event) override;

 private:
  void ApplyAlign();

  bool FViewInitialized = false;
  int32_t FCHangeCount = 0;
  Ref<INotificationBroker> FNotificationBroker;
  Ref<IDataContainer<Ref<IsvcViewManager>>> FViewManager;
  const MetaClass* FCreatorClass = nullptr;
  std::string FCaption;
  TAlign FAlign = alNone;
  int32_t FAlignDisabled = 0;
  Ref<TfraViewIntf> FIntf;
};

// The frame behind a view interface; null when the frame is gone or the view is no TfraView.
TfraView* ViewFrameOf(IInterface* View);

// The class-level operations of view plug-ins.
class TViewPluginClass {
 public:
  virtual ~TViewPluginClass() = default;
  // The frame class this plug-in creates; null in the base.
  virtual const MetaClass* ViewClass() const = 0;
  // Whether the view is left out of the list of views.
  virtual bool Hidden() const = 0;
  // A new frame of ViewClass with Owner as its parent (null when ViewClass is null); its
  // creator class is the plug-in class.
  TfraView* CreateView(QWidget* Owner) const;

 protected:
  virtual const MetaClass& PluginClass() const = 0;
};

template <class T>
class TViewPluginMeta : public TypedMeta<T>, public TViewPluginClass {
 public:
  using TypedMeta<T>::TypedMeta;
  const MetaClass* ViewClass() const override { return T::ViewClass(); }
  bool Hidden() const override { return T::Hidden(); }
  // The static caption of the view class.
  std::string Caption() const override {
    const MetaClass* view = T::ViewClass();
    const TViewClass* ops = view ? ViewClassOf(*view) : nullptr;
    return ops ? ops->StaticCaption() : std::string();
  }

 protected:
  const MetaClass& PluginClass() const override { return *this; }
};

// The view-plug-in operations of a plug-in class; null for a class outside the family.
const TViewPluginClass* ViewPluginClassOf(const MetaClass& Class);

class TViewPlugin : public TPlugin {
  QB_CLASS(TViewPlugin, TPlugin)
 public:
  template <class T>
  using MetaOf = TViewPluginMeta<T>;

  static std::string Copyright() { return {}; }
  static TPluginVersion Version() { return {"1.0", ""}; }
  static const MetaClass* ViewClass() { return nullptr; }
  static bool Hidden() { return false; }
};

// Frame classes that the base view manager can create by class GUID (the catalogue of view
// classes the program knows). Registration is by the units that bring the views.
void RegisterViewClass(const MetaClass& Class);
void UnregisterViewClass(const MetaClass& Class);
// The registered frame classes whose own class GUID is ClassGUID, in registration order.
std::vector<const MetaClass*> ViewClassesWithGUID(const Guid& ClassGUID);

}  // namespace qb
