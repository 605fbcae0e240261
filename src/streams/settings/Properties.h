#pragma once
// Settings classes and lists of them.
//
// A settings class derives from TProperties, declares its fields, sets their defaults in its
// constructor and writes and reads them in the chunked stream (SaveToKVFStream and
// LoadFromKVFStream: inherited part first, then its own fields in one sub-chunk of version 0, so
// a blob of a newer version with more fields still loads). Everything else comes from the base:
// copying (Assign, Clone), resetting (DefaultValues), storage as a byte blob in a stream or in one
// registry value, and editing in a modal dialog through editor frames found by class name.
//
// TPropertiesList keeps settings objects with a category and the class that registered them,
// and stores them as a whole in a registry key (one value per class), in a chunked stream and in
// a settings-list file.
//
// Loaders and savers answer false instead of raising.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/InterfaceFactory.h"
#include "core/InterfaceLists.h"
#include "core/Plugin.h"
#include "platform/Registry.h"
#include "streams/chunked/KVFStreamWinTypes.h"

namespace qb {

QB_RESOURCESTRING(SPropertiesDialogCaption, "Einstellungen")
QB_RESOURCESTRING(SPropertiesLoadFailed, "Die Einstellungen '%s' konnten nicht geladen werden: %s")
QB_RESOURCESTRING(SPropertiesNotProperties, "'%s' ist keine Klasse von Einstellungen")

// Format number and version of a settings-list file.
inline constexpr int32_t KVF_FORMAT_PROPERTIES_LIST = 0x507;
inline constexpr int32_t KVF_VERSION_PROPERTIES_LIST = 0x100;
// Chunk of one settings object in a settings list.
inline constexpr uint32_t KVF_CHUNK_PROPERTIES = 0x101;

class TProperties;
class TPropertyEditorFrame;

// A class reference to an editor frame class (a descendant of TPropertyEditorFrame).
using TPropertyEditorFrameClass = const MetaClass*;
// A class reference to a settings class (a descendant of TProperties).
using TPropertiesClass = const MetaClass*;

// Editor frame classes in order.
class TPropertyEditorFrameClassList {
 public:
  void Add(TPropertyEditorFrameClass FrameClass) { FItems.push_back(FrameClass); }
  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  // Raises EListError for an index outside the list.
  TPropertyEditorFrameClass Items(int32_t Index) const;
  const std::vector<TPropertyEditorFrameClass>& List() const noexcept { return FItems; }

 private:
  std::vector<TPropertyEditorFrameClass> FItems;
};

// The plain part of an editor page for a settings object: it shows the settings object it is
// given and edits it. The widget side comes with the user interface, which registers its frame
// classes by name in the class registry (ClassRegistry) so that settings classes find them.
class TPropertyEditorFrame : public TObject {
  QB_CLASS(TPropertyEditorFrame, TObject)
 public:
  using TNotifyEvent = std::function<void(TObject* Sender)>;

  TPropertyEditorFrame() = default;

  // Stores the settings object (not owned) and refreshes the page from it.
  virtual void SetProperties(TProperties* Value);
  // Data of the caller of the dialog; ignored here.
  virtual void SetUserData(void* /*UserData*/) {}
  // Class level: the page caption.
  static std::string Caption() { return {}; }
  virtual void DoSetProperties(TProperties* Value) { FProperties = Value; }
  // Fires OnChanged with the frame as sender.
  virtual void Changed();
  // Refreshes the page from the settings object.
  virtual void UpdateGUI() {}
  // Whether the page may close (a page with invalid input answers false).
  virtual bool CloseQuery() { return true; }
  // Asks for a refresh through the main loop: a burst of requests before the loop comes round
  // gives one UpdateGUI; a frame destroyed meanwhile is not called. Without a main loop the
  // refresh runs at once.
  void InvalidateGUI();

  TProperties* Properties() const noexcept { return FProperties; }

  TNotifyEvent FOnChanged;

 protected:
  TProperties* FProperties = nullptr;

 private:
  // Lives as long as the frame; queued refreshes hold it weakly.
  std::shared_ptr<TPropertyEditorFrame*> FAlive = std::make_shared<TPropertyEditorFrame*>(this);
  uint64_t FInvalidateKey = 0;
};

// The modal dialog that hosts an editor frame; the user interface registers it in the
// interface factory (a new dialog per request).
struct IPropertyFrameDialog : IInterface {
  QB_INTERFACE(IPropertyFrameDialog, IInterface, "{6F1C3B2E-8E0A-4C57-9C1D-2B7A54E3D9F1}")
  // Shows the frame modally under Caption; answers true when the dialog was closed with OK.
  virtual bool Execute(TPropertyEditorFrame* Frame, const std::string& Caption, bool StayOnTop) = 0;
};

QB_RESOURCESTRING(SPropertiesDialogOK, "OK")
QB_RESOURCESTRING(SPropertiesDialogCancel, "Abbrechen")

// The layout of the dialog that hosts an editor frame, for the widgets that the user interface
// builds: a bottom panel with OK and Cancel, and the main panel that holds the frame.
struct TPropertyFrameDialogLayout {
  struct TSize {
    int32_t Width = 0;
    int32_t Height = 0;
    bool operator==(const TSize&) const = default;
  };
  static constexpr TSize DesignClientSize{425, 369};
  static constexpr int32_t BottomPanelHeight = 41;
  static constexpr int32_t MainPanelLeft = 6, MainPanelTop = 6;
  static constexpr TSize MainPanelSize{413, 311};
  static constexpr TSize OKButtonSize{99, 25};
  static constexpr TSize CancelButtonSize{99, 24};
  // The frame's place inside the main panel.
  static constexpr int32_t FrameLeft = 1, FrameTop = 1;

