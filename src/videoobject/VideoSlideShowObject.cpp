/*
 * Keeps what a slide show stores about one video (file name, volume, start, length, music fade),
 * answers the show's questions about it and draws its still preview. Setting a new file name
 * recalculates the length and drops the thumbnail; making a thumbnail decodes a frame, which can
 * also supply a length still unknown. GetDuration derives the display time from length, start
 * position and music fades. Draw shows the thumbnail if there is one and otherwise a panel whose
 * text follows from the state of the file. A negative total length stands for "not known", so code
 * that uses the length tests for it first.
 */
#include "videoobject/VideoSlideShowObject.h"
#include "document/MultiPropEditorSrcList.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bitmap/Bitmap32.h"
#include "core/Format.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/Logging.h"
#include "core/Plugins.h"
#include "core/ScopeGuard.h"
#include "core/StringLists.h"
#include "document/MetaDataMedia.h"
#include "document/SoundSlideShowObjectFader.h"
#include "media/formats/FileFilters.h"
#include "media/formats/ThumbnailProperties.h"
#include "media/video/VideoImage.h"
#include "media/video/VideoNoticeIntf.h"
#include "videoobject/VideoSlideShowObjectConverter.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "platform/FilePaths.h"
#include "platform/RegularFiles.h"
#include "streams/pictures/RectTools.h"
#include "streams/services/ProgramFolders.h"

namespace qb {

namespace {

Ref<IStringList> OneName(const std::string& Name) {
  // The reference takes hold of the new list before Add runs, so the list is released even if Add
  // raises.
  auto* list = New<TInterfacedStringList>();
  Ref<IStringList> result(static_cast<IStringList*>(list));
  list->Add(Name);
  return result;
}

// The stored name resolved against the owning document's folder and the program folder; empty
// when the file is found nowhere; a virtual name ("?...") unchanged.
std::string ResolveStored(TSlideShowObject* Self, const std::string& Name) {
  if (Name.empty()) return {};
  // An owning show resolves the name itself; an object outside a show falls back to the general
  // search, with no show's file name to start from.
  if (TSlideShow* show = Self->FindOwnerSlideShow()) return show->RelFilename(Name);
  return ResolveMediaFilename(Name, std::string());
}

// Sets the byte True of an information answer of one byte.
TSlideShowObjectInfoResult AnswerTrue(void* Res, int32_t ResSize, int32_t* BufferSizeNeeded) {
  // The checks run before the write: a null buffer is an invalid argument whatever its size. One
  // byte is written, so the rest of a larger buffer stays as the caller left it.
  if (!Res) return soirInvalidArg;
  if (ResSize <= 0) return soirBufferTooSmall;
  *static_cast<uint8_t*>(Res) = 1;
  if (BufferSizeNeeded) *BufferSizeNeeded = 1;
  return soirOK;
}

}  // namespace

// ---- messages and the error picture ----

std::string VideoErrorMessage(int32_t ResultCode, const std::string& FileName) {
  // Codes without a case of their own share the general "cannot play" text. Two-part messages are
  // joined by "\r\n", which BreakLines takes apart again when such a text is drawn.
  switch (ResultCode) {
    case kVideoNotFound:
      return Format(LoadResString(SVideoFileNotFound), FileName);
    case kVideoAccessDenied:
      // A FIFO, socket or device is never opened: the message says why.
      if (platform::RegularFileError(FileName) == platform::ENOTREGULARFILE)
        return Format(LoadResString(SVideoAccessDenied), FileName) + "\r\n" +
               platform::SystemErrorText(platform::ENOTREGULARFILE);
      return Format(LoadResString(SVideoAccessDenied), FileName);
    case kVideoCannotConnect:
      return Format(LoadResString(SVideoCannotPlay), FileName) + "\r\n" + LoadResString(SVideoCodecMissing);
    case kVideoOutOfVideoMemory:
      return Format(LoadResString(SVideoFileCannotPlay), FileName) + "\r\n" + LoadResString(SVideoNoVideoMemory);
    case kVideoNotAvailable:
      return Format(LoadResString(SVideoFileCannotPlay), FileName) + "\r\n" + LoadResString(SVideoCardNotSuitable);
    default:
      return Format(LoadResString(SVideoCannotPlay), FileName);
  }
}

namespace {

// The lines of Text: its own line breaks first, then each line word-wrapped to Width.
std::vector<std::string> BreakLines(TBitmap32* Target, const std::string& Text, int32_t Width) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The comparison is <= so that an empty text still yields one blank line and a trailing break
  // yields a blank last line. "a\r\n\r\nb" gives "a", "" and "b": the parts end at 2, 4 and 6, and
  // start then becomes 7, past the size of 6.
  while (start <= Text.size()) {
    std::size_t end = Text.find('\n', start);
    if (end == std::string::npos) end = Text.size();
    std::string part = Text.substr(start, end - start);
    if (!part.empty() && part.back() == '\r') part.pop_back();
    // A blank line bypasses the word wrap and is kept as an empty string, since the callers count
    // lines for the height and leave its space free.
    if (part.empty()) lines.emplace_back();
    else
      for (std::string& l : WrapTextLines(Target, part, Width)) lines.push_back(std::move(l));
    start = end + 1;
  }
  return lines;
}

}  // namespace

