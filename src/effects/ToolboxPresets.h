#pragma once
// The model of the editor's toolbox: a tree of sub-categories (folders) and presets that the
// user drags onto pictures. A preset may be one file (TFileBasedToolboxPreset); a file preset
// may carry a picture rendered in the background (TFileBasedWithThumbnailToolboxPreset), kept in
// a disk cache ("ToolboxThumbCache/" in the user's application-data folder, one ".bmp" per
// preset named by the MD5 of class name and file name) and shown through placeholders while it
// is made (an hourglass) or when it fails (a cross). Placeholders are shared per class and size
// through the picture cache service.
//
// Threads: CreateComplexThumbnail runs on a worker of the toolbox view; it renders without the
// preset's lock, hands the disk write to the main thread (invoke-and-wait through the
// dispatcher registered in the interface factory; inline when none is registered) and
// publishes the finished picture under the lock, all fields at once. GetSimpleThumbnail and
// InvalidateThumbnail take the same lock.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "effects/BitmapFXIntf.h"
#include "streams/files/FileSystemTools.h"
#include "streams/files/Filenames.h"
#include "streams/plugins/EditorServices.h"
#include "streams/tree/Tree.h"

namespace qb {

// The placeholders: an hourglass while the picture is made (drawn as a shape: DejaVu Sans has
// no hourglass glyph), a cross (the DejaVu Sans glyph U+2717) when there is none.
inline constexpr const char* ToolboxPlaceholderFont = "DejaVu Sans";
inline constexpr char16_t ToolboxErrorGlyph = u'\u2717';
// The disk cache's folder below the application's data folder.
inline constexpr const char* ToolboxThumbCacheFolder = "ToolboxThumbCache/";

// A folder of the toolbox.
struct IToolboxSubCategory : ITreeItem {
  QB_INTERFACE(IToolboxSubCategory, ITreeItem, "{55840990-CEB7-4CD8-B4B4-F57C8A8B9DCB}")
};

// An item whose children can be put in order.
struct ISortableToolboxItem : IInterface {
  QB_INTERFACE(ISortableToolboxItem, IInterface, "{CF9B7272-3B33-48F6-B563-9E0C2385FD62}")
  virtual void Sort() = 0;
};

// Any object the toolbox view attaches to a sub-category.
struct IToolboxTag : IInterface {
  QB_INTERFACE(IToolboxTag, IInterface, "{2B6303FC-4A5A-4835-9148-72FA96C27A9A}")
  virtual Ref<IInterface> GetTag() = 0;
  virtual void SetTag(IInterface* Value) = 0;
};

// Called for the view when a preset's picture has been made (stored, not fired, by the presets).
using TComplexThumbnailCreatedEvent = std::function<void(TObject* Sender)>;

// A preset whose picture is rendered in the background.
struct IComplexThumbnailPreset : IToolboxPreset {
  QB_INTERFACE(IComplexThumbnailPreset, IToolboxPreset, "{AD7241E4-C4D1-4358-82D5-C6B957994A49}")
  virtual Ref<IBitmap32> GetComplexThumbnail() = 0;
  virtual bool GetComplexThumbnailGenerated() = 0;
  virtual void CreateComplexThumbnail(int32_t PreferedWidth, int32_t PreferedHeight, IInterface* UserData) = 0;
  virtual TComplexThumbnailCreatedEvent GetOnComplexThumbnailCreated() = 0;
  virtual void SetOnComplexThumbnailCreated(TComplexThumbnailCreatedEvent Value) = 0;
};

// The tree-node operations of a class that answers a tree-node interface a second time (through
// IToolboxPreset and its descendants): they forward to the node itself.
#define QB_TOOLBOX_TREE_ITEM_FORWARD                                                                   \
 public:                                                                                               \
  Ref<IInterface> GetOwner() override { return TCustomTreeItem::GetOwner(); }                          \
  void SetOwner(IInterface* Value) override { TCustomTreeItem::SetOwner(Value); }                      \
  Ref<ITreeItemList> CreateItems() override { return TCustomTreeItem::CreateItems(); }                 \
  void FreeItems() override { TCustomTreeItem::FreeItems(); }                                          \
  Ref<ITreeItemList> GetItems() override { return TCustomTreeItem::GetItems(); }                       \
  TObject* Self() override { return this; }                                                            \
  bool HasChildren() override { return TCustomTreeItem::HasChildren(); }                               \
                                                                                                       \
 private:

// The base of every preset.
class TToolBoxPreset : public Implements<TCustomTreeItem, ITextReadOnly, IToolboxPreset> {
  QB_CLASS(TToolBoxPreset, TCustomTreeItem)
  QB_TOOLBOX_TREE_ITEM_FORWARD
 public:
  // Every preset is a counted interface that goes with its last reference.
  virtual bool IsReferenceCounted() { return true; }
  // ITextReadOnly: empty here.
  std::string GetText() override { return {}; }
  // A new W x H transparent picture with the hourglass (wait) or the cross (error) in opaque
  // black, centred, Round(H x 0.6) high.
  virtual Ref<IBitmap32> CreateWaitThumbnail(int32_t W, int32_t H);
  virtual Ref<IBitmap32> CreateErrorThumbnail(int32_t W, int32_t H);
  // The same through the picture cache under "<class name>[Err]<W>x<H>" (made each time
  // without the cache service).
  virtual Ref<IBitmap32> GetWaitThumbnail(int32_t W, int32_t H);
  virtual Ref<IBitmap32> GetErrorThumbnail(int32_t W, int32_t H);
  // The disk-cache file loaded into a new picture; nil when there is none or it cannot be read.
  virtual Ref<IBitmap32> LoadCachedThumbnail();
  // The user's application-data folder, the application's data path, "ToolboxThumbCache/".
  virtual std::string GetThumbnailCacheDir();
  // Empty here (nothing is cached).
  virtual std::string GetThumbnailCacheFilename() { return {}; }
  // Writes the picture to GetThumbnailCacheFilename (its folder made first) through a temporary
  // file, so an old cache file is replaced only by a complete one. False on any failure.
  virtual bool SaveThumbnailToCache(IBitmap32* Bitmap);
  // True without a picture, for a picture of W x H, or for one of exactly the size its
  // proportions fit into W x H.
  virtual bool IsThumbnailValid(int32_t W, int32_t H, IBitmap32* Bitmap);
  // IToolboxPreset: nothing here.
  Ref<IBitmap32> GetSimpleThumbnail(int32_t /*PreferedWidth*/, int32_t /*PreferedHeight*/) override { return nullptr; }
  void InvalidateThumbnail() override {}
  Ref<IQuickPreview> GetQuickPreview(IInterface* /*Source*/, int32_t /*PreferedWidth*/,
                                     int32_t /*PreferedHeight*/) override {
    return nullptr;
  }

