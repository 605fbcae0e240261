/*
 * Chooses the graphic class for a stream and keeps the table of file formats behind that choice.
 * GraphicClassForContent compares the class registered for the extension with the one registered
 * for the signature in the first bytes, and settles any conflict between them. TFileFormatList
 * holds one entry per normalised extension, guarded by FLock, and the unit at the end publishes it
 * as a singleton in the interface factory, where loaders find it. Small helpers draw graphics and
 * pictures into bitmaps.
 */
#include "streams/pictures/Graphics.h"

#include <cstring>

#include "core/InterfaceFactory.h"
#include "platform/FilePaths.h"

namespace qb {

void RaisePictureOutOfMemory() { throw EPictureOutOfMemory(LoadResString(SPictureOutOfMemory)); }

void TPicture::AssignTo(IBitmap32* Dest) {
  if (FGraphic) FGraphic->AssignTo(Dest);
  else Dest->SetSize(0, 0);
}

Ref<IBitmap32> GraphicToIBitmap32(TGraphic& Graphic) {
  Ref<IBitmap32> result = CreateInterfaceOf<IBitmap32>();
  Graphic.AssignTo(result.get());
  return result;
}

std::string PictureExtensionOfContent(const uint8_t* Data, std::size_t Size) {
  // Checks the length before comparing, so short or empty data simply fails to match. Lengths are
  // given explicitly because the TIFF signatures contain a zero byte that would end a C string.
  const auto starts = [&](const char* Magic, std::size_t Length, std::size_t At = 0) {
    return Size >= At + Length && std::memcmp(Data + At, Magic, Length) == 0;
  };
  if (starts("\xFF\xD8\xFF", 3)) return "jpg";
  if (starts("\x89PNG\r\n\x1A\n", 8)) return "png";
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return "gif";
  if (starts("II*\0", 4) || starts("MM\0*", 4)) return "tif";
  // RIFF is a container shared by other formats, so the type at offset 8 must match too; that
  // takes 12 bytes of data.
  if (starts("RIFF", 4) && starts("WEBP", 4, 8)) return "webp";
  if (starts("8BPS", 4)) return "psd";
  if (starts("BM", 2)) return "bmp";
  return {};
}

TGraphicClass GraphicClassForContent(IFileFormatList* Formats, TStream& Stream, const std::string& Extension) {
  if (!Formats) return nullptr;
  TGraphicClass byExtension = Formats->GraphicFromExtension(Extension);
  uint8_t head[16] = {};
  const int64_t at = Stream.GetPosition();
  const int32_t got = Stream.Read(head, sizeof head);
  // The peek is undone so that the decoder later reads from the same position, which need not be
  // the start of the stream.
  Stream.SetPosition(at);
  const std::string shown = PictureExtensionOfContent(head, got > 0 ? static_cast<std::size_t>(got) : 0);
  if (shown.empty()) return byExtension;
  TGraphicClass byContent = Formats->GraphicFromExtension(shown);
  // With only one class known, that one is used; when both agree there is nothing to settle. Past
  // this line both exist and differ.
  if (!byContent || !byExtension || byContent == byExtension) return byContent ? byContent : byExtension;
  // The extension names another class: it is kept unless it is a signature format's own class.
  for (const char* format : {"jpg", "png", "gif", "tif", "webp", "psd", "bmp", "tga"})
    if (Formats->GraphicFromExtension(format) == byExtension) return byContent;
  return byExtension;
}

}  // namespace qb

