#include "pictureobjects/PicSlideShowObject.h"

#include <algorithm>
#include <memory>

#include "bitmap/Resamplers.h"
#include "core/Format.h"
#include "core/InterfaceFactory.h"
#include "core/Logging.h"
#include "core/Plugins.h"
#include "core/ScopeGuard.h"
#include "core/StringLists.h"
#include "core/TextCodec.h"
#include "document/MetaDataJPEG.h"
#include "document/MetaDataMedia.h"
#include "document/SlideShowProperties.h"
#include "document/SlideShowDocument.h"
#include "media/formats/FileFilters.h"
#include "media/formats/ThumbnailProperties.h"
#include "pictureobjects/BitmapPlayHelper.h"
#include "platform/FilePaths.h"
#include "platform/Threads.h"
#include "playerapi/Benchmark.h"
#include "playerapi/StopWatch.h"
#include "streams/pictures/FileAccessGraphics.h"
#include "streams/services/ErrorCounter.h"
#include "streams/pictures/Graphics.h"
#include "streams/pictures/RectTools.h"
#include "streams/services/ProgramFolders.h"

namespace qb {

namespace {

Ref<IStringList> OneName(const std::string& Name) {
  auto* list = New<TInterfacedStringList>();
  Ref<IStringList> result(static_cast<IStringList*>(list));
  list->Add(Name);
  return result;
}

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
  bool open = false;
  try {
    KVF.BeginSubChunk(0);
    open = true;
    KVF.WriteString(Filename);
    open = false;
    KVF.EndSubChunk();
    return true;
  } catch (const Exception&) {
    if (open) try {
        KVF.EndSubChunk();
      } catch (const Exception&) {
        // The record has failed already; closing it is only tidying up.
      }
    return false;
  }
}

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
        // The record has failed already; closing it is only tidying up.
      }
    return false;
  }
}