  // A length of a frame designed at 96 dots per inch at the screen's resolution, rounded to
  // the nearest pixel (halves away from zero).
  static int32_t ScaleFromDesign(int32_t Value, int32_t ScreenDPI);
  // The dialog size at which the main panel's client area is 2 pixels larger than the frame in
  // each direction, given the present dialog size and main-panel client size.
  static TSize DialogSizeForFrame(TSize Frame, TSize Dialog, TSize MainPanelClient);
  // The left edges of OK and Cancel in a bottom panel of PanelWidth: either side of the middle.
  static int32_t OKButtonLeft(int32_t PanelWidth, int32_t OKWidth) { return PanelWidth / 2 - OKWidth - 5; }
  static int32_t CancelButtonLeft(int32_t PanelWidth) { return PanelWidth / 2 + 5; }
};

// Base of every settings class. It has no fields of its own.
class TProperties : public TInterfacedPlugin {
  QB_CLASS(TProperties, TInterfacedPlugin)
 public:
  TProperties() = default;

  // Copies what this object's loader understands of Source's blob; nothing happens when Source
  // is not a settings object.
  void Assign(TPersistent* Source) override;

  // Editor frame classes given directly; empty here.
  virtual TPropertyEditorFrameClassList PropertyEditorFrameClasses();
  // Editor frame class names separated by CR LF; empty here. Descendants append CR LF and their
  // frame class name to the inherited text, or answer their name alone.
  virtual std::string PropertyEditorClassName();

  // The fields in the chunked stream. The base writes and reads nothing and answers true.
  virtual bool SaveToKVFStream(TKVFStreamWinTypes& KVF);
  virtual bool LoadFromKVFStream(TKVFStreamWinTypes& KVF);

  // The blob (exactly what SaveToKVFStream writes, no header) at the stream's position; the
  // two numbers are handed to the stream object's header for SaveToKVFStream/LoadFromKVFStream.
  // Loading goes into a copy that is taken over only when it loaded: a blob that does not load
  // leaves the object as it was.
  virtual bool SaveToStream(TStream& Stream, int32_t KVFFileFormat, int32_t KVFFileFormatVersion);
  virtual bool SaveToStream(IStream* Stream, int32_t KVFFileFormat, int32_t KVFFileFormatVersion);
  virtual bool LoadFromStream(TStream& Stream, int32_t KVFFileFormat, int32_t KVFFileFormatVersion);
  virtual bool LoadFromStream(IStream* Stream, int32_t KVFFileFormat, int32_t KVFFileFormatVersion);

  // The blob as the binary value Key of the registry object's open key. Saving writes only
  // after the blob was made completely; loading answers false and changes nothing for a value
  // that is missing, empty or does not load.
  virtual bool SaveToRegistry(platform::TRegistry& Registry, std::string_view Key, int32_t KVFFileFormat,
                              int32_t KVFFileFormatVersion);
  virtual bool LoadFromRegistry(platform::TRegistry& Registry, std::string_view Key, int32_t KVFFileFormat,
                                int32_t KVFFileFormatVersion);
  // Opens Key under Root (creating it) and saves under the value named by the class name.
  bool SaveToRegistry(platform::HKEY Root, std::string_view Key, int32_t KVFFileFormat,
                      int32_t KVFFileFormatVersion);

  // A new object of this object's class with this object's values.
  virtual Owned<TProperties> Clone();
  // Back to the values the constructor sets.
  virtual void DefaultValues();

  // The editor frame classes: PropertyEditorFrameClasses when it answers any, else the classes
  // named by PropertyEditorClassName that are registered (absent names give no page).
  virtual TPropertyEditorFrameClassList PropertyEditorClass();
  // Nil without frames.
  virtual TPropertyEditorFrameClass FirstPropertyEditorClass();
  virtual std::string FirstPropertyEditorCaption();
  // Edits a copy in the frame at PropertyEditorIndex (EListError outside the frame list) and
  // takes the copy's values only when the dialog is closed with OK. Answers false without a
  // dialog service.
  virtual bool ShowPropertyEditorDialog(const std::string& ACaption, void* UserData, int32_t PropertyEditorIndex,
                                        bool StayOnTop);
  virtual std::string GetPropertyEditorFrameCaption(TPropertyEditorFrameClass FrameClass);

