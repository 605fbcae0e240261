#pragma once
// The program's own clipboard and drag formats: their names, their payloads, which of them are
// valid only inside the running program, the cache a drop target builds for one drag, and the
// two helpers between a file list and the shell's file-drop block.
//
// A format is a QMimeData type "application/x-quillborne." + its name. Two formats carry
// references to live objects and are named per running program ("." + the instance token, a
// random 64-bit value drawn once per process); the "Application.Handle" format holds that token,
// so a drop target can tell data of its own program from another's. Files travel as
// "text/uri-list".
//
// References (objects, slideshow, preset, tree nodes) are 8-byte ids into an in-process table
// that holds a counted reference per entry for as long as a format or the clipboard's data
// holds the id: a stale id never points to freed memory. An unknown id, or an object that has
// left its slideshow meanwhile, is skipped when read.
#include <QMimeData>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/CountedObjects.h"
#include "core/ObjectModel.h"
#include "core/Units.h"
#include "streams/chunked/StreamBase.h"

namespace qb {

class TSlideShowObject;
class TSlideShowObjectList;
class TSlideShow;
class TKVFStream;
struct IToolboxPreset;

// ---- names ----

// "application/x-quillborne." + Name.
std::string ClipboardFormatName(const std::string& Name);
// The random token of this process (never 0).
uint64_t ApplicationInstanceToken();

// "application/x-quillborne.Application.Handle" and "...ToolBoxPreset" (always known).
const std::string& CF_APPLICATIONHANDLE();
const std::string& CF_TOOLBOXPRESET();
// The four formats RegisterSlideShowClipboardFormats forms; empty before it ran.
const std::string& CF_SLIDESHOWOBJECTLIST();
const std::string& CF_SLIDESHOWOBJECTREFLIST();
const std::string& CF_SLIDESHOWPOINTER();
const std::string& CF_TREECONTROLNODEINFO();
// The file list.
inline constexpr const char* CF_FILELIST = "text/uri-list";
// Whether Data holds one of the program's own formats (of this running program or another copy).
bool HoldsProgramFormat(const QMimeData* Data);

// Forms "KFDSlideShowObjectList", "KFDSlideShowObjectRefList" + "." + token, "SlideShowPointer"
// + "." + token and "KFDTreeControlNodeInfo" (the program entry calls it once in its normal
// mode). Calling it again changes nothing.
void RegisterSlideShowClipboardFormats();

// ---- the reference table ----

// Ids of live objects for the reference formats. Every Acquire or Retain is matched by one
// Release; the entry (and its counted reference) goes with the last.
namespace ClipboardReferences {
uint64_t Acquire(IInterface* Object);
void Retain(uint64_t Id);
void Release(uint64_t Id);
// The object of an id; nil for an unknown id.
Ref<IInterface> Find(uint64_t Id);
// The number of entries (for tests).
size_t Count();
}  // namespace ClipboardReferences

// The clipboard's or a drag's data: QMimeData that holds the ids of the references its formats
// carry until it is destroyed (the clipboard destroys it when other data replaces it).
class TSlideShowMimeData : public QMimeData {
 public:
  TSlideShowMimeData() = default;
  ~TSlideShowMimeData() override;
  void HoldReferences(const std::vector<uint64_t>& Ids);

