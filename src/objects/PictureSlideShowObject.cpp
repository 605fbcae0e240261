/*
 * Joins a picture, a caption and a sound into one slide show object. The three components live in
 * FDesignerObjects, and file names, metadata, records, previews and interface queries are
 * forwarded to them or merged from their answers. For playback, CreateChildren turns their
 * settings into separate play objects inside one chapter, either merged into a collage or side by
 * side on tracks of their own. That expansion is kept until FreeChildren drops it, which has to
 * happen whenever the components are replaced or reloaded. The property sheets are tied to the
 * components too, so copying releases them first and makes them anew afterwards.
 */
#include "objects/PictureSlideShowObject.h"
#include "document/MultiPropEditorSrcList.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/Logging.h"
#include "core/Plugins.h"
#include "core/ScopeGuard.h"
#include "core/StringLists.h"
#include "document/SoundSlideShowObjectFader.h"
#include "media/formats/FileFilters.h"
#include "media/sound/MusicPlayList.h"
#include "objects/PictureSlideShowObjectConverters.h"
#include "pictureobjects/MergeSlideShowObject.h"
#include "pictureobjects/PlacementProperties.h"
#include "pictureobjects/PropertyWrappers.h"
#include "pictureobjects/TransparencyProperty.h"
#include "objects/TextProperty.h"
#include "platform/FilePaths.h"
#include "streams/tree/TreeImplement.h"