void DrawVideoErrorPicture(TBitmap32* Bitmap, const std::string& Text) {
  if (!Bitmap) return;
  Bitmap->Lock();
  // Unlocks on every way out, also when measuring or drawing text raises.
  auto unlock = Finally([&] { Bitmap->Unlock(); });
  Bitmap->SetSize(640, 480);
  Bitmap->Clear(0xFF000000u);
  Bitmap->LineS(0, 0, 639, 479, 0x00FFFFFFu, true);
  Bitmap->LineS(639, 0, 0, 479, 0x00FFFFFFu, true);
  TBitmapFont& font = Bitmap->Font();
  font.Color = 0xFFFFFF;
  font.Height = 16;
  font.Style = TFontStyles{fsBold};
  // The font must be complete before BreakLines, TextHeight and TextWidth are called, because
  // wrapping and centring rest on its measurements.
  font.Changed();
  const std::vector<std::string> lines = BreakLines(Bitmap, Text, 640);
  const int32_t lineHeight = Bitmap->TextHeight("Xg");
  const int32_t textHeight = lineHeight * static_cast<int32_t>(lines.size());
  // Centres the block of lines: three lines of 20 pixels make 60, so the first starts at 210. A
  // block higher than 480 gives a negative y and runs over at top and bottom alike.
  int32_t y = (480 - textHeight) / 2;
  for (const std::string& l : lines) {
    if (!l.empty()) Bitmap->Textout((640 - Bitmap->TextWidth(l)) / 2, y, l);
    y += lineHeight;
  }
  // Comes last because it gives the whole picture one alpha, replacing what clearing, lines and
  // text left there: 170 of 255, two thirds opaque.
  Bitmap->ResetAlpha(170);
}

// ---- construction ----

TSimpleVideoSlideShowObject::TSimpleVideoSlideShowObject() {
  if (FBitmapFXData) FBitmapFXData->SetEnabled(false);
  FSoundProperty = Ref<IProperty>(New<TSlideShowObjectSoundSettingsProperty>(AsIInterface(), AsIInterface()));
}

TSimpleVideoSlideShowObject::~TSimpleVideoSlideShowObject() {
  try {
    // An exception leaving a destructor would end the program through std::terminate, hence the
    // catch around the release.
    DeInit();
  } catch (...) {
    // Destruction goes on whatever releasing raised.
  }
}

void TSimpleVideoSlideShowObject::BeforeDestruction() {
  // The property was built on this object's own interface, so it is let go while the object is
  // still whole, before the base class starts its teardown.
  FSoundProperty = nullptr;
  TBaseExtBitmapSlideShowObject::BeforeDestruction();
}

std::string TSimpleVideoSlideShowObject::FileFilter() { return VideoFileFilter(); }

std::vector<std::string> TSimpleVideoSlideShowObject::SupportedFileFormats() {
  return GetFilterExtensions(FileFilter());
}

