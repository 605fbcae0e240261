#pragma once
// Toolbox presets that insert slideshow objects: a class preset makes one new object of a
// registered object class; a file-based preset is a saved group of objects with file slots (the
// objects into which inserted file names go), a title, a description and an author. Both hand
// out instances: fresh objects with the paths of their file slots.
//
// The preset file is a chunked stream of format 1281 (written as version 1282, read from 768):
// chunk 1281 (one sub-chunk of version 0 with five strings: the file's own name when saved, the
// title, the description, the author, a reserved empty string), chunk 1280 (only with file
// slots: a count, then the tree paths) and the group's object list (chunk 1026 and those that
// follow it).
#include <cstdint>
#include <set>
#include <string>

#include "document/SlideShowTools.h"
#include "effects/BitmapFXIntf.h"
#include "effects/ToolboxPresets.h"
#include "streams/tree/PathIntf.h"

namespace qb {

inline constexpr int32_t kPresetFileFormat = 1281;
inline constexpr int32_t kPresetFileVersion = 1282;
inline constexpr int32_t kPresetFileOldestVersion = 768;
// Files below this version give the children of chapters and collages their tracks on reading.
inline constexpr int32_t kPresetFileTrackVersion = 1024;
inline constexpr uint32_t kPresetChunkHeader = 1281;
inline constexpr uint32_t kPresetChunkFileSlots = 1280;

struct ISlideShowObjectsToolboxPresetInstance : IInterface {
  QB_INTERFACE(ISlideShowObjectsToolboxPresetInstance, IInterface, "{78BD4C64-1B8A-47B1-A90D-28A279BE1C5E}")
  virtual Ref<ISimpleSlideShowObjectList> GetSlideShowObjectsList() = 0;
  virtual void SetSlideShowObjectsList(ISimpleSlideShowObjectList* Value) = 0;
  // One path per file slot: the first index selects from the group's list, the rest walks down.
  virtual Ref<IPathList> GetPathToFileNameObjects() = 0;
  virtual void SetPathToFileNameObjects(IPathList* Value) = 0;
};

struct IFileBasedSlideShowObjectsToolboxPresetInstance : IInterface {
  QB_INTERFACE(IFileBasedSlideShowObjectsToolboxPresetInstance, IInterface, "{42472B25-6E26-40C6-B032-6008173509E3}")
  virtual std::string GetFileName() = 0;
  virtual std::string GetOldFilename() = 0;
  virtual void SetFileName(const std::string& Value) = 0;
  virtual void SetOldFilename(const std::string& Value) = 0;
};

struct IToolboxPresetHeader : IInterface {
  QB_INTERFACE(IToolboxPresetHeader, IInterface, "{393D1005-22CA-4852-8A27-AD9DDC700015}")
  virtual std::string GetTitle() = 0;
  virtual std::string GetDescription() = 0;
  virtual std::string GetAuthor() = 0;
  virtual void SetTitle(const std::string& Value) = 0;
  virtual void SetAuthor(const std::string& Value) = 0;
  virtual void SetDescription(const std::string& Value) = 0;
};

struct IToolboxPresetDescription : IInterface {
  QB_INTERFACE(IToolboxPresetDescription, IInterface, "{BF58A608-5061-43F9-B567-B3272DF87A8C}")
  virtual std::string GetDescription() = 0;
  virtual void SetDescription(const std::string& Value) = 0;
};

struct IToolboxPresetPluginClass : IInterface {
  QB_INTERFACE(IToolboxPresetPluginClass, IInterface, "{C35E0A6B-7F0E-4E2B-9B55-2D61A4C3F8E7}")
  virtual std::string GetPluginClassName() = 0;
};

struct ISlideShowObjectsToolboxPreset : IInterface {
  QB_INTERFACE(ISlideShowObjectsToolboxPreset, IInterface, "{A85D8A6D-D231-4DF9-808A-216DD353CBB9}")
  virtual Ref<ISlideShowObjectsToolboxPresetInstance> CreateInstance() = 0;
  virtual std::string GetAuthor() = 0;
};

struct IFileBasedSlideShowObjectsToolboxPreset : IInterface {
  QB_INTERFACE(IFileBasedSlideShowObjectsToolboxPreset, IInterface, "{0211E054-0106-4A63-886A-AF78996E2DCE}")
  virtual bool LoadFromFile(const std::string& Filename, ISlideShowObjectsToolboxPresetInstance* Instance,
                            bool Translate) = 0;
  // ExcludedChunks: kinds of chunks left unread.
  virtual bool LoadFromFile(const std::string& Filename, ISlideShowObjectsToolboxPresetInstance* Instance,
                            const std::set<uint32_t>& ExcludedChunks, bool Translate) = 0;
  virtual bool SaveToFile(const std::string& Filename, ISlideShowObjectsToolboxPresetInstance* Instance) = 0;
};

class TSlideShowObjectsToolBoxPresetInstance
    : public Implements<TInterfacedObject, ISlideShowObjectsToolboxPresetInstance> {
  QB_CLASS(TSlideShowObjectsToolBoxPresetInstance, TInterfacedObject)
 public:
  Ref<ISimpleSlideShowObjectList> GetSlideShowObjectsList() override { return FSlideShowObjectList; }
  void SetSlideShowObjectsList(ISimpleSlideShowObjectList* Value) override {
    FSlideShowObjectList = Ref<ISimpleSlideShowObjectList>(Value);
  }
  Ref<IPathList> GetPathToFileNameObjects() override { return FPathToFileNameObjects; }
  void SetPathToFileNameObjects(IPathList* Value) override { FPathToFileNameObjects = Ref<IPathList>(Value); }
  // Runs before file names are put into the slots; nothing here.
  virtual void BeforeApplyFileName() {}

  std::string FPresetFileName, FOldPresetFileName;

 protected:
  Ref<ISimpleSlideShowObjectList> FSlideShowObjectList = NewSimpleSlideShowObjectList();
  Ref<IPathList> FPathToFileNameObjects = NewPathList();
};

class TFileBasedSlideShowObjectsToolboxPresetInstance
    : public Implements<TSlideShowObjectsToolBoxPresetInstance, IFileBasedSlideShowObjectsToolboxPresetInstance> {
  QB_CLASS(TFileBasedSlideShowObjectsToolboxPresetInstance, TSlideShowObjectsToolBoxPresetInstance)
 public:
  std::string GetFileName() override { return FFileName; }
  std::string GetOldFilename() override { return FOldFileName; }
  void SetFileName(const std::string& Value) override { FFileName = Value; }
  void SetOldFilename(const std::string& Value) override { FOldFileName = Value; }
  // Resolves the media names of every object against the preset file (or its old name).
  void BeforeApplyFileName() override;

 private:
  std::string FFileName, FOldFileName;
};

// Makes one new object of a registered slideshow object class.
class TSlideShowObjectsToolboxPreset
    : public Implements<TToolBoxPreset, IToolboxPresetHeader, IToolboxPresetDescription, ITranslatableStrings,
                        IToolboxPresetPluginClass, ISlideShowObjectsToolboxPreset> {
  QB_CLASS(TSlideShowObjectsToolboxPreset, TToolBoxPreset)
  QB_TOOLBOX_TREE_ITEM_FORWARD
 public:
  TSlideShowObjectsToolboxPreset() = default;
  explicit TSlideShowObjectsToolboxPreset(const MetaClass* PluginClass) : FPluginClass(PluginClass) {}

  std::string GetText() override { return FTitle; }
  // The class glyph fitted into the size, cached while the size stays; two black diagonals on
  // transparent when there is no glyph.
  Ref<IBitmap32> GetSimpleThumbnail(int32_t PreferedWidth, int32_t PreferedHeight) override;

  std::string GetTitle() override { return FTitle; }
  std::string GetDescription() override { return FDescription; }
  std::string GetAuthor() override { return FAuthor; }
  void SetTitle(const std::string& Value) override { FTitle = Value; }
  void SetAuthor(const std::string& Value) override { FAuthor = Value; }
  void SetDescription(const std::string& Value) override { FDescription = Value; }
  void GenerateTranslationStrings(IStringList* Strings) override;
  void TranslateStrings(TSimpleTranslation* Dictionary) override;
  std::string GetPluginClassName() override { return FPluginClass ? FPluginClass->ClassName() : std::string(); }
  Ref<ISlideShowObjectsToolboxPresetInstance> CreateInstance() override;

  const MetaClass* PluginClass() const noexcept { return FPluginClass; }

 private:
  const MetaClass* FPluginClass = nullptr;
  std::string FTitle, FDescription, FAuthor;
  Ref<IBitmap32> FSimpleThumbnail;
};

// A saved group of objects with file slots.
class TFileBasedSlideShowObjectsToolboxPreset
    : public Implements<TFileBasedWithThumbnailToolboxPreset, IToolboxPresetDescription, ITranslatableStrings,
                        IToolboxPresetHeader, IFileBasedSlideShowObjectsToolboxPreset, ISlideShowObjectsToolboxPreset> {
  QB_CLASS(TFileBasedSlideShowObjectsToolboxPreset, TFileBasedWithThumbnailToolboxPreset)
  QB_TOOLBOX_TREE_ITEM_FORWARD
 public:
  // The title, or the file's name without folder and extension.
  std::string GetText() override;

  std::string GetTitle() override { return FTitle; }
  std::string GetDescription() override { return FDescription; }
  std::string GetAuthor() override { return FAuthor; }
  void SetTitle(const std::string& Value) override { FTitle = Value; }
  void SetAuthor(const std::string& Value) override { FAuthor = Value; }
  void SetDescription(const std::string& Value) override { FDescription = Value; }
  void GenerateTranslationStrings(IStringList* Strings) override;
  void TranslateStrings(TSimpleTranslation* Dictionary) override;

  bool LoadFromFile(const std::string& Filename, ISlideShowObjectsToolboxPresetInstance* Instance,
                    bool Translate) override;
  bool LoadFromFile(const std::string& Filename, ISlideShowObjectsToolboxPresetInstance* Instance,
                    const std::set<uint32_t>& ExcludedChunks, bool Translate) override;
  bool SaveToFile(const std::string& Filename, ISlideShowObjectsToolboxPresetInstance* Instance) override;
  // A new instance read from the preset file, its relative media names found beside the file.
  Ref<ISlideShowObjectsToolboxPresetInstance> CreateInstance() override;

  std::string OldFileName() const { return FOldFileName; }

 private:
  std::string FOldFileName, FTitle, FDescription, FAuthor;
};

// What files older than kPresetFileTrackVersion left unset: the children of a chapter or collage
// play each in a track of its own (its index), those of a chapter converted from an older
// container object one after another on track 0 (offset 0).
void AssignPresetChildTracks(ISimpleSlideShowObjectList* Objects);
// Looks every non-empty raw media name of the group's objects up in Folder (as stored, then
// its name part alone) and changes the names found.
void ResolvePresetMediaNames(ISimpleSlideShowObjectList* Objects, const std::string& Folder);

}  // namespace qb