 protected:
  Ref<IBitmap32> CachedPlaceholder(bool Error, int32_t W, int32_t H);
};

// A folder of the toolbox, with its display text and the folder it was loaded from.
class TToolBoxSubCategory
    : public Implements<TCustomTreeItem, ISortableToolboxItem, ITranslatableStrings, IToolboxTag, IToolboxBaseDir, IText,
                        IToolboxSubCategory> {
  QB_CLASS(TToolBoxSubCategory, TCustomTreeItem)
  QB_TOOLBOX_TREE_ITEM_FORWARD
 public:
  // IToolboxBaseDir
  std::string GetBaseDir() override { return FDir; }
  void SetBaseDir(const std::string& Value) override { FDir = Value; }
  // IToolboxTag
  Ref<IInterface> GetTag() override { return FTag; }
  void SetTag(IInterface* Value) override { FTag = Ref<IInterface>(Value); }
  // "cat" + the text with every character other than a..z and A..Z written as "_" and its
  // decimal (UTF-16) code: "Herz 2" gives "catHerz_32_50".
  virtual std::string GetTranslationKey();
  // IText
  void SetText(const std::string& Value) override { FText = Value; }
  std::string GetText() override { return FText; }
  // ITranslatableStrings: the line "<key>=<text>" first; the text from the dictionary's
  // section "Categories" (the current text when there is no translation).
  void GenerateTranslationStrings(IStringList* Strings) override;
  void TranslateStrings(TSimpleTranslation* Dictionary) override;
  // ISortableToolboxItem: the children by their texts, compared ordinally.
  void Sort() override;

 private:
  std::string FText;
  std::string FDir;
  Ref<IInterface> FTag;
};

// A preset that is one file.
class TFileBasedToolboxPreset : public Implements<TToolBoxPreset, IFilename> {
  QB_CLASS(TFileBasedToolboxPreset, TToolBoxPreset)
 public:
  // The file name without folder and extension, or the "title" of the program's translation
  // of the file (a per-language file beside it, else its dictionary section).
  std::string GetText() override;
  // GetThumbnailCacheDir + MD5 of (class name + file name) + ".bmp".
  std::string GetThumbnailCacheFilename() override;
  // The base answer; when it is true and both modification times can be read, valid only when
  // the cache file is not older than the preset file; without them, valid when a picture was
  // given.
  bool IsThumbnailValid(int32_t W, int32_t H, IBitmap32* Bitmap) override;
  // Folders where a stored name is looked for (none here).
  virtual std::vector<std::string> GetSearchPaths() { return {}; }