// Hands Data to the object's metadata container that answers Setter, when it has one.
template <class Setter, class F>
void HandToContainer(TSlideShowObject* Self, F Apply) {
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
    if (version > 0x307) return true;
    Self->LoadMetaData(true);
    const uint8_t status = KVF.ReadByte();
    HasExif = status <= esFailed ? static_cast<TExifStatus>(status) : esFailed;
    if (HasExif != esOk) return true;
    int32_t open = 0;
    try {
      KVF.BeginReadSubChunk();
      ++open;
      KVF.BeginReadSubChunk();
      ++open;
      if (version > 0x300) {
        // A block that ends early leaves the strings after it empty.
        const auto next = [&KVF] { return KVF.SubChunkEnd() ? std::string() : Utf8ToAnsi(KVF.ReadString()); };
        const std::string exif = next();
        const std::string iptc = next();
        const std::string comment = next();
        HandToContainer<IExifMetaDataSetter>(Self, [&](IExifMetaDataSetter* s) { s->SetEXIFData(exif); });
        HandToContainer<IIPTCMetaDataSetter>(Self, [&](IIPTCMetaDataSetter* s) { s->SetIPTCData(iptc); });
        HandToContainer<IJPEGCommentMetaDataSetter>(Self,
                                                    [&](IJPEGCommentMetaDataSetter* s) { s->SetCommentData(comment); });
      }
      --open;
      KVF.SkipSubChunk();
      --open;
      KVF.SkipSubChunk();
    } catch (const Exception&) {
      while (open-- > 0) try {
          KVF.SkipSubChunk();
        } catch (const Exception&) {
          // The record has failed already; closing it is only tidying up.
        }
      throw;
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}


// The level test of the stage lists: the level asked for, or every level above the list's own
// when all are asked for.
bool StageWanted(TSlideShowObjectInitializationList* List, int32_t Level, int32_t N) {
  return Level == N || (Level == -3 && List->Level() < N);
}

// Stage 1 of both classes: the file, read whole through the program's file access.
int32_t LoadFileEstimate(IBaseSlideShowPlayer* Player, TSlideShowObject* Self, const std::string& Filename) {
  Ref<ISearchPathProvider> paths = Query<ISearchPathProvider>(Self->AsIInterface());
  const int64_t size = GetFileSizeWithSearchPaths(Filename, paths.get());
  TBenchmark* bench = Player ? Player->GetBenchmark() : nullptr;
  if (!bench) return 500;
  return static_cast<int32_t>(
      std::clamp<int64_t>(bench->GetDuration("LoadFile", NewOwned<TFileSizeBenchmarkValue>(size), 500), 0, INT32_MAX));
}

int32_t PicToBitmapEstimate(IBaseSlideShowPlayer* Player, TPicture* Picture) {
  TBenchmark* bench = Player ? Player->GetBenchmark() : nullptr;
  if (!bench) return 50;
  const int32_t w = Picture ? Picture->GetWidth() : 0, h = Picture ? Picture->GetHeight() : 0;
  return static_cast<int32_t>(
      std::clamp<int64_t>(bench->GetDuration("Pic2Bmp", NewOwned<TPicSizeBenchmarkValue>(w, h), 50), 0, INT32_MAX));
}

void Record(IBaseSlideShowPlayer* Player, const char* Name, Owned<TBenchmarkValue> Value, int64_t Milliseconds) {
  TBenchmark* bench = Player ? Player->GetBenchmark() : nullptr;
  if (!bench || !Value) return;
  Value->SetDuration(Milliseconds);
  bench->AddBenchmarkValue(Name, std::move(Value));
}

// The original size into the object's file-information container, under its lock; an equal
// size already recorded stays as it is.
void StoreSizeInMetaData(TSlideShowObject* Self, int32_t Width, int32_t Height) {
  Ref<IInterface> obj;
  Ref<IMetaDataContainerLock> lock = Self->GetContainerThreadSafe(IOriginalImageSizeMetaData::IID, obj);
  Ref<IOriginalImageSizeMetaData> size = Query<IOriginalImageSizeMetaData>(obj);
  if (!size) return;
  if (size->GetOriginalSizeAvailable() && size->GetOriginalWidth() == Width && size->GetOriginalHeight() == Height)
    return;
  size->SetOriginalWidth(Width);
  size->SetOriginalHeight(Height);
  size->SetOriginalSizeAvailable(true);
}

// The text over the error frame: no file, a file that is not found (NotFoundName fills the
// text), or the file's name.
std::string MissingFileText(const std::string& Stored, const std::string& Resolved, const std::string& NotFoundName) {
  if (Stored.empty()) return LoadResString(SPicNoFile);
  if (Resolved.empty()) return Format(LoadResString(SPicFileNotFound), NotFoundName);
  return platform::ExtractFileName(Stored);
}

// The size the kept file gives at its placement in Target (turned by Orientation).
TRect PreviewPlacement(TBaseBitmapSlideShowObject* Self, TPicture* Picture, int32_t Orientation, TBitmap32* Target) {
  int32_t w = Picture->GetWidth(), h = Picture->GetHeight();
  if (Orientation & 1) std::swap(w, h);
  return CalcPlacementRect(w, h, Self->GetPlacement(), Self->GetKeepProportions(), Self->GetStretch(),
                           Self->GetPlacementMode(), Target->BoundsRect());
}

// The thumbnail of a job: from Picture when held, else from the file read for it (freed again).
// Answers the holder's result. Rule: when the file's check sum is recorded. The two picture
// classes differ there and keep doing so: the plain picture records it only for a thumbnail it
// made, the extended one for every picture it read, and the check sum is part of the stored
// record, so either way changes the bytes documents hold.
template <class T>
bool MakeThumbnail(T* Self, TSlideShowThumbnailInfo* Info, TObjectThumbnail::TCheckSumRule Rule) {
  Self->ThumbnailHelper.Restart();
  if (!Info) return false;
  TThumbnailProperties* settings = Info->Settings();
  if (!settings) return false;
  const int32_t tw = settings->GetThumbnailWidth(), th = settings->GetThumbnailHeight();
  const std::string stored = Self->GetRawFilename();
  // The job's copy belongs to no document: its name is looked up beside the job's document.
  std::string file = ResolveAgainstDocument(stored, Info->OwnerSlideShowFilename);
  if (file.empty()) file = stored;
  Owned<TPicture> loaded;
  TPicture* picture = Self->Picture.get();
  if (!picture) {
    if (Self->LoadPicture(file, tw, th, true, Self, loaded)) picture = loaded.get();
  }
  if (!picture) return false;
  Owned<TBitmap32Imp> pixels = NewOwned<TBitmap32Imp>();
  picture->AssignTo(static_cast<IBitmap32*>(pixels.get()));
  return Self->ThumbnailHelper.Store(pixels.get(), settings, file, 1, Rule);
}

// The thumbnail of the holder, or of the picture the EXIF block embeds (copied into the holder),
// fitted into W x H.
template <class T>
Owned<TBitmap32> ThumbnailBitmap(T* Self, int32_t W, int32_t H) {
  Owned<TBitmap32> source;
  if (Self->ThumbnailHelper) source.Reset(Self->ThumbnailHelper->GetBitmap());
  if (!source && Self->HasMetaData()) {
    const std::string embedded = Self->ResolveTagValue("Exif", "Thumbnail");
    if (!embedded.empty()) {
      TMemoryStream* stream = Self->GetThumbnailHelper()->GetThumbnailStream();
      stream->SetSize(0);
      stream->WriteBuffer(embedded.data(), static_cast<int32_t>(embedded.size()));
      stream->SetPosition(0);
      source.Reset(Self->ThumbnailHelper->GetBitmap());
    }
  }
  if (!source) return {};
  const int32_t sw = source->GetWidth(), sh = source->GetHeight();
  if (W == 0 || H == 0 || W == sw || H == sh) return source;
  const TRect r = FitRectProportional(TRect{0, 0, sw, sh}, TRect{0, 0, W, H}, false);
  Owned<TBitmap32> result = NewOwned<TBitmap32Imp>();
  result->SetSize(std::max(1, r.Width()), std::max(1, r.Height()));
  SetStretchFilter(result.get(), GetStretchFilter(source.get()));
  source->DrawTo(result.get(), result->BoundsRect());
  return result;
}

}  // namespace

