/*
 * Keeps the file name of a picture object, resolves it to a path when asked, stores it in the
 * document and manages the thumbnail that goes with it. Two classes on different bases need the
 * same behaviour, so the stream and thumbnail work sits in free functions that are given the
 * object's own fields. The name is held as stored and resolved anew on request, because the result
 * depends on the owning document. Saving and loading run the inherited part first, since the file
 * name follows it in the record. A component variant passes duration and track on to its
 * composite, and the unit at the end registers the concrete classes.
 */
#include "objects/picture/PicSlideShowObject.h"

#include <algorithm>

#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/StringLists.h"
#include "core/TextCodec.h"
#include "document/MetaDataJPEG.h"
#include "document/SlideShowDocument.h"
#include "media/formats/FileFilters.h"
#include "media/formats/ThumbnailProperties.h"
#include "platform/FilePaths.h"
#include "streams/pictures/Graphics.h"
#include "streams/services/ProgramFolders.h"

namespace qb {

namespace {

// The reference is taken before Add, so the list is released if Add throws. An empty Name still
// gives a list with one entry.
Ref<IStringList> OneName(const std::string& Name) {
  auto* list = New<TInterfacedStringList>();
  Ref<IStringList> result(static_cast<IStringList*>(list));
  list->Add(Name);
  return result;
}

// Changes the letters a to z alone, independent of the locale, so the bytes of multi-byte UTF-8
// characters stay as they are.
std::string UpperAscii(std::string S) {
  for (char& c : S)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return S;
}

// The stored name resolved against the owning document's folder and the program folder; empty
// when the file is found nowhere; a virtual name ("?...") unchanged.
std::string ResolveStored(TSlideShowObject* Self, const std::string& Name) {
  if (Name.empty()) return {};
  if (TSlideShow* show = Self->FindOwnerSlideShow()) return show->RelFilename(Name);
  // An object outside a slide show has no document folder to offer, hence the empty document name.
  return ResolveMediaFilename(Name, std::string());
}

// The stored name resolved against the folder of DocumentFilename (thumbnail jobs work on copies
// that belong to no document).
std::string ResolveAgainstDocument(const std::string& Name, const std::string& DocumentFilename) {
  return ResolveMediaFilename(Name, DocumentFilename);
}

// The file-name part of the record, version 6: one unversioned sub-chunk whose first field is
// the name; later fields of newer writers are skipped.
bool SaveFilenamePart(TKVFStreamWinTypes& KVF, const std::string& Filename) {
  // Tells the handler whether the sub-chunk still has to be closed. It is cleared before
  // EndSubChunk, so a failure inside that call is not answered with a second one.
  bool open = false;
  try {
    KVF.BeginSubChunk(0);
    open = true;
    KVF.WriteString(Filename);
    open = false;
    KVF.EndSubChunk();
    return true;
  } catch (const Exception&) {
    // Closing after a failed write keeps the chunk nesting balanced for the caller. An Exception
    // raised here is dropped, since the result is false anyway.
    if (open) try {
        KVF.EndSubChunk();
      } catch (const Exception&) {
      }
    return false;
  }
}

// If reading the string throws, Filename keeps its former value, because the assignment is not
// reached. If the skip after it fails, Filename already holds the new name although the result is
// false.
bool LoadFilenamePartV6(TKVFStreamWinTypes& KVF, std::string& Filename) {
  bool open = false;
  try {
    KVF.BeginReadSubChunk();
    open = true;
    Filename = KVF.ReadString();
    open = false;
    KVF.SkipSubChunk();
    return true;
  } catch (const Exception&) {
    if (open) try {
        KVF.SkipSubChunk();
      } catch (const Exception&) {
      }
    return false;
  }
}

// Hands Data to the object's metadata container that answers Setter, when it has one.
template <class Setter, class F>
void HandToContainer(TSlideShowObject* Self, F Apply) {
  // This reference keeps the container alive while Apply works with the plain pointer. A missing
  // container, or one that does not answer Setter, is no error: Apply is simply not called.
  Ref<IInterface> container;
  if (Self->GetContainer(Setter::IID, container))
    if (Ref<Setter> s = Query<Setter>(container)) Apply(s.get());
}

// The file-name part of the older record (version 5): the name, and for documents up to format
// 0x307 the EXIF status and the old EXIF block. The block's three strings are always read in
// order (a string left unread would shift the ones after it); each is handed to the matching
// container when the object has one.
bool LoadFilenamePartV5(TSlideShowObject* Self, TKVFStreamWinTypes& KVF, std::string& Filename, TExifStatus& HasExif) {
  try {
    Filename = KVF.ReadString();
    const int32_t version = KVF.GetFileFormatVersion();
    // A document of format 0x308 ends this part after the name, while one of 0x307 goes on with
    // the status byte.
    if (version > 0x307) return true;
    Self->LoadMetaData(true);
    const uint8_t status = KVF.ReadByte();
    // A byte above the last known status becomes esFailed, so the enum does not take a value
    // outside its range. With a status other than esOk nothing more is read.
    HasExif = status <= esFailed ? static_cast<TExifStatus>(status) : esFailed;
    if (HasExif != esOk) return true;
    // Counts the nested sub-chunks entered so far, so that the handler leaves exactly those.
    int32_t open = 0;
    try {
      KVF.BeginReadSubChunk();
      ++open;
      KVF.BeginReadSubChunk();
      ++open;
      // Up to format 0x300 both sub-chunks are entered and skipped without reading strings;
      // formats 0x301 to 0x307 have the three strings read.
      if (version > 0x300) {
        const std::string exif = Utf8ToAnsi(KVF.ReadString());
        const std::string iptc = Utf8ToAnsi(KVF.ReadString());
        const std::string comment = Utf8ToAnsi(KVF.ReadString());
        HandToContainer<IExifMetaDataSetter>(Self, [&](IExifMetaDataSetter* s) { s->SetEXIFData(exif); });
        HandToContainer<IIPTCMetaDataSetter>(Self, [&](IIPTCMetaDataSetter* s) { s->SetIPTCData(iptc); });
        HandToContainer<IJPEGCommentMetaDataSetter>(Self,
                                                    [&](IJPEGCommentMetaDataSetter* s) { s->SetCommentData(comment); });
      }
      // The count drops before the skip, so a skip that throws is not repeated. If the inner one
      // fails, open is already 1 and the handler skips just the outer sub-chunk.
      --open;
      KVF.SkipSubChunk();
      --open;
      KVF.SkipSubChunk();
    } catch (const Exception&) {
      // Every pass has its own try, so a failure at the inner level does not stop the attempt at
      // the outer one. The rethrow then turns into a false result in the outer handler.
      while (open-- > 0) try {
          KVF.SkipSubChunk();
        } catch (const Exception&) {
        }
      throw;
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// The thumbnail holder in an unversioned sub-chunk (empty without holder).
bool SaveThumbnailPart(IKVFStream* Stream, TPictureThumbnailHelper* Helper) {
  // The sub-chunk is written even without a holder, so the reader finds one in either case. A
  // holder that answers false still gets its sub-chunk closed before the result is passed on.
  // Exceptions of other types than Exception leave this function, but after the sub-chunk has been
  // closed.
  try {
    Stream->BeginSubChunk(0);
    bool ok = true;
    try {
      if (Helper) ok = Helper->SaveToStream(Stream);
    } catch (...) {
      Stream->EndSubChunk();
      throw;
    }
    Stream->EndSubChunk();
    return ok;
  } catch (const Exception&) {
    return false;
  }
}

// A length of 0 is what saving without a holder produces: no holder is created then, and an
// existing one is left alone. Otherwise the holder is created on demand and reads its own data,
// and the final skip moves past whatever it did not read.
bool LoadThumbnailPart(IKVFStream* Stream, Owned<TPictureThumbnailHelper>& Helper) {
  try {
    const int32_t length = Stream->BeginReadSubChunk();
    bool ok = true;
    try {
      if (length > 0) {
        if (!Helper) Helper = NewOwned<TPictureThumbnailHelper>();
        ok = Helper->LoadFromStream(Stream);
      }
    } catch (...) {
      Stream->SkipSubChunk();
      throw;
    }
    Stream->SkipSubChunk();
    return ok;
  } catch (const Exception&) {
    return false;
  }
}

// Without a holder, job information or settings the answer is false, which counts as outdated. The
// path is resolved through the document name carried by the job, and the holder compares it
// together with the wanted width and height.
bool ThumbnailUpToDate(TPictureThumbnailHelper* Helper, const std::string& Filename, TSlideShowThumbnailInfo* Info) {
  if (!Helper || !Info) return false;
  TThumbnailProperties* settings = Info->Settings();
  if (!settings) return false;
  return Helper->IsUpToDate(ResolveAgainstDocument(Filename, Info->OwnerSlideShowFilename),
                            settings->GetThumbnailWidth(), settings->GetThumbnailHeight());
}

}  // namespace

// ---- formats ----

std::vector<std::string> PictureFileFormats() { return GetPictureFileExtensions(false); }

std::string PictureFileFilter() {
  std::string filter;
  BuildPictureFileFilter(true, true, filter);
  return filter;
}

// Asks the registered formats first and then the extensions of the video filter, so the answer
// does not depend on the format list being available. For "clip.avi" the extension ".avi" becomes
// "AVI"; a name without extension, or ending in a bare dot, is no video.
bool IsVideoPictureFile(const std::string& Filename) {
  std::string ext = platform::ExtractFileExt(Filename);
  if (ext.size() < 2) return false;
  ext = UpperAscii(ext.substr(1));
  if (Ref<IFileFormatList> formats = TryCreateInterfaceOf<IFileFormatList>())
    for (const TFileFormatEntry& f : formats->GetFileFormats())
      if (f.Kind == ffkVideo && UpperAscii(f.Extension) == ext) return true;
  const std::vector<std::string> video = GetFilterExtensions(VideoFileFilter());
  // These entries are compared as they come, so this relies on GetFilterExtensions giving upper
  // case.
  return std::find(video.begin(), video.end(), ext) != video.end();
}

// ---- TPicSlideShowObject ----

TPicSlideShowObject::TPicSlideShowObject() { InitError = 0; }

TPicSlideShowObject::~TPicSlideShowObject() = default;

void TPicSlideShowObject::DoAssign(TSlideShowObject* Source) {
  TBaseBitmapSlideShowObject::DoAssign(Source);
  // A source of another class contributes its inherited state alone, and the file name here stays.
  if (auto* s = dynamic_cast<TPicSlideShowObject*>(Source)) FFilename = s->FFilename;
}

std::string TPicSlideShowObject::ObjectCaption() { return platform::ExtractFileName(FFilename); }

std::string TPicSlideShowObject::ObjectDescription() { return Caption() + ": " + GetFilename(); }

std::string TPicSlideShowObject::GetFilename() { return ResolveStored(this, FFilename); }

void TPicSlideShowObject::SetFilename(const std::string& Value) {
  // The raw names are compared, so another spelling of the same path counts as a change. The order
  // below matters: the name is replaced and the old thumbnail holder dropped before metadata is
  // reloaded, and Change comes last, when listeners can already see the new state.
  if (Value == FFilename) return;
  FFilename = Value;
  ThumbnailHelper.Free();
  if (MetaDataLoadingEnabled()) LoadMetaData(true);
  Change(UpdateItemMoreSet({uimContentChanged, uimThumbnailChanged}), nullptr);
}

Ref<IStringList> TPicSlideShowObject::GetAllFilenames() {
  const std::string resolved = GetFilename();
  // A file that is found nowhere is still listed, under its stored name, so callers can tell what
  // is missing.
  return OneName(resolved.empty() ? FFilename : resolved);
}

void TPicSlideShowObject::ChangeFilename(const std::string& OldFilename, const std::string& NewFilename) {
  // The old name may be given as stored or as resolved: with "a.jpg" stored, both that and its
  // full path match. The thumbnail holder is kept and invalidated here, whereas SetFilename drops
  // it.
  if (OldFilename != FFilename && OldFilename != GetFilename()) return;
  FFilename = NewFilename;
  InvalidateThumbnail();
}

Ref<IStringList> TPicSlideShowObject::GetAllRawFilenames() { return OneName(FFilename); }

Ref<IStringList> TPicSlideShowObject::GetEncryptableFilenames() { return OneName(GetFilename()); }

bool TPicSlideShowObject::SaveToKVFStream(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) {
  if (!TBaseBitmapSlideShowObject::SaveToKVFStream(KVF, Header)) return false;
  return SaveFilenamePart(KVF, FFilename);
}

bool TPicSlideShowObject::DoLoadFromKVFStreamV6(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) {
  if (!TBaseBitmapSlideShowObject::DoLoadFromKVFStreamV6(KVF, Header)) return false;
  return LoadFilenamePartV6(KVF, FFilename);
}

bool TPicSlideShowObject::DoLoadFromKVFStreamV5(TKVFStreamWinTypes& KVF) {
  if (!TBaseBitmapSlideShowObject::DoLoadFromKVFStreamV5(KVF)) return false;
  // FHasExif is touched for documents up to format 0x307; for newer ones it keeps its value.
  return LoadFilenamePartV5(this, KVF, FFilename, FHasExif);
}

bool TPicSlideShowObject::SaveThumbnailToStream(IKVFStream* Stream) {
  return SaveThumbnailPart(Stream, ThumbnailHelper.get());
}

bool TPicSlideShowObject::LoadThumbnailFromToStream(IKVFStream* Stream) {
  return LoadThumbnailPart(Stream, ThumbnailHelper);
}

bool TPicSlideShowObject::CanCreateThumbnailThreadSave() {
  // The stored name is enough, as the extension alone decides, so no path has to be resolved. An
  // object without a file name passes.
  return FFilename.empty() || !IsVideoPictureFile(FFilename);
}

bool TPicSlideShowObject::IsThumbnailUpToDate(TSlideShowThumbnailInfo* ThumbnailInfo) {
  return ThumbnailUpToDate(ThumbnailHelper.get(), FFilename, ThumbnailInfo);
}

bool TPicSlideShowObject::ThumbnailCreated() {
  // A holder alone proves nothing, since GetThumbnailHelper creates an empty one on demand; an age
  // of 0 stands for no thumbnail.
  return ThumbnailHelper && ThumbnailHelper->GetThumbnailAge() != 0 && !FFilename.empty();
}

TPictureThumbnailHelper* TPicSlideShowObject::GetThumbnailHelper() {
  if (!ThumbnailHelper) ThumbnailHelper = NewOwned<TPictureThumbnailHelper>();
  return ThumbnailHelper.get();
}

void TPicSlideShowObject::InvalidateThumbnail() {
  if (ThumbnailHelper) ThumbnailHelper->Invalidate();
}

// ---- TExtPicSlideShowObject ----

TExtPicSlideShowObject::TExtPicSlideShowObject() { InitError = 0; }

TExtPicSlideShowObject::~TExtPicSlideShowObject() {
  // DeInit runs while the members of this class still exist. Nothing may escape, because an
  // exception leaving a destructor ends the program.
  try {
    DeInit();
  } catch (...) {
  }
}

void TExtPicSlideShowObject::DoAssign(TSlideShowObject* Source) {
  TBaseExtBitmapSlideShowObject::DoAssign(Source);
  if (auto* s = dynamic_cast<TExtPicSlideShowObject*>(Source)) FFilename = s->FFilename;
}

std::string TExtPicSlideShowObject::ObjectCaption() { return platform::ExtractFileName(FFilename); }

std::string TExtPicSlideShowObject::ObjectDescription() { return Caption() + ": " + GetFilename(); }

std::string TExtPicSlideShowObject::GetFilename() { return ResolveStored(this, FFilename); }

// Follows the same order as TPicSlideShowObject::SetFilename, but calls no Change itself.
void TExtPicSlideShowObject::SetFilename(const std::string& Value) {
  if (Value == FFilename) return;
  FFilename = Value;
  ThumbnailHelper.Free();
  if (MetaDataLoadingEnabled()) LoadMetaData(true);
}

Ref<IStringList> TExtPicSlideShowObject::GetAllFilenames() {
  const std::string resolved = GetFilename();
  return OneName(resolved.empty() ? FFilename : resolved);
}

void TExtPicSlideShowObject::ChangeFilename(const std::string& OldFilename, const std::string& NewFilename) {
  if (OldFilename != FFilename && OldFilename != GetFilename()) return;
  FFilename = NewFilename;
  InvalidateThumbnail();
}

Ref<IStringList> TExtPicSlideShowObject::GetAllRawFilenames() { return OneName(FFilename); }

Ref<IStringList> TExtPicSlideShowObject::GetEncryptableFilenames() { return OneName(GetFilename()); }

std::string TExtPicSlideShowObject::GetFileFilter(TFileFormatTypes Flags, bool, bool) {
  // Flags is a bit set indexed by format type, so the picture bit is tested by shifting. A request
  // without it gets an empty filter, and the two bool arguments have no influence.
  if (!(Flags & (1u << fftPicture))) return {};
  return FileFilter();
}

Ref<IMetaData> TExtPicSlideShowObject::GetMetaData(const std::string& Filename) {
  // The object is its own metadata source, so it answers for its own file alone, named as stored
  // or as resolved, and gives null for other names.
  if (Filename != FFilename && Filename != GetFilename()) return nullptr;
  return Ref<IMetaData>(static_cast<IMetaData*>(this));
}

bool TExtPicSlideShowObject::SaveToKVFStream(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) {
  if (!TBaseExtBitmapSlideShowObject::SaveToKVFStream(KVF, Header)) return false;
  return SaveFilenamePart(KVF, FFilename);
}

bool TExtPicSlideShowObject::DoLoadFromKVFStreamV6(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) {
  if (!TBaseExtBitmapSlideShowObject::DoLoadFromKVFStreamV6(KVF, Header)) return false;
  return LoadFilenamePartV6(KVF, FFilename);
}

bool TExtPicSlideShowObject::DoLoadFromKVFStreamV5(TKVFStreamWinTypes& KVF) {
  if (!TBaseExtBitmapSlideShowObject::DoLoadFromKVFStreamV5(KVF)) return false;
  // The inherited part must have succeeded: after a failure the stream position is not that of the
  // file name, and reading on would take other data for it.
  return LoadFilenamePartV5(this, KVF, FFilename, FHasExif);
}

bool TExtPicSlideShowObject::SaveThumbnailToStream(IKVFStream* Stream) {
  return SaveThumbnailPart(Stream, ThumbnailHelper.get());
}

bool TExtPicSlideShowObject::LoadThumbnailFromToStream(IKVFStream* Stream) {
  return LoadThumbnailPart(Stream, ThumbnailHelper);
}

bool TExtPicSlideShowObject::CanCreateThumbnailThreadSave() {
  return FFilename.empty() || !IsVideoPictureFile(FFilename);
}

bool TExtPicSlideShowObject::IsThumbnailUpToDate(TSlideShowThumbnailInfo* ThumbnailInfo) {
  return ThumbnailUpToDate(ThumbnailHelper.get(), FFilename, ThumbnailInfo);
}

bool TExtPicSlideShowObject::ThumbnailCreated() {
  return ThumbnailHelper && ThumbnailHelper->GetThumbnailAge() != 0 && !FFilename.empty();
}

TPictureThumbnailHelper* TExtPicSlideShowObject::GetThumbnailHelper() {
  if (!ThumbnailHelper) ThumbnailHelper = NewOwned<TPictureThumbnailHelper>();
  return ThumbnailHelper.get();
}

void TExtPicSlideShowObject::InvalidateThumbnail() {
  if (ThumbnailHelper) ThumbnailHelper->Invalidate();
}

// ---- TExtPicSlideShowObjectComponent ----

void TExtPicSlideShowObjectComponent::DoAssign(TSlideShowObject* Source) {
  TExtPicSlideShowObject::DoAssign(Source);
  // The copy refers to the same composite as its source; the composite itself is not duplicated.
  if (auto* s = dynamic_cast<TExtPicSlideShowObjectComponent*>(Source)) FComposite = s->FComposite;
}

Ref<ISlideShowObject> TExtPicSlideShowObjectComponent::GetComposite() {
  return FComposite ? Ref<ISlideShowObject>(static_cast<ISlideShowObject*>(FComposite)) : nullptr;
}

// The composite's duration wins when it answers IDuration. Without a composite, or with one that
// does not answer, the component's own value is used.
int32_t TExtPicSlideShowObjectComponent::GetDuration() {
  if (FComposite)
    if (Ref<IDuration> d = Query<IDuration>(FComposite->AsIInterface())) return d->GetDuration();
  return TExtPicSlideShowObject::GetDuration();
}

void TExtPicSlideShowObjectComponent::SetDuration(int32_t Value) {
  if (FComposite)
    if (Ref<IDuration> d = Query<IDuration>(FComposite->AsIInterface())) {
      // The value goes to the composite and the component's own duration stays unchanged, which
      // matches what GetDuration reads back.
      d->SetDuration(Value);
      return;
    }
  TExtPicSlideShowObject::SetDuration(Value);
}

int32_t TExtPicSlideShowObjectComponent::GetTrack() {
  return FComposite ? FComposite->GetTrack() : TExtPicSlideShowObject::GetTrack();
}

// ---- registration ----

namespace {

// With a plug-in manager the classes are registered through it, otherwise directly with the class
// registry.
void InitPicSlideShowObject() {
  if (Plugins()) {
    Plugins()->RegisterPluginAndClass(TExtPicSlideShowObject::StaticClass());
    Plugins()->RegisterPluginAndClass(TExtPicSlideShowObjectComponent::StaticClass());
  } else {
    ClassRegistry::RegisterClass(TExtPicSlideShowObject::StaticClass());
    ClassRegistry::RegisterClass(TExtPicSlideShowObjectComponent::StaticClass());
  }
}

void FinalPicSlideShowObject() {
  // The branch is chosen afresh, so the manager must still be present here if it was present at
  // registration. Classes leave in the reverse order, the derived component before its base.
  if (Plugins()) {
    Plugins()->UnregisterPlugin(TExtPicSlideShowObjectComponent::StaticClass());
    Plugins()->UnregisterPlugin(TExtPicSlideShowObject::StaticClass());
  } else {
    ClassRegistry::UnRegisterClass(TExtPicSlideShowObjectComponent::StaticClass());
    ClassRegistry::UnRegisterClass(TExtPicSlideShowObject::StaticClass());
  }
}

}  // namespace

Unit PicSlideShowObjectUnit{"PicSlideShowObject", &InitPicSlideShowObject, &FinalPicSlideShowObject};

}  // namespace qb
