/*
 * Packs slideshow objects, references, presets, tree nodes and file names into clipboard or drag
 * data and unpacks them again. Serialised objects travel as a chunked stream; references travel as
 * ids into a process-wide table that keeps each object alive while its id has holders. A format
 * fills its memory stream, and SetData copies that into the mime data, adding holders of its own
 * when the target is a TSlideShowMimeData. On the way in, the drag cache creates adapters for the
 * formats it knows, and each reads its payload at once. RegisterSlideShowClipboardFormats must run
 * before the registered names are used.
 */
#include "editor/ClipboardFormats.h"

#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <random>

#include "core/TextCodec.h"
#include "document/SlideShow.h"
#include "streams/chunked/KVFStreamWinTypes.h"
#include "streams/plugins/EditorServices.h"

namespace qb {

namespace {

// Shared by ClipboardFormatName and HoldsProgramFormat, so names built by the one are recognised
// by the other.
constexpr const char* kFormatPrefix = "application/x-quillborne.";

// The names are empty until RegisterSlideShowClipboardFormats fills them; GetData and SetData of
// the stream formats refuse an empty name.
struct TRegisteredFormats {
  std::string ObjectList, ObjectRefList, Pointer, NodeInfo;
};
TRegisteredFormats& Registered() {
  static TRegisteredFormats formats;
  return formats;
}

// Zero is drawn again because GetApplicationHandle answers 0 for a payload that is too short; a
// token of 0 would make such a payload look like this instance's own.
uint64_t DrawToken() {
  std::random_device rd;
  uint64_t v = 0;
  while (v == 0) v = (static_cast<uint64_t>(rd()) << 32) ^ rd();
  return v;
}

// ---- the reference table
struct TReferenceEntry {
  // Keeps the object alive while the entry exists, even if the slideshow has dropped it.
  Ref<IInterface> Object;
  // How many Release calls are still due; the entry goes when this reaches 0.
  int32_t Holders = 0;
};
// Guards both the table and gNextRefId.
std::mutex gRefLock;
std::map<uint64_t, TReferenceEntry>& RefTable() {
  static std::map<uint64_t, TReferenceEntry> table;
  return table;
}
// Counts up and is not wound back, so an id from an old payload finds nothing instead of a newer
// object. Starting at 1 leaves 0 as an id without an entry.
uint64_t gNextRefId = 1;

// Little-endian helpers over a byte range that never read past its end.
class TBoundedReader {
 public:
  TBoundedReader(const uint8_t* Data, int64_t Size) : FData(Data), FSize(Size) {}
  bool Read(void* Out, int64_t N) {
    // All or nothing: with 5 bytes left, a read of 8 answers false and changes neither Out nor the
    // position.
    if (N < 0 || FPos + N > FSize) return false;
    std::memcpy(Out, FData + FPos, static_cast<size_t>(N));
    FPos += N;
    return true;
  }
  int64_t Left() const { return FSize - FPos; }
  // Clamped to the range, so Left() cannot become negative and a seek past the end just makes the
  // next read fail.
  void Seek(int64_t Pos) { FPos = std::clamp<int64_t>(Pos, 0, FSize); }

 private:
  const uint8_t* FData;
  int64_t FSize;
  int64_t FPos = 0;
};

// The header every reference payload starts with (chunk count 0).
void WriteHeader(TMemoryStream& Stream) {
  // An empty chunked file; it is closed before Append puts raw bytes behind it.
  Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&Stream, ssStreamCreate));
  kvf->SetFormat(KFD_FORMAT);
  kvf->SetFileFormatVersion(KFD_VERSION);
  kvf->Close();
}

// Checks the header of Bytes and answers the reader just after it; raises the chunked
// stream's error for a broken header.
TBoundedReader OpenHeader(TMemoryStream& Stream) {
  Stream.SetPosition(0);
  // Opened merely to have the header checked. The reader returned below works directly on the
  // stream's memory, so the stream must stay alive and unchanged while it is used.
  Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&Stream, ssStreamOpenRead));
  kvf->Close();
  TBoundedReader r(static_cast<const uint8_t*>(Stream.Memory()), Stream.GetSize());
  r.Seek(KVF_HEADER_SIZE);
  return r;
}

void Append(TMemoryStream& Stream, const void* Data, int32_t N) {
  // Goes to the end first, so the bytes land behind the existing content wherever the position was
  // left.
  Stream.Seek(0, soEnd);
  Stream.WriteBuffer(Data, N);
}

// The count and the ids of a reference payload (the count bounded by the bytes left).
std::vector<uint64_t> ReadIds(TBoundedReader& R) {
  uint32_t n = 0;
  if (!R.Read(&n, 4)) return {};
  std::vector<uint64_t> ids;
  // The stored count is not trusted for the allocation: a count of 4000000000 with 16 bytes left
  // reserves room for 2 ids.
  ids.reserve(std::min<uint64_t>(n, static_cast<uint64_t>(R.Left()) / 8));
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t id = 0;
    // A payload cut off within an id keeps the ids read before it.
    if (!R.Read(&id, 8)) break;
    ids.push_back(id);
  }
  return ids;
}