// ---- object ----

std::string TSimpleVideoSlideShowObject::ObjectCaption() { return platform::ExtractFileName(FFileName); }

TSlideShowObjectProperties TSimpleVideoSlideShowObject::GetProperties() {
  // Each sop value is a bit number in the set. The set starts from TVisibleSlideShowObject and not
  // from the direct base, so a property added by a class in between appears here only if it is
  // listed.
  return TVisibleSlideShowObject::GetProperties() | (1u << sopFileName) | (1u << sopMediaDuration) |
         (1u << sopMediaStartTime) | (1u << sopUseMediaDuration) | (1u << sopTransition) | (1u << sopFillBorder) |
         (1u << sopPosition) | (1u << sopVolume) | (1u << sopTransparency);
}

void TSimpleVideoSlideShowObject::DoAssign(TSlideShowObject* Source) {
  // The base copies its part from whatever source it is given; the video fields follow only when
  // the source is a video too. They are written directly and not through SetFilename, which would
  // recalculate the length and drop the thumbnail.
  TBaseExtBitmapSlideShowObject::DoAssign(Source);
  auto* s = dynamic_cast<TSimpleVideoSlideShowObject*>(Source);
  if (!s) return;
  FFileName = s->FFileName;
  FVolume = s->FVolume;
  FFadeBackgroundMusic = s->FFadeBackgroundMusic;
  FUseVideoLength = s->FUseVideoLength;
  FStartPos = s->FStartPos;
  FTotalLength = s->FTotalLength.load();
  // A copy carries the thumbnail along.
  ThumbnailHelper.Assign(s->ThumbnailHelper);
}

TSlideShowObjectInfoResult TSimpleVideoSlideShowObject::QueryInformation(TSlideShowObjectInfo InfoType, void* Res,
                                                                         int32_t ResSize, int32_t* BufferSizeNeeded) {
  // Both questions are answered with yes before the base is asked, so its answer to them does not
  // count for a video.
  if (InfoType == soiRequiresDirectX || InfoType == soiIsAnimated) return AnswerTrue(Res, ResSize, BufferSizeNeeded);
  const TSlideShowObjectInfoResult r =
      TBaseExtBitmapSlideShowObject::QueryInformation(InfoType, Res, ResSize, BufferSizeNeeded);
  // From here on the base has accepted the buffer and filled it; the code below only changes that
  // answer.
  if (r != soirOK) return r;
  if (InfoType == soiObjectType) {
    *static_cast<uint8_t*>(Res) = 2;
  } else if (InfoType == soiModifiers) {
    uint16_t flags;
    // The flags are copied out and back because Res is an untyped buffer that need not be aligned
    // for 16 bits. The OR keeps the base's bits: 0x0005 becomes 0x0007.
    std::memcpy(&flags, Res, 2);
    flags |= 2;
    std::memcpy(Res, &flags, 2);
  }
  return r;
}

Ref<IGUIDList> TSimpleVideoSlideShowObject::QueryTasks() {
  Ref<IGUIDList> list = TBaseExtBitmapSlideShowObject::QueryTasks();
  list->Add(VideoSoundTask);
  return list;
}

int32_t TSimpleVideoSlideShowObject::QueryTaskProperties(const Guid& ATask, Ref<IBaseMultiPropEditorSrcList>& SrcList) {
  TBaseExtBitmapSlideShowObject::QueryTaskProperties(ATask, SrcList);
  // The same sound property serves both tasks. It is appended after the base has had its turn with
  // SrcList, so the base's entries come first.
  if (ATask == SoundSettingsTask || ATask == VideoSoundTask) AppendTaskProperty(SrcList, FSoundProperty.get());
  return 0;
}

bool TSimpleVideoSlideShowObject::QueryTaskInfo(const Guid& Task, TTaskInformation InfoID, TTaskInfoBuffer* Info) {
  if (InfoID != tiTaskName || Task != PlacementTask || !Info)
    return TBaseExtBitmapSlideShowObject::QueryTaskInfo(Task, InfoID, Info);
  // Size is tested before the cast, because the text is written through the larger derived type.
  if (Info->Size < 8) return false;
  static_cast<TTaskInfoText*>(Info)->Text = Caption();
  return true;
}