  // IFilename
  std::string GetFilename() override { return FFileName; }
  void SetFilename(const std::string& Value) override { FFileName = Value; }
  Ref<IStringList> GetAllFilenames() override;
  void ChangeFilename(const std::string& OldFilename, const std::string& NewFilename) override;
  Ref<IStringList> GetAllRawFilenames() override;
  std::string GetRawFilename() override { return FFileName; }
  void AddFilename(const std::string& Filename) override { FFileName = Filename; }
  int32_t AcceptedFileCount() override { return 1; }

 protected:
  // The file name resolved through GetSearchPaths, or as it is.
  std::string ResolvedFilename();
  std::string FFileName;
};

// A file preset with a picture rendered in the background.
class TFileBasedWithThumbnailToolboxPreset : public Implements<TFileBasedToolboxPreset, IComplexThumbnailPreset> {
  QB_CLASS(TFileBasedWithThumbnailToolboxPreset, TFileBasedToolboxPreset)
  QB_TOOLBOX_TREE_ITEM_FORWARD
 public:
  // The rendered picture when there is one; else the cross once rendering was tried, the
  // hourglass before.
  Ref<IBitmap32> GetSimpleThumbnail(int32_t PreferedWidth, int32_t PreferedHeight) override;
  // The old picture stays visible until a new one is made.
  void InvalidateThumbnail() override;
  Ref<IQuickPreview> GetQuickPreview(IInterface* Source, int32_t PreferedWidth, int32_t PreferedHeight) override {
    return TToolBoxPreset::GetQuickPreview(Source, PreferedWidth, PreferedHeight);
  }

  // Whether rendered pictures go to the disk cache (not here).
  virtual bool UsesThumbnailCache() { return false; }
  virtual Ref<IInterface> GetThumbnailSource() { return nullptr; }
  // The preset's picture file (GetPictureFilename) fitted proportionally into W x H (Mitchell
  // filter); nil when it does not exist or cannot be read.
  virtual Ref<IBitmap32> RenderComplexThumbnail(int32_t W, int32_t H, IInterface* UserData);
  // The preset file's name with the extension ".png".
  virtual std::string GetPictureFilename();

  // IComplexThumbnailPreset. CreateComplexThumbnail does nothing once a picture exists or
  // rendering was tried; a valid cache file is used instead of rendering.
  void CreateComplexThumbnail(int32_t PreferedWidth, int32_t PreferedHeight, IInterface* UserData) override;
  Ref<IBitmap32> GetComplexThumbnail() override;
  bool GetComplexThumbnailGenerated() override;
  TComplexThumbnailCreatedEvent GetOnComplexThumbnailCreated() override;
  void SetOnComplexThumbnailCreated(TComplexThumbnailCreatedEvent Value) override;

 private:
  std::mutex FLock;  // guards the four fields below
  Ref<IBitmap32> FSimpleThumbnail;
  Ref<IBitmap32> FComplexThumbnail;
  bool FComplexThumbnailGenerated = false;
  TComplexThumbnailCreatedEvent FOnComplexThumbnailCreated;
};

// Runs Proc on the main thread through the dispatcher registered in the interface factory and
// waits for it; runs it at once when none is registered. False when the loop has ended.
bool RunOnMainThreadAndWait(const std::function<void()>& Proc);

}  // namespace qb