// A growable stream whose bytes are a QByteArray, so that a payload written into it goes to the
// clipboard without a copy. Writes go through the buffer window over the array's whole
// allocation; the array's size runs ahead of the content (its bytes beyond it are not yet
// written) and is cut back to the content by TakeBytes.
// The size of the last object-list payload this process wrote.
std::atomic<int64_t> gLastPayloadSize{0};

// While the window is shown, callers move its cursor without this class noticing, so FPos and
// FSize may be out of date. Hence Read, Write, Seek, SetSize and TakeBytes begin with TakeWindow,
// and all but TakeBytes show the window again at their end.
class TPayloadByteArrayStream : public TStream {
 public:
  TPayloadByteArrayStream() = default;
  int32_t Read(void* Buffer, int32_t Count) override {
    TakeWindow();
    if (Count <= 0 || FPos < 0 || FPos >= FSize) return ShowWindowAndAnswer(0);
    const auto n = static_cast<int32_t>(std::min<int64_t>(Count, FSize - FPos));
    std::memcpy(Buffer, FBytes.constData() + FPos, static_cast<size_t>(n));
    FPos += n;
    return ShowWindowAndAnswer(n);
  }
  int32_t Write(const void* Buffer, int32_t Count) override {
    TakeWindow();
    // Seek accepts a negative position; the write is refused here, with 0 bytes written.
    if (FPos < 0 || Count <= 0) return ShowWindowAndAnswer(0);
    const int64_t end = FPos + Count;
    // May move the array, so pointers into it are taken after this call.
    Room(end);
    // A gap before the new bytes (a position set beyond the end) reads as zeros.
    if (FPos > FSize) std::memset(FBytes.data() + FSize, 0, static_cast<size_t>(FPos - FSize));
    std::memcpy(FBytes.data() + FPos, Buffer, static_cast<size_t>(Count));
    FPos = end;
    FSize = std::max(FSize, end);
    return ShowWindowAndAnswer(Count);
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    // Without this, soCurrent would count from the position before the last window writes.
    TakeWindow();
    switch (Origin) {
      case soBeginning: FPos = Offset; break;
      case soCurrent: FPos += Offset; break;
      case soEnd: FPos = FSize + Offset; break;
    }
    ShowWindowAndAnswer(0);
    return FPos;
  }
  int64_t GetSize() override {
    // Leaves the window in place and counts what was written through it: with FSize 100 and the
    // cursor at 140 the answer is 140.
    return WindowWriting() ? std::max<int64_t>(FSize, FWinCur - FWinBase) : FSize;
  }
  void SetSize(int64_t NewSize) override {
    TakeWindow();
    NewSize = std::max<int64_t>(NewSize, 0);
    Room(NewSize);
    // Resizing a QByteArray leaves new bytes uninitialised, and a stream that was shrunk still has
    // old content there, so the added part is zeroed explicitly.
    if (NewSize > FSize) std::memset(FBytes.data() + FSize, 0, static_cast<size_t>(NewSize - FSize));
    FSize = NewSize;
    ShowWindowAndAnswer(0);
  }
  // The content; the stream is empty afterwards.
  QByteArray TakeBytes() {
    // Collects the last bytes written through the window; without it they would be cut off by the
    // resize.
    TakeWindow();
    FBytes.resize(static_cast<qsizetype>(FSize));
    gLastPayloadSize.store(FSize, std::memory_order_relaxed);
    // An array made for the last payload's size that this one filled far less does not keep
    // the rest (doubling alone never leaves more than half unused).
    if (FBytes.capacity() > 2 * FSize + 65536) FBytes.squeeze();
    QByteArray bytes = std::move(FBytes);
    // Gives the moved-from array a defined empty state, so the stream can be written again.
    FBytes = QByteArray();
    FSize = FPos = 0;
    return bytes;
  }

 private:
  // Makes the array hold at least Size bytes (doubling, from 64 KB). The first array is as
  // large as the last payload written: copying the same objects again (or as many) then
  // writes into one array, without copying it over at each doubling.
  void Room(int64_t Size) {
    // Compares with the array's allocated length, not with the content length FSize.
    if (Size <= FBytes.size()) return;
    // Stream counts are 32-bit, so a payload beyond 2147483647 bytes is refused before the array
    // grows.
    if (Size > std::numeric_limits<int32_t>::max()) throw EWriteError(LoadResString(SWriteError));
    // Applies to the first array alone. After a payload of 1000000 bytes, a first write of 100
    // bytes makes an array of 1000000; if that gets too small, the next one has at least 2000000.
    const int64_t first = FBytes.isEmpty() ? gLastPayloadSize.load(std::memory_order_relaxed) : 0;
    const int64_t grown = std::min<int64_t>(
        std::max<int64_t>({Size, 2 * static_cast<int64_t>(FBytes.size()), 65536, first}),
        std::numeric_limits<int32_t>::max());
    // A resize rather than a reserve, because the window and the copies address bytes within the
    // array's size.
    FBytes.resize(static_cast<qsizetype>(grown));
  }
  // Takes the window's cursor (and after writes the grown content) back.
  void TakeWindow() noexcept {
    // No window is shown, so FPos and FSize are already current.
    if (!FWinCur) return;
    FPos = FWinCur - FWinBase;
    // Content grows to the cursor but does not shrink: moving back and overwriting the start
    // leaves the tail in place.
    if (WindowWriting()) FSize = std::max(FSize, FPos);
    HideWindow();
  }
  // Shows the array as a write window from the position on; answers N.
  int32_t ShowWindowAndAnswer(int32_t N) noexcept {
    // Beyond the content no window is shown, so the bytes have to come through Write, which zeroes
    // the gap first. The window reaches to the end of the array rather than of the content, so
    // small writes can go on without a call until it is full.
    if (FPos >= 0 && FPos <= FSize && !FBytes.isEmpty()) {
      auto* base = reinterpret_cast<uint8_t*>(FBytes.data());
      ShowWriteWindow(base, 0, base + FPos, base + FBytes.size());
    }
    return N;
  }
  // Its size is the allocated length and is at least FSize; the bytes from FSize on are not
  // content.
  QByteArray FBytes;
  int64_t FSize = 0;
  int64_t FPos = 0;
};