TBlendMode TSimpleVideoSlideShowObject::GetDrawBlendMode() {
  // The top byte of the fill colour is its alpha. A filled border of 0x80FFFFFF makes the object
  // transparent; 0xFF000000, or no filled border, leaves it opaque.
  return GetFillBorder() && (FFillColor >> 24) != 0xFF ? bmTransparent : bmOpaque;
}

// ---- duration ----

int32_t TSimpleVideoSlideShowObject::MusicFadeDuration() {
  TMusicProperties* music = MusicPropertiesOf(this);
  return music ? music->BackgroundMusicFadeDuration : 0;
}

int32_t TSimpleVideoSlideShowObject::GetDuration() {
  // With a length of 60 s, a start at 50 s and an own duration of 5000 ms, 10 s remain and the
  // result is 5000; with FUseVideoLength the limit is 60000 and the remaining 10000 wins. An
  // unknown length is replaced by the own duration. A start past the end leaves 0. A fade of 2000
  // ms then adds 4000, one fade before and one after.
  const int32_t own = TBaseExtBitmapSlideShowObject::GetDuration();
  const double total = FTotalLength.load();
  const double length = total >= 0 ? total : own / 1000.0;
  const double limit = FUseVideoLength ? std::trunc(length * 1000.0) : static_cast<double>(own);
  const double rest = std::max(0.0, length - FStartPos);
  int32_t result = static_cast<int32_t>(std::trunc(std::min(rest, limit / 1000.0) * 1000.0));
  if (FFadeBackgroundMusic) result += 2 * MusicFadeDuration();
  return result;
}

void TSimpleVideoSlideShowObject::SetDuration(int32_t Value) {
  // Counterpart of GetDuration, which adds the two fades again: 9000 with a fade of 2000 is stored
  // as 5000. Negative values pass through unchanged, and without an owning show nothing is taken
  // off.
  if (Value >= 0 && FFadeBackgroundMusic && FindOwnerSlideShow()) Value -= 2 * MusicFadeDuration();
  TBaseExtBitmapSlideShowObject::SetDuration(Value);
}

// ---- file names ----

std::string TSimpleVideoSlideShowObject::GetFilename() { return ResolveStored(this, FFileName); }

void TSimpleVideoSlideShowObject::SetFilename(const std::string& Value) {
  // The same name returns early and keeps length and thumbnail. A different one makes everything
  // derived from the old file stale, including the mark that no thumbnail could be made.
  if (Value == FFileName) return;
  FFileName = Value;
  FTotalLength = CalcVideoLength();
  FreeThumbnail();
  FThumbnailFailed = false;
}

Ref<IStringList> TSimpleVideoSlideShowObject::GetAllFilenames() {
  const std::string resolved = GetFilename();
  // A file that cannot be found is still listed, under its stored name.
  return OneName(resolved.empty() ? FFileName : resolved);
}

void TSimpleVideoSlideShowObject::ChangeFilename(const std::string& OldFilename, const std::string& NewFilename) {
  // The old name may be given as stored or as resolved. Unlike SetFilename this leaves length,
  // thumbnail and failure mark alone, so it suits a file that changes its name but not its
  // content.
  if (OldFilename == FFileName || OldFilename == GetFilename()) FFileName = NewFilename;
}

Ref<IStringList> TSimpleVideoSlideShowObject::GetAllRawFilenames() { return OneName(FFileName); }

std::string TSimpleVideoSlideShowObject::GetFileFilter(TFileFormatTypes Flags, bool AllFiles, bool AllFormats) {
  if (!(Flags & (1u << fftVideo))) return {};
  std::string result;
  BuildFileDialogFilter(FileFilter(), AllFormats ? LoadResString(SAlleVideos) : std::string(),
                        AllFiles ? LoadResString(SAlleDateien) : std::string(), result, true);
  return result;
}

