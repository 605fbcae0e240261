#pragma once
// Two playable objects that show nothing: the placeholder (TDummySlideShowObject) keeps a span of
// show time and carries events and a title; the background-music object
// (TBackgroundMusicSlideShowObject) opens one song of the document's play list ahead of time
// through the levelled initialisation, for the player.
#include <cstdint>
#include <string>

#include "core/TextHelpers.h"
#include "core/Units.h"
#include "document/ParallelSlideShowObject.h"
#include "document/PlayableSlideShowObject.h"

namespace qb {

class TMusicPlayListItem;

QB_RESOURCESTRING(SDummyCaption, "Platzhalter")
QB_RESOURCESTRING(SDummyDescription,
                  "Objekt, das nichts tut, außer eine bestimmte Zeit aktiv zu sein. Diesem Objekt können aber "
                  "Ereignisse zugewiesen werden.")
QB_RESOURCESTRING(SDummyTextCaption, "Platzhalter-Titel")

class TDummySlideShowObject : public Implements<TPlayableSlideShowObject, IText, ITextCaption, ITaskInfo> {
  QB_CLASS(TDummySlideShowObject, TPlayableSlideShowObject)
 public:
  // The name sheet stands for the title (controller and implementor: the placeholder).
  TDummySlideShowObject();
  void BeforeDestruction() override;

  static std::string Caption() { return LoadResString(SDummyCaption); }
  static std::string Description() { return LoadResString(SDummyDescription); }
  static std::string Category() { return "Standard"; }
  static int32_t SortOrder() { return 3; }

  // IText: a carriage-return/line-feed pair becomes one blank; lone line breaks stay.
  std::string GetText() override { return FText; }
  void SetText(const std::string& Value) override;
  // ITextCaption
  std::string GetTextCaption() override { return LoadResString(SDummyTextCaption); }

  TSlideShowObjectMediaType GetMediaType() override { return somDummy; }
  std::string GetPropertyFrameClassName() override { return "TPlayableSlideShowObjectPropertyFrame"; }
  TSlideShowObjectProperties GetProperties() override;
  // The title, or the class caption when there is none.
  std::string ObjectCaption() override;
  int32_t MaxInitializationLevel() override { return 1; }
  // One stage (ID 1, 0 ms) for level 1, or for -3 while the list's level is at most 0.
  void AddInitializationStages(IBaseSlideShowPlayer* Player, int32_t Level) override;
  bool Initialize(TBitmap32* Dst, IBaseSlideShowPlayer* Player, int32_t ID) override;
  // psRunning; the milliseconds left until the span ends (negative once past).
  int32_t Play(IBaseSlideShowPlayer* Player, bool Last) override;
  void DoAssign(TSlideShowObject* Source) override;
  // The editor's name task after the base tasks.
  Ref<IGUIDList> QueryTasks() override;
  // The base's entries, then the name for the name task and the all-properties task.
  int32_t QueryTaskProperties(const Guid& ATask, Ref<IBaseMultiPropEditorSrcList>& SrcList) override;
  // tiDefaultTask: the name task (buffer of at least 20 bytes); tiTaskName of the name task: the
  // class caption; false otherwise.
  bool QueryTaskInfo(const Guid& Task, TTaskInformation InfoID, TTaskInfoBuffer* Info) override;
  Ref<IProperty> NameProperty() const { return FNameProperty; }

  // After the playable part: one sub-chunk with the title as a wide string (V6); V5 streams
  // above 0x304 hold one sub-chunk with the title as a string.
  using TPlayableSlideShowObject::SaveToKVFStream;
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) override;
  bool DoLoadFromKVFStreamV5(TKVFStreamWinTypes& KVF) override;
  bool DoLoadFromKVFStreamV6(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) override;

  static constexpr Guid NameTask = ChapterNameTask;

 private:
  std::string FText;
  Ref<IProperty> FNameProperty;
};

// Stands for one song of the background music while the player prepares it. Never stored,
// never registered; the song (and its sound) belong to the play list.
class TBackgroundMusicSlideShowObject : public TPlayableSlideShowObject {
  QB_CLASS(TBackgroundMusicSlideShowObject, TPlayableSlideShowObject)
 public:
  TBackgroundMusicSlideShowObject() = default;

  int32_t MaxInitializationLevel() override { return 0; }
  // One stage (ID 0) for level 0, or for -3 while the list's level is below 0, estimated from
  // the "OpenSound" measurements for the song's file size (200 ms without any).
  void AddInitializationStages(IBaseSlideShowPlayer* Player, int32_t Level) override;
  // Stage 0 opens the song's sound when it has none (timed under "OpenSound"); true when the
  // song has an initialised sound.
  bool Initialize(TBitmap32* Dst, IBaseSlideShowPlayer* Player, int32_t ID) override;
  bool Initialized() override;

  TMusicPlayListItem* PlayListItem() const noexcept { return FPlayListItem; }
  void SetPlayListItem(TMusicPlayListItem* Value) noexcept { FPlayListItem = Value; }

 private:
  // The song's file resolved against the document; the stored name when that finds nothing.
  std::string ResolvedFilename();
  TMusicPlayListItem* FPlayListItem = nullptr;  // not owned
};

// The benchmark name under which opening sounds is measured.
inline constexpr const char* kOpenSoundBenchmark = "OpenSound";

// Registers the placeholder as a plug-in and streaming class.
extern Unit DummySlideShowObjectUnit;

}  // namespace qb