// Reads a block of memory it does not own (which outlives it) through the buffer window;
// writing fails.
class TPayloadReadStream : public TStream {
 public:
  TPayloadReadStream(const void* Data, int64_t Size)
      : FData(static_cast<const uint8_t*>(Data)), FSize(Size) {
    // Shown from the start, so the first read can already be served from the window.
    ShowAt();
  }
  int32_t Read(void* Buffer, int32_t Count) override {
    // Bytes consumed through the window moved its cursor, not FPos; this brings FPos up to date
    // before the copy.
    TakeWindow();
    int32_t n = 0;
    if (Count > 0 && FPos >= 0 && FPos < FSize) {
      n = static_cast<int32_t>(std::min<int64_t>(Count, FSize - FPos));
      std::memcpy(Buffer, FData + FPos, static_cast<size_t>(n));
      FPos += n;
    }
    ShowAt();
    return n;
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    TakeWindow();
    switch (Origin) {
      case soBeginning: FPos = Offset; break;
      case soCurrent: FPos += Offset; break;
      case soEnd: FPos = FSize + Offset; break;
    }
    ShowAt();
    return FPos;
  }
  int64_t GetSize() override { return FSize; }

 private:
  void TakeWindow() noexcept {
    if (!FWinCur) return;
    FPos = FWinCur - FWinBase;
    HideWindow();
  }
  void ShowAt() noexcept {
    // Outside the block no window is shown; Read then finds FPos out of range and answers 0.
    if (!FData || FPos < 0 || FPos > FSize) return;
    // The window is read-only: writes never go through it (its write end is its base).
    auto* base = const_cast<uint8_t*>(FData);
    ShowReadWindow(base, 0, base + FPos, base + FSize);
  }
  const uint8_t* FData;
  int64_t FSize;
  int64_t FPos = 0;
};

// The object of an id when it still lives in a slideshow.
TSlideShowObject* LiveObject(uint64_t Id) {
  // Null when the id has no entry, when its object is no slideshow object, or when the object was
  // taken out of its slideshow after copying. The pointer returned is bare: the table entry keeps
  // the object alive, not this function.
  TSlideShowObject* o = SlideShowObjectOf(ClipboardReferences::Find(Id).get());
  return o && o->FindOwnerSlideShow() ? o : nullptr;
}

}  // namespace

// ---- names

std::string ClipboardFormatName(const std::string& Name) { return kFormatPrefix + Name; }

// Tests the prefix alone, so data of another running instance counts as well.
bool HoldsProgramFormat(const QMimeData* Data) {
  if (!Data) return false;
  for (const QString& format : Data->formats())
    if (format.startsWith(QLatin1String(kFormatPrefix))) return true;
  return false;
}

uint64_t ApplicationInstanceToken() {
  // Drawn once per process; initialising a local static is thread-safe, so all callers get the
  // same value.
  static const uint64_t token = DrawToken();
  return token;
}

const std::string& CF_APPLICATIONHANDLE() {
  static const std::string name = ClipboardFormatName("Application.Handle");
  return name;
}
const std::string& CF_TOOLBOXPRESET() {
  static const std::string name = ClipboardFormatName("ToolBoxPreset");
  return name;
}
const std::string& CF_SLIDESHOWOBJECTLIST() { return Registered().ObjectList; }
const std::string& CF_SLIDESHOWOBJECTREFLIST() { return Registered().ObjectRefList; }
const std::string& CF_SLIDESHOWPOINTER() { return Registered().Pointer; }
const std::string& CF_TREECONTROLNODEINFO() { return Registered().NodeInfo; }

void RegisterSlideShowClipboardFormats() {
  // Names ending in the token are found by this process alone, since another instance looks for
  // its own token. The object list and the node info go without it, so their names are equal in
  // all instances.
  const std::string token = std::to_string(ApplicationInstanceToken());
  TRegisteredFormats& f = Registered();
  f.ObjectList = ClipboardFormatName("KFDSlideShowObjectList");
  f.ObjectRefList = ClipboardFormatName("KFDSlideShowObjectRefList." + token);
  f.Pointer = ClipboardFormatName("SlideShowPointer." + token);
  f.NodeInfo = ClipboardFormatName("KFDTreeControlNodeInfo");
}