Ref<IMetaData> TSimpleVideoSlideShowObject::GetMetaData(const std::string& Filename) {
  // The object is its own metadata source, but it answers only for its own file, under the stored
  // or the resolved name.
  if (Filename != FFileName && Filename != GetFilename()) return nullptr;
  return Ref<IMetaData>(static_cast<IMetaData*>(this));
}

// ---- sound settings and media time ----

int32_t TSimpleVideoSlideShowObject::GetVolume() {
  // Maps 0..1 to 0..255 by rounding, not truncating: 0.5 gives 127.5 and, in the default rounding
  // mode, 128.
  return static_cast<int32_t>(std::nearbyint(static_cast<double>(FVolume) * 255.0));
}

void TSimpleVideoSlideShowObject::SetMediaStartTime(double Value) {
  // A length not known yet must not turn the user's start into -1: the value is kept (never
  // below 0) and only a known length limits it.
  double v = std::max(0.0, Value);
  // With a length of 10 a start of 12 becomes 10; with a length of -1 it stays 12.
  if (const double total = FTotalLength.load(); total >= 0) v = std::min(v, total);
  if (v != FStartPos) FStartPos = v;
}

void TSimpleVideoSlideShowObject::SyncFrom(IInterface* Src) {
  Ref<IMediaTime> time = Src ? Query<IMediaTime>(Src) : nullptr;
  if (!time) return;
  const double length = time->GetTotalLength();
  // Differences of up to 0.0001 s count as equal, so rounding noise raises no change notice. The
  // length is stored before Change, so whoever is notified already reads the new duration.
  if (std::fabs(length - FTotalLength.load()) <= 0.0001) return;
  FTotalLength = length;
  Change(UpdateItemMoreSet(uimDurationChanged), nullptr);
}

// ---- record ----