// ---- the missing-file text ----

std::vector<std::string> WrapTextLines(TBitmap32* Target, const std::string& Text, int32_t Width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t i = 0;
  while (i < Text.size()) {
    if (Text[i] == '\n') {
      lines.push_back(line);
      line.clear();
      ++i;
      continue;
    }
    if (Text[i] == ' ') {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < Text.size() && Text[j] != ' ' && Text[j] != '\n') ++j;
    std::string word = Text.substr(i, j - i);
    const std::string candidate = line.empty() ? word : line + " " + word;
    if (Target->TextWidth(candidate) <= Width) {
      line = candidate;
      i = j;
      continue;
    }
    if (!line.empty()) lines.push_back(line);
    // A word wider than the whole line (a long file name or path) is cut into pieces that fit,
    // between characters (never inside one's UTF-8 bytes).
    while (Target->TextWidth(word) > Width) {
      std::size_t cut = 0;
      for (std::size_t k = 1; k <= word.size(); ++k) {
        if (k < word.size() && (static_cast<unsigned char>(word[k]) & 0xC0) == 0x80) continue;
        if (Target->TextWidth(word.substr(0, k)) > Width) break;
        cut = k;
      }
      if (cut == 0) {  // not even one character fits: one per line
        cut = 1;
        while (cut < word.size() && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80) ++cut;
      }
      lines.push_back(word.substr(0, cut));
      word.erase(0, cut);
    }
    line = word;
    i = j;
  }
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

void DrawOutlinedMessage(TBitmap32* Target, const TRect& Placement, const std::string& Text) {
  if (!Target || Text.empty()) return;
  TRect r{Placement.Left + 10, Placement.Top, Placement.Right - 10, Placement.Bottom};
  const std::vector<std::string> lines = WrapTextLines(Target, Text, std::max(1, r.Width()));
  const int32_t lineHeight = Target->TextHeight("Xg");
  const int32_t textHeight = lineHeight * static_cast<int32_t>(lines.size());
  r.Top += (Placement.Height() - textHeight) / 2;
  r.Bottom = r.Top + textHeight;
  const TColor saved = Target->Font().Color;
  auto draw = [&](int32_t Dx, int32_t Dy) {
    int32_t y = r.Top + Dy;
    for (const std::string& l : lines) {
      const int32_t x = r.Left + (r.Width() - Target->TextWidth(l)) / 2 + Dx;
      Target->Textout(x, y, l);
      y += lineHeight;
    }
  };
  Target->Font().Color = 0x000000;
  for (const auto& [dx, dy] : {std::pair{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}})
    draw(dx, dy);
  Target->Font().Color = 0xFFFFFF;
  draw(0, 0);
  Target->Font().Color = saved;
}

// ---- formats ----

std::vector<std::string> PictureFileFormats() { return GetPictureFileExtensions(false); }

std::string PictureFileFilter() {
  std::string filter;
  BuildPictureFileFilter(true, true, filter);
  return filter;
}

bool IsVideoPictureFile(const std::string& Filename) {
  std::string ext = platform::ExtractFileExt(Filename);
  if (ext.size() < 2) return false;
  ext = UpperAscii(ext.substr(1));
  if (Ref<IFileFormatList> formats = TryCreateInterfaceOf<IFileFormatList>())
    for (const TFileFormatEntry& f : formats->GetFileFormats())
      if (f.Kind == ffkVideo && UpperAscii(f.Extension) == ext) return true;
  const std::vector<std::string> video = GetFilterExtensions(VideoFileFilter());
  return std::find(video.begin(), video.end(), ext) != video.end();
}

// ---- TPicSlideShowObject ----

TPicSlideShowObject::TPicSlideShowObject() { InitError = 0; }

TPicSlideShowObject::~TPicSlideShowObject() = default;

void TPicSlideShowObject::DoAssign(TSlideShowObject* Source) {
  TBaseBitmapSlideShowObject::DoAssign(Source);
  // A copy shows the same picture: it carries the thumbnail along (a copied show is browsed
  // without a thumbnail thread of its own).
  if (auto* s = dynamic_cast<TPicSlideShowObject*>(Source)) {
    FFilename = s->FFilename;
    ThumbnailHelper.Assign(s->ThumbnailHelper);
  }
}

std::string TPicSlideShowObject::ObjectCaption() { return platform::ExtractFileName(FFilename); }

std::string TPicSlideShowObject::ObjectDescription() { return Caption() + ": " + GetFilename(); }

std::string TPicSlideShowObject::GetFilename() { return ResolveStored(this, FFilename); }

void TPicSlideShowObject::SetFilename(const std::string& Value) {
  if (Value == FFilename) return;
  FFilename = Value;
  ThumbnailHelper.Free();
  if (MetaDataLoadingEnabled()) LoadMetaData(true);
  Change(UpdateItemMoreSet({uimContentChanged, uimThumbnailChanged}), nullptr);
}

Ref<IStringList> TPicSlideShowObject::GetAllFilenames() {
  const std::string resolved = GetFilename();
  return OneName(resolved.empty() ? FFilename : resolved);
}

void TPicSlideShowObject::ChangeFilename(const std::string& OldFilename, const std::string& NewFilename) {
  if (OldFilename != FFilename && OldFilename != GetFilename()) return;
  FFilename = NewFilename;
  // A new name of the very file (the names a Save As into another folder adjusts) keeps the thumbnail.
  ThumbnailHelper.InvalidateForNewName(this, FFilename);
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
  return LoadFilenamePartV5(this, KVF, FFilename, FHasExif);
}

void TPicSlideShowObject::AssignThumbnail(IThumbnail* Source) {
  auto* source = dynamic_cast<TPicSlideShowObject*>(SlideShowObjectOf(Source));
  if (!source || source == this) return;
  ThumbnailHelper.Assign(source->ThumbnailHelper);
}

bool TPicSlideShowObject::CanCreateThumbnailThreadSave() {
  return FFilename.empty() || !IsVideoPictureFile(FFilename);
}

void TPicSlideShowObject::AddInitializationStages(IBaseSlideShowPlayer* Player, int32_t Level) {
  TBaseBitmapSlideShowObject::AddInitializationStages(Player, Level);
  TSlideShowObjectInitializationList* list = InitializationList();
  if (!list) return;
  if (StageWanted(list, Level, 1))
    list->Add(New<TSlideShowObjectInitialization>(1, LoadFileEstimate(Player, this, FFilename), 1));
  // The file is held at this level: level 1 loaded it.
  if (StageWanted(list, Level, 2))
    list->Add(New<TSlideShowObjectInitialization>(2, PicToBitmapEstimate(Player, Picture.get()), 2));
}

bool TPicSlideShowObject::Initialize(TBitmap32* Dst, IBaseSlideShowPlayer* Player, int32_t ID) {
  const bool inherited = TBaseBitmapSlideShowObject::Initialize(Dst, Player, ID);
  switch (ID) {
    case 1: {
      // The stored name as the document resolves it: beside the document (also inside the
      // package a distributed saver carries), else in the program folder.
      const std::string resolved = GetFilename();
      const std::string& file = resolved.empty() ? FFilename : resolved;
      auto value = NewOwned<TFileSizeBenchmarkValue>(GetAccessFileSize(file));
      Owned<TStopWatch> watch = NewOwned<TStopWatch>();
      const TRect b = Dst ? Dst->BoundsRect() : TRect{};
      const bool ok = LoadPicture(file, b.Width(), b.Height(), false, this, Picture);
      if (ok) Record(Player, "LoadFile", std::move(value), watch->Time());
      return ok;
    }
    case 2: {
      if (!Picture) return true;
      auto value = NewOwned<TPicSizeBenchmarkValue>(Picture->GetWidth(), Picture->GetHeight());
      Owned<TStopWatch> watch = NewOwned<TStopWatch>();
      const bool ok = AssignBitmap(Picture.get(), Bitmap);
      Picture.Free();
      if (ok) Record(Player, "Pic2Bmp", std::move(value), watch->Time());
      return ok;
    }
    default:
      return inherited;
  }
}

void TPicSlideShowObject::DeInit() {
  TBaseBitmapSlideShowObject::DeInit();
  Picture.Free();
  InitError = 0;
}

bool TPicSlideShowObject::InitializePreview(TBitmap32* PreviewBitmap) {
  if (!PreviewBitmap) return false;
  const TRect bounds = PreviewBitmap->BoundsRect();
  // The file the document finds, as the players load it (a show moved with its pictures).
  const std::string resolved = GetFilename();
  if (LoadPicture(resolved.empty() ? FFilename : resolved, bounds.Width(), bounds.Height(), false, this, Picture)) {
    AssignBitmap(Picture.get(), Bitmap);
    ScaleBitmap(bounds, SlideShowSettings()->GetPreviewStretchFilter(), false, false, Bitmap);
  }
  return Bitmap || InitError != 0;
}

void TPicSlideShowObject::PreparePreviewBitmap(TBitmap32* Target) {
  if (!Target || !Picture || !Bitmap) return;
  const TRect r = PreviewPlacement(this, Picture.get(), 0, Target);
  if (r.Width() == Bitmap->GetWidth() && r.Height() == Bitmap->GetHeight()) return;
  AssignBitmap(Picture.get(), Bitmap);
  ScaleBitmap(Target->BoundsRect(), SlideShowSettings()->GetPreviewStretchFilter(), false, false, Bitmap);
}

void TPicSlideShowObject::DrawErrorFrame(TBitmap32* Target, const TRect& R) {
  TBaseBitmapSlideShowObject::DrawErrorFrame(Target, R);
  if (WPool) return;
  DrawOutlinedMessage(Target, R, MissingFileText(FFilename, GetFilename(), FFilename));
}

void TPicSlideShowObject::StoreOriginalImageSize(int32_t Width, int32_t Height) {
  StoreSizeInMetaData(this, Width, Height);
}

Owned<TBitmap32> TPicSlideShowObject::Thumbnail32(int32_t PreferedWidth, int32_t PreferedHeight) {
  return ThumbnailBitmap(this, PreferedWidth, PreferedHeight);
}

bool TPicSlideShowObject::CreateThumbnail(TSlideShowThumbnailInfo* ThumbnailInfo) {
  try {
    return MakeThumbnail(this, ThumbnailInfo, TObjectThumbnail::csrOnSuccess);
  } catch (const std::exception&) {
    return false;
  }
}

// ---- TExtPicSlideShowObject ----

TExtPicSlideShowObject::TExtPicSlideShowObject() { InitError = 0; }

TExtPicSlideShowObject::~TExtPicSlideShowObject() {
  try {
    DeInit();
  } catch (...) {
    // Destruction goes on whatever releasing raised.
  }
}

void TExtPicSlideShowObject::DoAssign(TSlideShowObject* Source) {
  TBaseExtBitmapSlideShowObject::DoAssign(Source);
  // A copy carries the thumbnail along, as the plain picture's does.
  if (auto* s = dynamic_cast<TExtPicSlideShowObject*>(Source)) {
    FFilename = s->FFilename;
    ThumbnailHelper.Assign(s->ThumbnailHelper);
  }
}

std::string TExtPicSlideShowObject::ObjectCaption() { return platform::ExtractFileName(FFilename); }

std::string TExtPicSlideShowObject::ObjectDescription() { return Caption() + ": " + GetFilename(); }

std::string TExtPicSlideShowObject::GetFilename() { return ResolveStored(this, FFilename); }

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
  // A new name of the very file (the names a Save As into another folder adjusts) keeps the thumbnail.
  ThumbnailHelper.InvalidateForNewName(this, FFilename);
}

