/*
 * Implements the settings a slide-show document carries: playback values and quality choices, a
 * logo file and a list of overlay pictures. The quality mode drives the filter getters, and the
 * plug-in registry supplies the player and transition classes, which are matched by class name.
 * Each sheet saves by calling its base class first and then writing its own fields; loading
 * repeats that order, because the fields carry no tags. Stream exceptions become a false result.
 * Stored file names stay as entered and are resolved through the owning document only when asked
 * for.
 */
#include "document/SlideShowProperties.h"

#include <cmath>
#include <mutex>

#include "core/Format.h"
#include "core/Plugins.h"
#include "core/ScopeGuard.h"
#include "core/TextCodec.h"
#include "platform/FilePaths.h"
#include "document/SlideShow.h"
#include "playerapi/SlideShowPlayerIntf.h"
#include "streams/files/FileAccess.h"
#include "streams/services/LanguageAccessIntf.h"
#include "streams/services/LoadReport.h"

namespace qb {

namespace {

// Guards gDefaultRandomTransition, which may be replaced while another thread is building a
// settings object.
std::mutex gHookLock;
TDefaultRandomTransitionHook gDefaultRandomTransition;

bool IsDefaultRandomTransition(const MetaClass& Class) {
  TDefaultRandomTransitionHook hook;
  {
    // The hook is copied under the lock and called after it is released. A hook that itself calls
    // SetDefaultRandomTransitionHook would otherwise deadlock, since std::mutex is not recursive.
    std::lock_guard<std::mutex> g(gHookLock);
    hook = gDefaultRandomTransition;
  }
  return hook ? hook(Class) : true;
}

// Whether Class derives from the class named BaseName (the class itself included).
bool DerivesFromName(const MetaClass* Class, const char* BaseName) {
  // Walks up the parent chain until it ends, so a null Class simply gives false. Comparing names
  // spares this code a link to the library that defines the classes.
  for (const MetaClass* c = Class; c; c = c->ClassParent())
    if (c->ClassNameIs(BaseName)) return true;
  return false;
}

// The registered plug-in classes that derive from the class named BaseName, in registry order.
TClassList PluginClassesNamed(const char* BaseName) {
  TClassList result;
  TPlugins* reg = Plugins();
  // Without a plug-in registry the result is an empty list, which callers treat like a registry
  // with no matching class.
  if (!reg) return result;
  for (int32_t i = 0; i < reg->GetCount(); ++i) {
    const MetaClass* c = reg->GetItem(i)->PluginClass();
    if (c && DerivesFromName(c, BaseName)) result.push_back(c);
  }
  return result;
}

// Runs Body inside an unversioned sub-chunk that is closed even when Body raises.
template <class F>
void WriteSubChunk(TKVFStreamWinTypes& KVF, F Body) {
  KVF.BeginSubChunk(0);
  // The guard needs a name: as an unnamed temporary it would be destroyed at once and close the
  // chunk before Body has written anything.
  auto endChunk = Finally([&] { KVF.EndSubChunk(); });
  Body();
}

// Counterpart of WriteSubChunk. SkipSubChunk runs whether Body returns or raises, so Body need not
// read its chunk to the end.
template <class F>
void ReadSubChunk(TKVFStreamWinTypes& KVF, F Body) {
  KVF.BeginReadSubChunk();
  auto skipChunk = Finally([&] { KVF.SkipSubChunk(); });
  Body();
}

Ref<IStringList> NewStrings() { return Ref<IStringList>(New<TInterfacedStringList>()); }

}  // namespace

// An empty Hook brings back the answer used without one, where no transition is excluded. Settings
// objects that already exist keep their lists, because the hook is asked only in their
// constructor.
void SetDefaultRandomTransitionHook(TDefaultRandomTransitionHook Hook) {
  std::lock_guard<std::mutex> g(gHookLock);
  gDefaultRandomTransition = std::move(Hook);
}

// ---- TSlideShowProperties ----

TSlideShowProperties::TSlideShowProperties() {
  // During construction this virtual call reaches the version in this class, not an override in a
  // descendant.
  FSlideShowPlayerClass = DefaultSlideShowPlayerClass();
  for (const MetaClass* c : PluginClassesNamed(TransitionPluginClassName))
    if (!IsDefaultRandomTransition(*c)) FExcludeTransitions.push_back(c);
}

// There is deliberately no default case: a mode byte outside the enum, which loading can produce,
// falls out of the switch to the stored filter.
TStretchFilter TSlideShowProperties::GetStretchFilter() {
  switch (FQualityMode) {
    case ssqmNonRealtime:
    case ssqmBest:
    case ssqmExcellent:
      return sfMitchell;
    case ssqmBetter:
      return sfDraft;
    case ssqmGood:
      return sfNearest;
  }
  return FStretchFilter;
}

TStretchFilter TSlideShowProperties::GetTransitionStretchFilter() {
  if (FQualityMode == ssqmNonRealtime) return sfMitchell;
  // Covers modes 1 to 4, as ssqmNonRealtime (0) has already returned. The comparison relies on
  // ssqmExcellent being the last enum value; a mode added after it would use the field instead.
  if (FQualityMode <= ssqmExcellent) return sfNearest;
  return FTransitionStretchFilter;
}

// Unlike the other two filters this one has no field behind it, so a mode above ssqmExcellent also
// gives sfNearest.
TStretchFilter TSlideShowProperties::GetZoomStretchFilter() {
  if (FQualityMode == ssqmNonRealtime) return sfMitchell;
  if (FQualityMode == ssqmExcellent) return sfDraft;
  return sfNearest;
}

std::string TSlideShowProperties::GetMipMapResamplerClassName() {
  // The two tests joined by || form the condition as a whole. The modes that get the linear
  // resampler here are the same ones for which GetMipMapKernelClassName returns an empty name, so
  // change both together.
  return FQualityMode == ssqmGood || FQualityMode > ssqmExcellent ? "TLinearResampler" : "TKernelResampler";
}

std::string TSlideShowProperties::GetMipMapKernelClassName() {
  switch (FQualityMode) {
    case ssqmNonRealtime:
    case ssqmBest:
    case ssqmExcellent:
      return "TLanczosKernel";
    case ssqmBetter:
      return "TLinearKernel";
    default:
      return {};
  }
}

TSlideShowPlayerClass TSlideShowProperties::DefaultSlideShowPlayerClass() {
  const TClassList players = PluginClassesNamed(BaseSlideShowPlayerClassName);
  if (players.empty()) return nullptr;
  // The first match in registry order wins, so the order in which plug-ins are registered decides
  // between several suitable players.
  for (const MetaClass* c : players)
    if (c->ImplementsInterface(IDirect3DPlayer::IID)) return c;
  return players.front();
}

void TSlideShowProperties::LimitImageSize(int32_t SourceWidth, int32_t SourceHeight, int32_t& Width,
                                          int32_t& Height) {
  // Zero sizes give no ratio to bound by.
  if (SourceWidth <= 0 || SourceHeight <= 0 || Width <= 0 || Height <= 0) return;
  // The ratio compares areas, not sides: 100 x 100 shown at 200 x 50 gives 2 * 0.5 = 1 and is left
  // alone. Only a target with more pixels than the source goes further.
  const double ratio = (static_cast<double>(Width) / SourceWidth) * (static_cast<double>(Height) / SourceHeight);
  if (ratio <= 1.0) return;
  const double target = static_cast<double>(Width) * static_cast<double>(Height);
  const int64_t sourceArea = static_cast<int64_t>(SourceWidth) * SourceHeight;
  double s = 0;
  if (LimitImageSizeMode == lismAutomatic) {
    // The automatic limit is 4,194,304 pixels. A 1000 x 1000 source wanted at 4000 x 3000 has a
    // target of 12,000,000, so s is about 0.5912 and the result is 2364 x 1773.
    constexpr int64_t kMaxArea = 2048 * 2048;
    // A source already above the limit is never enlarged: 3000 x 2000 has 6,000,000 pixels, so its
    // own size is returned, even if the requested proportions differ.
    if (sourceArea > kMaxArea) {
      Width = SourceWidth;
      Height = SourceHeight;
      return;
    }
    s = std::min(1.0, std::sqrt(static_cast<double>(kMaxArea) / target));
  } else if (LimitImageSizeMode == lismManual) {
    // A maximum zoom of 0 means no limit in manual mode.
    if (FMaxZoom == 0) return;
    const double zoom = FMaxZoom;
    // FMaxZoom applies to each side, hence the square. With zoom 4 a 100 x 100 source may cover
    // 160,000 pixels; a request for 800 x 800 has 640,000, so s is 0.5 and the result 400 x 400.
    const double area = std::nearbyint(zoom * zoom * static_cast<double>(sourceArea));
    s = std::min(1.0, std::sqrt(area / target));
  } else {
    return;
  }
  const float sf = static_cast<float>(s);
  // A tiny zoom can round the allowed area down to 0, for example 0.001 with a 100 x 100 source.
  // The requested size is then kept rather than reduced to a single pixel.
  if (sf == 0) return;
  // Both sides shrink by the same factor, which keeps the requested proportions apart from
  // truncation. The lower bound of 1 keeps a very narrow picture from losing a side altogether.
  Width = std::max<int32_t>(1, static_cast<int32_t>(std::trunc(static_cast<double>(Width) * sf)));
  Height = std::max<int32_t>(1, static_cast<int32_t>(std::trunc(static_cast<double>(Height) * sf)));
}

std::string TSlideShowProperties::PropertyEditorClassName() {
  // The frame names form one list separated by line breaks, with the inherited frames first.
  return TProperties::PropertyEditorClassName() + "\r\nTSlideShowPropertiesMainEditorFrame" +
         "\r\nTfraSlideShowCoursePropertiesEditor" + "\r\nTSlideShowPropertiesSlideShowEndFrame" +
         "\r\nTSlideShowPropertiesTransitionFrame";
}

bool TSlideShowProperties::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  if (!TProperties::SaveToKVFStream(KVF)) return false;
  try {
    // The order and width of these writes are the file format. LoadFromKVFStream reads the same
    // sequence, so a change here needs the matching change there.
    WriteSubChunk(KVF, [&] {
      KVF.WriteInteger(FStandardDuration);
      KVF.WriteByte(FQualityMode);
      KVF.WriteByte(FStretchFilter);
      KVF.WriteByte(FPreviewStretchFilter);
      KVF.WriteByte(FSlideShowEnd);
      KVF.WriteBool(FSlideShowEndOnManualExit);
      KVF.WriteInteger(FRatioX);
      KVF.WriteInteger(FRatioY);
    });
    WriteSubChunk(KVF, [&] { KVF.WriteBool(FPlayRandomOrder); });
    WriteSubChunk(KVF, [&] {
      KVF.WriteBool(FDeactivateTransitions);
      // The count goes first because the loader uses it to know how many names to read.
      KVF.WriteInteger(static_cast<int32_t>(FExcludeTransitions.size()));
      for (const MetaClass* c : FExcludeTransitions) KVF.WriteString(c->ClassName());
    });
    // With no player class set an empty name is written, which the loader turns into the default
    // player.
    WriteSubChunk(KVF, [&] { KVF.WriteString(GetSlideShowPlayerClassName()); });
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// Values are assigned as they are read, so after a false result the object may hold a mixture of
// loaded and earlier settings.
bool TSlideShowProperties::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  if (!TProperties::LoadFromKVFStream(KVF)) return false;
  try {
    ReadSubChunk(KVF, [&] {
      FStandardDuration = KVF.ReadInteger();
      // The byte is cast without a range check; the filter getters cope with values beyond
      // ssqmExcellent.
      FQualityMode = static_cast<TSlideShowQualityMode>(KVF.ReadByte());
      FStretchFilter = static_cast<TStretchFilter>(KVF.ReadByte());
      (void)KVF.ReadByte();  // the preview filter belongs to the editor, not the document
      FSlideShowEnd = static_cast<TSlideShowEnd>(KVF.ReadByte());
      FSlideShowEndOnManualExit = KVF.ReadByte() != 0;
      FRatioX = KVF.ReadInteger();
      FRatioY = KVF.ReadInteger();
    });
    ReadSubChunk(KVF, [&] { FPlayRandomOrder = KVF.ReadByte() != 0; });
    ReadSubChunk(KVF, [&] {
      FDeactivateTransitions = KVF.ReadByte() != 0;
      // Drops the exclusions the constructor took from the hook, so that the document's own list
      // replaces them instead of adding to them.
      FExcludeTransitions.clear();
      const int32_t n = KVF.ReadInteger();
      for (int32_t i = 0; i < n; ++i) {
        const std::string name = KVF.ReadString();
        // A name whose class is not registered is reported and left out, so saving the document
        // again no longer contains it. An empty name is passed over silently.
        if (const MetaClass* c = ClassRegistry::GetClass(name)) FExcludeTransitions.push_back(c);
        else if (!name.empty()) ReportUnknownClass(name);
      }
    });
    ReadSubChunk(KVF, [&] {
      const std::string name = KVF.ReadString();
      // An empty name, an absent registry and an unknown player all lead to the default player,
      // and none of them makes loading fail.
      TPluginListItem* item = Plugins() && !name.empty() ? Plugins()->FindPluginByName(name) : nullptr;
      FSlideShowPlayerClass = item ? item->PluginClass() : DefaultSlideShowPlayerClass();
    });
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// ---- logo ----

std::string ResolveByOwner(TObject* Owner, const std::string& Filename) {
  // The cast also yields null for a null Owner, so both cases return the name unchanged.
  auto* show = dynamic_cast<TSlideShow*>(Owner);
  if (!show) return Filename;
  try {
    return show->RelFilename(Filename);
  } catch (const Exception&) {
    return {};  // the document's folder is unusable: the name resolves to no file
  }
}

void TSlideShowLogoProperties::SetLogoFileName(const std::string& Value, IInterface*) {
  if (Value != FLogoFilename) FLogoFilename = Value;
}

std::string TSlideShowLogoProperties::GetFilename() {
  // An unset logo stays empty and is not passed on to be resolved against the document's folder.
  if (FLogoFilename.empty()) return {};
  return FOwner ? ResolveByOwner(FOwner, FLogoFilename) : FLogoFilename;
}

Ref<IStringList> TSlideShowLogoProperties::GetAllFilenames() {
  Ref<IStringList> l = NewStrings();
  const std::string name = GetFilename();
  if (!name.empty()) l->Add(name);
  return l;
}

void TSlideShowLogoProperties::ChangeFilename(const std::string& OldFilename, const std::string& NewFilename) {
  // OldFilename may be the stored or the resolved form. SetFilename and AddFilename pass
  // FLogoFilename itself, so the first test always holds for them; the assignment comes after the
  // last use of that reference.
  if (FLogoFilename == OldFilename || (FOwner && ResolveByOwner(FOwner, FLogoFilename) == OldFilename))
    FLogoFilename = NewFilename;
}

Ref<IStringList> TSlideShowLogoProperties::GetAllRawFilenames() {
  Ref<IStringList> l = NewStrings();
  // Added even when no logo is set, so this list has exactly one entry, whereas GetAllFilenames
  // may return none.
  l->Add(FLogoFilename);
  return l;
}

std::string TSlideShowLogoProperties::PropertyEditorClassName() {
  return TProperties::PropertyEditorClassName() + "\r\nTSlideShowPropertiesSlideShowLogoFrame";
}

bool TSlideShowLogoProperties::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  if (!TProperties::SaveToKVFStream(KVF)) return false;
  try {
    KVF.WriteByte(FLogoKind);
    KVF.WriteString(FLogoFilename);
    KVF.WriteInteger(FLogoDuration);
    KVF.WriteBool(FMainStartShowLogo);
    KVF.WriteBool(FMainStartShowLogoShort);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TSlideShowLogoProperties::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  if (!TProperties::LoadFromKVFStream(KVF)) return false;
  try {
    FLogoKind = static_cast<TLogoKind>(KVF.ReadByte());
    FLogoFilename = KVF.ReadString();
    FLogoDuration = KVF.ReadInteger();
    FMainStartShowLogo = KVF.ReadByte() != 0;
    FMainStartShowLogoShort = KVF.ReadByte() != 0;
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// ---- TWatermark ----

bool TWatermark::SaveToStream(IKVFStream* Stream) {
  try {
    // Version 1 tells the loader that the four size limits follow at the end of the record.
    Stream->BeginSubChunk(1);
    {
      auto endChunk = Finally([&] { Stream->EndSubChunk(); });
      Stream->WriteBool(FENabled);
      Stream->WriteInteger(FTime);
      Stream->WriteByte(FTimeOffset);
      Stream->WriteInteger(FDuration);
      Stream->WriteWidestring(FFileName);
      Stream->WriteBool(FShowPermanent);
      Stream->WriteByte(FPosition);
      // The order inside the braces is the order in the stream and must match the list in
      // LoadFromStream.
      for (float f : {FHOffset, FVOffset, FWidth, FHeight, FTransparency}) Stream->WriteSingle(f);
      Stream->WriteInteger(FDurationOffset);
      Stream->WriteBool(FFadeIn);
      Stream->WriteBool(FFadeOut);
      for (int32_t v : {FMinWidth, FMaxWidth, FMinHeight, FMaxHeight}) Stream->WriteInteger(v);
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TWatermark::LoadFromStream(IKVFStream* Stream) {
  try {
    int32_t version = 0;
    Stream->BeginReadSubChunk(version);
    {
      auto skipChunk = Finally([&] { Stream->SkipSubChunk(); });
      FENabled = Stream->ReadByte() != 0;
      FTime = Stream->ReadInteger();
      FTimeOffset = static_cast<TWaterMarkTimeOffset>(Stream->ReadByte());
      FDuration = Stream->ReadInteger();
      FFileName = Stream->ReadWidestring();
      FShowPermanent = Stream->ReadByte() != 0;
      FPosition = static_cast<TWaterMarkPosition>(Stream->ReadByte());
      for (float* f : {&FHOffset, &FVOffset, &FWidth, &FHeight, &FTransparency}) *f = Stream->ReadSingle();
      // Shorter records end here. The offset, the fade flags and the size limits then keep the
      // values the object already had.
      if (!Stream->SubChunkEnd()) {
        FDurationOffset = Stream->ReadInteger();
        FFadeIn = Stream->ReadByte() != 0;
        FFadeOut = Stream->ReadByte() != 0;
        // Only records of version 1 or later hold the size limits; reading them from a version 0
        // record would run past its fields.
        if (version > 0)
          for (int32_t* v : {&FMinWidth, &FMaxWidth, &FMinHeight, &FMaxHeight}) *v = Stream->ReadInteger();
      }
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// ---- TWatermarkProperties ----

std::string DefaultWatermarkName(const std::string& CountryCode) {
  return Format("*resource\\type=RT_RCDATA\\name=KELVARONSENDERLOGO_%s.PNG", CountryCode);
}

// The list has to exist before the body runs, because AddDefaultWatermark appends to it.
TWatermarkProperties::TWatermarkProperties() : FWatermarks(NewPlainInterfaceList()) { AddDefaultWatermark(); }

Ref<IWatermark> TWatermarkProperties::GetWaterMark(int32_t Index) {
  return Query<IWatermark>(FWatermarks->Get(Index));
}

// Appends without clearing, so a caller that wants the default mark alone must empty the list
// first.
void TWatermarkProperties::AddDefaultWatermark() {
  FEnabled = true;
  // Stays in force when the language service does not offer ILanguageLocale. Otherwise the
  // locale's code is used in upper case, so "at" selects the picture ending in _AT.PNG.
  std::string country = "DE";
  if (Ref<ILanguageLocale> locale = Query<ILanguageLocale>(GetLanguageAccess()))
    country = platform::UpperCaseAscii(locale->GetLocaleInfo(LOCALE_SISO3166CTRYNAME, "DE"));
  std::string name = DefaultWatermarkName(country);
  // Without a file access service the existence check is skipped and the country's name is used as
  // it is.
  if (Ref<IFileAccess> fa = GetFileAccess())
    if (!fa->FileExists(name, nullptr)) name = DefaultWatermarkName("DE");
  Ref<IWatermark> w(New<TWatermark>());
  w->SetFileName(Utf8ToUtf16(name));
  w->SetTime(0);
  w->SetPosition(wpTopRight);
  w->SetEnabled(true);
  w->SetVerticalOffset(0.05f);
  w->SetHorizontalOffset(0.05f);
  w->SetTransparency(0.1f);
  w->SetFadeInDuration(500);
  w->SetFadeOutDuration(500);
  w->SetWidth(0.153f);
  w->SetHeight(1.0f);
  w->SetMaxWidth(197);
  w->SetMinWidth(140);
  w->SetDurationOffset(0);
  w->SetShowPermanently(true);
  FWatermarks->Add(w.get());
}

// Speaks for the first watermark only; GetAllFilenames covers the rest.
std::string TWatermarkProperties::GetFilename() {
  if (FWatermarks->GetCount() == 0) return {};
  const std::string name = Utf16ToUtf8(GetWaterMark(0)->GetFileName());
  if (name.empty()) return {};
  return FOwner ? ResolveByOwner(FOwner, name) : name;
}

std::string TWatermarkProperties::GetRawFilename() {
  return FWatermarks->GetCount() == 0 ? std::string() : Utf16ToUtf8(GetWaterMark(0)->GetFileName());
}

Ref<IStringList> TWatermarkProperties::GetAllFilenames() {
  Ref<IStringList> l = NewStrings();
  for (int32_t i = 0; i < FWatermarks->GetCount(); ++i) {
    const std::string name = Utf16ToUtf8(GetWaterMark(i)->GetFileName());
    if (!name.empty()) l->Add(FOwner ? ResolveByOwner(FOwner, name) : name);
  }
  return l;
}

Ref<IStringList> TWatermarkProperties::GetAllRawFilenames() {
  Ref<IStringList> l = NewStrings();
  // Empty names are kept, so the position in this list equals the watermark's index.
  for (int32_t i = 0; i < FWatermarks->GetCount(); ++i) l->Add(Utf16ToUtf8(GetWaterMark(i)->GetFileName()));
  return l;
}

void TWatermarkProperties::AddFilename(const std::string& Filename) {
  // The new entry keeps the field defaults of TWatermark, which differ from the default mark: it
  // is not permanent, for instance, and its transparency is 0.2 instead of 0.1.
  Ref<IWatermark> w(New<TWatermark>());
  w->SetFileName(Utf8ToUtf16(Filename));
  FWatermarks->Add(w.get());
}

void TWatermarkProperties::ChangeFilename(const std::string& OldFilename, const std::string& NewFilename) {
  // Every matching entry is renamed, not just the first, since several watermarks may share a
  // picture.
  for (int32_t i = 0; i < FWatermarks->GetCount(); ++i) {
    Ref<IWatermark> w = GetWaterMark(i);
    const std::string name = Utf16ToUtf8(w->GetFileName());
    if (name == OldFilename || (FOwner && ResolveByOwner(FOwner, name) == OldFilename))
      w->SetFileName(Utf8ToUtf16(NewFilename));
  }
}

// Gives all entries the same name; with an empty list it does nothing and creates no entry.
void TWatermarkProperties::SetFilename(const std::string& Value) {
  for (int32_t i = 0; i < FWatermarks->GetCount(); ++i) {
    Ref<IWatermark> w = GetWaterMark(i);
    w->SetFileName(Utf8ToUtf16(Value));
  }
}

bool TWatermarkProperties::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  if (!TProperties::SaveToKVFStream(KVF)) return false;
  try {
    // TWatermark reports a failed write by returning false rather than raising, so the results are
    // collected here. SaveToStream stands to the left of && so that the remaining entries are
    // still written after one has failed.
    bool ok = true;
    WriteSubChunk(KVF, [&] {
      KVF.WriteBool(FEnabled);
      KVF.WriteInteger(FWatermarks->GetCount());
      for (int32_t i = 0; i < FWatermarks->GetCount(); ++i)
        if (Ref<IKVFStreamable> s = Query<IKVFStreamable>(FWatermarks->Get(i))) ok = s->SaveToStream(&KVF) && ok;
    });
    return ok;
  } catch (const Exception&) {
    return false;
  }
}

bool TWatermarkProperties::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  if (!TProperties::LoadFromKVFStream(KVF)) return false;
  // The stored entries are not taken over: a document always shows the program's own mark.
  FWatermarks->Clear();
  // This also sets FEnabled to true, so the flag written by SaveToKVFStream does not carry over to
  // the loaded document.
  AddDefaultWatermark();
  return true;
}

// ---- QueryVideoInformation ----

bool QueryVideoInformation(IInterface* Obj) {
  Ref<IQueryInformation> q = Query<IQueryInformation>(Obj);
  if (!q) return false;
  // The answer is a single byte, matching the size of 1 passed below. An object that cannot
  // answer, or whose query does not return soirOK, counts as not needing the GPU player.
  uint8_t result = 0;
  return q->QueryInformation(soiRequiresDirectX, &result, 1, nullptr) == soirOK && result != 0;
}

}  // namespace qb
