#pragma once
// The older programming interface for plug-ins: one object answers the questions of older
// plug-ins about documents, the selection, the tree, the update bracket and the insertion of
// files and presets, by forwarding them to the current main application and the editor's
// services. The editor has one document, so the object stands for it as well.
#include <cstdint>

#include "streams/plugins/EditorServices.h"
#include "streams/plugins/MainApplication.h"

namespace qb {

// The sort modes of the older interface (ordinals as the editor's TInsertFilesSortMode).
enum class TLegacyInsertFilesSortMode : uint8_t {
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
// The strategies of the older interface (ordinals as the editor's TInsertPresetStrategy).
enum class TLegacyInsertPresetStrategy : uint8_t { ipsOneFilePerPath, ipsOnePresetPerFile };

struct ILegacyDocument;
struct ILegacyDocumentData;

struct ILegacyItemSelection : IInterface {
  QB_INTERFACE(ILegacyItemSelection, IInterface, "{AFE71161-65A1-4E05-89E8-F493EB56AF07}")
  virtual int32_t GetSelectedCount() = 0;
  virtual Ref<IInterface> GetFirstSelected() = 0;
  virtual Ref<IInterface> GetNextSelected(IInterface* Item) = 0;
  virtual Ref<IInterface> GetLastSelected() = 0;
  virtual Ref<IInterface> GetPreviousSelected(IInterface* Item) = 0;
  virtual Ref<IInterfaceList<>> GetSelectedItems() = 0;
  virtual bool IsSelected(IInterface* vItem) = 0;
  virtual void DeleteSelection() = 0;
  virtual void CopySelection() = 0;
  virtual void CutSelection() = 0;
  virtual void PasteSelection() = 0;
  virtual void CheckClipBoard() = 0;
};

// The same operations under a second GUID.
struct ILegacySelection : IInterface {
  QB_INTERFACE(ILegacySelection, IInterface, "{1EA06BB7-360B-4524-8E74-B10440B49A27}")
  virtual int32_t GetSelectedCount() = 0;
  virtual Ref<IInterface> GetFirstSelected() = 0;
  virtual Ref<IInterface> GetNextSelected(IInterface* Item) = 0;
  virtual Ref<IInterface> GetLastSelected() = 0;
  virtual Ref<IInterface> GetPreviousSelected(IInterface* Item) = 0;
  virtual Ref<IInterfaceList<>> GetSelectedItems() = 0;
  virtual bool IsSelected(IInterface* vItem) = 0;
  virtual void DeleteSelection() = 0;
  virtual void CopySelection() = 0;
  virtual void CutSelection() = 0;
  virtual void PasteSelection() = 0;
  virtual void CheckClipBoard() = 0;
};

struct ILegacyInsertFiles : IInterface {
  QB_INTERFACE(ILegacyInsertFiles, IInterface, "{93208FAD-4208-44AE-87E3-32D3B0291457}")
  // Inserts objects for Files after the target; InsertedObject (optional) receives them.
  virtual bool InsertFiles(IStringList* Files, bool InsertAtFocus, TLegacyInsertFilesSortMode SortMode,
                           Ref<IInterfaceList<>>* InsertedObject) = 0;
};

// Shares its GUID with the editor's IsvcInsertPreset, whose operations differ: an object never
// answers both.
struct ILegacyInsertPreset : IInterface {
  QB_INTERFACE(ILegacyInsertPreset, IInterface, "{4A1BCB48-1D51-49BF-A458-9F3546B79986}")
  virtual bool InsertPreset(IToolboxPreset* Preset, bool InsertAtFocus, IStringList* Files,
                            TLegacyInsertPresetStrategy Strategy, Ref<IInterfaceList<>>* InsertedObjects) = 0;
};

struct ILegacyDocument : IInterface {
  QB_INTERFACE(ILegacyDocument, IInterface, "{EAE35B1B-D93E-4B18-973E-647CCE273346}")
  virtual Ref<ILegacyDocument> Clone() = 0;
  virtual Ref<ILegacyDocumentData> GetDocumentData() = 0;
};

struct ILegacyTree : IInterface {
  QB_INTERFACE(ILegacyTree, IInterface, "{0CB806E2-E12F-493B-A6B0-35EE59842D2A}")
  virtual Ref<ITree> GetTree() = 0;
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  virtual void Update() = 0;
  virtual void Change(IInterface* vTreeItem) = 0;
  virtual void AddFullUpdate(IInterface* vTreeItem) = 0;
};

struct ILegacyDocumentData : IInterface {
  QB_INTERFACE(ILegacyDocumentData, IInterface, "{F54258E0-935C-4C95-AC9A-C325FCBC912A}")
};

struct ILegacyMainApplication : IInterface {
  QB_INTERFACE(ILegacyMainApplication, IInterface, "{A9A205D1-3AD4-40A6-B655-7CD9E49037D6}")
  virtual Ref<ILegacyDocument> GetActiveDocument() = 0;
  virtual int32_t GetDocumentCount() = 0;
  virtual Ref<ILegacyDocument> GetDocument(int32_t Index) = 0;
};

// Forwards to the current main application at the time of each call. Without a current main
// application (or without a controller or selection there) the operations answer nil, 0 or
// false and do nothing.
class TLegacyMainApplication
    : public Implements<TInterfacedObject, ILegacyItemSelection, ILegacySelection, ILegacyInsertFiles,
                        ILegacyInsertPreset, ILegacyDocument, ILegacyTree, ILegacyDocumentData,
                        ILegacyMainApplication> {
  QB_CLASS(TLegacyMainApplication, TInterfacedObject)
 public:
  // Both selection interfaces
  int32_t GetSelectedCount() override;
  Ref<IInterface> GetFirstSelected() override;
  Ref<IInterface> GetNextSelected(IInterface* Item) override;
  Ref<IInterface> GetLastSelected() override;
  Ref<IInterface> GetPreviousSelected(IInterface* Item) override;
  Ref<IInterfaceList<>> GetSelectedItems() override;
  bool IsSelected(IInterface* vItem) override;
  void DeleteSelection() override {}
  void CopySelection() override {}
  void CutSelection() override {}
  void PasteSelection() override {}
  void CheckClipBoard() override {}
  // ILegacyInsertFiles
  bool InsertFiles(IStringList* Files, bool InsertAtFocus, TLegacyInsertFilesSortMode SortMode,
                   Ref<IInterfaceList<>>* InsertedObject) override;
  // ILegacyInsertPreset
  bool InsertPreset(IToolboxPreset* Preset, bool InsertAtFocus, IStringList* Files,
                    TLegacyInsertPresetStrategy Strategy, Ref<IInterfaceList<>>* InsertedObjects) override;
  // ILegacyDocument
  Ref<ILegacyDocument> Clone() override { return nullptr; }
  Ref<ILegacyDocumentData> GetDocumentData() override { return Ref<ILegacyDocumentData>(this); }
  // ILegacyTree
  Ref<ITree> GetTree() override;
  void BeginUpdate() override;
  void EndUpdate() override;
  void Update() override;
  void Change(IInterface* /*vTreeItem*/) override {}
  void AddFullUpdate(IInterface* vTreeItem) override;
  // ILegacyMainApplication
  Ref<ILegacyDocument> GetActiveDocument() override { return Ref<ILegacyDocument>(this); }
  int32_t GetDocumentCount() override { return 1; }
  Ref<ILegacyDocument> GetDocument(int32_t /*Index*/) override { return Ref<ILegacyDocument>(this); }

 private:
  static Ref<IDocumentController> DocumentController();
  static Ref<IItemSelection> Selection();
  // The insert-preset service of the current main application's document, or nil.
  static Ref<IsvcInsertPreset> InsertPresetService();
  // Gives the service the document controller and the mode ipmAfter, inserts, and hands out
  // the inserted objects.
  static bool RunInsert(IsvcInsertPreset* Service, Ref<IInterfaceList<>>* InsertedObjects);
};

// Queues, with the condition that IMainApplicationAccess is registered, the beginning of the
// editor's main application (made by the installed TMainApplicationMaker) and the registration
// of a TLegacyMainApplication as the singleton of ILegacyMainApplication; the after-run queue
// gets the end of that main application (on the access service that began it) and the removal
// of the registration.
extern Unit MainApplicationUnit;

}  // namespace qb