Ref<IStringList> TExtPicSlideShowObject::GetAllRawFilenames() { return OneName(FFilename); }

Ref<IStringList> TExtPicSlideShowObject::GetEncryptableFilenames() { return OneName(GetFilename()); }

std::string TExtPicSlideShowObject::GetFileFilter(TFileFormatTypes Flags, bool, bool) {
  if (!(Flags & (1u << fftPicture))) return {};
  return FileFilter();
}

Ref<IMetaData> TExtPicSlideShowObject::GetMetaData(const std::string& Filename) {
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
  return LoadOldFilenamePart(KVF);
}

bool TExtPicSlideShowObject::LoadOldFilenamePart(TKVFStreamWinTypes& KVF) {
  return LoadFilenamePartV5(this, KVF, FFilename, FHasExif);
}

void TExtPicSlideShowObject::AssignThumbnail(IThumbnail* Source) {
  auto* source = dynamic_cast<TExtPicSlideShowObject*>(SlideShowObjectOf(Source));
  if (!source || source == this) return;
  ThumbnailHelper.Assign(source->ThumbnailHelper);
}

bool TExtPicSlideShowObject::CanCreateThumbnailThreadSave() {
  return FFilename.empty() || !IsVideoPictureFile(FFilename);
}

void TExtPicSlideShowObject::AddInitializationStages(IBaseSlideShowPlayer* Player, int32_t Level) {
  TBaseExtBitmapSlideShowObject::AddInitializationStages(Player, Level);
  TSlideShowObjectInitializationList* list = InitializationList();
  if (!list) return;
  if (StageWanted(list, Level, 1))
    list->Add(New<TSlideShowObjectInitialization>(1, LoadFileEstimate(Player, this, FFilename), 1));
  if (StageWanted(list, Level, 2) && Picture)
    list->Add(New<TSlideShowObjectInitialization>(2, PicToBitmapEstimate(Player, Picture.get()), 2));
}