// ---- reference table

namespace ClipboardReferences {
// The new entry starts with one holder, which the caller must give back through Release. Each call
// makes a fresh id, even for an object already in the table.
uint64_t Acquire(IInterface* Object) {
  std::lock_guard lock(gRefLock);
  const uint64_t id = gNextRefId++;
  RefTable()[id] = TReferenceEntry{Ref<IInterface>(Object), 1};
  return id;
}
void Retain(uint64_t Id) {
  std::lock_guard lock(gRefLock);
  auto it = RefTable().find(Id);
  // An unknown id is ignored, just as Release ignores it.
  if (it != RefTable().end()) ++it->second.Holders;
}
void Release(uint64_t Id) {
  // Dropping the last reference can run a destructor that calls back into this table, and gRefLock
  // is not recursive.
  Ref<IInterface> last;  // released outside the lock
  {
    std::lock_guard lock(gRefLock);
    auto it = RefTable().find(Id);
    if (it == RefTable().end()) return;
    if (--it->second.Holders <= 0) {
      last = std::move(it->second.Object);
      RefTable().erase(it);
    }
  }
}
Ref<IInterface> Find(uint64_t Id) {
  std::lock_guard lock(gRefLock);
  auto it = RefTable().find(Id);
  // The reference is copied under the lock, so the object survives a Release on another thread.
  return it == RefTable().end() ? nullptr : it->second.Object;
}
size_t Count() {
  std::lock_guard lock(gRefLock);
  return RefTable().size();
}
}  // namespace ClipboardReferences

TSlideShowMimeData::~TSlideShowMimeData() {
  // Gives back the holders taken in HoldReferences once the clipboard or drag data is destroyed.
  for (uint64_t id : FHeld) ClipboardReferences::Release(id);
}

void TSlideShowMimeData::HoldReferences(const std::vector<uint64_t>& Ids) {
  for (uint64_t id : Ids) {
    // One Retain per list entry: an id given twice is held twice and released twice.
    ClipboardReferences::Retain(id);
    FHeld.push_back(id);
  }
}

// ---- object-list payload

bool WriteSlideShowObjectListPayload(TSlideShowObjectList* List, TStream& Stream) {
  // On false the stream may contain part of a payload. The callers deal with that: SetObjects
  // clears its stream, and the overload below discards its own.
  if (!List) return false;
  try {
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&Stream, ssStreamCreate));
    kvf->SetFormat(KFD_FORMAT);
    kvf->SetFileFormatVersion(KFD_VERSION);
    const bool ok = List->SaveToStream(*kvf);
    kvf->Close();
    return ok;
  } catch (const Exception&) {
    return false;
  }
}

bool WriteSlideShowObjectListPayload(TSlideShowObjectList* List, QByteArray& Bytes) {
  // Cleared first, so Bytes is empty whenever the answer is false. Running out of memory while the
  // array grows is also answered with false.
  Bytes.clear();
  if (!List) return false;
  try {
    TPayloadByteArrayStream stream;
    if (!WriteSlideShowObjectListPayload(List, stream)) return false;
    Bytes = stream.TakeBytes();
    return true;
  } catch (const Exception&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The caller takes over the list. Null means no data, too few bytes, another format, another first
// chunk or a failed load. Nothing is caught here, so an error raised by the chunked stream reaches
// the caller.
TSlideShowObjectList* ReadSlideShowObjectListPayload(const void* Data, int64_t Size) {
  // A bare file header without a chunk behind it is no payload either, hence "<=".
  if (!Data || Size <= KVF_HEADER_SIZE) return nullptr;
  // Read in place: the caller's block outlives the reading.
  TPayloadReadStream in(Data, std::min<int64_t>(Size, INT32_MAX));
  // Declared after the stream it reads from, so it is destroyed first.
  Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&in, ssStreamOpenRead));
  if (kvf->GetFormat() != KFD_FORMAT) return nullptr;
  kvf->GotoFirstChunk();
  TKVFChunkHeader h;
  kvf->ReadChunkHeader(h);
  // The chunk length includes the chunk's own header; a smaller value would make the body length
  // passed to LoadFromStream negative.
  if (h.Type_ != KFD_CHUNK_LIST || h.Length < KVF_CHUNK_HEADER_SIZE) return nullptr;
  // Owned frees the partly filled list on each early exit until Release hands it over.
  Owned<TSlideShowObjectList> list(New<TSlideShowObjectList>(nullptr, true));
  int32_t skip = 0;
  TKFDLoadStatus status = 0;
  // Every object takes a chunk of at least a chunk header: more cannot be in the payload.
  const auto maxObjects = static_cast<int32_t>(Size / KVF_CHUNK_HEADER_SIZE);
  if (list->LoadFromStream(*kvf, h.Length - KVF_CHUNK_HEADER_SIZE, -1, false, false, false, skip, status,
                           maxObjects) < 0)
    return nullptr;
  kvf->Close();
  return list.Release();
}

// ---- stream formats

TCustomStreamClipboardFormat::TCustomStreamClipboardFormat() : FStream(New<TMemoryStream>()) {}