 private:
  std::vector<uint64_t> FHeld;
};

// ---- the object-list payload (the one writer of clipboard and drag) ----

// Writes the chunked-stream header (format 0x501, version 0x502; its chunk count stays 0) and
// then the list as it writes itself (chunk 1026 first). False when an object could not be
// written.
bool WriteSlideShowObjectListPayload(TSlideShowObjectList* List, TStream& Stream);
// The same bytes straight into a byte array (what the clipboard keeps, without a copy); false,
// with Bytes empty, when an object could not be written.
bool WriteSlideShowObjectListPayload(TSlideShowObjectList* List, QByteArray& Bytes);
// A new owning list without owner, read from a payload; nil when the header is of another
// format or the first chunk is no list. A broken header raises the chunked stream's error.
// The number of objects read is bounded by the payload's size.
TSlideShowObjectList* ReadSlideShowObjectListPayload(const void* Data, int64_t Size);

// ---- format classes ----

// Root of the formats a drop target can hold as adapters: one format of a data object.
class TDragDropFormat : public TObject {
  QB_CLASS(TDragDropFormat, TObject)
 public:
  // The QMimeData type; empty while the format is not registered.
  virtual std::string GetClipboardFormat() const = 0;
  virtual void Clear() = 0;
  virtual bool HasData() = 0;
  // Takes the data of its type from DataObject (after emptying itself); false when there is none.
  virtual bool GetData(const QMimeData* DataObject) = 0;
  // Puts its data under its type into DataObject; false without data or type.
  virtual bool SetData(QMimeData* DataObject) = 0;
};

// A format whose payload bytes are kept in a memory stream, with the reference ids it holds.
class TCustomStreamClipboardFormat : public TDragDropFormat {
  QB_CLASS(TCustomStreamClipboardFormat, TDragDropFormat)
 public:
  TCustomStreamClipboardFormat();
  ~TCustomStreamClipboardFormat() override;
  void Clear() override;
  bool HasData() override;
  bool GetData(const QMimeData* DataObject) override;
  bool SetData(QMimeData* DataObject) override;
  TMemoryStream& Stream() { return *FStream; }
  // The payload bytes.
  QByteArray Bytes();

 protected:
  // Replaces the payload by Bytes.
  void SetBytes(const void* Data, int64_t Size);
  // Records an id this format holds until it is cleared.
  void Hold(uint64_t Id) { FHeld.push_back(Id); }
  void ReleaseHeld();
  Owned<TMemoryStream> FStream;
  std::vector<uint64_t> FHeld;
};

class TCustomStreamDataFormat : public TCustomStreamClipboardFormat {
  QB_CLASS(TCustomStreamDataFormat, TCustomStreamClipboardFormat)
 public:
  TCustomStreamDataFormat() = default;
  // Empties itself, then takes Source's payload (and holds its references too).
  void Assign(TCustomStreamClipboardFormat* Source);
  // Writes its payload into Dest.
  void AssignTo(TCustomStreamClipboardFormat* Dest);
  bool NeedsData() { return !HasData(); }
  // A reader of the payload (opened with its header), which the caller frees; nil without data.
  TKVFStream* GetKVFStream();
};

// The payload of each concrete format, shared by its clipboard-format and data-format class.
template <class Base>
class TApplicationHandleFormatOps : public Base {
 public:
  std::string GetClipboardFormat() const override { return CF_APPLICATIONHANDLE(); }
  // 0 without data.
  uint64_t GetApplicationHandle();
  void SetApplicationHandle(uint64_t Value);
};

template <class Base>
class TToolBoxPresetFormatOps : public Base {
 public:
  std::string GetClipboardFormat() const override { return CF_TOOLBOXPRESET(); }
  // Holds one counted reference to the preset while the data exists.
  virtual void SetPreset(IToolboxPreset* Value);
  virtual Ref<IToolboxPreset> GetPreset();
};

template <class Base>
class TSlideShowObjectFormatOps : public Base {
 public:
  std::string GetClipboardFormat() const override { return CF_SLIDESHOWOBJECTLIST(); }
  // Writes the list (one object: a list of it that does not own it). False when it failed.
  bool SetObjects(TSlideShowObjectList* List);
  bool SetSlideShowObject(TSlideShowObject* Object);
  bool SetSlideShowObjectList(TSlideShowObjectList* List) { return SetObjects(List); }
  // A new owning list the caller frees; nil without data or for another format.
  TSlideShowObjectList* GetObjects();
  TSlideShowObjectList* Objects() { return GetObjects(); }
};

template <class Base>
class TSlideShowObjectRefFormatOps : public Base {
 public:
  std::string GetClipboardFormat() const override { return CF_SLIDESHOWOBJECTREFLIST(); }
  void SetObjects(TSlideShowObjectList* List);
  // A new list that does not own its objects, in stored order; nil without data.
  TSlideShowObjectList* GetObjects();
};

template <class Base>
class TSlideShowPointerFormatOps : public Base {
 public:
  std::string GetClipboardFormat() const override { return CF_SLIDESHOWPOINTER(); }
  void SetSlideShow(TSlideShow* Value);
  // Nil without data or when the slideshow is gone.
  TSlideShow* GetSlideShow();