bool TExtPicSlideShowObject::Initialize(TBitmap32* Dst, IBaseSlideShowPlayer* Player, int32_t ID) {
  const bool inherited = TBaseExtBitmapSlideShowObject::Initialize(Dst, Player, ID);
  switch (ID) {
    case 1: {
      // The stored name as the document resolves it: beside the document (also inside the
      // package a distributed saver carries), else in the program folder.
      const std::string resolved = GetFilename();
      const std::string& file = resolved.empty() ? FFilename : resolved;
      const int64_t size = GetAccessFileSize(file);
      auto value = NewOwned<TFileSizeBenchmarkValue>(size);
      Owned<TStopWatch> watch = NewOwned<TStopWatch>();
      const TRect b = Dst ? Dst->BoundsRect() : TRect{};
      // A JPEG is decoded only as large as the frame will show it (far faster than decoding all
      // of a photograph's pixels and scaling them down afterwards); anything else at full size.
      // A load given up because the show is ending (its worker stopped and abandoned the decode)
      // says nothing about the file: the stage ends there, with no warning and no second load.
      bool ok = LoadPictureForFrame(file, b, GetOrientationFinally(), Picture);
      if (!ok) {
        StopIfWorkAbandoned();
        ok = LoadPicture(file, b.Width(), b.Height(), false, this, Picture);
      }
      if (ok) {
        Record(Player, "LoadFile", std::move(value), watch->Time());
        return true;
      }
      StopIfWorkAbandoned();
      // A file that opens but does not decode is damaged, not missing.
      if (Ref<IErrorCounter> errors = Player ? Player->GetErrorCounter() : nullptr) {
        const bool notFound = InitError == 2 && size < 0;
        errors->AddError(Format(LoadResString(notFound ? SPicFileNotFoundWarning : SPicFileNotLoadedWarning),
                                GetRawFilename()),
                         notFound ? kPicFileNotFoundCode : kPicFileNotLoadedCode, etWarning);
      }
      // The object counts as prepared: it plays the missing-file picture in its place and time
      // (a failed stage would make the player drop it and leave its slide empty).
      return InitError != 0;
    }
    case 2: {
      if (!Picture) return true;
      auto value = NewOwned<TPicSizeBenchmarkValue>(Picture->GetWidth(), Picture->GetHeight());
      Owned<TStopWatch> watch = NewOwned<TStopWatch>();
      const bool ok = AssignBitmap(Picture.get(), Bitmap);
      Picture.Free();
      ApplyOrientation(Bitmap.get(), GetOrientationFinally());
      if (ok) Record(Player, "Pic2Bmp", std::move(value), watch->Time());
      return ok;
    }
    default:
      return inherited;
  }
}