TCustomStreamClipboardFormat::~TCustomStreamClipboardFormat() { ReleaseHeld(); }

void TCustomStreamClipboardFormat::ReleaseHeld() {
  std::vector<uint64_t> held;
  // Emptied before the releases start: should a destructor lead back here, it finds nothing to
  // release a second time.
  held.swap(FHeld);
  for (uint64_t id : held) ClipboardReferences::Release(id);
}

void TCustomStreamClipboardFormat::Clear() {
  // Bytes and holders belong together: ids in the stream are not sure to resolve once their
  // holders are gone.
  ReleaseHeld();
  FStream->Clear();
}

bool TCustomStreamClipboardFormat::HasData() { return FStream->GetSize() > 0; }

QByteArray TCustomStreamClipboardFormat::Bytes() {
  // This constructor copies, so the result stays valid when the stream is cleared or refilled.
  return QByteArray(static_cast<const char*>(FStream->Memory()), static_cast<qsizetype>(FStream->GetSize()));
}

void TCustomStreamClipboardFormat::SetBytes(const void* Data, int64_t Size) {
  // Clears the bytes but not the held ids: SetPreset holds its id before it calls this, and a
  // release here would remove the entry just made.
  FStream->Clear();
  if (Size > 0) FStream->WriteBuffer(Data, static_cast<int32_t>(Size));
  FStream->SetPosition(0);
}

bool TCustomStreamClipboardFormat::GetData(const QMimeData* DataObject) {
  // Done before the checks, so a failed read leaves no data of an earlier one. Ids read from the
  // data get no holder here; they resolve as long as their source still holds them.
  Clear();
  const std::string format = GetClipboardFormat();
  if (!DataObject || format.empty() || !DataObject->hasFormat(QString::fromStdString(format))) return false;
  const QByteArray bytes = DataObject->data(QString::fromStdString(format));
  SetBytes(bytes.constData(), bytes.size());
  return HasData();
}

bool TCustomStreamClipboardFormat::SetData(QMimeData* DataObject) {
  const std::string format = GetClipboardFormat();
  if (!DataObject || format.empty() || !HasData()) return false;
  DataObject->setData(QString::fromStdString(format), Bytes());
  // Gives the mime data its own holders, so the ids outlive this format. Any other QMimeData gets
  // the bytes alone, and the ids then last as long as their existing holders.
  if (auto* own = dynamic_cast<TSlideShowMimeData*>(DataObject)) own->HoldReferences(FHeld);
  return true;
}

void TCustomStreamDataFormat::Assign(TCustomStreamClipboardFormat* Source) {
  Clear();
  if (!Source || !Source->HasData()) return;
  SetBytes(Source->Stream().Memory(), Source->Stream().GetSize());
  if (auto* s = dynamic_cast<TCustomStreamDataFormat*>(Source)) {
    for (uint64_t id : s->FHeld) {
      // Each format needs a holder of its own, because Source releases its ids when it is cleared.
      // Retain adds that holder and Hold notes it for the later release.
      ClipboardReferences::Retain(id);
      Hold(id);
    }
  }
}

void TCustomStreamDataFormat::AssignTo(TCustomStreamClipboardFormat* Dest) {
  if (!Dest) return;
  TMemoryStream& d = Dest->Stream();
  d.Clear();
  if (HasData()) d.WriteBuffer(FStream->Memory(), static_cast<int32_t>(FStream->GetSize()));
  d.SetPosition(0);
}

TKVFStream* TCustomStreamDataFormat::GetKVFStream() {
  if (!HasData()) return nullptr;
  FStream->SetPosition(0);
  // Reads directly from FStream, so this format must stay alive and unchanged while the returned
  // stream is in use.
  return New<TKVFStreamWinTypes>(FStream.get(), ssStreamOpenRead);
}

// ---- application handle

template <class Base>
uint64_t TApplicationHandleFormatOps<Base>::GetApplicationHandle() {
  uint64_t v = 0;
  // Copied bytewise, so the memory need not be aligned. A shorter payload leaves 0, which
  // DrawToken does not hand out.
  if (this->FStream->GetSize() >= 8) std::memcpy(&v, this->FStream->Memory(), 8);
  return v;
}

template <class Base>
void TApplicationHandleFormatOps<Base>::SetApplicationHandle(uint64_t Value) {
  this->Clear();
  this->SetBytes(&Value, 8);
}

// ---- toolbox preset

template <class Base>
void TToolBoxPresetFormatOps<Base>::SetPreset(IToolboxPreset* Value) {
  this->Clear();
  if (!Value) return;
  // Acquire already counts one holder; Hold notes it in this format, so Clear gives it back. The
  // payload is the bare 8-byte id without a chunked header.
  const uint64_t id = ClipboardReferences::Acquire(Value);
  this->Hold(id);
  this->SetBytes(&id, 8);
}

template <class Base>
Ref<IToolboxPreset> TToolBoxPresetFormatOps<Base>::GetPreset() {
  if (this->FStream->GetSize() < 8) return nullptr;
  uint64_t id = 0;
  std::memcpy(&id, this->FStream->Memory(), 8);
  // Null too when the id has no entry any more or its object does not support the interface.
  return Query<IToolboxPreset>(ClipboardReferences::Find(id));
}