namespace qb {

// Every stored or searched extension passes through here, so ".png", "png" and "PNG" share one
// entry.
std::string TFileFormatList::Key(const std::string& Extension) {
  std::string key = platform::UpperCaseAscii(Extension);
  if (!key.empty() && key[0] == '.') key.erase(0, 1);
  return key;
}

// The caller must hold FLock and finish with the returned pointer before releasing it, since a
// later change to FFormats can invalidate it.
const TFileFormatList::TFormatEntry* TFileFormatList::Find(const std::string& Key) const {
  for (const TFormatEntry& e : FFormats)
    if (e.Extension == Key) return &e;
  return nullptr;
}

TGraphicClass TFileFormatList::GraphicFromExtension(const std::string& Extension) {
  const std::string key = Key(Extension);
  std::lock_guard lock(FLock);
  const TFormatEntry* e = Find(key);
  return e ? e->GraphicClass : nullptr;
}

void TFileFormatList::RegisterFileFormat(const std::string& Extension, const std::string& CommonDescription,
                                         const std::string& IndividualDescription, TGraphicClass GraphicClass) {
  RegisterFileFormatKind(Extension, CommonDescription, IndividualDescription, GraphicClass, ffkPicture);
}

void TFileFormatList::RegisterFileFormatKind(const std::string& Extension, const std::string& CommonDescription,
                                             const std::string& IndividualDescription, TGraphicClass GraphicClass,
                                             TFileFormatKind Kind) {
  Store(TFormatEntry{Key(Extension), CommonDescription, IndividualDescription, GraphicClass, Kind});
}

void TFileFormatList::RegisterFileFormatText(const std::string& Extension, const ResourceString* CommonDescription,
                                             const ResourceString* IndividualDescription, TGraphicClass GraphicClass,
                                             TFileFormatKind Kind) {
  // The text is copied for the entry, with an empty string for a missing description; the resource
  // string pointers are kept beside it, so those objects must outlive the entry.
  TFormatEntry entry{Key(Extension), CommonDescription ? CommonDescription->Text : "",
                     IndividualDescription ? IndividualDescription->Text : "", GraphicClass, Kind};
  entry.CommonText = CommonDescription;
  entry.IndividualText = IndividualDescription;
  Store(std::move(entry));
}

void TFileFormatList::Store(TFormatEntry Entry) {
  // Without an extension or a class the registration is silently dropped. An empty extension
  // therefore never finds a class.
  if (Entry.Extension.empty() || !Entry.GraphicClass) return;
  std::lock_guard lock(FLock);
  for (TFormatEntry& e : FFormats)
    if (e.Extension == Entry.Extension) {
      // The last registration for an extension wins and keeps the earlier one's place in the list,
      // so extensions stay unique.
      e = std::move(Entry);
      return;
    }
  FFormats.push_back(std::move(Entry));
}

std::vector<TFileFormatEntry> TFileFormatList::GetFileFormats() {
  std::lock_guard lock(FLock);
  // Returns a copy made under the lock, so callers can walk it while other threads register
  // formats.
  return FFormats;
}

void TFileFormatList::UnregisterFileFormat(const std::string& Extension, TGraphicClass GraphicClass) {
  const std::string key = Key(Extension);
  std::lock_guard lock(FLock);
  std::erase_if(FFormats, [&](const TFormatEntry& e) {
    // A nil class removes the extension whatever its class. A given class must match, so an entry
    // since taken over by another class stays.
    return e.Extension == key && (!GraphicClass || e.GraphicClass == GraphicClass);
  });
}

std::string TFileFormatList::GetDescription(const std::string& Extension) {
  const std::string key = Key(Extension);
  std::lock_guard lock(FLock);
  const TFormatEntry* e = Find(key);
  if (!e) return {};
  return e->Description();
}

namespace {
void InitFileFormatListUnit() {
  GetInterfaceFactory()->RegisterSingleton(IFileFormatList::IID, New<TFileFormatList>()->AsIInterface(), HInstance());
}
void FinalFileFormatListUnit() {
  // The factory may already be gone at shutdown, and asking for it then is avoided.
  if (InterfaceFactoryAssigned()) GetInterfaceFactory()->UnregisterInterface(IFileFormatList::IID);
}
}  // namespace

Unit FileFormatListUnit{"FileFormatList", &InitFileFormatListUnit, &FinalFileFormatListUnit};

}  // namespace qb