void TExtPicSlideShowObject::DeInit() {
  TBaseExtBitmapSlideShowObject::DeInit();
  Picture.Free();
}

namespace {

// What the decoding of a picture's preview made on whatever thread it ran.
struct TExtPicPreviewResult : TBackgroundPreviewResult {
  // The picture turned upright, not yet scaled to the preview (nil: nothing loaded).
  Owned<TBitmap32> Pixels;
  // The whole file when it was not decoded at a reduced JPEG scale (kept for later rescaling).
  Owned<TPicture> Picture;
  int32_t OriginalWidth = 0, OriginalHeight = 0;
  // The width of the whole picture as it is shown (turned).
  int32_t FullWidth = 0;
  bool Loaded = false;
};

}  // namespace

IBackgroundPreview::TPreviewJob TExtPicSlideShowObject::BackgroundPreviewJob(TBitmap32* PreviewBitmap) {
  if (!PreviewBitmap) return {};
  const TRect bounds = PreviewBitmap->BoundsRect();
  const int32_t orientation = GetOrientationFinally();
  // The search paths as they are now: the job must not ask the document from its thread.
  Ref<ISearchPathProvider> paths;
  if (Ref<ISearchPathProvider> own = Query<ISearchPathProvider>(AsIInterface()))
    paths = Ref<ISearchPathProvider>(New<TExtendedSearchPathProvider>(nullptr, own->GetSearchPaths()));
  // The document's name as it is now; the stored name is resolved against it on the job's thread
  // (looking a moved picture up costs a few dozen file-system queries).
  std::string document;
  if (TSlideShow* show = FindOwnerSlideShow()) document = show->GetFilename();
  return [stored = FFilename, document, bounds, orientation, paths]() -> std::unique_ptr<TBackgroundPreviewResult> {
    auto result = std::make_unique<TExtPicPreviewResult>();
    // The file the document finds under the stored name, as the players load it (a show moved
    // with its pictures finds them where they went); else the stored name through the paths.
    std::string file;
    try {
      file = ResolveMediaFilename(stored, document);
    } catch (const Exception&) {
      file.clear();  // a folder that cannot be entered finds nothing
    }
    if (file.empty()) file = stored;
    Ref<IExtJPEGImage> jpeg;
    int32_t ow = 0, oh = 0;
    bool fast = false;
    {
      std::lock_guard<std::mutex> hold(PictureLoadingLock());
      fast = LoadJPEGThumbnailViaFileAccess(file, jpeg, bounds.Width(), bounds.Height(), paths.get(), ow, oh) && jpeg;
    }
    // The view that asked is going (its worker abandons the job): the rest is not made.
    StopIfWorkAbandoned();
    if (fast) {
      Owned<TBitmap32Imp> pixels = NewOwned<TBitmap32Imp>();
      jpeg->AssignTo(static_cast<IBitmap32*>(pixels.get()));
      result->Pixels = std::move(pixels);
      result->OriginalWidth = ow;
      result->OriginalHeight = oh;
      result->FullWidth = (orientation & 1) ? oh : ow;
    } else {
      std::lock_guard<std::mutex> hold(PictureLoadingLock());
      if (LoadPictureViaFileAccess(nullptr, file, paths.get(), result->Picture) && result->Picture) {
        result->OriginalWidth = result->Picture->GetWidth();
        result->OriginalHeight = result->Picture->GetHeight();
        StopIfWorkAbandoned();
        Owned<TBitmap32Imp> pixels = NewOwned<TBitmap32Imp>();
        result->Picture->AssignTo(static_cast<IBitmap32*>(pixels.get()));
        result->Pixels = std::move(pixels);
      }
    }
    result->Loaded = static_cast<bool>(result->Pixels);
    if (result->Pixels) {
      ApplyOrientation(result->Pixels.get(), orientation);
      if (!fast) result->FullWidth = result->Pixels->GetWidth();
    }
    return result;
  };
}