 protected:
  // The convention for one class level: Write runs inside one sub-chunk of version 0, which is
  // closed also when Write raises; Read runs inside the next sub-chunk, which is skipped to its
  // end in every case. Both answer false on any exception; loading also answers false when Read
  // went beyond the end of the sub-chunk.
  static bool SaveFields(TKVFStreamWinTypes& KVF, const std::function<void()>& Write);
  static bool LoadFields(TKVFStreamWinTypes& KVF, const std::function<void()>& Read);

 private:
  // LoadFromKVFStream straight into this object.
  bool LoadBlob(TStream& Stream, int32_t KVFFileFormat, int32_t KVFFileFormatVersion);
};

// One entry of a settings list.
class TPropertiesListItem : public TObject {
  QB_CLASS(TPropertiesListItem, TObject)
 public:
  TPropertiesListItem(const MetaClass* APropertiesOwnerClass, TProperties* AProperties, std::string ACategory,
                      bool AOwnsProperties);
  // Frees the settings object when the entry owns it.
  ~TPropertiesListItem() override;

  // The class of the object that registered the entry; kept and copied, not interpreted.
  const MetaClass* PropertiesOwnerClass;
  TProperties* Properties;
  std::string Category;
  bool OwnsProperties;
};

// Settings objects in insertion order, each with a category. Adding a class that is present
// already appends a second entry; the look-ups find the first.
class TPropertiesList : public TPlugin {
  QB_CLASS(TPropertiesList, TPlugin)
 public:
  TPropertiesList() = default;
  ~TPropertiesList() override;

  // The first entry whose object is of exactly that class (no descendants), or nil.
  virtual TPropertiesListItem* FindItemByClass(TPropertiesClass PropertiesClass);
  // The first entry whose object's class name equals Name without regard to case, or nil.
  virtual TPropertiesListItem* FindItemByClassName(std::string_view Name);
  virtual TProperties* GetProperties(TPropertiesClass PropertiesClass);
  virtual TProperties* GetProperties(std::string_view PropertiesClassName);
  // A new list of the interface IID from every object that answers it, in list order.
  virtual Ref<IInterfaceList<>> GetProperties(const Guid& IID);
  // Makes an object of the class (EInvalidCast when it is no settings class) and appends it.
  virtual TProperties* AddProperties(const MetaClass* PropertiesOwnerClass, TPropertiesClass PropertiesClass,
                                     std::string_view Category, bool OwnsProperties);
  virtual void AddProperties(const MetaClass* PropertiesOwnerClass, TProperties* Properties,
                             std::string_view Category, bool OwnsProperties);
  // Removes the first entry of the object's class (which may hold another object).
  virtual void RemoveProperties(TProperties* Properties);
  // Removes and destroys the first entry of exactly that class.
  virtual void RemoveProperties(TPropertiesClass PropertiesClass);
  virtual void SetCategory(TPropertiesClass PropertiesClass, std::string_view Category);
  virtual void SetCategory(std::string_view PropertiesClassName, std::string_view Category);
  virtual void DefaultValues();
  // Copies Source's objects into the objects of the same class here, adding owned objects for
  // classes that are missing; with both flags set, the list is emptied first. A failing entry
  // does not stop the others.
  virtual void Assign(TPropertiesList* Source, bool ASynchron, bool Clear);
  void Assign(TPersistent* Source) override;

  // One binary value per object under Key, named by its class name. Loading reads the values
  // in their stored order and loads those whose class the list holds; the others are ignored.
  virtual bool SaveToRegistry(std::string_view Key, int32_t KVFFileFormat, int32_t KVFFileFormatVersion,
                              platform::HKEY RootKey);
  virtual bool LoadFromRegistry(std::string_view Key, int32_t KVFFileFormat, int32_t KVFFileFormatVersion,
                                platform::HKEY RootKey);
  // One chunk per object. Loading raises EKVFError for a broken chunk header and otherwise
  // answers false when any chunk failed; an object whose data does not load keeps its values.
  virtual bool SaveToStream(TKVFStreamWinTypes& KVFStream);
  virtual bool LoadFromStream(TKVFStreamWinTypes& KVFStream);
  // A format or version other than 0 replaces the one the file's header holds.
  virtual bool LoadFromFile(const std::string& Filename, int32_t KVFFileFormat, int32_t KVFFileFormatVersion);
  // Writes a settings-list file. The file is replaced only when every object saved.
  virtual bool SaveToFile(const std::string& Filename);

  // By category, ignoring case.
  void Sort();
  int32_t GetCount() const noexcept { return static_cast<int32_t>(FList.size()); }
  // Raises EListError for an index outside the list.
  TPropertiesListItem* GetPropertiesByIndex(int32_t Index) const;

  template <class T>
  T* AddProperties(const MetaClass* PropertiesOwnerClass, std::string_view Category, bool OwnsProperties = true) {
    return static_cast<T*>(AddProperties(PropertiesOwnerClass, &T::StaticClass(), Category, OwnsProperties));
  }
  template <class T>
  T* GetProperties() {
    return static_cast<T*>(GetProperties(&T::StaticClass()));
  }

 private:
  void DeleteItem(std::size_t Index);
  void ClearItems();

  std::vector<TPropertiesListItem*> FList;  // owned
};

}  // namespace qb
