#pragma once
// Editor services as code below the editor reaches them: a service is registered in the service
// factory under the class key of the model class it works for (the document, the document
// controller, the main application) and a service GUID. FindService takes an object, asks it
// for its class key, looks the service up and hands the object to the service as its model.
//
// Declared here: the class key, the model hand-over, the insert services (ready objects, files
// through a toolbox preset, files from a dialog or a folder, dropped or pasted data) and the
// document's file operations. The editor's classes implement them.
#include <cstdint>
#include <functional>
#include <string>

#include "core/ServiceFactory.h"
#include "core/StringLists.h"
#include "streams/pictures/Bitmap32Intf.h"
#include "streams/plugins/MainApplication.h"

class QMimeData;

namespace qb {

// The class key of an object's class, under which its editor services are registered.
struct IClassKey : IInterface {
  QB_INTERFACE(IClassKey, IInterface, "{21D2926A-D64E-45F1-90F5-D7AB890FF09D}")
  virtual std::string ClassKey() = 0;
};

// The service side of the model hand-over: a service found for an object works on it.
struct IsvcModel : IInterface {
  QB_INTERFACE(IsvcModel, IInterface, "{FEC4880B-BC3B-4BFC-ACB3-CA4B4E7C1F8F}")
  virtual void SetModel(IInterface* Model) = 0;
  virtual Ref<IInterface> GetModel() = 0;
};

// The editor's quick preview of a preset applied to a source (the editor implements it).
struct IQuickPreview : IInterface {
  QB_INTERFACE(IQuickPreview, IInterface, "{5E0C7A41-2D9B-4F6C-8E31-7B4A9D20C6F3}")
};

// A toolbox preset: a node of the preset tree that makes slideshow objects. Presets without a
// picture or quick preview keep the empty answers given here.
struct IToolboxPreset : ITreeItem {
  QB_INTERFACE(IToolboxPreset, ITreeItem, "{AD503870-5C9A-4934-AA88-C12D60A5F962}")
  // What the toolbox shows for the preset now (cheap: a placeholder or the finished picture).
  virtual Ref<IBitmap32> GetSimpleThumbnail(int32_t /*PreferedWidth*/, int32_t /*PreferedHeight*/) { return nullptr; }
  // The preset changed: its picture is made again.
  virtual void InvalidateThumbnail() {}
  virtual Ref<IQuickPreview> GetQuickPreview(IInterface* /*Source*/, int32_t /*PreferedWidth*/,
                                             int32_t /*PreferedHeight*/) {
    return nullptr;
  }
};

// Where inserted objects go relative to the target.
enum TInsertPresetMode : uint8_t { ipmAsChild, ipmBefore, ipmAfter };
// Options of an insertion; the set TInsertOptions holds element n as bit n.
enum TInsertOption : uint8_t {
  ioNewRow,
  ioCloseGap,
  ioFocusInserted,
  ioSelectInserted,
  ioMoveSemantics,
  ioInsertAtFocus
};
using TInsertOptions = uint8_t;
constexpr TInsertOptions InsertOptionSet(TInsertOption Option) noexcept {
  return static_cast<TInsertOptions>(1u << Option);
}
// How files become objects: one object per file path, or one preset instance per file.
enum TInsertPresetStrategy : uint8_t { ipsOneFilePerPath, ipsOnePresetPerFile };
// The order in which files are inserted (two names are spelled "isfm").
enum TInsertFilesSortMode : uint8_t {
  ifsmNone,
  ifsmNumberUp,
  ifsmAlphabeticUp,
  ifsmDirNumberUp,
  isfmDirAlphabeticUp,
  ifsmNumberDown,
  ifsmAlphabeticDown,
  ifsmDirNumberDown,
  isfmDirAlphabeticDown
};
inline constexpr int kInsertFilesSortModeCount = 9;

// Called with the file list before files are inserted; false stops the insertion.
using TInsertPresetValidateFiles = std::function<bool(IStringList* Files)>;

// Puts objects into the document's slideshow at a target.
struct IsvcInsertObjects : IInterface {
  QB_INTERFACE(IsvcInsertObjects, IInterface, "{FF05E09A-EA91-405A-9D2C-9B18CA234A17}")
  // Performs the insertion; true when it succeeded (nothing to insert counts as success).
  virtual bool Insert() = 0;
  virtual Ref<IDocumentController> GetController() = 0;
  virtual void SetController(IDocumentController* Value) = 0;
  // The objects to insert (not used by the preset services).
  virtual Ref<IInterfaceList<ISlideShowObject>> GetObjects() = 0;
  virtual void SetObjects(IInterfaceList<ISlideShowObject>* Value) = 0;
  // Nil: the top level of the slideshow.
  virtual Ref<ISlideShowObject> GetTarget() = 0;
  virtual void SetTarget(ISlideShowObject* Value) = 0;
  virtual TInsertPresetMode GetMode() = 0;
  virtual void SetMode(TInsertPresetMode Value) = 0;
  virtual int32_t GetTrack() = 0;
  virtual void SetTrack(int32_t Value) = 0;
  virtual int32_t GetIndex() = 0;
  virtual void SetIndex(int32_t Value) = 0;
  // Milliseconds.
  virtual int32_t GetTime() = 0;
  virtual void SetTime(int32_t Value) = 0;
  virtual TInsertOptions GetOptions() = 0;
  virtual void SetOptions(TInsertOptions Value) = 0;
  // Sets or clears one option.
  virtual void SetOption(TInsertOption Option, bool Value) = 0;
  // The objects of the last insertion, as a list that answers the plain IInterfaceList.
  virtual Ref<IInterface> GetInsertedObjects() = 0;
};

// Inserts the objects made from a list of files, through a toolbox preset or the default
// object class of each kind of file.
struct IsvcInsertPreset : IsvcInsertObjects {
  QB_INTERFACE(IsvcInsertPreset, IsvcInsertObjects, "{4A1BCB48-1D51-49BF-A458-9F3546B79986}")
  virtual void SetValidateFiles(TInsertPresetValidateFiles Value) = 0;
  virtual TInsertPresetValidateFiles GetValidateFiles() = 0;
  virtual Ref<IToolboxPreset> GetPreset() = 0;
  virtual void SetPreset(IToolboxPreset* Value) = 0;
  virtual Ref<IStringList> GetFiles() = 0;
  virtual void SetFiles(IStringList* Value) = 0;
  virtual TInsertPresetStrategy GetStrategy() = 0;
  virtual void SetStrategy(TInsertPresetStrategy Value) = 0;
  virtual TInsertFilesSortMode GetSortMode() = 0;
  virtual void SetSortMode(TInsertFilesSortMode Value) = 0;
};

// The preset insertion that asks the user for the files when none are set.
struct IsvcInsertPresetFromFileDialog : IsvcInsertPreset {
  QB_INTERFACE(IsvcInsertPresetFromFileDialog, IsvcInsertPreset, "{5FB849DC-5B83-442C-9140-899ABC9DC48E}")
};

// The preset insertion whose files come from a folder the user picks.
struct IsvcAddFilesFromDir : IsvcInsertPreset {
  QB_INTERFACE(IsvcAddFilesFromDir, IsvcInsertPreset, "{0017522E-CEF8-4D14-AE7D-7F5FAB793F22}")
};

// Inserts what was dropped or pasted: file names, a toolbox preset, objects or references to
// objects, read from the data in one format (a MIME type; file names are "text/uri-list").
struct IsvcInsertDataObject : IInterface {
  QB_INTERFACE(IsvcInsertDataObject, IInterface, "{3F68836D-19A7-4BF5-922C-F1C0CEAFAF2E}")
  virtual bool Insert() = 0;
  // The data is not owned; it must outlive the use of the service.
  virtual const QMimeData* GetDataObject() = 0;
  virtual void SetDataObject(const QMimeData* Value) = 0;
  virtual std::string GetFormat() = 0;
  virtual void SetFormat(const std::string& Value) = 0;
  virtual TInsertPresetStrategy GetStrategy() = 0;
  virtual void SetStrategy(TInsertPresetStrategy Value) = 0;
  virtual TInsertFilesSortMode GetSortMode() = 0;
  virtual void SetSortMode(TInsertFilesSortMode Value) = 0;
  virtual void SetValidateFiles(TInsertPresetValidateFiles Value) = 0;
  virtual TInsertPresetValidateFiles GetValidateFiles() = 0;
  virtual Ref<IDocumentController> GetController() = 0;
  virtual void SetController(IDocumentController* Value) = 0;
  virtual Ref<ISlideShowObject> GetTarget() = 0;
  virtual void SetTarget(ISlideShowObject* Value) = 0;
  virtual TInsertPresetMode GetMode() = 0;
  virtual void SetMode(TInsertPresetMode Value) = 0;
  virtual int32_t GetTrack() = 0;
  virtual void SetTrack(int32_t Value) = 0;
  virtual int32_t GetIndex() = 0;
  virtual void SetIndex(int32_t Value) = 0;
  virtual int32_t GetTime() = 0;
  virtual void SetTime(int32_t Value) = 0;
  virtual TInsertOptions GetOptions() = 0;
  virtual void SetOptions(TInsertOptions Value) = 0;
  virtual void SetOption(TInsertOption Option, bool Value) = 0;
  virtual Ref<IInterface> GetInsertedObjects() = 0;
  // The content of the data in the set format without inserting it: a string list of file
  // names, a toolbox preset or a list of objects; nil when there is none.
  virtual Ref<IInterface> GetContent() = 0;
};

// Creating, opening and saving the document with the save question and worded results.
struct IsvcSlideShowDocumentFileOperations : IInterface {
  QB_INTERFACE(IsvcSlideShowDocumentFileOperations, IInterface, "{4D9A6020-BCC8-4703-9031-57D251CA60E7}")
  virtual bool DocumentNew(bool Silent) = 0;
  // An empty name asks for the file in an open dialog.
  virtual bool DocumentOpen(const std::string& Filename, bool Silent) = 0;
  virtual bool DocumentSave() = 0;
  // An empty name asks for the file in a save dialog.
  virtual bool DocumentSaveAs(const std::string& Filename, bool Silent) = 0;
  // True when the caller may go on: nothing to save, saved, or the user chose not to save.
  virtual bool EnsureDocumentIsSaved() = 0;
  virtual std::string UnnamedFilename() = 0;
};

// The link along which a look-up moves on from an object that has no service of its own: the
// object (or the plain IInterfaceList of objects) it leads to. Objects of plug-in modules lead
// the look-up to their owners this way; no class of the program answers it.
using ILinkedObject = IMainApplicationLink;

// Finds the editor service ServiceID for Obj = FindServiceAs with ServiceID as the interface.
bool FindService(IInterface* Obj, const Guid& ServiceID, void** Srv);
// Finds the service ServiceID for Obj and hands out its interface ResultID (an added
// reference): false (and Srv nil) when Obj has no class key (IClassKey), else
// FindKeyedServiceAs on that key.
bool FindServiceAs(IInterface* Obj, const Guid& ServiceID, const Guid& ResultID, void** Srv);
// Looks the pair (Keyed's class key, ServiceID) up in the service factory of the interface
// factory; a service that answers IsvcModel gets Keyed as its model. When Keyed has no such
// service and answers ILinkedObject, the objects it leads to are tried: every direct item's
// key before any item's own links, each object once per look-up (objects leading to each
// other end the walk). False (and Srv nil) when nothing is found.
bool FindKeyedServiceAs(IClassKey* Keyed, const Guid& ServiceID, const Guid& ResultID, void** Srv);
bool FindKeyedService(IClassKey* Keyed, const Guid& ServiceID, void** Srv);
// The service factory's service (ClassKey, ServiceID) as interface ResultID; no model binding.
bool GetServiceFor(const std::string& ClassKey, const Guid& ServiceID, const Guid& ResultID, void** Srv);

// The service whose GUID is I's.
template <class I>
Ref<I> FindService(IInterface* Obj) {
  Ref<I> out;
  FindService(Obj, I::IID, out.ReleaseAndGetAddressOf());
  return out;
}

}  // namespace qb