namespace qb {

namespace {

// The interfaces the picture, caption and sound components answer for the object.
constexpr Guid kPictureInterfaces[] = {
    IThreadSafeContainer::IID, IMetaDataContainerProvider::IID, IMetaData::IID,   IHasTransition::IID,
    IOrientationUpdate::IID,   IOrientation::IID,              IBaseBitmapSlideShowObjectProperties::IID,         IPlacement::IID,
    IThumbnail::IID,           IBitmapObject::IID,             IMoveable::IID,    ITransparency::IID,
    ITransparencyTrack::IID,   IBitmapFXData::IID,             IFillBorder::IID,  IBackgroundThumbnail::IID,
    IStoredThumbnailCheck::IID};
constexpr Guid kCaptionInterfaces[] = {IText::IID, ITextObject::IID, ITextFormat::IID, ISlideShowTextAlignment::IID,
                                       ITextOptionSetsB::IID};
constexpr Guid kSoundInterfaces[] = {ISound1::IID,    ISound::IID,      ISlideShowSoundSettings::IID,
                                     ISoundEndCaptions::IID, IMediaTime::IID, ISoundFilenameEx::IID};

// The array size is deduced, so an interface can be added to a table without a count to keep in
// step.
template <std::size_t N>
bool Listed(const Guid (&List)[N], const Guid& iid) {
  return std::find(std::begin(List), std::end(List), iid) != std::end(List);
}

Ref<IStringList> NewNameList() {
  auto* list = New<TInterfacedStringList>();
  return Ref<IStringList>(static_cast<IStringList*>(list));
}

// A component may answer with no list at all; To then stays as it is.
void Append(IStringList* To, const Ref<IStringList>& From) {
  if (From) To->Add(From.get());
}

// A list gives an object on track 0 the last track of its owner: a play object keeps the track
// it was made with.
void AddKeepingTrack(TSlideShowObjectList* List, TSlideShowObject* Object) {
  // Read before Add, because Add may change it. The picture, for instance, is made for track 0,
  // the very value a list replaces.
  const int32_t track = Object->GetTrack();
  List->Add(Object);
  Object->SetTrack(track);
}

// The chapter's time settings as this object's.
void CopyTiming(TPictureSlideShowObject* From, TPlayableSlideShowObject* To) {
  // The duration is left out on purpose of this helper: CreateChildren sets it from GetDuration,
  // which also counts the sound's length and the music fades.
  To->SetInternalOffsetTime(From->GetInternalOffsetTime());
  To->SetTrack(From->GetTrack());
  To->SetOrder(From->GetOrder());
  To->SetEnabled(From->GetEnabled());
}

}  // namespace

// ---- construction ----

TPictureSlideShowObject::TPictureSlideShowObject() {
  // The three component pointers are shortcuts to entries of FDesignerObjects. The destructor
  // frees that list and merely clears the pointers, so a component must never be freed through
  // them.
  FTextObject = New<TTextSlideShowObjectComponent>(this);
  FTextObject->SetText(std::string());
  FTextObject->SetPosition(tpDesigned);
  FTextObject->SetAlignment(taCenter);
  FTextObject->SetPlacement(kDefaultCaptionPlacement);
  FTextObject->CreateDefaultEffect();
  FPictureObject = New<TExtPicSlideShowObjectComponent>(this);
  // The caption depends on the picture, matching CompareComponents, which puts the picture first.
  // BindComponents restores this link after a copy.
  FTextObject->AddDependency(FPictureObject);
  FSoundObject = New<TSoundSlideShowObjectComponent>(this);
  FDesignerObjects = New<TSlideShowObjectList>(this, true);
  FDesignerObjects->Add(FPictureObject);
  FDesignerObjects->Add(FTextObject);
  FDesignerObjects->Add(FSoundObject);
  // Comes last because the sheets are built on FPictureObject and on this object's interfaces,
  // which lead to the components.
  CreateSheets();
}

// Runs from the outside in: first the play expansion made from the components, then the link
// between caption and picture, then the list with the components themselves.
TPictureSlideShowObject::~TPictureSlideShowObject() {
  try {
    FreeChildren();
  } catch (...) {
    // Destruction goes on whatever releasing raised.
  }
  // Must happen while both components still exist, so before the list is freed below.
  if (FTextObject && FPictureObject) FTextObject->RemoveDependency(FPictureObject);
  FTextObject = nullptr;
  FPictureObject = nullptr;
  FSoundObject = nullptr;
  // The member is emptied before Free runs, so code reached during the release finds null instead
  // of a half-freed list.
  if (TSlideShowObjectList* list = std::exchange(FDesignerObjects, nullptr)) {
    try {
      list->Free();
    } catch (...) {
      // Destruction goes on whatever releasing raised.
    }
  }
}

// The sheets were made with interfaces of this object and its picture component, so they go while
// both are still whole, ahead of the destructor.
void TPictureSlideShowObject::BeforeDestruction() {
  TVisibleSlideShowObject::BeforeDestruction();
  ReleaseSheets();
}

// The text and sound sheets are given this object's own interface and so reach the components
// through QueryInterface. The transparency sheet is given the picture component directly, and the
// bitmap sheet goes through a wrapper around it. The last two are therefore bound to one
// particular FPictureObject and have to be made again when it is replaced.
void TPictureSlideShowObject::CreateSheets() {
  FTextProperty = Ref<IProperty>(New<TSlideShowTextProperty>(AsIInterface(), AsIInterface()));
  auto* wrapper = New<TBaseBitmapExtSlideShowObjectPropertyWrapper>(this, FPictureObject);
  FBaseBitmapWrapper = Ref<IInterface>(wrapper->AsIInterface());
  FBaseBitmapProperty =
      Ref<IProperty>(New<TBaseBitmapExtSlideShowObjectProperties>(wrapper->AsIInterface(), wrapper->AsIInterface()));
  FSoundSettingsProperty = Ref<IProperty>(New<TSlideShowObjectSoundSettingsProperty>(AsIInterface(), AsIInterface()));
  FTransparencyProperty = Ref<IProperty>(
      New<TSlideShowObjectTransparencyProperty>(FPictureObject->AsIInterface(), FPictureObject->AsIInterface()));
}

void TPictureSlideShowObject::ReleaseSheets() {
  FTextProperty = nullptr;
  FBaseBitmapProperty = nullptr;
  FBaseBitmapWrapper = nullptr;
  FSoundSettingsProperty = nullptr;
  FTransparencyProperty = nullptr;
}

// The tables are searched before the object's own interfaces, so a listed interface is answered by
// its component even if this class implements it as well. ISound, for example, goes to
// FSoundObject. The component's answer is final: if it refuses, the object's own interfaces are
// not tried. Only a null component falls through to them.
HResult TPictureSlideShowObject::QueryInterface(const Guid& iid, void** out) noexcept {
  TSlideShowObject* component = nullptr;
  if (Listed(kPictureInterfaces, iid))
    component = FPictureObject;
  else if (Listed(kCaptionInterfaces, iid))
    component = FTextObject;
  else if (Listed(kSoundInterfaces, iid))
    component = FSoundObject;
  if (component) return component->AsIInterface()->QueryInterface(iid, out);
  return Implements::QueryInterface(iid, out);
}

// Finds the components again by type after the list's contents were replaced, and makes each one
// point back to this object. A type that is absent leaves its pointer null, which DoAssign then
// repairs; if a type occurs twice, the later entry wins.
void TPictureSlideShowObject::BindComponents() {
  FTextObject = nullptr;
  FPictureObject = nullptr;
  FSoundObject = nullptr;
  for (int32_t i = 0; i < FDesignerObjects->Count(); ++i) {
    TSlideShowObject* o = FDesignerObjects->GetSlideShowObject(i);
    if (auto* t = dynamic_cast<TTextSlideShowObjectComponent*>(o)) {
      FTextObject = t;
      t->SetComposite(this);
    } else if (auto* p = dynamic_cast<TExtPicSlideShowObjectComponent*>(o)) {
      FPictureObject = p;
      p->SetComposite(this);
    } else if (auto* s = dynamic_cast<TSoundSlideShowObjectComponent*>(o)) {
      FSoundObject = s;
      s->SetComposite(this);
    }
  }
  // The copied caption may already carry the link, so it is added only when absent.
  if (FTextObject && FPictureObject && !FTextObject->DependsOn(FPictureObject)) FTextObject->AddDependency(FPictureObject);
}

// ---- copying and changes ----

void TPictureSlideShowObject::DoAssign(TSlideShowObject* Source) {
  TVisibleSlideShowObject::DoAssign(Source);
  auto* src = dynamic_cast<TPictureSlideShowObject*>(Source);
  if (src && src != this) {
    FBlendInWithPicture = src->FBlendInWithPicture;
    // Assign below replaces the components, so sheets built on the old ones have to go first.
    ReleaseSheets();
    FDesignerObjects->Assign(src->FDesignerObjects);
    BindComponents();
    // A source missing a component (it cannot be made so) still leaves this object whole.
    if (!FPictureObject) FDesignerObjects->Insert(0, FPictureObject = New<TExtPicSlideShowObjectComponent>(this));
    if (!FTextObject) {
      // Index 1 is valid because the line before this block made sure the picture is in the list.
      // The result is the constructor's order: picture, caption, sound.
      FDesignerObjects->Insert(1, FTextObject = New<TTextSlideShowObjectComponent>(this));
      FTextObject->AddDependency(FPictureObject);
    }
    if (!FSoundObject) FDesignerObjects->Add(FSoundObject = New<TSoundSlideShowObjectComponent>(this));
    // Any expansion still held was built from the former components; the next CreateChildren
    // builds one from the copied settings.
    FreeChildren();
    CreateSheets();
  } else if (src != this) {
    // Reached when the source is null or of another class: only the base part was copied, but that
    // can already outdate the play objects. Assigning the object to itself leaves them alone.
    FreeChildren();
  }
}

void TPictureSlideShowObject::MetaDataAssign(TSlideShowObject* Source) {
  auto* src = dynamic_cast<TPictureSlideShowObject*>(Source);
  // Takes over the picture's metadata only; the sound's and the caption's stay. A source of
  // another class changes nothing.
  if (src && src != this) FPictureObject->MetaDataAssign(src->FPictureObject);
}

void TPictureSlideShowObject::ClearMetaData() {
  TVisibleSlideShowObject::ClearMetaData();
  FPictureObject->ClearMetaData();
  FSoundObject->ClearMetaData();
  FTextObject->ClearMetaData();
}

// Each component hears of the change after the object itself, with the same Sender.
void TPictureSlideShowObject::DoChange(TUpdateItemMoreInfo More, TObject* Sender) {
  TVisibleSlideShowObject::DoChange(More, Sender);
  FPictureObject->DoChange(More, Sender);
  FTextObject->DoChange(More, Sender);
  FSoundObject->DoChange(More, Sender);
}

// A negative result puts A first. Picture against caption gives -1 and the reverse gives 1; a pair
// with the sound, or with an object outside the list, gives 0 and so sets no order.
int32_t TPictureSlideShowObject::CompareComponents(TSlideShowObject* A, TSlideShowObject* B) {
  if (FDesignerObjects->IndexOf(A) < 0 || FDesignerObjects->IndexOf(B) < 0) return 0;
  if (A == FPictureObject && B == FTextObject) return -1;
  if (A == FTextObject && B == FPictureObject) return 1;
  return 0;
}

// ---- blending ----

bool TPictureSlideShowObject::CanBlendInWithPicture() {
  // Merging needs at most one key frame in the panning, the picture's movement and the caption's
  // movement. With two panning keys, for example, this returns false and CreateChildren builds
  // separately, even though the user asked for blending.
  if (FPictureObject->GetPanning()->Count() > 1) return false;
  if (FPictureObject->GetMoveable()->Count() > 1) return false;
  return FTextObject->MoveBounds()->Count() <= 1;
}

// ---- caption option sets ----

uint32_t TPictureSlideShowObject::GetOptionSet1() { return FTextObject->GetOptionSet1() | (1u << 4); }
// The getter above adds bit 4 (value 16) to what the caption reports. A caption value of 3 is read
// as 19, and writing that back hands 19 to the caption.
void TPictureSlideShowObject::SetOptionSet1(uint32_t Value) { FTextObject->SetOptionSet1(Value); }
uint32_t TPictureSlideShowObject::GetOptionSet2() { return FTextObject->GetOptionSet2(); }
void TPictureSlideShowObject::SetOptionSet2(uint32_t Value) { FTextObject->SetOptionSet2(Value); }

// ---- file names ----

std::string TPictureSlideShowObject::GetFilename() { return FPictureObject->GetFilename(); }
std::string TPictureSlideShowObject::GetRawFilename() { return FPictureObject->GetRawFilename(); }
void TPictureSlideShowObject::SetFilename(const std::string& Value) { FPictureObject->SetFilename(Value); }

// Calls Visit for the items of both of the picture's effect trees; the file name methods below use
// it to reach files named inside effects. A chain that offers no ITree is skipped.
void TPictureSlideShowObject::ForEachEffect(const std::function<void(ITreeItem*)>& Visit) {
  for (const Ref<IBitmapFXTree>& chain : {FPictureObject->FirstEffectTree(), FPictureObject->SecondEffectTree()}) {
    Ref<ITree> tree = Query<ITree>(chain);
    if (!tree) continue;
    TTreeImplement::Walk(
        tree.get(),
        [&](ITreeItem* Item, void*) -> int32_t {
          Visit(Item);
          return 0;
        },
        true, nullptr);
  }
}

// A name can occur in the picture, the sound and the effects, so all three are told. Effects
// without IFilename are passed over.
void TPictureSlideShowObject::ChangeFilename(const std::string& OldFilename, const std::string& NewFilename) {
  FPictureObject->ChangeFilename(OldFilename, NewFilename);
  FSoundObject->ChangeFilename(OldFilename, NewFilename);
  ForEachEffect([&](ITreeItem* Item) {
    if (Ref<IFilename> f = Query<IFilename>(Item)) f->ChangeFilename(OldFilename, NewFilename);
  });
}

// Collects into a fresh list the caller holds: picture, then sound, then effects. Nothing here
// filters out a name that several of them use.
Ref<IStringList> TPictureSlideShowObject::GetAllFilenames() {
  Ref<IStringList> result = NewNameList();
  Append(result.get(), FPictureObject->GetAllFilenames());
  Append(result.get(), FSoundObject->GetAllFilenames());
  ForEachEffect([&](ITreeItem* Item) {
    if (Ref<IFilename> f = Query<IFilename>(Item)) Append(result.get(), f->GetAllFilenames());
  });
  return result;
}

Ref<IStringList> TPictureSlideShowObject::GetAllRawFilenames() {
  Ref<IStringList> result = NewNameList();
  Append(result.get(), FPictureObject->GetAllRawFilenames());
  Append(result.get(), FSoundObject->GetAllRawFilenames());
  ForEachEffect([&](ITreeItem* Item) {
    if (Ref<IFilename> f = Query<IFilename>(Item)) Append(result.get(), f->GetAllRawFilenames());
  });
  return result;
}

// Unlike the two lists above, this one leaves the sound out, and effects are asked through
// IEncryptableFilename instead of IFilename.
Ref<IStringList> TPictureSlideShowObject::GetEncryptableFilenames() {
  Ref<IStringList> result = NewNameList();
  Append(result.get(), FPictureObject->GetEncryptableFilenames());
  ForEachEffect([&](ITreeItem* Item) {
    if (Ref<IEncryptableFilename> f = Query<IEncryptableFilename>(Item)) Append(result.get(), f->GetEncryptableFilenames());
  });
  return result;
}

bool TPictureSlideShowObject::GetUseSoundLength() { return FSoundObject->GetUseSoundLength(); }
void TPictureSlideShowObject::SetUseSoundLength(bool Value) { FSoundObject->SetUseSoundLength(Value); }
bool TPictureSlideShowObject::HasSoundFilename() { return FSoundObject->HasSoundFilename(); }

// Flags is a bit set indexed by file type. With both bits set the result holds the picture
// entries, a "|" and the sound entries; the separator is added only when both sides have text, as
// a stray one would shift the pairs of caption and pattern. With both kinds asked for, the
// all-supported entry is named after pictures.
std::string TPictureSlideShowObject::GetFileFilter(TFileFormatTypes Flags, bool AllFiles, bool AllFormats) {
  std::string filter;
  if (Flags & (1u << fftPicture)) BuildPictureFileFilter(false, false, filter);
  if (Flags & (1u << fftSound)) {
    const std::string sound = FSoundObject->GetFileFilter(1u << fftSound, false, false);
    if (!filter.empty() && !sound.empty()) filter += "|";
    filter += sound;
  }
  // The interface passes switches rather than captions: the all-supported entry is named after
  // the first kind asked for.
  const std::string allSupported =
      !AllFormats ? std::string()
                  : LoadResString((Flags & (1u << fftPicture)) ? SAlleBilder : SAlleSoundsUndMusik);
  std::string result;
  BuildFileDialogFilter(filter, allSupported, AllFiles ? LoadResString(SAlleDateien) : std::string(), result, true);
  return result;
}

// The picture is asked first; the sound's metadata is returned only if the picture has none for
// this name.
Ref<IMetaData> TPictureSlideShowObject::GetMetaData(const std::string& Filename) {
  if (Ref<IMetaData> m = FPictureObject->GetMetaData(Filename)) return m;
  return FSoundObject->GetMetaData(Filename);
}

// ---- duration ----

int32_t TPictureSlideShowObject::GetDuration() {
  // Without a sound the object's own duration counts. With one, the sound's length replaces it if
  // that option is on and the length is known (not -1), and a music fade adds its time twice. With
  // own 5000, sound 8000 and fade 500, the result is 9000 using the sound's length and 6000
  // without.
  const int32_t own = TVisibleSlideShowObject::GetDuration();
  if (!FSoundObject->HasSound()) return own;
  int32_t result = FSoundObject->SoundDuration();
  if (result == -1 || !FSoundObject->GetUseSoundLength()) result = own;
  if (FSoundObject->GetFadeOutBackgroundMusic()) {
    TMusicProperties* music = MusicPropertiesOf(this);
    if (music) result += 2 * music->BackgroundMusicFadeDuration;
  }
  return result;
}

// Takes off the two fades that GetDuration adds, so that a set value reads back unchanged: with a
// fade of 500, setting 6000 stores 5000, which reads as 6000 again. A negative value is passed on
// as it is. While the sound's length is in use, the stored value does not show.
void TPictureSlideShowObject::SetDuration(int32_t Value) {
  if (FSoundObject->HasSound() && FSoundObject->GetFadeOutBackgroundMusic() && Value >= 0)
    if (TMusicProperties* music = MusicPropertiesOf(this)) Value -= 2 * music->BackgroundMusicFadeDuration;
  TVisibleSlideShowObject::SetDuration(Value);
}

// ---- what the editor shows ----

std::string TPictureSlideShowObject::ObjectCaption() {
  // Separators are normalised first so that the file name is split off correctly from either style
  // of path. Without a picture file the general caption is shown.
  const std::string name = platform::ExtractFileName(platform::ToSlashes(FPictureObject->GetRawFilename()));
  return name.empty() ? Caption() : name;
}

// The sop values are bit positions, so each is shifted into the set the base class returned.
TSlideShowObjectProperties TPictureSlideShowObject::GetProperties() {
  TSlideShowObjectProperties p = TVisibleSlideShowObject::GetProperties();
  for (TSlideShowObjectProperty e :
       {sopFileName, sopTransition, sopFillBorder, sopPosition, sopStandardText, sopBlendWithPicture,
        sopTextBelowPicture, sopVolume, sopSoundFile, sopPlayback, sopTransparency})
    p |= 1u << e;
  return p;
}

TSlideShowObjectInfoResult TPictureSlideShowObject::QueryInformation(TSlideShowObjectInfo InfoType, void* Res,
                                                                     int32_t ResSize, int32_t* BufferSizeNeeded) {
  // These two questions are about the picture alone, so its component answers in place of the
  // object.
  if (InfoType == soiAutoFillBorder || InfoType == soiObjectType)
    return FPictureObject->QueryInformation(InfoType, Res, ResSize, BufferSizeNeeded);
  const TSlideShowObjectInfoResult result =
      TVisibleSlideShowObject::QueryInformation(InfoType, Res, ResSize, BufferSizeNeeded);
  if (InfoType != soiModifiers || result != soirOK) return result;
  // The modifiers of the object and its components are merged bit by bit: 0x0001 from the object
  // and 0x0004 from the sound give 0x0005. Res is an untyped buffer, hence memcpy; the base class
  // must have reported success first, so that its two bytes hold a value.
  uint16_t flags = 0;
  std::memcpy(&flags, Res, 2);
  for (TSlideShowObject* c : {static_cast<TSlideShowObject*>(FPictureObject), static_cast<TSlideShowObject*>(FSoundObject),
                              static_cast<TSlideShowObject*>(FTextObject)}) {
    uint16_t own = 0;
    // A component that cannot answer adds no bits and does not make the whole query fail.
    if (c->QueryInformation(soiModifiers, &own, 2, nullptr) == soirOK) flags |= own;
  }
  // Bit 3 is removed after merging, whichever of the objects set it: 0x000C becomes 0x0004. This
  // follows the user's blending choice, not whether CanBlendInWithPicture would allow it.
  if (FBlendInWithPicture) flags &= static_cast<uint16_t>(~0x0008u);
  std::memcpy(Res, &flags, 2);
  return soirOK;
}

// Listing a task does not give it a sheet: QueryTaskProperties adds sheets for four of these, and
// the base class is asked in every case.
Ref<IGUIDList> TPictureSlideShowObject::QueryTasks() {
  Ref<IGUIDList> list = TVisibleSlideShowObject::QueryTasks();
  for (const Guid& g : {PlacementTask, TextDefaultTask, PictureObjectSoundTask, TransparencyTask, EffectsTask,
                        "{11D6E03D-53D5-4E83-9AD6-4F637FB5965B}"_guid, TextTransparencyTask,
                        "{3CC50157-115A-471E-9FA9-117E08C4F812}"_guid, "{2CF628AA-1144-4E3B-86B0-A97C66758E85}"_guid,
                        "{226274F8-89EA-4F6E-86B6-B47C748F184C}"_guid, TextEnterTask})
    list->Add(g);
  return list;
}

int32_t TPictureSlideShowObject::QueryTaskProperties(const Guid& ATask, Ref<IBaseMultiPropEditorSrcList>& SrcList) {
  // A list passed in is added to, not replaced, so sheets can be gathered over several calls.
  if (!SrcList) SrcList = NewMultiPropEditorSrcList();
  // The all-properties task collects the four sheets in the order of the lines below.
  const bool all = ATask == PictureObjectAllPropertiesTask;
  if (all || ATask == PlacementTask) AppendTaskProperty(SrcList, FBaseBitmapProperty.get());
  if (all || ATask == TextDefaultTask) AppendTaskProperty(SrcList, FTextProperty.get());
  if (all || ATask == PictureObjectSoundTask) AppendTaskProperty(SrcList, FSoundSettingsProperty.get());
  if (all || ATask == TransparencyTask) AppendTaskProperty(SrcList, FTransparencyProperty.get(), alClient);
  return TVisibleSlideShowObject::QueryTaskProperties(ATask, SrcList);
}

bool TPictureSlideShowObject::QueryTaskInfo(const Guid& Task, TTaskInformation InfoID, TTaskInfoBuffer* Info) {
  if (InfoID == tiDefaultTask) {
    // The caller states the size of its buffer; it is checked before the cast so that nothing is
    // written past the end. Task plays no part in this answer.
    if (!Info || Info->Size < static_cast<int32_t>(sizeof(TTaskInfoGuid))) return false;
    static_cast<TTaskInfoGuid*>(Info)->Value = PlacementTask;
    return true;
  }
  if (InfoID == tiSmallIcon) {
    // -1 stands for no icon: tasks other than the two below return false and leave the buffer
    // untouched.
    int32_t icon = -1;
    if (Task == PictureObjectSoundTask) icon = 47;
    if (Task == TextDefaultTask) icon = 46;
    if (icon < 0 || !Info || Info->Size < static_cast<int32_t>(sizeof(TTaskInfoIcon))) return false;
    static_cast<TTaskInfoIcon*>(Info)->Index = icon;
    return true;
  }
  return false;
}

// ---- record ----

bool TPictureSlideShowObject::SaveToKVFStream(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) {
  try {
    // The order written here is the record's format: base part, a sub chunk with the blending
    // byte, picture, caption, sound. DoLoadFromKVFStreamV6 reads in the same order, so a change in
    // one needs the same change in the other.
    if (!TVisibleSlideShowObject::SaveToKVFStream(KVF, Header)) return false;
    KVF.BeginSubChunk(0);
    {
      // The sub chunk is closed even if the write throws.
      auto endChunk = Finally([&] { KVF.EndSubChunk(); });
      KVF.WriteByte(FBlendInWithPicture ? 1 : 0);
    }
    if (!FPictureObject->SaveToKVFStream(KVF, Header)) return false;
    if (!FTextObject->SaveToKVFStream(KVF, Header)) return false;
    return FSoundObject->SaveToKVFStream(KVF, Header);
  } catch (...) {
    LogSwallowedException("TPictureSlideShowObject.SaveToKVFStream: the picture object is not saved");
    return false;
  }
}

bool TPictureSlideShowObject::DoLoadFromKVFStreamV6(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) {
  try {
    if (!TVisibleSlideShowObject::DoLoadFromKVFStreamV6(KVF, Header)) return false;
    KVF.BeginReadSubChunk();
    {
      // On leaving the block the stream moves past whatever is left of the sub chunk, so the
      // picture is read from the right place even if the chunk holds more than this one byte.
      auto skipChunk = Finally([&] { KVF.SkipSubChunk(); });
      FBlendInWithPicture = KVF.ReadByte() != 0;
    }
    // Play objects made from the earlier settings would no longer match what is read below.
    FreeChildren();
    const bool picture = FPictureObject->DoLoadFromKVFStreamV6(KVF, Header);
    // Set before the result is checked, so the component points back to this object even when its
    // load failed; the caption and the sound are handled alike.
    FPictureObject->SetComposite(this);
    if (!picture) return false;
    const bool text = FTextObject->DoLoadFromKVFStreamV6(KVF, Header);
    FTextObject->SetComposite(this);
    if (!text) return false;
    const bool sound = FSoundObject->DoLoadFromKVFStreamV6(KVF, Header);
    FSoundObject->SetComposite(this);
    return sound;
  } catch (...) {
    // An exception becomes a plain false for the caller. Parts read up to that point keep their
    // new values.
    LogSwallowedException("TPictureSlideShowObject.DoLoadFromKVFStreamV6: the picture object is not loaded");
    return false;
  }
}

// Turns edges into centre and size: left 10, right 50, top 20, bottom 40 gives X 30, Y 30, width
// 40 and height 20. A null key frame is ignored.
void TPictureSlideShowObject::PlacementToTimeRect(const TDoubleRect& Placement, TTimeRect* KeyFrame) {
  if (!KeyFrame) return;
  KeyFrame->SetX((Placement.Left + Placement.Right) / 2);
  KeyFrame->SetY((Placement.Top + Placement.Bottom) / 2);
  KeyFrame->SetWidth(Placement.Right - Placement.Left);
  KeyFrame->SetHeight(Placement.Bottom - Placement.Top);
}

// ---- play ----

int32_t TPictureSlideShowObject::Play(IBaseSlideShowPlayer* Player, bool Last) {
  // The base class's result is dropped; returned is the time left until the object's end. Started
  // at 2000 with a duration of 5000, it gives 4000 at show time 3000. Without a player the show
  // time counts as 0.
  TVisibleSlideShowObject::Play(Player, Last);
  return GetDuration() + FStartTime - (Player ? Player->GetSlideShowTime() : 0);
}

// ---- the play expansion ----

void TPictureSlideShowObject::MakePlayObjects() {
  // Creates the play objects for those parts that have content and copies the settings both builds
  // share. They are in no list yet: BlendedBuild or SeparateBuild must add each one or free it.
  // The pointers are simply reset, so an earlier expansion has to be released beforehand.
  FPicture = nullptr;
  FSound = nullptr;
  FText = nullptr;
  const int32_t duration = GetDuration();
  // Counts the objects made so far and so gives the next free track. With all three parts,
  // picture, sound and caption get tracks 0, 1 and 2; without a picture the sound gets 0 and the
  // caption 1.
  int32_t made = 0;
  if (!FPictureObject->GetRawFilename().empty()) {
    auto* p = New<TExtPicSlideShowObject>();
    FPicture = p;
    p->SetOwnerList(GetOwnerList());
    p->SetOrder(GetOrder());
    p->SetTrack(0);
    p->SetDuration(duration);
    {
      // Play objects take their names in bulk: their metadata is not read here.
      TMetaDataLoadingOff off;
      p->SetFilename(FPictureObject->GetRawFilename());
    }
    p->BitmapFXData()->GetData()->Assign(FPictureObject->BitmapFXData()->GetData().get());
    // Effects the user switched off stay off in play.
    p->BitmapFXData()->SetEnabled(FPictureObject->BitmapFXData()->GetEnabled());
    p->SetBlendMode(FPictureObject->GetBlendMode());
    p->SetFillBackgroundMode(FPictureObject->GetFillBackgroundMode());
    p->SetFillColor(FPictureObject->GetFillColor());
    p->SetKeepProportions(FPictureObject->GetKeepProportions());
    p->SetPlacementMode(FPictureObject->GetPlacementMode());
    p->SetOrientationAdjust(FPictureObject->GetOrientationAdjust());
    if (TSlideShowObjectEventList* events = UsedEvents()) p->CreateUsedEvents()->Assign(events);
    ++made;
  }
  if (FSoundObject->HasSound()) {
    auto* s = New<TSoundSlideShowObject>();
    FSound = s;
    s->SetOwnerList(GetOwnerList());
    s->SetOrder(GetOrder());
    s->SetTrack(made);
    // The duration set below already includes the sound's length where that option is on, so the
    // play sound must not work it out again.
    s->SetUseSoundLength(false);
    const TSoundEnd end = FSoundObject->GetSoundEnd();
    // Only seBreak is exchanged, and only when the object lasts as long as its sound; other
    // endings are copied unchanged.
    s->SetSoundEnd(FSoundObject->GetUseSoundLength() && end == seBreak ? seContinuePlaying : end);
    s->SetSoundFadeoutDuration(FSoundObject->GetSoundFadeoutDuration());
    s->SetStartPos(FSoundObject->GetStartPos());
    s->SetFadeOutBackgroundMusic(FSoundObject->GetFadeOutBackgroundMusic());
    s->SetVolume(FSoundObject->GetVolume());
    s->SetSoundFilename(FSoundObject->GetSoundFileNameRaw());
    // If the play sound cannot tell its length (-1), it takes the one the component knows.
    if (s->SoundDuration() == -1) s->SetSoundDuration(FSoundObject->SoundDuration());
    // After the fade flag: the sound's setter keeps the music fade out of the stored duration.
    s->SetDuration(duration);
    ++made;
  }
  // Only the text is tested here, so a disabled caption is created as well; both builds free it
  // again.
  if (!FTextObject->GetText().empty()) {
    auto* t = New<TTextSlideShowObjectPlayerComponent>(this);
    FText = t;
    t->SetOwnerList(GetOwnerList());
    t->SetOrder(GetOrder());
    t->SetTrack(made);
    t->SetDuration(duration);
    t->AddDependency(this);
    t->SetText(FTextObject->GetText());
    t->VectorText()->SetFont(FTextObject->VectorText()->Font());
    t->SetFontColor(FTextObject->GetFontColor());
    t->SetBorderColor(FTextObject->GetBorderColor());
    t->SetFontEffect(FTextObject->GetFontEffect());
    t->VectorText()->AntiAliasing = FTextObject->VectorText()->AntiAliasing;
    t->SetComplexVectorTextEffect(FTextObject->GetComplexVectorTextEffect());
  }
}

void TPictureSlideShowObject::BlendedBuild(TParallelSlideShowObject* Chapter) {
  // Puts the picture and the caption into one collage, which moves, pans and fades as a whole,
  // with the sound beside it. What applies to the whole is therefore set on the collage and
  // cleared on the picture.
  MakePlayObjects();
  TSlideShowObjectList* chapterList = Chapter->Collection();
  auto* collage = New<TMergeSlideShowObject>();
  collage->SetDuration(GetDuration());
  collage->SetTrack(0);
  TSlideShowObjectList* collection = collage->CreateCollection();
  chapterList->Add(collage);
  // Both are emptied first, so without a chosen transition neither has one. The collage then gets
  // a clone, since the component keeps its own for the next build.
  collage->SetTransition(nullptr);
  if (FPicture) FPicture->SetTransition(nullptr);
  if (TTransitionPlugin* t = FPictureObject->GetTransition()) collage->SetTransition(t->Clone());
  collage->SetFillBackgroundMode(FPictureObject->GetFillBorder() ? fbOn : fbOff);
  collage->SetFillColor(FPictureObject->GetFillColor());
  collage->SetBlendMode(FPictureObject->GetBlendMode());
  collage->SetKeepProportions(FPictureObject->GetKeepProportions());
  collage->SetDrawPersistent(GetDrawPersistent());
  TPictureMoveTrack* movement = FPictureObject->GetMoveable();
  if (FPicture) {
    // The collage paints the background, so the picture inside it must not fill its own.
    FPicture->SetFillBackgroundMode(fbOff);
    FPicture->SetFillColor(0);
    FPicture->SetBlendMode(FPictureObject->GetBlendMode());
    FPicture->FreeTransparency();
    FPicture->MetaDataAssign(FPictureObject);
    // A single movement key is just a place, and it belongs to the picture within the collage.
    if (movement->Count() == 1) FPicture->GetMoveable()->Assign(movement);
  }
  if (movement->Count() > 1) collage->GetMoveable()->Assign(movement);
  collage->ClearPanning();
  collage->GetPanning()->Assign(FPictureObject->GetPanning());
  if (TTransparencyTrack* tt = FPictureObject->GetTransparency(); tt && tt->Count() > 0)
    collage->CreateTransparency()->Assign(tt);
  if (FPicture) collection->Add(FPicture);
  if (FText && FTextObject->GetEnabled() && !FTextObject->GetText().empty()) {
    FText->FreeTransparency();
    // Cleared before the caption's own key frames are copied in on the next line.
    FText->ClearMoveable();
    FText->MoveBounds()->Assign(FTextObject->MoveBounds());
    FText->SetPosition(FTextObject->GetPosition());
    FText->SetAlignment(FTextObject->GetAlignment());
    // Placed below the picture or kept on it: the text is laid out once the picture's place is known.
    if ((FText->GetPosition() == tpBelow || FText->KeepsTextOnPicture()) && FPicture) FText->AddDependency(FPicture);
    collection->Add(FText);
  } else if (FText) {
    // A disabled caption goes into no list, so nothing else would free it; the pointer is cleared
    // so that it does not dangle.
    FText->Free();
    FText = nullptr;
  }
  if (FSound) {
    chapterList->Add(FSound);
    // Its own track beside the collage: on the collage's track it would wait for its end.
    FSound->SetTrack(1);
  }
}

void TPictureSlideShowObject::SeparateBuild(TParallelSlideShowObject* Chapter) {
  // Gives each part its own place in the chapter, so that picture and caption can move and fade
  // independently. Transition, movement, panning and transparency go straight to the picture.
  MakePlayObjects();
  TSlideShowObjectList* chapterList = Chapter->Collection();
  if (FPicture) {
    FPicture->SetFillBackgroundMode(FPictureObject->GetFillBorder() ? fbOn : fbOff);
    FPicture->MetaDataAssign(FPictureObject);
    FPicture->SetFillColor(FPictureObject->GetFillColor());
    FPicture->SetBlendMode(FPictureObject->GetBlendMode());
    FPicture->SetDrawPersistent(GetDrawPersistent());
    FPicture->GetMoveable()->Assign(FPictureObject->GetMoveable());
    FPicture->ClearPanning();
    FPicture->GetPanning()->Assign(FPictureObject->GetPanning());
    FPicture->SetTransition(nullptr);
    if (TTransitionPlugin* t = FPictureObject->GetTransition()) FPicture->SetTransition(t->Clone());
    FPicture->FreeTransparency();
    // Copied whenever the component has a track, even an empty one; the caption's track below is
    // copied only if it holds key frames.
    if (TTransparencyTrack* tt = FPictureObject->GetTransparency()) FPicture->CreateTransparency()->Assign(tt);
    AddKeepingTrack(chapterList, FPicture);
  }
  if (FText && FTextObject->GetEnabled() && !FTextObject->GetText().empty()) {
    FText->FreeTransparency();
    if (TTransparencyTrack* tt = FTextObject->GetTransparency(); tt && tt->Count() > 0)
      FText->CreateTransparency()->Assign(tt);
    FText->SetDrawPersistent(GetDrawPersistent());
    FText->ClearMoveable();
    FText->MoveBounds()->Assign(FTextObject->MoveBounds());
    if (TComplexVectorTextEffect* animation = FTextObject->GetComplexVectorTextEffect())
      FText->SetComplexVectorTextEffect(animation);
    FText->SetPosition(FTextObject->GetPosition());
    FText->SetAlignment(FTextObject->GetAlignment());
    // The rotation centre and path rotation are copied only in this build; the collage build
    // leaves them out.
    FText->FTextRotationCenter = FTextObject->FTextRotationCenter;
    FText->SetTextPathRotation(FTextObject->TextPathRotation());
    // Placed below the picture or kept on it: the text is laid out once the picture's place is known.
    if ((FText->GetPosition() == tpBelow || FText->KeepsTextOnPicture()) && FPicture) FText->AddDependency(FPicture);
    AddKeepingTrack(chapterList, FText);
  } else if (FText) {
    FText->Free();
    FText = nullptr;
  }
  // Added last, yet its track comes from MakePlayObjects: with a picture present that is 1, ahead
  // of the caption's 2.
  if (FSound) AddKeepingTrack(chapterList, FSound);
}

TSlideShowObjectList* TPictureSlideShowObject::CreateChildren() {
  // The expansion is built once and handed out again until FreeChildren drops it, so later changes
  // to the components show only after that.
  if (FChildren) return FChildren;
  auto* chapter = New<TParallelSlideShowObject>();
  // This reference keeps the chapter alive until FreeChildren has decided who has to free it.
  FChildrenHold = Ref<IInterface>(chapter->AsIInterface());
  FChapter = chapter;
  // Remembered so that FreeChildren can tell whether the chapter still sits under the owner it was
  // given here.
  FChildrenHome = GetOwnerList();
  chapter->SetOwnerList(FChildrenHome);
  CopyTiming(this, chapter);
  chapter->SetDuration(GetDuration());
  chapter->CreateCollection();
  FChildren = New<TSlideShowObjectList>(this, false);
  FChildren->Add(chapter);
  // If a build throws, the half-made expansion is dropped, so the next call starts afresh instead
  // of returning it. Dismiss below switches this off once the build is complete.
  auto freeChildren = OnFailure([&] { FreeChildren(); });
  if (FBlendInWithPicture && CanBlendInWithPicture())
    BlendedBuild(chapter);
  else
    SeparateBuild(chapter);
  freeChildren.Dismiss();
  return FChildren;
}

void TPictureSlideShowObject::FreeChildren() {
  // All members are emptied before anything is freed, so a call that comes back here during the
  // release finds nothing to do. The play object pointers are only cleared, as the objects
  // themselves belong to the chapter's lists.
  TSlideShowObjectList* list = std::exchange(FChildren, nullptr);
  FText = nullptr;
  FPicture = nullptr;
  FSound = nullptr;
  Ref<IInterface> hold = std::move(FChildrenHold);
  TSlideShowObject* chapter = std::exchange(FChapter, nullptr);
  TSlideShowObjectList* home = std::exchange(FChildrenHome, nullptr);
  // The hold still keeps the chapter alive here, so it can be examined afterwards.
  if (list) list->Free();
  if (!hold) return;
  // Still in object mode under the owner it was given: nobody took it over, it is ours to free.
  // Otherwise a list took it (and frees it) or let it go (then this hold is the last).
  const bool ours = chapter && !chapter->GetActAsInterface() && chapter->GetOwnerList() == home;
  // Dropping the hold may destroy the chapter, which is why ownership was worked out beforehand.
  // From here on the pointer may be used only if the chapter is ours.
  hold.Reset();
  if (ours) chapter->Free();
}

// ---- editor preview ----

bool TPictureSlideShowObject::InitializePreview(TBitmap32* PreviewBitmap) {
  bool result = FPictureObject->InitializePreview(PreviewBitmap);
  // The caption's call stands left of &&, so it is prepared even when the picture failed; the
  // result is true only if both succeeded. An empty caption is not asked.
  if (!FTextObject->GetText().empty()) result = FTextObject->InitializePreview(PreviewBitmap) && result;
  return result;
}

bool TPictureSlideShowObject::PreviewInitialized() {
  bool result = FPictureObject->PreviewInitialized();
  if (!FTextObject->GetText().empty()) result = FTextObject->PreviewInitialized() && result;
  return result;
}

void TPictureSlideShowObject::DeInitPreview() {
  TVisibleSlideShowObject::DeInitPreview();
  FPictureObject->DeInitPreview();
  FTextObject->DeInitPreview();
}

bool TPictureSlideShowObject::Draw(TBitmap32* Dst, bool Preview, bool ExactAlpha) {
  // The picture is drawn first and the caption over it. If the picture fails, the caption is not
  // drawn.
  if (!FPictureObject->Draw(Dst, Preview, ExactAlpha)) return false;
  return FTextObject->Draw(Dst, Preview, ExactAlpha);
}

void TPictureSlideShowObject::TextChanged(TBitmap32* PreviewBitmap) {
  TVisibleSlideShowObject::TextChanged(PreviewBitmap);
  FTextObject->TextChanged(PreviewBitmap);
}

bool TPictureSlideShowObject::BackgroundVisible(int32_t BackgroundWidth, int32_t BackgroundHeight) {
  return FPictureObject->BackgroundVisible(BackgroundWidth, BackgroundHeight);
}

// ---- registration ----

namespace {

// Registers the class with the plugin manager if there is one, otherwise with the plain class
// registry.
void InitPictureSlideShowObject() {
  if (Plugins())
    Plugins()->RegisterPluginAndClass(TPictureSlideShowObject::StaticClass());
  else
    ClassRegistry::RegisterClass(TPictureSlideShowObject::StaticClass());
  // The two picture classes of older versions become picture objects.
  RegisterExtPicSlideShowObjectConverter();
  RegisterPicTextSoundCompositeSlideShowObjectConverter();
}

// Chooses between the two places by the same test as the registration, so the class is taken out
// where it was put in, as long as the plugin manager's presence has not changed in between.
void FinalPictureSlideShowObject() {
  if (Plugins())
    Plugins()->UnregisterPlugin(TPictureSlideShowObject::StaticClass());
  else
    ClassRegistry::UnRegisterClass(TPictureSlideShowObject::StaticClass());
}

}  // namespace

// The two functions are local to this source, so this object is what makes them reachable from
// outside.
Unit PictureSlideShowObjectUnit{"PictureSlideShowObject", &InitPictureSlideShowObject, &FinalPictureSlideShowObject};

}  // namespace qb