 private:
  Ref<IInterface> FSlideShowHold;
};

class TApplicationHandleClipboardFormat : public TApplicationHandleFormatOps<TCustomStreamClipboardFormat> {
  QB_CLASS(TApplicationHandleClipboardFormat, TCustomStreamClipboardFormat)
};
class TApplicationHandleDataFormat : public TApplicationHandleFormatOps<TCustomStreamDataFormat> {
  QB_CLASS(TApplicationHandleDataFormat, TCustomStreamDataFormat)
};

class TToolBoxPresetClipboardFormat : public TToolBoxPresetFormatOps<TCustomStreamClipboardFormat> {
  QB_CLASS(TToolBoxPresetClipboardFormat, TCustomStreamClipboardFormat)
};
class TToolBoxPresetDataFormat : public TToolBoxPresetFormatOps<TCustomStreamDataFormat> {
  QB_CLASS(TToolBoxPresetDataFormat, TCustomStreamDataFormat)
};

class TSlideShowObjectClipboardFormat : public TSlideShowObjectFormatOps<TCustomStreamClipboardFormat> {
  QB_CLASS(TSlideShowObjectClipboardFormat, TCustomStreamClipboardFormat)
};
class TSlideShowObjectDataFormat : public TSlideShowObjectFormatOps<TCustomStreamDataFormat> {
  QB_CLASS(TSlideShowObjectDataFormat, TCustomStreamDataFormat)
};

class TSlideShowObjectRefClipboardFormat : public TSlideShowObjectRefFormatOps<TCustomStreamClipboardFormat> {
  QB_CLASS(TSlideShowObjectRefClipboardFormat, TCustomStreamClipboardFormat)
};
class TSlideShowObjectRefDataFormat : public TSlideShowObjectRefFormatOps<TCustomStreamDataFormat> {
  QB_CLASS(TSlideShowObjectRefDataFormat, TCustomStreamDataFormat)
};

class TSlideShowPointerClipboardFormat : public TSlideShowPointerFormatOps<TCustomStreamClipboardFormat> {
  QB_CLASS(TSlideShowPointerClipboardFormat, TCustomStreamClipboardFormat)
};
class TSlideShowPointerDataFormat : public TSlideShowPointerFormatOps<TCustomStreamDataFormat> {
  QB_CLASS(TSlideShowPointerDataFormat, TCustomStreamDataFormat)
};

// The file list of a drop ("text/uri-list"): local file names.
class TFileDataFormat : public TDragDropFormat {
  QB_CLASS(TFileDataFormat, TDragDropFormat)
 public:
  std::string GetClipboardFormat() const override { return CF_FILELIST; }
  void Clear() override { Files.clear(); }
  bool HasData() override { return !Files.empty(); }
  bool GetData(const QMimeData* DataObject) override;
  bool SetData(QMimeData* DataObject) override;
  std::vector<std::string> Files;
};

// ---- tree nodes ----

// One node of a tree control: its expanded state and its object.
class TSlideShowTreeControlNodeInfo : public TObject {
  QB_CLASS(TSlideShowTreeControlNodeInfo, TObject)
 public:
  TSlideShowTreeControlNodeInfo() = default;
  bool Expanded = false;
  Ref<IInterface> SlideShowObject;
};

class TSlideShowTreeControlNodeInfoList : public TObject {
  QB_CLASS(TSlideShowTreeControlNodeInfoList, TObject)
 public:
  TSlideShowTreeControlNodeInfoList() = default;
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TSlideShowTreeControlNodeInfo* Item(int32_t Index) { return FItems.at(static_cast<size_t>(Index)).get(); }
  // Takes ownership.
  void Add(TSlideShowTreeControlNodeInfo* Info) { FItems.emplace_back(Info); }

 private:
  std::vector<Owned<TSlideShowTreeControlNodeInfo>> FItems;
};

template <class Base>
class TSlideShowTreeControlNodeInfoFormatOps : public Base {
 public:
  std::string GetClipboardFormat() const override { return CF_TREECONTROLNODEINFO(); }
  void SetNodeInfo(TSlideShowTreeControlNodeInfoList* List);
  // A new list the caller frees (unknown ids skipped); nil without data.
  TSlideShowTreeControlNodeInfoList* GetNodeInfo();
};

class TSlideShowTreeControlNodeInfoClipboardFormat
    : public TSlideShowTreeControlNodeInfoFormatOps<TCustomStreamClipboardFormat> {
  QB_CLASS(TSlideShowTreeControlNodeInfoClipboardFormat, TCustomStreamClipboardFormat)
};
class TSlideShowTreeControlNodeInfoDataFormat : public TSlideShowTreeControlNodeInfoFormatOps<TCustomStreamDataFormat> {
  QB_CLASS(TSlideShowTreeControlNodeInfoDataFormat, TCustomStreamDataFormat)
};

// ---- the drag cache ----

// The state of one drag operation over a drop target, with one adapter per accepted format.
class TDragDropInfoCache : public TObject {
  QB_CLASS(TDragDropInfoCache, TObject)
 public:
  TDragDropInfoCache();
  ~TDragDropInfoCache() override;