bool TExtPicSlideShowObject::InstallBackgroundPreview(TBackgroundPreviewResult* Result, TBitmap32* PreviewBitmap) {
  auto* r = dynamic_cast<TExtPicPreviewResult*>(Result);
  if (!PreviewBitmap || !r) return false;
  const TRect bounds = PreviewBitmap->BoundsRect();
  if (r->Loaded) {
    StoreOriginalImageSize(r->OriginalWidth, r->OriginalHeight);
    if (r->Picture) Picture = std::move(r->Picture);
    Bitmap = std::move(r->Pixels);
  } else {
    // Neither a reduced JPEG nor the whole file loaded: the file is missing or unreadable.
    InitError = 2;
  }
  if (Bitmap) {
    ScaleToTargetSize(bounds, SlideShowSettings()->GetPreviewStretchFilter(), true, Bitmap);
    if (HasEffects()) {
      try {
        ApplyEffectsToBitmap(FirstEffectTree().get(), 96.0f * static_cast<float>(Bitmap->GetWidth()) /
                                                          static_cast<float>(std::max(1, r->FullWidth)));
        ApplyEffectsToBitmap(SecondEffectTree().get(), 96.0f * static_cast<float>(bounds.Width()) / 1024.0f);
      } catch (const std::exception&) {
        // An effect that fails leaves the preview as the chain left it.
        LogSwallowedException("TExtPicSlideShowObject.InstallBackgroundPreview: the preview stops at a failing effect");
      }
    }
  }
  return Bitmap || InitError != 0;
}

