#pragma once
// TParallelSlideShowObject, the chapter: a collection whose children play side by side in
// tracks; it lasts as long as its longest track. Its name is its text, and a property sheet
// stands for the name in the editor.
#include <cstdint>
#include <string>

#include "core/TextHelpers.h"
#include "core/Units.h"
#include "document/CollectionSlideShowObject.h"
#include "document/Dependencies.h"

namespace qb {

QB_RESOURCESTRING(SChapterCaption, "Kapitel")
QB_RESOURCESTRING(SChapterDescription,
                  "Das Kapitelobjekt dient zur Strukturierung der Fennick. Mit Hilfe der Timeline können Objekte in "
                  "mehreren Spuren angeordnet und ihre zeitliche Abfolge festgelegt werden.")
QB_RESOURCESTRING(SChapterTextCaption, "Titel")

inline constexpr Guid ChapterNameTask = "{ABB7FB7C-76BF-48CA-AA7D-D58D48F953D5}"_guid;

struct ITextCaption : IInterface {
  QB_INTERFACE(ITextCaption, IInterface, "{B3065794-FE00-4038-83C4-79252EFD50D1}")
  virtual std::string GetTextCaption() = 0;
};

// The information buffer of a task: it starts with its own size in bytes.
struct TTaskInfoBuffer {
  int32_t Size = 0;
};
// The buffer that receives a GUID (tiDefaultTask): size at least 20.
struct TTaskInfoGuid : TTaskInfoBuffer {
  Guid Value;
};
// The buffer that receives a text (tiTaskName).
struct TTaskInfoText : TTaskInfoBuffer {
  std::string Text;
};
// The buffer that receives the menu item of a task (tiMenuItem).
struct TTaskInfoMenuItem : TTaskInfoBuffer {
  TTaskMenuItemInfoV1 Item;
};
// The buffer that receives the index of a task's small icon (tiSmallIcon).
struct TTaskInfoIcon : TTaskInfoBuffer {
  int32_t Index = -1;
};

struct ITaskInfo : IInterface {
  QB_INTERFACE(ITaskInfo, IInterface, "{58F09181-E54E-467D-A7F8-9FD4968B8696}")
  // Writes the information of kind InfoID into Info; whether it wrote.
  virtual bool QueryTaskInfo(const Guid& Task, TTaskInformation InfoID, TTaskInfoBuffer* Info) = 0;
};

// The property sheet that stands for the name of its implementor (chapter or placeholder).
class TChapterSlideShowObjectProperty : public Implements<TContainedProperty, IPropertyEquals> {
  QB_CLASS(TChapterSlideShowObjectProperty, TContainedProperty)
 public:
  static constexpr Guid SheetGUID = "{22DCB5FF-61F8-4090-A3C0-ED5B3F2002ED}"_guid;
  using Implements::Implements;
  Guid GetGUID() override { return SheetGUID; }
  void SetGUID(const Guid&) override {}
  // True when both the implementor and Other answer IText with the same text.
  bool Equals(IInterface* Other) override;
  HResult QueryInterface(const Guid& iid, void** out) noexcept override;
};

class TParallelSlideShowObject
    : public Implements<TCollectionSlideShowObject, IText, ITextCaption, ITaskInfo, IChapter, IChapterMarker> {
  QB_CLASS(TParallelSlideShowObject, TCollectionSlideShowObject)
 public:
  TParallelSlideShowObject();
  ~TParallelSlideShowObject() override;

  static std::string Caption() { return LoadResString(SChapterCaption); }
  static std::string Description() { return LoadResString(SChapterDescription); }
  static int32_t SortOrder() { return 6; }

  // ---- the name
  std::string GetName() override { return FName; }
  void SetName(const std::string& Value) override { FName = Value; }
  std::string GetText() override { return FName; }
  void SetText(const std::string& Value) override { FName = Value; }
  std::string GetTextCaption() override { return LoadResString(SChapterTextCaption); }
  std::string ObjectCaption() override;
  Ref<IProperty> NameProperty() const { return FNameProperty; }

  TSlideShowObjectList* Collection() override { return TCollectionSlideShowObject::Collection(); }
  TSlideShowObjectList* CreateCollection() override { return TCollectionSlideShowObject::CreateCollection(); }
  bool GetIsConvertedContainerObject() override { return FIsConvertedContainerObject; }
  void SetIsConvertedContainerObject(bool Value) noexcept { FIsConvertedContainerObject = Value; }

  // The end of the longest track: the largest duration plus track offset of the enabled
  // playable children; 5000 when that is 0.
  int32_t GetDuration() override;
  void ScaleDuration(double ScalingFactor) override;
  // True in the document's top-level list or in no list.
  bool IsTopLevel() override;
  bool Ended() override { return true; }
  bool Initialized() override { return true; }
  TSlideShowObjectProperties GetProperties() override;
  TSlideShowObjectMediaType GetMediaType() override { return somChapter; }
  std::string GetPropertyFrameClassName() override { return "TParallelSlideShowObjectPropertyFrame"; }

  // ---- tasks
  Ref<IGUIDList> QueryTasks() override;
  // The base's entries, then the name for the name task and the all-properties task.
  int32_t QueryTaskProperties(const Guid& ATask, Ref<IBaseMultiPropEditorSrcList>& SrcList) override;
  bool QueryTaskInfo(const Guid& Task, TTaskInformation InfoID, TTaskInfoBuffer* Info) override;

  void DoAssign(TSlideShowObject* Source) override;
  using TSlideShowObject::SaveToKVFStream;
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) override;
  bool DoLoadFromKVFStreamV5(TKVFStreamWinTypes& KVF) override;
  bool DoLoadFromKVFStreamV6(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) override;

 private:
  std::string FName;
  Ref<IProperty> FNameProperty;
  bool FIsConvertedContainerObject = false;
};

// Registers the chapter with the plug-in registry and by class name.
extern Unit ParallelSlideShowObjectUnit;

}  // namespace qb