// ---- serialised objects

template <class Base>
bool TSlideShowObjectFormatOps<Base>::SetObjects(TSlideShowObjectList* List) {
  this->Clear();
  if (!List || !WriteSlideShowObjectListPayload(List, *this->FStream)) {
    // A failed write may have left part of a payload, which HasData would report as data.
    this->Clear();
    return false;
  }
  this->FStream->SetPosition(0);
  return true;
}

template <class Base>
bool TSlideShowObjectFormatOps<Base>::SetSlideShowObject(TSlideShowObject* Object) {
  Owned<TSlideShowObjectList> one(New<TSlideShowObjectList>(nullptr, false));
  // Without an Object the list stays empty and is written like that.
  if (Object) one->Add(Object);
  const bool ok = SetObjects(one.get());
  one->Clear();
  return ok;
}

template <class Base>
TSlideShowObjectList* TSlideShowObjectFormatOps<Base>::GetObjects() {
  // Null without data or for an unreadable payload; otherwise a list of newly loaded objects that
  // the caller takes over.
  if (!this->HasData()) return nullptr;
  return ReadSlideShowObjectListPayload(this->FStream->Memory(), this->FStream->GetSize());
}

// ---- object references

template <class Base>
void TSlideShowObjectRefFormatOps<Base>::SetObjects(TSlideShowObjectList* List) {
  this->Clear();
  if (!List) return;
  // Layout: the chunked header, a 4-byte count, then 8 bytes per id. Three objects take 4 + 3 * 8
  // = 28 bytes after the header.
  WriteHeader(*this->FStream);
  const auto n = static_cast<uint32_t>(List->Count());
  Append(*this->FStream, &n, 4);
  for (int32_t i = 0; i < List->Count(); ++i) {
    // An object that occurs twice in the list gets two ids, each with a holder of its own.
    const uint64_t id = ClipboardReferences::Acquire(List->GetSlideShowObject(i)->AsIInterface());
    this->Hold(id);
    Append(*this->FStream, &id, 8);
  }
  this->FStream->SetPosition(0);
}

template <class Base>
TSlideShowObjectList* TSlideShowObjectRefFormatOps<Base>::GetObjects() {
  if (!this->HasData()) return nullptr;
  TBoundedReader r = OpenHeader(*this->FStream);
  Owned<TSlideShowObjectList> list(New<TSlideShowObjectList>(nullptr, false));
  // Objects that have left their slideshow are passed over, so the list may be shorter than the
  // stored count, or empty, but keeps the order. Null is answered just when there is no data.
  for (uint64_t id : ReadIds(r))
    if (TSlideShowObject* o = LiveObject(id)) list->Add(o);
  return list.Release();
}

// ---- slideshow reference

template <class Base>
void TSlideShowPointerFormatOps<Base>::SetSlideShow(TSlideShow* Value) {
  this->Clear();
  if (!Value) return;
  WriteHeader(*this->FStream);
  // Stores the interface answered by ObjectIdentity; GetSlideShow comes back from it through ITree
  // and Self().
  const uint64_t id = ClipboardReferences::Acquire(Value->ObjectIdentity());
  this->Hold(id);
  Append(*this->FStream, &id, 8);
  this->FStream->SetPosition(0);
}

template <class Base>
TSlideShow* TSlideShowPointerFormatOps<Base>::GetSlideShow() {
  if (!this->HasData()) return nullptr;
  TBoundedReader r = OpenHeader(*this->FStream);
  uint64_t id = 0;
  if (!r.Read(&id, 8)) return nullptr;
  Ref<ITree> tree = Query<ITree>(ClipboardReferences::Find(id));
  // A bare pointer: the local reference ends here, so it stays valid only while the table entry or
  // another owner keeps the slideshow.
  return tree ? dynamic_cast<TSlideShow*>(tree->Self()) : nullptr;
}

// ---- tree nodes

template <class Base>
void TSlideShowTreeControlNodeInfoFormatOps<Base>::SetNodeInfo(TSlideShowTreeControlNodeInfoList* List) {
  this->Clear();
  if (!List) return;
  // Layout: the chunked header, a 4-byte count, then 9 bytes per node, the expanded flag before
  // the id. Two nodes take 4 + 2 * 9 = 22 bytes after the header.
  WriteHeader(*this->FStream);
  const auto n = static_cast<uint32_t>(List->Count());
  Append(*this->FStream, &n, 4);
  for (int32_t i = 0; i < List->Count(); ++i) {
    TSlideShowTreeControlNodeInfo* info = List->Item(i);
    const uint8_t expanded = info->Expanded ? 1 : 0;
    const uint64_t id = ClipboardReferences::Acquire(info->SlideShowObject.get());
    this->Hold(id);
    Append(*this->FStream, &expanded, 1);
    Append(*this->FStream, &id, 8);
  }
  this->FStream->SetPosition(0);
}

