#include "streams/pictures/Graphics.h"

#include "core/InterfaceFactory.h"
#include "platform/FilePaths.h"

namespace qb {

void TPicture::AssignTo(IBitmap32* Dest) {
  if (FGraphic) FGraphic->AssignTo(Dest);
  else Dest->SetSize(0, 0);
}

Ref<IBitmap32> GraphicToIBitmap32(TGraphic& Graphic) {
  Ref<IBitmap32> result = CreateInterfaceOf<IBitmap32>();
  Graphic.AssignTo(result.get());
  return result;
}

}  // namespace qb

namespace qb {

std::string TFileFormatList::Key(const std::string& Extension) {
  std::string key = platform::UpperCaseAscii(Extension);
  if (!key.empty() && key[0] == '.') key.erase(0, 1);
  return key;
}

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
  TFormatEntry entry{Key(Extension), CommonDescription ? CommonDescription->Text : "",
                     IndividualDescription ? IndividualDescription->Text : "", GraphicClass, Kind};
  entry.CommonText = CommonDescription;
  entry.IndividualText = IndividualDescription;
  Store(std::move(entry));
}

void TFileFormatList::Store(TFormatEntry Entry) {
  if (Entry.Extension.empty() || !Entry.GraphicClass) return;
  std::lock_guard lock(FLock);
  for (TFormatEntry& e : FFormats)
    if (e.Extension == Entry.Extension) {
      e = std::move(Entry);
      return;
    }
  FFormats.push_back(std::move(Entry));
}

std::vector<TFileFormatEntry> TFileFormatList::GetFileFormats() {
  std::lock_guard lock(FLock);
  return FFormats;
}

void TFileFormatList::UnregisterFileFormat(const std::string& Extension, TGraphicClass GraphicClass) {
  const std::string key = Key(Extension);
  std::lock_guard lock(FLock);
  std::erase_if(FFormats, [&](const TFormatEntry& e) {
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
  if (InterfaceFactoryAssigned()) GetInterfaceFactory()->UnregisterInterface(IFileFormatList::IID);
}
}  // namespace

Unit FileFormatListUnit{"FileFormatList", &InitFileFormatListUnit, &FinalFileFormatListUnit};

}  // namespace qb