  virtual void SetShiftState(Qt::KeyboardModifiers Value) { FShiftState = Value; }
  virtual void SetTarget(void* Value) { FTarget = Value; }
  virtual const QMimeData* GetDataObject() { return FDataObject; }
  // The same data object keeps the adapters; another frees them first and makes new ones.
  virtual void SetDataObject(const QMimeData* Value);
  virtual void SetMode(int32_t Value) { FMode = Value; }
  virtual void SetHandled(bool Value) { FHandled = Value; }
  virtual void SetEffect(int32_t Value) { FEffect = Value; }
  virtual void SetEffectEx(int32_t Value) { FEffectEx = Value; }
  // The adapter of a format; nil when there is none.
  virtual TDragDropFormat* FindAdapter(const std::string& Format);
  virtual void CreateAdapters() = 0;
  virtual void Clear();
  virtual void ClearAdapters();

  Qt::KeyboardModifiers ShiftState() const { return FShiftState; }
  void* Target() const { return FTarget; }
  int32_t Mode() const { return FMode; }
  bool Handled() const { return FHandled; }
  int32_t Effect() const { return FEffect; }
  int32_t EffectEx() const { return FEffectEx; }
  std::pair<int32_t, int32_t> MousePos() const { return FMousePos; }
  void SetMousePos(int32_t X, int32_t Y) { FMousePos = {X, Y}; }
  int32_t AdapterCount() const { return static_cast<int32_t>(FAdapters.size()); }
  // The adapters' formats in the order they were added.
  std::vector<std::string> AdapterFormats() const;

 protected:
  // Lets Adapter take its data from the data object and keeps it (owned) under its format.
  void AddAdapter(TDragDropFormat* Adapter);

 private:
  Qt::KeyboardModifiers FShiftState;
  void* FTarget = nullptr;
  const QMimeData* FDataObject = nullptr;
  int32_t FMode = -1;
  bool FHandled = false;
  int32_t FEffect = 0;
  int32_t FEffectEx = 0;
  std::pair<int32_t, int32_t> FMousePos{-1, -1};
  std::vector<std::pair<std::string, Owned<TDragDropFormat>>> FAdapters;
};

class TSlideShowDragDropInfoCache : public TDragDropInfoCache {
  QB_CLASS(TSlideShowDragDropInfoCache, TDragDropInfoCache)
 public:
  TSlideShowDragDropInfoCache() = default;
  // The file list, the object list from any program; preset, object references and slideshow
  // only when the data comes from this program.
  void CreateAdapters() override;
  // Whether the data holds this program's instance token under "Application.Handle".
  bool IsSameApp();
};

// ---- the shell's file-drop block ----

// HRESULT values of the file-drop helpers.
inline constexpr int32_t kS_OK = 0;
inline constexpr int32_t kE_OUTOFMEMORY = static_cast<int32_t>(0x8007000E);

// Fills Block with a DROPFILES block of UTF-16 names (20-byte header: pFiles 20, pt (0,0), fNC
// 0, fWide -1; each name followed by a NUL, then one more NUL).
int32_t FileListToDropFiles(const std::vector<std::string>& Files, std::vector<uint8_t>& Block);
// Appends the names of a DROPFILES block to List (UTF-16 when fWide is set, else 8-bit ASCII);
// every read stays inside the block. True when List holds at least one name afterwards.
bool DropFilesToFileList(const void* Block, size_t Size, std::vector<std::string>& List);

// File names as "text/uri-list" and back (local files only).
void FileListToMimeData(const std::vector<std::string>& Files, QMimeData* DataObject);
std::vector<std::string> MimeDataToFileList(const QMimeData* DataObject);

// Draws the instance token.
extern Unit ClipboardFormatsUnit;

}  // namespace qb