bool TExtPicSlideShowObject::InitializePreview(TBitmap32* PreviewBitmap) {
  IBackgroundPreview::TPreviewJob job = BackgroundPreviewJob(PreviewBitmap);
  if (!job) return false;
  std::unique_ptr<TBackgroundPreviewResult> result = job();
  return InstallBackgroundPreview(result.get(), PreviewBitmap);
}

void TExtPicSlideShowObject::PreparePreviewBitmap(TBitmap32* Target) {
  if (!Target || !Picture || !Bitmap) return;
  const int32_t orientation = GetOrientationFinally();
  const TRect r = PreviewPlacement(this, Picture.get(), orientation, Target);
  if (r.Width() == Bitmap->GetWidth() && r.Height() == Bitmap->GetHeight()) return;
  AssignBitmap(Picture.get(), Bitmap);
  ApplyOrientation(Bitmap.get(), orientation);
  ScaleBitmap(Target->BoundsRect(), SlideShowSettings()->GetPreviewStretchFilter(), false, false, Bitmap);
}

void TExtPicSlideShowObject::DrawErrorFrame(TBitmap32* Target, const TRect& R) {
  TBaseExtBitmapSlideShowObject::DrawErrorFrame(Target, R);
  DrawOutlinedMessage(Target, R, MissingFileText(FFilename, GetFilename(), platform::ExtractFileName(FFilename)));
}

void TExtPicSlideShowObject::StoreOriginalImageSize(int32_t Width, int32_t Height) {
  StoreSizeInMetaData(this, Width, Height);
}

Owned<TBitmap32> TExtPicSlideShowObject::Thumbnail32(int32_t PreferedWidth, int32_t PreferedHeight) {
  // No effects badge is drawn over it: the program has no picture for one.
  return ThumbnailBitmap(this, PreferedWidth, PreferedHeight);
}

bool TExtPicSlideShowObject::CreateThumbnail(TSlideShowThumbnailInfo* ThumbnailInfo) {
  return MakeThumbnail(this, ThumbnailInfo, TObjectThumbnail::csrAlways);
}

// ---- TExtPicSlideShowObjectComponent ----

void TExtPicSlideShowObjectComponent::DoAssign(TSlideShowObject* Source) {
  TExtPicSlideShowObject::DoAssign(Source);
  if (auto* s = dynamic_cast<TExtPicSlideShowObjectComponent*>(Source)) FComposite = s->FComposite;
}

Ref<ISlideShowObject> TExtPicSlideShowObjectComponent::GetComposite() {
  return FComposite ? Ref<ISlideShowObject>(static_cast<ISlideShowObject*>(FComposite)) : nullptr;
}

int32_t TExtPicSlideShowObjectComponent::GetDuration() {
  if (FComposite)
    if (Ref<IDuration> d = Query<IDuration>(FComposite->AsIInterface())) return d->GetDuration();
  return TExtPicSlideShowObject::GetDuration();
}

void TExtPicSlideShowObjectComponent::SetDuration(int32_t Value) {
  if (FComposite)
    if (Ref<IDuration> d = Query<IDuration>(FComposite->AsIInterface())) {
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