bool TSimpleVideoSlideShowObject::SaveToKVFStream(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) {
  if (!TBaseExtBitmapSlideShowObject::SaveToKVFStream(KVF, Header)) return false;
  bool open = false;
  try {
    KVF.BeginSubChunk(0);
    open = true;
    // DoLoadFromKVFStreamV6 reads these fields in exactly this order and these types; a change
    // here needs the same change there.
    KVF.WriteString(FFileName);
    KVF.WriteSingle(FVolume);
    KVF.WriteByte(FFadeBackgroundMusic ? 1 : 0);
    KVF.WriteByte(FUseVideoLength ? 1 : 0);
    KVF.WriteDouble(FStartPos);
    KVF.WriteDouble(FTotalLength.load());
    // Cleared before the call, so that an EndSubChunk that raises is not repeated by the handler.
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

bool TSimpleVideoSlideShowObject::DoLoadFromKVFStreamV6(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) {
  if (!TBaseExtBitmapSlideShowObject::DoLoadFromKVFStreamV6(KVF, Header)) return false;
  bool open = false;
  try {
    KVF.BeginReadSubChunk();
    open = true;
    // Everything is read into locals first. The members are set only after the chunk has been
    // closed, so a record that breaks off leaves this class's fields as they were.
    std::string name = KVF.ReadString();
    const float volume = KVF.ReadSingle();
    const bool fade = KVF.ReadByte() != 0;
    const bool useLength = KVF.ReadByte() != 0;
    const double start = KVF.ReadDouble();
    const double length = KVF.ReadDouble();
    open = false;
    KVF.SkipSubChunk();
    FFileName = std::move(name);
    // The finite test is needed beside the clamp, because std::clamp passes a NaN through. 1.7
    // becomes 1, and a NaN or infinity becomes full volume.
    FVolume = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 1.0f;
    FFadeBackgroundMusic = fade;
    FUseVideoLength = useLength;
    // The start is not limited to the length here; GetDuration answers 0 for the playing part if
    // it lies beyond the end.
    FStartPos = std::isfinite(start) ? std::max(0.0, start) : 0.0;
    // Whatever is not a usable length becomes -1, the value the other methods treat as unknown.
    FTotalLength = std::isfinite(length) && length >= 0 ? length : -1.0;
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

bool TSimpleVideoSlideShowObject::DoLoadFromKVFStreamV5(TKVFStreamWinTypes&) { return false; }

// ---- thumbnails ----

TPictureThumbnailHelper* TSimpleVideoSlideShowObject::GetThumbnailHelper() { return ThumbnailHelper.Helper(); }

bool TSimpleVideoSlideShowObject::SaveThumbnailToStream(IKVFStream* Stream) {
  return ThumbnailHelper.SaveToStream(Stream);
}

bool TSimpleVideoSlideShowObject::LoadThumbnailFromToStream(IKVFStream* Stream) {
  return ThumbnailHelper.LoadFromStream(Stream);
}

bool TSimpleVideoSlideShowObject::DropDamagedThumbnail() { return ThumbnailHelper.DropDamaged(); }

void TSimpleVideoSlideShowObject::AssignThumbnail(IThumbnail* Source) {
  auto* source = dynamic_cast<TSimpleVideoSlideShowObject*>(SlideShowObjectOf(Source));
  // Other kinds of objects are ignored, and so is the object itself, whose helper would otherwise
  // be assigned to itself.
  if (!source || source == this) return;
  ThumbnailHelper.Assign(source->ThumbnailHelper);
}

bool TSimpleVideoSlideShowObject::CreateThumbnail(TSlideShowThumbnailInfo* ThumbnailInfo) {
  // Without a file name DoCreateThumbnail resolves the stored one against the show named in
  // ThumbnailInfo.
  return DoCreateThumbnail(ThumbnailInfo, std::string(), nullptr);
}

bool TSimpleVideoSlideShowObject::DoCreateThumbnail(TSlideShowThumbnailInfo* ThumbnailInfo,
                                                    const std::string& FileName, TThumbnailProperties* Settings) {
  TPictureThumbnailHelper* helper = ThumbnailHelper.Restart();
  try {
    // The settings in ThumbnailInfo take precedence over the Settings argument, which counts only
    // when no info is given. If neither supplies settings, no thumbnail is made.
    TThumbnailProperties* settings = ThumbnailInfo ? ThumbnailInfo->Settings() : Settings;
    std::string file = FileName;
    if (file.empty() && ThumbnailInfo) file = ResolveMediaFilename(FFileName, ThumbnailInfo->OwnerSlideShowFilename);
    if (file.empty() || !settings) return false;
    double lengthMs = -1;
    Ref<IBitmap32> frame;
    if (platform::FileExistsNotDir(file)) frame = TVideoImage::LoadFromFile32(file, lengthMs);
    // Decoding reports the length in milliseconds, 12500 becoming 12.5 s. It fills a gap only: a
    // length already known is not overwritten.
    if (FTotalLength < 0 && lengthMs >= 0) FTotalLength = lengthMs / 1000.0;
    if (!frame || frame->GetWidth() <= 0 || frame->GetHeight() <= 0) {
      helper->FreeThumbnail();
      // The failure mark is set only for a file that exists but gives no frame. A missing file is
      // not marked, since Draw finds that out itself and shows a different text.
      FThumbnailFailed = platform::FileExistsNotDir(file);
      return false;
    }
    FThumbnailFailed = false;
    StoreOriginalImageSize(frame->GetWidth(), frame->GetHeight());
    TBitmap32* pixels = AsTBitmap32(frame.get());
    if (!pixels) {
      helper->FreeThumbnail();
      return false;
    }
    // Stored at twice the size (the editor shows the frame large), but checked with the size
    // the settings ask for, as every other object's thumbnail.
    const bool ok = ThumbnailHelper.Store(pixels, settings, file, 2, TObjectThumbnail::csrOnSuccess);
    // A failed encoding leaves the holder with its age stamped (the pictures keep it so); the
    // video empties it, so that a failed attempt never counts as a made thumbnail.
    if (!ok) helper->FreeThumbnail();
    return ok;
  } catch (...) {
    LogSwallowedException("TSimpleVideoSlideShowObject.DoCreateThumbnail: the video gets no thumbnail");
    helper->FreeThumbnail();
    return false;
  }
}

bool TSimpleVideoSlideShowObject::IsThumbnailUpToDate(TSlideShowThumbnailInfo* ThumbnailInfo) {
  return ThumbnailHelper.IsUpToDate(FFileName, ThumbnailInfo);
}

bool TSimpleVideoSlideShowObject::ThumbnailCreated() { return ThumbnailHelper.Created(FFileName); }

void TSimpleVideoSlideShowObject::ThumbnailReady() {
  Change(UpdateItemMoreSet({uimFullUpdate, uimDontStartThumbnailThread}), nullptr);
}

void TSimpleVideoSlideShowObject::StoreOriginalImageSize(int32_t Width, int32_t Height) {
  Ref<IInterface> obj;
  // The lock is held in a named local so that it lasts until the sizes have been written. The size
  // is flagged as available only after both values are in place.
  Ref<IMetaDataContainerLock> lock = GetContainerThreadSafe(IOriginalImageSizeMetaData::IID, obj);
  Ref<IOriginalImageSizeMetaData> size = Query<IOriginalImageSizeMetaData>(obj);
  if (!size) return;
  size->SetOriginalWidth(Width);
  size->SetOriginalHeight(Height);
  size->SetOriginalSizeAvailable(true);
}

// ---- the editor's preview ----

bool TSimpleVideoSlideShowObject::Draw(TBitmap32* Dst, bool Preview, bool ExactAlpha) {
  // Only the still preview is drawn here. The return value is false on every path, so it does not
  // tell whether something was drawn.
  if (!Preview || !Dst) return false;
  const TRect place = CalcPlacementRect(0, 0, GetPlacement(), FKeepProportions, FStretch, FPlacementMode,
                                        Dst->BoundsRect());
  if (ThumbnailCreated()) {
    Owned<TBitmap32> thumb(ThumbnailHelper->GetBitmap());
    if (thumb) {
      // The thumbnail is copied into a fresh Bitmap, the picture the base class then draws with
      // the object's placement. The local thumbnail is freed on return; the copy stays until the
      // next Draw or DeInitPreview.
      Bitmap = NewOwned<TBitmap32Imp>();
      Bitmap->SetSize(thumb->GetWidth(), thumb->GetHeight());
      thumb->DrawTo(Bitmap.get(), 0, 0);
      TBaseBitmapSlideShowObject::Draw(Dst, Preview, ExactAlpha);
      return false;
    }
  }
  // Without a thumbnail the area gets a half-transparent white panel, with the glyph and the text
  // on top.
  Dst->FillRectTS(place, 0x7FFFFFFFu);
  if (Ref<IBitmap32> glyph = ObjectGlyph32()) {
    if (TBitmap32* g = AsTBitmap32(glyph.get()); g && g->GetWidth() > 0 && g->GetHeight() > 0) {
      const TRect r = FitRectProportional(g->BoundsRect(), place, true);
      // The master alpha takes effect in blend mode, so both settings belong together: 50 of 255
      // shows the glyph at about a fifth of its strength.
      g->SetMasterAlpha(50);
      g->SetDrawMode(dmBlend);
      g->DrawTo(Dst, r);
    }
  }
  std::string text;
  const std::string resolved = GetFilename();
  bool notice = false;
  // The order matters: a missing file is reported first, even if an earlier attempt had failed;
  // then comes the failed attempt, and what remains is a thumbnail still to be made.
  if (resolved.empty() || !platform::FileExistsNotDir(resolved)) {
    text = Format(LoadResString(SVideoFileNotFound), FFileName);
  } else if (FThumbnailFailed.load()) {
    text = Format(LoadResString(SVideoNoPreview), resolved) + "\r\n" + LoadResString(SVideoCodecMissing);
    notice = true;
  } else {
    text = LoadResString(SVideoPreviewPending);
  }
  // A placement without width still wraps to at least one pixel.
  const std::vector<std::string> lines = BreakLines(Dst, text, std::max(1, place.Width()));
  const int32_t lineHeight = Dst->TextHeight("Xg");
  // With a top of 100, a height of 200 and three lines of 20, the text starts at 170.
  int32_t y = place.Top + (place.Height() - lineHeight * static_cast<int32_t>(lines.size())) / 2;
  for (const std::string& l : lines) {
    if (!l.empty()) Dst->Textout(place.Left + (place.Width() - Dst->TextWidth(l)) / 2, y, l);
    y += lineHeight;
  }
  // The notice runs after the text has been drawn, and only for a file that exists but gave no
  // thumbnail.
  if (notice)
    if (Ref<ICannotPlayVideoNotice> n = CannotPlayVideoNotice()) n->Execute(FFileName, true);
  return false;
}

void TSimpleVideoSlideShowObject::DrawErrorFrame(TBitmap32* Target, const TRect&) {
  if (!Target) return;
  Target->Clear();
  // Reuses the preview branch of Draw, so an error frame shows the thumbnail or the explaining
  // text. The rectangle passed in is not used.
  Draw(Target, true, true);
}

bool TSimpleVideoSlideShowObject::InitializePreview(TBitmap32* PreviewBitmap) {
  bool result = TBaseExtBitmapSlideShowObject::InitializePreview(PreviewBitmap);
  if (ThumbnailHelper) {
    // The bitmap is fetched merely to see whether there is one and is freed at the end of the
    // block; Draw fetches its own.
    Owned<TBitmap32> b(ThumbnailHelper->GetBitmap());
    if (b) result = true;
  }
  // An object whose initialisation failed counts as ready for preview as well.
  return result || InitError != 0;
}

void TSimpleVideoSlideShowObject::DeInitPreview() {
  // Releases the copy that Draw made. The call below goes straight to TVisibleSlideShowObject and
  // so passes over the classes in between.
  Bitmap.Free();
  TVisibleSlideShowObject::DeInitPreview();
}

// ---- the notice ----

Ref<ICannotPlayVideoNotice> CannotPlayVideoNotice() {
  // The notice class is looked up by name, which leaves it optional: if none is registered the
  // result is null, and Draw then goes without a notice.
  const MetaClass* cls = ClassRegistry::GetClass(CannotPlayVideoNoticeClassName);
  if (!cls) return nullptr;
  TObject* made = cls->Create();
  if (!made) return nullptr;
  Ref<ICannotPlayVideoNotice> notice = Query<ICannotPlayVideoNotice>(made->ObjectIdentity());
  // An object lacking the interface has no reference to own it and must be freed by hand;
  // otherwise the returned reference keeps it.
  if (!notice) made->Free();
  return notice;
}

// ---- registration ----

namespace {

void InitVideoObject() {
  // With a plugin manager the class is registered there, otherwise directly in the class registry.
  // FinalVideoObject makes the same choice when it undoes this.
  if (TPlugins* p = Plugins()) p->RegisterPluginAndClass(TSimpleVideoSlideShowObject::StaticClass());
  else ClassRegistry::RegisterClass(TSimpleVideoSlideShowObject::StaticClass());
  if (Ref<IAfterInitialization> after = GetAfterInitialization()) after->AddProcedure(&ReadVideoWorkarounds);
  RegisterVideoSlideShowObjectConverter();
}

void FinalVideoObject() {
  if (TPlugins* p = Plugins()) p->UnregisterPlugin(TSimpleVideoSlideShowObject::StaticClass());
  else ClassRegistry::UnRegisterClass(TSimpleVideoSlideShowObject::StaticClass());
}

}  // namespace

// Ties the start and end functions to this unit, so registration and its removal come as a pair.
Unit VideoSlideShowObjectUnit{"VideoSlideShowObject", &InitVideoObject, &FinalVideoObject};

Ref<IBitmap32> TSimpleVideoSlideShowObject::Thumbnail32Int(int32_t PreferedWidth, int32_t PreferedHeight) {
  return ThumbnailHelper.Bitmap32(FFileName, PreferedWidth, PreferedHeight);
}

uint32_t TSimpleVideoSlideShowObject::GetThumbnailAge() { return ThumbnailHelper.Age(); }

}  // namespace qb