template <class Base>
TSlideShowTreeControlNodeInfoList* TSlideShowTreeControlNodeInfoFormatOps<Base>::GetNodeInfo() {
  if (!this->HasData()) return nullptr;
  TBoundedReader r = OpenHeader(*this->FStream);
  Owned<TSlideShowTreeControlNodeInfoList> list(New<TSlideShowTreeControlNodeInfoList>());
  uint32_t n = 0;
  // An unreadable count gives an empty list, while missing data above gives null.
  if (!r.Read(&n, 4)) return list.Release();
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t expanded = 0;
    uint64_t id = 0;
    // Also bounds the loop: however large the stored count, it ends at the first node that is not
    // completely there.
    if (!r.Read(&expanded, 1) || !r.Read(&id, 8)) break;
    Ref<IInterface> object = ClipboardReferences::Find(id);
    // Flag and id are both read by now, so skipping a vanished object leaves the reader at the
    // start of the next node.
    if (!object) continue;
    auto* info = New<TSlideShowTreeControlNodeInfo>();
    info->Expanded = expanded != 0;
    info->SlideShowObject = object;
    list->Add(info);
  }
  return list.Release();
}

// The member bodies are in this source file, so other files can link just the instances listed
// here; a further base class needs its own lines.
template class TApplicationHandleFormatOps<TCustomStreamClipboardFormat>;
template class TApplicationHandleFormatOps<TCustomStreamDataFormat>;
template class TToolBoxPresetFormatOps<TCustomStreamClipboardFormat>;
template class TToolBoxPresetFormatOps<TCustomStreamDataFormat>;
template class TSlideShowObjectFormatOps<TCustomStreamClipboardFormat>;
template class TSlideShowObjectFormatOps<TCustomStreamDataFormat>;
template class TSlideShowObjectRefFormatOps<TCustomStreamClipboardFormat>;
template class TSlideShowObjectRefFormatOps<TCustomStreamDataFormat>;
template class TSlideShowPointerFormatOps<TCustomStreamClipboardFormat>;
template class TSlideShowPointerFormatOps<TCustomStreamDataFormat>;
template class TSlideShowTreeControlNodeInfoFormatOps<TCustomStreamClipboardFormat>;
template class TSlideShowTreeControlNodeInfoFormatOps<TCustomStreamDataFormat>;

// ---- files

bool TFileDataFormat::GetData(const QMimeData* DataObject) {
  Clear();
  Files = MimeDataToFileList(DataObject);
  return HasData();
}

bool TFileDataFormat::SetData(QMimeData* DataObject) {
  if (!DataObject || Files.empty()) return false;
  FileListToMimeData(Files, DataObject);
  return true;
}

void FileListToMimeData(const std::vector<std::string>& Files, QMimeData* DataObject) {
  QList<QUrl> urls;
  for (const std::string& f : Files) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(f)));
  DataObject->setUrls(urls);
}

std::vector<std::string> MimeDataToFileList(const QMimeData* DataObject) {
  std::vector<std::string> files;
  if (!DataObject || !DataObject->hasUrls()) return files;
  for (const QUrl& u : DataObject->urls())
    if (u.isLocalFile()) files.push_back(u.toLocalFile().toStdString());
  return files;
}

// ---- drag cache

TDragDropInfoCache::TDragDropInfoCache() { TDragDropInfoCache::Clear(); }

TDragDropInfoCache::~TDragDropInfoCache() { ClearAdapters(); }

void TDragDropInfoCache::Clear() {
  ClearAdapters();
  FEffect = 0;
  FHandled = false;
  FMode = -1;
  FDataObject = nullptr;
  FTarget = nullptr;
  FShiftState = {};
  FMousePos = {-1, -1};
}

void TDragDropInfoCache::ClearAdapters() {
  std::vector<std::pair<std::string, Owned<TDragDropFormat>>> adapters;
  // Swapped out first, so a look-up during the clearing finds no adapter that is already half
  // cleared.
  adapters.swap(FAdapters);
  for (auto& a : adapters) a.second->Clear();
}

void TDragDropInfoCache::SetDataObject(const QMimeData* Value) {
  // Compared by address: setting the same object again keeps its adapters and reads nothing anew.
  if (Value == FDataObject) return;
  ClearAdapters();
  // Must be set before CreateAdapters, because AddAdapter reads from it.
  FDataObject = Value;
  if (Value) CreateAdapters();
}

TDragDropFormat* TDragDropInfoCache::FindAdapter(const std::string& Format) {
  for (auto& a : FAdapters)
    if (a.first == Format) return a.second.get();
  return nullptr;
}

std::vector<std::string> TDragDropInfoCache::AdapterFormats() const {
  std::vector<std::string> r;
  for (const auto& a : FAdapters) r.push_back(a.first);
  return r;
}

void TDragDropInfoCache::AddAdapter(TDragDropFormat* Adapter) {
  // Takes ownership at once, so an exception in GetData does not leak the adapter.
  Owned<TDragDropFormat> owned(Adapter);
  // The answer is not checked: the adapter is added even when it got no data.
  owned->GetData(FDataObject);
  // Taken before the adapter is moved into the list, when owned no longer has it.
  const std::string format = owned->GetClipboardFormat();
  FAdapters.emplace_back(format, std::move(owned));
}

bool TSlideShowDragDropInfoCache::IsSameApp() {
  // Without a handle adapter the cast gets null and the answer is false: data without a handle
  // counts as foreign.
  auto* handle = dynamic_cast<TApplicationHandleDataFormat*>(FindAdapter(CF_APPLICATIONHANDLE()));
  return handle && handle->GetApplicationHandle() == ApplicationInstanceToken();
}

void TSlideShowDragDropInfoCache::CreateAdapters() {
  const QMimeData* data = GetDataObject();
  if (!data) return;
  const QStringList formats = data->formats();
  // First the handle, so that the second pass knows whose data this is.
  for (const QString& f : formats)
    if (f.toStdString() == CF_APPLICATIONHANDLE()) {
      AddAdapter(New<TApplicationHandleDataFormat>());
      break;
    }
  // Evaluated after the handle adapter was added and before the others are; asked earlier, it
  // would be false for our own data as well.
  const bool same = IsSameApp();
  for (const QString& q : formats) {
    const std::string f = q.toStdString();
    // An empty name would match the registered names while these are still empty.
    if (f.empty()) continue;
    if (f == CF_FILELIST) {
      if (!FindAdapter(f)) AddAdapter(New<TFileDataFormat>());
    } else if (f == CF_TOOLBOXPRESET()) {
      // The payload is an id of the sender's reference table, which in another process means
      // nothing or a different object.
      if (same) AddAdapter(New<TToolBoxPresetDataFormat>());
    } else if (f == CF_SLIDESHOWOBJECTREFLIST()) {
      if (same) AddAdapter(New<TSlideShowObjectRefDataFormat>());
    } else if (f == CF_SLIDESHOWOBJECTLIST()) {
      // Taken from any instance, since the payload contains the objects themselves.
      AddAdapter(New<TSlideShowObjectDataFormat>());
    } else if (f == CF_SLIDESHOWPOINTER()) {
      if (same) AddAdapter(New<TSlideShowPointerDataFormat>());
    }
  }
}

// ---- file-drop block

int32_t FileListToDropFiles(const std::vector<std::string>& Files, std::vector<uint8_t>& Block) {
  // Layout as in the Windows DROPFILES block: a 20-byte header, then the names in UTF-16, each
  // closed by a zero, and one more zero at the end. The files "a" and "b" give 5 units, 10 bytes,
  // so the block has 30.
  std::u16string text;
  for (const std::string& f : Files) {
    text += Utf8ToUtf16(f);
    text.push_back(u'\0');
  }
  text.push_back(u'\0');
  const size_t bytes = text.size() * 2;
  try {
    Block.assign(20 + bytes, 0);
  } catch (const std::bad_alloc&) {
    Block.clear();
    return kE_OUTOFMEMORY;
  }
  const uint32_t pFiles = 20;
  const int32_t fWide = -1;
  // The offset of the names goes to byte 0 and the wide-character flag to byte 16; the bytes
  // between them stay zero from the assign.
  std::memcpy(Block.data(), &pFiles, 4);
  std::memcpy(Block.data() + 16, &fWide, 4);
  std::memcpy(Block.data() + 20, text.data(), bytes);
  return kS_OK;
}

bool DropFilesToFileList(const void* Block, size_t Size, std::vector<std::string>& List) {
  const auto* p = static_cast<const uint8_t*>(Block);
  // Shorter blocks have no complete header; List then stays as it was.
  if (p && Size >= 20) {
    uint32_t pFiles = 0;
    int32_t fWide = 0;
    std::memcpy(&pFiles, p, 4);
    std::memcpy(&fWide, p + 16, 4);
    // The offset comes from the block itself. If it lies beyond Size, the loops below do not run
    // at all.
    size_t pos = pFiles;
    if (fWide != 0) {
      while (pos + 2 <= Size) {
        std::u16string name;
        bool ended = false;
        for (; pos + 2 <= Size; pos += 2) {
          char16_t c;
          std::memcpy(&c, p + pos, 2);
          if (c == 0) {
            // The break skips the loop's own step, so the terminator is passed here; the next name
            // starts right behind it.
            pos += 2;
            ended = true;
            break;
          }
          name.push_back(c);
        }
        // A name cut off by the block's end is no file name.
        if (!ended || name.empty()) break;
        List.push_back(Utf16ToUtf8(name));
      }
    } else {
      while (pos < Size) {
        std::string name;
        bool ended = false;
        for (; pos < Size; ++pos) {
          const uint8_t c = p[pos];
          if (c == 0) {
            ++pos;
            ended = true;
            break;
          }
          // What a byte from 0x80 on means depends on the sender's code page, which the block does
          // not name, so it becomes a question mark.
          name.push_back(c < 0x80 ? static_cast<char>(c) : '?');
        }
        // An empty name is the closing extra zero and ends the list normally; an unterminated one
        // was cut off and is dropped.
        if (!ended || name.empty()) break;
        List.push_back(name);
      }
    }
  }
  // Names are appended, so the answer tells something about this block only if List was empty
  // before the call.
  return !List.empty();
}

// Draws the token at start-up. The format names are not registered here; that takes a separate
// call.
Unit ClipboardFormatsUnit{"ClipboardFormats", [] { (void)ApplicationInstanceToken(); }, nullptr};

}  // namespace qb
