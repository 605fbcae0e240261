/*
 * Measures, places, draws, animates and stores the text of a slide show. PrepareVectorText lays
 * the text out for a bitmap and leaves its extent in FTextRect, CalcTextRect turns extent and
 * position into a rectangle, and TextRectInView may lift that rectangle to keep the lines in view.
 * For playback, stage 1 of the initialization prepares the text and stage 2 sets up the blend
 * effects on it, before Play draws the frames. The first key of FMoveBounds is also the text's
 * placement, so placing, loading and assigning all touch the path. The component classes redirect
 * duration and variables to the composite that carries the text.
 */
#include "objects/TextSlideShowObject.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

#include "core/Rounding.h"
#include "core/Exceptions.h"
#include "core/Plugins.h"
#include "core/TextCodec.h"
#include "document/SlideShowProperties.h"
#include "document/Variables.h"
#include "objects/TextPreviewEditor.h"
#include "objects/TextProperty.h"
#include "pictureobjects/BaseBitmapSlideShowObject.h"
#include "pictureobjects/TransparencyProperty.h"
#include "playerapi/Benchmark.h"
#include "playerapi/SlideShowPlayerIntf.h"
#include "streams/plugins/TaskInt.h"

namespace qb {

QB_RESOURCESTRING(STextObjectDefaultText, "Text")
QB_RESOURCESTRING(STextEnterTaskCaption, "Text eingeben")
QB_RESOURCESTRING(STextEffectDefaultCaption, "Alphablending")
QB_RESOURCESTRING(STextObjectDescriptionPrefix, "Text: ")
QB_RESOURCESTRING(STextObjectClassDescription,
                  "Ein Text mit Animation als Ein- und Ausblendung, sowie der Möglichkeit animierte Transparenz oder "
                  "Bewegungspfade zuzuordnen.")

namespace {

// One value for all text objects of the process; atomic, so it may be set while another thread
// works out a scale.
std::atomic<int32_t> GScreenPixelsPerInch{96};

// All zeros means "not measured yet". The exact comparison is enough because MeasureText resets
// FTextRect to exactly that before it fills it in.
bool TextAllZero(const TFloatRect& R) { return R.Left == 0 && R.Top == 0 && R.Right == 0 && R.Bottom == 0; }
bool TextAllZero(const TRect& R) { return R.Left == 0 && R.Top == 0 && R.Right == 0 && R.Bottom == 0; }

// The task information of the task plug-in registered under Task (the editor registers its
// tasks as plug-ins); null when none is.
Ref<ITaskInfo> RegisteredTextTaskInfo(const Guid& Task) {
  TPlugins* registry = Plugins();
  if (!registry) return nullptr;
  Owned<TPlugins> found = registry->GetPlugins(TInterfacedPlugin::StaticClass(), ITask::IID);
  for (int32_t i = 0; found && i < found->GetCount(); ++i) {
    auto* plugin = dynamic_cast<TInterfacedPlugin*>(found->GetItem(i)->GetPlugin());
    Ref<ITask> task = plugin ? Query<ITask>(plugin->AsIInterface()) : nullptr;
    // The search ends at the first plug-in whose task has this ID, even if it offers no ITaskInfo.
    if (task && task->GetID() == Task) return Query<ITaskInfo>(task);
  }
  return nullptr;
}

}  // namespace

bool IsDefaultCaptionPlacement(const TDoubleRect& Placement) {
  const TDoubleRect& d = kDefaultCaptionPlacement;
  // A placement is stored as centre and size and turned back into edges, which can change the last
  // digits. The tolerance absorbs that and is far below a pixel: 0.004 pixels on a width of 4000.
  constexpr double kNear = 1e-6;
  return std::fabs(Placement.Left - d.Left) < kNear && std::fabs(Placement.Top - d.Top) < kNear &&
         std::fabs(Placement.Right - d.Right) < kNear && std::fabs(Placement.Bottom - d.Bottom) < kNear;
}

// Base text object -----------------------------------------------------------------------------------

TBaseSimpleTextSlideShowObject::TBaseSimpleTextSlideShowObject()
    : FText(LoadResString(STextObjectDefaultText)), FVectorText(NewOwned<TVectorTextExt>()) {
  TFont font;
  font.Name = "Arial";
  font.Size = 26;
  font.Style.Include(fsBold);
  FVectorText->SetFont(font);
  FVectorText->SetFontEffect(feBorder);
  FTextProperty = Ref<IProperty>(New<TSlideShowTextProperty>(AsIInterface(), AsIInterface()));
}

// FVectorText is gone once this has run, which is why SetText, DeInit and DeInitPreview test it
// before use.
void TBaseSimpleTextSlideShowObject::BeforeDestruction() {
  FTextProperty = nullptr;
  FVectorText.Free();
  TPreviewEditorSlideShowObject::BeforeDestruction();
}

void TBaseSimpleTextSlideShowObject::SetAlignment(TAlignment Value) {
  FVectorText->SetAlignment(Value);
  // The alignment moves the lines, so the layout measured before no longer holds.
  FVectorText->ForceMeasure();
}

// The three font setters work alike: they copy the whole font, change one member and hand the copy
// back through SetFont. An equal value returns early and leaves the font untouched.
void TBaseSimpleTextSlideShowObject::SetFontStyle(TFontStyles Value) {
  if (FVectorText->Font().Style == Value) return;
  TFont f = FVectorText->Font();
  f.Style = Value;
  FVectorText->SetFont(f);
}

void TBaseSimpleTextSlideShowObject::SetFontSize(int32_t Value) {
  if (FVectorText->Font().Size == Value) return;
  TFont f = FVectorText->Font();
  f.Size = Value;
  FVectorText->SetFont(f);
}

void TBaseSimpleTextSlideShowObject::SetFontName(const std::string& Value) {
  if (FVectorText->Font().Name == Value) return;
  TFont f = FVectorText->Font();
  f.Name = Value;
  FVectorText->SetFont(f);
}

std::string TBaseSimpleTextSlideShowObject::Caption() { return LoadResString(STextObjectDefaultText); }

// An object without text shows the caption of its class, so that it does not appear nameless.
std::string TBaseSimpleTextSlideShowObject::ObjectCaption() { return FText.empty() ? ClassType().Caption() : FText; }

std::string TBaseSimpleTextSlideShowObject::ObjectDescription() {
  return LoadResString(STextObjectDescriptionPrefix) + FText;
}

namespace {

// Adds Bits to the modifier word of an answer the inherited query gave.
void AddModifiers(TSlideShowObjectInfoResult Inherited, TSlideShowObjectInfo InfoType, void* Res, uint16_t Bits) {
  // Bits are only added, so each class level can contribute its own: 0x10 from the base text class
  // with 0x08 and 0x200 from the derived one gives 0x218. The copying with memcpy makes no demand
  // on how Res is aligned.
  if (Inherited != soirOK || InfoType != soiModifiers || !Res || Bits == 0) return;
  uint16_t flags;
  std::memcpy(&flags, Res, 2);
  flags |= Bits;
  std::memcpy(Res, &flags, 2);
}

}  // namespace

TSlideShowObjectInfoResult TBaseSimpleTextSlideShowObject::QueryInformation(TSlideShowObjectInfo InfoType, void* Res,
                                                                           int32_t ResSize, int32_t* BufferSizeNeeded) {
  const TSlideShowObjectInfoResult r =
      TPreviewEditorSlideShowObject::QueryInformation(InfoType, Res, ResSize, BufferSizeNeeded);
  AddModifiers(r, InfoType, Res, FText.empty() ? 0 : 0x10);
  return r;
}

void TBaseSimpleTextSlideShowObject::DoAssign(TSlideShowObject* Source) {
  TPreviewEditorSlideShowObject::DoAssign(Source);
  auto* src = dynamic_cast<TBaseSimpleTextSlideShowObject*>(Source);
  // A source of another class hands over the inherited part only.
  if (!src || src == this) return;
  TVectorTextExt& vt = *FVectorText;
  const TVectorTextExt& from = *src->FVectorText;
  FText = src->FText;
  vt.SetFont(from.Font());
  vt.FontColor = from.FontColor;
  vt.BorderColor = from.BorderColor;
  vt.SetFontEffect(from.FontEffect());
  vt.SetAlignment(from.Alignment());
  vt.AntiAliasing = from.AntiAliasing;
  // The text and its look were copied past the setters, so the data built for the old text has to
  // be dropped here. It is built again by the next PrepareVectorText.
  vt.FreeData();
  FPosition = src->FPosition;
  // In TTextSlideShowObject this writes the first key of the path; its own DoAssign afterwards
  // replaces the whole path with the source's.
  SetPlacement(src->GetPlacement_());
}

Ref<IGUIDList> TBaseSimpleTextSlideShowObject::QueryTasks() {
  Ref<IGUIDList> list = TPreviewEditorSlideShowObject::QueryTasks();
  list->Add(TextDefaultTask);
  list->Add(TextEnterTask);
  return list;
}

bool TBaseSimpleTextSlideShowObject::SupportsTask(const Guid& Task) {
  return Task == TextDefaultTask || TPreviewEditorSlideShowObject::SupportsTask(Task);
}

bool TBaseSimpleTextSlideShowObject::QueryTaskInfo(const Guid& Task, TTaskInformation InfoID, TTaskInfoBuffer* Info) {
  if (!Info) return false;
  switch (InfoID) {
    case tiDefaultTask:
      // The caller states how large its buffer is. Each case checks that before the cast, since
      // writing the larger structure into a smaller buffer would run past its end.
      if (Info->Size < static_cast<int32_t>(sizeof(TTaskInfoGuid))) return false;
      static_cast<TTaskInfoGuid*>(Info)->Value = TextDefaultTask;
      return true;
    case tiMenuItem:
      // The entering task shows in menus as "Text eingeben"; the task plug-in registered for it
      // fills in the rest of the item (group, pictures, preferences).
      if (Task != TextEnterTask || Info->Size < static_cast<int32_t>(sizeof(TTaskInfoMenuItem))) return false;
      if (Ref<ITaskInfo> registered = RegisteredTextTaskInfo(Task))
        registered->QueryTaskInfo(GUID_NULL, tiMenuItem, Info);
      // Written after the plug-in has filled in the item, so that this caption replaces the
      // plug-in's. With no plug-in registered the caption is all that is set here.
      static_cast<TTaskInfoMenuItem*>(Info)->Item.Caption = LoadResString(STextEnterTaskCaption);
      return true;
    case tiSmallIcon:
      if (Task != TextEnterTask || Info->Size < static_cast<int32_t>(sizeof(TTaskInfoIcon))) return false;
      static_cast<TTaskInfoIcon*>(Info)->Index = 46;
      return true;
    default:
      return false;
  }
}

// Zero or a negative value falls back to 96, which also keeps ScaleForSize from dividing by zero.
void TBaseSimpleTextSlideShowObject::SetScreenPixelsPerInch(int32_t Value) {
  GScreenPixelsPerInch.store(Value > 0 ? Value : 96);
}
int32_t TBaseSimpleTextSlideShowObject::ScreenPixelsPerInch() { return GScreenPixelsPerInch.load(); }

// The new text reaches FVectorText only with the next PrepareVectorText, which also replaces the
// variables in it. Until then only the data of the old text is dropped.
void TBaseSimpleTextSlideShowObject::SetText(const std::string& Value) {
  if (Value == FText) return;
  FText = Value;
  if (FVectorText) FVectorText->FreeData();
}

// The scale is relative to a frame of 1024 by 768, and the larger of the two ratios wins. For 1920
// by 1080 these are 1.875 and about 1.41, so at 96 pixels per inch the result is 1.875. At 120
// pixels per inch it drops to 1.5, because the font's own height grows with the screen's
// resolution.
float TBaseSimpleTextSlideShowObject::ScaleForSize(int32_t Width, int32_t Height) {
  const double s = std::max(Height / 768.0, Width / 1024.0);
  return static_cast<float>(s * 96.0 / ScreenPixelsPerInch());
}

int32_t TBaseSimpleTextSlideShowObject::ScaledFontHeight(int32_t Width, int32_t Height) {
  return RoundToInt32(ScaleForSize(Width, Height) * static_cast<double>(FVectorText->FontHeight()));
}

// Variables are looked up with the object itself and the slide show it belongs to; outside a show
// the second entry is null.
Ref<IVariableInfo> TBaseSimpleTextSlideShowObject::GetVariableContext() {
  TSlideShow* show = FindOwnerSlideShow();
  return MakeVariableContext({AsIInterface(), show ? show->AsIInterface() : nullptr});
}

// P is filled only when the result is true. Without a picture among the dependencies the callers
// fall back to the whole area.
bool TBaseSimpleTextSlideShowObject::BelowPictureRect(const TRect& R, TRect& P) {
  auto* picture = dynamic_cast<TBaseBitmapSlideShowObject*>(GetFirstDependency(TBaseBitmapSlideShowObject::StaticClass()));
  if (!picture) return false;
  // A picture merged onto a full-frame background knows where it lies inside it.
  if (picture->PlayHelper && picture->PlayHelper->MergedWithBackground)
    P = picture->PlayHelper->OriginalImageRect;
  else
    P = picture->GetTargetRect(R.Right - R.Left, R.Bottom - R.Top);
  return true;
}

// Only the height of Measured is used. All zeros means that the height is not known yet:
// PrepareVectorText asks this way to learn the width in which to break the lines, so the
// unmeasured answers must already have the right left and right edges.
TRect TBaseSimpleTextSlideShowObject::CalcTextRect(const TRect& R, const TFloatRect& Measured) {
  const bool unmeasured = TextAllZero(Measured);
  const int32_t h = RoundToInt32(Measured.Bottom - Measured.Top);
  const int32_t rw = R.Right - R.Left, rh = R.Bottom - R.Top;
  switch (FPosition) {
    case tpTop: return R;
    // In an area of 1000 by 600 a text 100 high starts at (600 - 100) / 2 = 250. The rectangle
    // still reaches down to 600, since the top edge alone sets where the text begins.
    case tpMiddle: return unmeasured ? R : TRect{R.Left, (rh - h) / 2, rw, rh};
    // With the same numbers the text starts at 500. Unmeasured, the rectangle is empty and lies on
    // the lower edge.
    case tpBottom: return unmeasured ? TRect{R.Left, R.Bottom, R.Right, R.Bottom} : TRect{R.Left, rh - h, R.Right, R.Bottom};
    case tpDesigned: {
      TDoubleRect p = GetPlacement_();
      // An empty path yields an all-zero placement, which is taken as the whole area, not as a
      // text of no size.
      if (p == TDoubleRect{}) p = TDoubleRect{0, 0, 1, 1};
      // The placement is in fractions of R: edges at 0.25 and 0.75 on a width of 1024 give 256 and
      // 768.
      return TRect{R.Left + RoundToInt32(p.Left * rw), R.Top + RoundToInt32(p.Top * rh), R.Left + RoundToInt32(p.Right * rw),
                   R.Top + RoundToInt32(p.Bottom * rh)};
    }
    case tpBelow: {
      TRect p;
      if (!BelowPictureRect(R, p)) return R;
      if (TextAllZero(p)) p = TRect{0, 0, rw, rh};
      if (unmeasured) return TRect{p.Left, p.Bottom, p.Right, R.Bottom};
      TRect t{p.Left, p.Bottom, p.Right, p.Bottom + h};
      // A text that would run out below is pushed up over the picture. With the picture ending at
      // 560, a text 100 high and an area ending at 600, the rectangle 560 to 660 becomes 500 to
      // 600.
      if (t.Bottom > R.Bottom) {
        t.Top -= t.Bottom - R.Bottom;
        t.Bottom = R.Bottom;
      }
      return t;
    }
  }
  return R;
}

// Lays the text out for the size of Bitmap. The order matters: path, scale and text must be set
// before MeasureText, and the character pictures come last, when the resampler and the pool are
// known. Both playback and preview start here.
bool TBaseSimpleTextSlideShowObject::PrepareVectorText(TBitmap32* Bitmap) {
  if (!Bitmap) return false;
  InitializeVectorTextExt();
  TVectorTextExt& vt = *FVectorText;
  vt.SetScale(ScaleForSize(Bitmap->GetWidth(), Bitmap->GetHeight()));
  std::string text = FText;
  if (Ref<IVariableList> list = GetVariableList()) text = ReplaceVariables(list.get(), FText, GetVariableContext().get(), true);
  // An object without text counts as not prepared, and Initialize and InitializePreview pass that
  // on. The test is on the raw text, so one whose variables all come out empty still goes on.
  if (FText.empty()) return false;
  vt.SetText(Utf8ToUtf16(text));
  // Passes an empty extent, because the height is what this call is to find out.
  MeasureText(CalcTextRect(Bitmap->BoundsRect(), TFloatRect{}), Bitmap);
  // The document's settings choose the character pictures' resampler and whether characters are
  // drawn from pictures; outside a document the defaults of a new document hold.
  TSlideShowProperties* settings = nullptr;
  if (TSlideShow* show = FindOwnerSlideShow()) settings = dynamic_cast<TSlideShowProperties*>(show->Properties());
  vt.BitmapResampler = settings ? settings->GetTextCharResampler() : sfLinear;
  vt.WPool = WPool;
  const bool prerender = FPrerenderCharacters || (settings && settings->GetPrerenderTextCharacters());
  // With a GPU pool the character pictures are made even if neither the object nor the document
  // asks for them.
  if (prerender || WPool) vt.CreateBitmaps();
  return true;
}

void TBaseSimpleTextSlideShowObject::MeasureText(const TRect& Target, TBitmap32* Dst) {
  TVectorTextExt& vt = *FVectorText;
  vt.ForceMeasure();
  vt.UnScaledMaxLineWidth = 0;
  // This call only measures; with false as the last argument DrawRect paints.
  Owned<TRectList> rects = vt.DrawRect(FloatRect(Target), Dst, true);
  // Kept so that TextRectInView can tell when the text is later given another width and must be
  // laid out again.
  FLayoutWidth = Target.Right - Target.Left;
  FTextRect = {};
  if (rects && rects->Count() > 0) FTextRect = FloatRect(rects->Merge());
  // Shifts the extent to the left edge and keeps its width: 40 to 240 becomes 0 to 200.
  if (FTextRect.Left > 0) {
    FTextRect.Right -= FTextRect.Left;
    FTextRect.Left = 0;
  }
  if (FTextRect.Top > 0) FTextRect.Top = FTextRect.Bottom = 0;
  // The layout steps down a line's height per line; the bounds reach one pixel beyond the last.
  const float scale = vt.Scale() != 0 ? vt.Scale() : 1.0f;
  // A line height of 40 at scale 1.5 gives 41 * 1.5 = 61.5. The cap by the text's own bottom keeps
  // the first line from ending below the text as a whole.
  FFirstLineBottom = std::min(FTextRect.Bottom, (static_cast<float>(vt.BaseTextMetrics.Height) + 1) * scale);
  // The indices recorded by KeepLinesInRoom belong to the previous layout and mean nothing in the
  // new one.
  FLeftOutChars.clear();
}

// FText survives, so a later Initialize can prepare the text again from it.
void TBaseSimpleTextSlideShowObject::DeInit() {
  TPreviewEditorSlideShowObject::DeInit();
  if (FVectorText) FVectorText->FreeData();
}

bool TBaseSimpleTextSlideShowObject::InitializePreview(TBitmap32* PreviewBitmap) {
  FPreviewInitialized = PrepareVectorText(PreviewBitmap);
  return FPreviewInitialized;
}

void TBaseSimpleTextSlideShowObject::DeInitPreview() {
  FPreviewInitialized = false;
  if (FVectorText) FVectorText->FreeData();
}

// Character data fits one text at one bitmap size, so a new zoom or a new text discards it. The
// preview then counts as uninitialized until InitializePreview has run again.
void TBaseSimpleTextSlideShowObject::PreviewZoomChanged(TBitmap32*) { DeInitPreview(); }
void TBaseSimpleTextSlideShowObject::TextChanged(TBitmap32*) { DeInitPreview(); }

bool TBaseSimpleTextSlideShowObject::SaveToKVFStream(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) {
  if (!TPreviewEditorSlideShowObject::SaveToKVFStream(KVF, Header)) return false;
  bool open = false;
  try {
    const TVectorTextExt& vt = *FVectorText;
    // Version 1 marks records whose text direction the loader keeps; it resets the direction for
    // version 0. The fields below have no tags, so ReadTextFields has to read them in exactly this
    // order.
    KVF.BeginSubChunk(1);
    open = true;
    KVF.WriteWidestring(Utf8ToUtf16(FText));
    KVF.WriteFont(vt.Font());
    KVF.WriteCardinal(vt.FontColor);
    KVF.WriteCardinal(vt.BorderColor);
    KVF.WriteByte(vt.FontEffect());
    KVF.WriteByte(vt.Alignment());
    KVF.WriteBool(vt.AntiAliasing);
    KVF.WriteByte(FPosition);
    KVF.WriteDoubleRect(GetPlacement_());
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

bool TBaseSimpleTextSlideShowObject::DoLoadFromKVFStreamV6(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) {
  if (!TPreviewEditorSlideShowObject::DoLoadFromKVFStreamV6(KVF, Header)) return false;
  bool open = false;
  try {
    int32_t version = 0;
    KVF.BeginReadSubChunk(version);
    open = true;
    const std::string text = Utf16ToUtf8(KVF.ReadWidestring());
    const bool ok = ReadTextFields(KVF, text);
    // The sub-chunk is left even when ReadTextFields has refused its values, so the stream stands
    // behind it either way.
    open = false;
    KVF.SkipSubChunk();
    // Records of the first version: the path's direction is computed again at the next drawing.
    if (ok && version == 0) FVectorText->SetTextDirection(tidUndefined);
    return ok;
  } catch (const Exception&) {
    if (open) try {
        KVF.SkipSubChunk();
      } catch (const Exception&) {
        // The record has failed already; closing it is only tidying up.
      }
    return false;
  }
}

// Shared by both loaders. Everything is read and the enumerations are checked before the first
// member changes, so a value out of range or a read that throws leaves the text and its look as
// they were.
bool TBaseSimpleTextSlideShowObject::ReadTextFields(TKVFStreamWinTypes& KVF, const std::string& Text) {
  std::optional<TFont> font;
  KVF.ReadFont(font);
  const uint32_t fontColor = KVF.ReadCardinal(), borderColor = KVF.ReadCardinal();
  const uint8_t effect = KVF.ReadByte(), alignment = KVF.ReadByte();
  const bool aa = KVF.ReadBool();
  const uint8_t position = KVF.ReadByte();
  const TDoubleRect placement = KVF.ReadDoubleRect();
  if (effect > feShadow || alignment > taCenter || position > tpBelow) return false;
  TVectorTextExt& vt = *FVectorText;
  FText = Text;
  // A record without a font leaves the present one in place.
  if (font) vt.SetFont(*font);
  vt.FontColor = fontColor;
  vt.BorderColor = borderColor;
  vt.SetFontEffect(static_cast<TFontEffect>(effect));
  vt.SetAlignment(static_cast<TAlignment>(alignment));
  vt.AntiAliasing = aa;
  FPosition = static_cast<TTextPosition>(position);
  SetPlacement(placement);
  return true;
}

bool TBaseSimpleTextSlideShowObject::DoLoadFromKVFStreamV5(TKVFStreamWinTypes& KVF) {
  if (!TPreviewEditorSlideShowObject::DoLoadFromKVFStreamV5(KVF)) return false;
  try {
    // Formats up to version 777 hold the text in an ANSI code page, later ones as a wide string.
    // Either way the text ends up as UTF-8. Unlike the newer records, the fields here are not
    // wrapped in a sub-chunk of their own.
    const std::string text =
        KVF.GetFileFormatVersion() > 777 ? Utf16ToUtf8(KVF.ReadWidestring()) : AnsiToUtf8(KVF.ReadAnsiString());
    return ReadTextFields(KVF, text);
  } catch (const Exception&) {
    return false;
  }
}

// Text object with effects, path and transparency --------------------------------------------------

TTextSlideShowObject::TTextSlideShowObject() : FMoveBounds(NewOwned<TMovementPathTrack>()) {
  // This view can be set once, because the methods here change the path's contents and not the
  // track object itself. The transparency track comes and goes, so its view has to be set again
  // each time.
  FMoveBoundsView.SetTrack(FMoveBounds.get());
  SetMoveableToDefault();
  FTransparencyProperty = Ref<IProperty>(New<TSlideShowObjectTransparencyProperty>(AsIInterface(), AsIInterface()));
}

void TTextSlideShowObject::BeforeDestruction() {
  FTransparencyProperty = nullptr;
  TBaseSimpleTextSlideShowObject::BeforeDestruction();
}

std::string TTextSlideShowObject::Description() { return LoadResString(STextObjectClassDescription); }

TSlideShowObjectProperties TTextSlideShowObject::GetProperties() {
  // The sop values are bit numbers, hence the shifts.
  return TBaseSimpleTextSlideShowObject::GetProperties() | (1u << sopStandardText) | (1u << sopTransparency);
}

void TTextSlideShowObject::Expand() {
  TBaseSimpleTextSlideShowObject::Expand();
  // With one key or none there is no course for characters to follow, so the text goes back to
  // turning as a block.
  if (FMoveBounds->Count() <= 1) SetTextPathRotation(tprBlock);
}

TSlideShowObjectInfoResult TTextSlideShowObject::QueryInformation(TSlideShowObjectInfo InfoType, void* Res,
                                                                 int32_t ResSize, int32_t* BufferSizeNeeded) {
  const TSlideShowObjectInfoResult r =
      TBaseSimpleTextSlideShowObject::QueryInformation(InfoType, Res, ResSize, BufferSizeNeeded);
  AddModifiers(r, InfoType, Res, static_cast<uint16_t>((FAnimation ? 0x08 : 0) | (FMoveBounds->Count() > 1 ? 0x200 : 0)));
  return r;
}

void TTextSlideShowObject::DoAssign(TSlideShowObject* Source) {
  auto* src = dynamic_cast<TTextSlideShowObject*>(Source);
  // Assigning an object to itself has to stop here: FreeTransparency below would destroy the very
  // track that is then to be copied.
  if (src == this) return;
  TBaseSimpleTextSlideShowObject::DoAssign(Source);
  if (!src) return;
  SetComplexVectorTextEffect(src->FAnimation.get());
  // Dropped first, so that a source without transparency leaves none behind here.
  FreeTransparency();
  if (src->FTransparency) CreateTransparency()->Assign(src->FTransparency.get());
  // Must follow the inherited DoAssign, which writes the placement into the first key; the full
  // copy then settles all keys.
  FMoveBounds->Assign(src->FMoveBounds.get());
  FTextRotationCenter = src->FTextRotationCenter;
  // Goes through the setter and comes after the path was copied, so that the path's tangential
  // flag agrees with the mode.
  SetTextPathRotation(src->FTextPathRotation);
}

Ref<IGUIDList> TTextSlideShowObject::QueryTasks() {
  Ref<IGUIDList> list = TBaseSimpleTextSlideShowObject::QueryTasks();
  list->Add(TextTransparencyTask);
  list->Add(TextTransparencySheetTask);
  return list;
}

// Leaves exactly one key. X and Y are the centre, so a centre and a size of 0.5 cover the range
// from 0.25 to 0.75 in both directions.
void TTextSlideShowObject::SetMoveableToDefault() {
  FMoveBounds->Clear();
  TTimeRect* k = FMoveBounds->Add();
  k->SetTime(0);
  k->SetX(0.5);
  k->SetY(0.5);
  k->SetWidth(0.5);
  k->SetHeight(0.5);
}

// Creates the track on first use. An existing track is returned with its keys, so a caller that
// wants an empty one calls FreeTransparency first.
TTransparencyTrack* TTextSlideShowObject::CreateTransparency() {
  if (!FTransparency) {
    FTransparency = NewOwned<TTransparencyTrack>();
    FTransparencyView.SetTrack(FTransparency.get());
  }
  return FTransparency.get();
}

void TTextSlideShowObject::FreeTransparency() {
  // The view lets go of the track before it is destroyed, so that it never points at freed memory.
  FTransparencyView.SetTrack(nullptr);
  FTransparency.Free();
}

// Copies the effect into an object of its own, so the caller keeps what it passed in. Null removes
// the effect, and passing the object's own effect changes nothing.
void TTextSlideShowObject::SetComplexVectorTextEffect(TComplexVectorTextEffect* Value) {
  if (!Value) {
    FAnimation.Free();
    return;
  }
  if (Value == FAnimation.get()) return;
  if (!FAnimation) FAnimation = NewOwned<TComplexVectorTextEffect>();
  FAnimation->Assign(Value);
}

void TTextSlideShowObject::CreateDefaultEffect() {
  FAnimation = NewOwned<TComplexVectorTextEffect>();
  FAnimation->SetCaption(LoadResString(STextEffectDefaultCaption));
  auto zoom = NewOwned<TSimpleZoomVectorTextEffect>();
  // Zoom factors of 1 leave the letters at their size, so what remains visible of this effect is
  // the fading in.
  zoom->FZoomFactorWidth = 1.0f;
  zoom->FZoomFactorHeight = 1.0f;
  zoom->FVisibleChars = 9999;
  zoom->FBlendIn = true;
  zoom->FUseMovement = false;
  zoom->FRandomOrder = false;
  zoom->FAlphaActive = true;
  FAnimation->SetBlendInTextEffect(std::move(zoom));
}

// The mode and the path's tangential flag belong together; setting FTextPathRotation directly
// would leave the path with the old flag.
void TTextSlideShowObject::SetTextPathRotation(TTextPathRotation Value) {
  FTextPathRotation = Value;
  FMoveBounds->SetTangential(Value == tprBlockTangential);
}

// The placement lives in the first key, so setting it moves the start of the path and leaves the
// later keys where they are. An empty path gets a key first, because there would be nothing to
// write to.
void TTextSlideShowObject::SetPlacement(const TDoubleRect& Value) {
  if (FMoveBounds->Count() == 0) {
    TTimeRect* k = FMoveBounds->Add();
    k->SetTime(0);
    k->SetBounds(TDoubleRect{0.25, 0.25, 0.5, 0.5});
  }
  TTimeRect* first = FMoveBounds->GetItem(0);
  if (first->GetBounds() != Value) {
    // Edges become centre and size: 0.2 to 0.6 gives an X of 0.4 and a width of 0.4.
    first->SetX((Value.Left + Value.Right) / 2);
    first->SetY((Value.Top + Value.Bottom) / 2);
    first->SetWidth(Value.Right - Value.Left);
    first->SetHeight(Value.Bottom - Value.Top);
  }
}

TDoubleRect TTextSlideShowObject::GetPlacement_() {
  return FMoveBounds->Count() > 0 ? FMoveBounds->GetItem(0)->GetBounds() : TDoubleRect{};
}

TDoubleRect TTextSlideShowObject::GetPlacement() { return GetPlacement_(); }

void TTextSlideShowObject::InitializeVectorTextExt() {
  // Called by PrepareVectorText before measuring, so that the text is laid out with the current
  // path and rotation mode.
  FVectorText->SetTPR(FTextPathRotation);
  FVectorText->SetCenterPath(FMoveBounds.get());
}

namespace {

// The expected duration of a stage: the player's measurement under Name, Default when none.
int32_t ExpectedStageDuration(IBaseSlideShowPlayer* Player, const char* Name, int64_t Default) {
  // Name has to be the one under which RecordStageDuration stores its value, or the estimate stays
  // at Default.
  TBenchmark* bench = Player ? Player->GetBenchmark() : nullptr;
  return static_cast<int32_t>(bench ? bench->GetDuration(Name, NewOwned<TIntegerBenchmarkValue>(0), Default) : Default);
}

// A stage that succeeded records how long it took, for the estimate of the next time.
void RecordStageDuration(IBaseSlideShowPlayer* Player, const char* Name, std::chrono::steady_clock::time_point Start) {
  if (!Player || !Player->GetBenchmark()) return;
  Owned<TBenchmarkValue> value = NewOwned<TIntegerBenchmarkValue>(0);
  value->SetDuration(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start).count());
  Player->GetBenchmark()->AddBenchmarkValue(Name, std::move(value));
}

}  // namespace

void TBaseSimpleTextSlideShowObject::AddInitializationStages(IBaseSlideShowPlayer* Player, int32_t Level) {
  TPreviewEditorSlideShowObject::AddInitializationStages(Player, Level);
  TSlideShowObjectInitializationList* list = InitializationList();
  // At level -3 the stage is added only while the list's own level is still below 1. Initialize
  // does the work of this stage when it is called with ID 1.
  if (list && (Level == 1 || (Level == -3 && list->Level() < 1)))
    list->Add(New<TSlideShowObjectInitialization>(1, ExpectedStageDuration(Player, "itxt", 200), 1));
}

bool TBaseSimpleTextSlideShowObject::Initialize(TBitmap32* Dst, IBaseSlideShowPlayer* Player, int32_t ID) {
  // The GPU player's pool (nil for the software player): the characters then go into one atlas
  // texture and are drawn as batched squares.
  WPool = Player ? Player->GetWPool() : nullptr;
  if (!TPreviewEditorSlideShowObject::Initialize(Dst, Player, ID)) return false;
  // Stages that belong to others succeed here without any work.
  if (ID != 1) return true;
  const auto start = std::chrono::steady_clock::now();
  // Leaves before the time is recorded, so a failed attempt does not distort later estimates.
  if (!PrepareVectorText(Dst)) return false;
  RecordStageDuration(Player, "itxt", start);
  return true;
}

int32_t TBaseSimpleTextSlideShowObject::Play(IBaseSlideShowPlayer* Player, bool Last) {
  const int32_t result = TPreviewEditorSlideShowObject::Play(Player, Last);
  TBitmap32* dst = Player ? Player->GetPaintBuffer() : nullptr;
  if (!dst) return result;
  const TFloatRect rect = FloatRect(CalcTextRect(dst->BoundsRect(), FTextRect));
  // Release gives the list away, so it must not be used after this call.
  if (Owned<TRectList> rects = FVectorText->DrawRect(rect, dst, false)) AddRectsAffected(rects.Release(), true);
  if (TBitmap32* persist = Last && GetDrawPersistent() ? Player->GetPersistenceBuffer() : nullptr)
    FVectorText->DrawRect(rect, persist, false);
  return result;
}

void TTextSlideShowObject::AddInitializationStages(IBaseSlideShowPlayer* Player, int32_t Level) {
  TBaseSimpleTextSlideShowObject::AddInitializationStages(Player, Level);
  TSlideShowObjectInitializationList* list = InitializationList();
  // Same scheme as stage 1, one level higher: the effects need the text that stage 1 has laid out.
  if (list && (Level == 2 || (Level == -3 && list->Level() < 2)))
    list->Add(New<TSlideShowObjectInitialization>(2, ExpectedStageDuration(Player, "etxt", 100), 2));
}

bool TTextSlideShowObject::Initialize(TBitmap32* Dst, IBaseSlideShowPlayer* Player, int32_t ID) {
  if (!TBaseSimpleTextSlideShowObject::Initialize(Dst, Player, ID)) return false;
  if (ID != 2) return true;
  const auto start = std::chrono::steady_clock::now();
  if (FAnimation && Dst) {
    // The scale has to match the one used in stage 1, so it is worked out from the same bitmap
    // size by the same function.
    FVectorText->SetScale(ScaleForSize(Dst->GetWidth(), Dst->GetHeight()));
    const TRect frame{0, 0, Dst->GetWidth(), Dst->GetHeight()};
    if (TVectorTextEffect* in = FAnimation->BlendInTextEffect()) {
      // The direction is switched on before the effect is initialized. An effect without this
      // interface is initialized as it is.
      if (Ref<IBlendInTextEffect> b = Query<IBlendInTextEffect>(in->AsIInterface())) b->EnableBlendIn();
      in->Initialize(frame, FVectorText.get());
    }
    if (TVectorTextEffect* out = FAnimation->BlendOutTextEffect()) {
      if (Ref<IBlendOutTextEffect> b = Query<IBlendOutTextEffect>(out->AsIInterface())) b->EnableBlendOut();
      out->Initialize(frame, FVectorText.get());
    }
  }
  RecordStageDuration(Player, "etxt", start);
  return true;
}

// The effects give up only what their Initialize set up; the objects stay, so stage 2 can run on
// them again.
void TTextSlideShowObject::DeInit() {
  TBaseSimpleTextSlideShowObject::DeInit();
  if (FAnimation) {
    if (FAnimation->BlendInTextEffect()) FAnimation->BlendInTextEffect()->DeInit();
    if (FAnimation->BlendOutTextEffect()) FAnimation->BlendOutTextEffect()->DeInit();
  }
}

// Sets the matrix that turns and scales the laid-out text as a block. It stays switched on in
// FVectorText until the caller clears Transform after drawing, otherwise the next drawing would be
// turned as well.
void TTextSlideShowObject::UpdateTextTransformation(const TRect& Rect, int32_t Width, float Angle, int32_t Height,
                                                    const TRect* Designed) {
  TVectorTextExt& vt = *FVectorText;
  if (FTextPathRotation == tprChar || FTextPathRotation == tprCharTangential) {
    // Here each character takes its place and angle from the path; a matrix for the whole block
    // must not act on top of that.
    vt.Transform = false;
    vt.Transformation = IdentityFloatMatrix;
    return;
  }
  float s = 1;
  if (FPosition == tpDesigned) {
    const TDoubleRect p = GetPlacement_();
    // The text is laid out for the width of the first key, so a key of another width scales the
    // letters. On a frame 1000 wide a first key of 0.5 maps to 500; a rectangle now 750 wide gives
    // a scale of 1.5. A first key without width leaves the scale at 1.
    const double mapped = (p.Right - p.Left) * Width;
    // The designed rectangle counts if there is one: narrowing the text to its picture must
    // rebreak the lines and not shrink the letters.
    const TRect& sized = Designed ? *Designed : Rect;
    if (mapped > 0) s = static_cast<float>((sized.Right - sized.Left) / mapped);
    // Rounding noise counts as no scaling, so that the shortcut below can skip the matrix.
    if (std::fabs(s - 1) < 1e-6f) s = 1;
  }
  if (Angle == 0 && s == 1) {
    vt.Transform = false;
    return;
  }
  (void)Height;
  const TFloatRect c = vt.ClientRect();
  const float hw = (c.Right - c.Left) / 2, hh = (c.Bottom - c.Top) / 2;
  const float rw = (Rect.Right - Rect.Left) / 2.0f, rh = (Rect.Bottom - Rect.Top) / 2.0f;
  const float a = -Angle;
  TFloatMatrix m = IdentityFloatMatrix;
  if (FTextRotationCenter == trcText) {
    // Turns about the middle of the text itself. The way back is multiplied by s, so that unturned
    // text keeps its upper left corner: with a left edge of 0, a width of 200 and s = 2, that edge
    // goes from 0 to -100, to -200 and back to 0.
    MatrixTranslate(m, -c.Left - hw, -c.Top - hh);
    MatrixScale(m, s, s);
    MatrixRotate(m, a);
    MatrixTranslate(m, s * (hw + c.Left), s * (hh + c.Top));
  } else {
    // The first three steps amount to scaling from the upper left corner, since -hw * s and s * hw
    // cancel out. The last three turn the result about the middle of Rect, which for a width of
    // 400 lies at 200.
    MatrixTranslate(m, -hw, -hh);
    MatrixScale(m, s, s);
    MatrixTranslate(m, s * hw, s * hh);
    MatrixTranslate(m, -rw, -rh);
    MatrixRotate(m, a);
    MatrixTranslate(m, rw, rh);
  }
  vt.Transformation = m;
  vt.Transform = true;
}

Owned<TRectList> TTextSlideShowObject::DrawTextInRect(TBitmap32* Dst, const TRect& Rect, bool RoundPosition,
                                                      float Angle, int32_t Width, int32_t Height,
                                                      const TRect* Designed) {
  TVectorTextExt& vt = *FVectorText;
  const TFloatRect r = FloatRect(Rect);
  // The transformation needs the extent of the laid-out text from ClientRect(), so a text that is
  // not measured yet is measured first.
  if (!vt.Measured()) vt.DrawRect(r, Dst, true);
  UpdateTextTransformation(Rect, Width, Angle, Height, Designed);
  vt.RoundPosition = RoundPosition;
  Owned<TRectList> list = vt.DrawRect(r, Dst, false);
  // The matrix holds for this one drawing; a later DrawRect by other code must find it switched
  // off.
  vt.Transform = false;
  return list;
}

// The part of the picture that lies within Bounds. Without a picture, with an empty one or with
// one wholly outside, the text may use all of Bounds.
TRect TTextSlideShowObject::TextBounds(const TRect& Bounds) {
  TRect p;
  if (!KeepsTextOnPicture() || !BelowPictureRect(Bounds, p) || p.Right <= p.Left || p.Bottom <= p.Top) return Bounds;
  TRect inside;
  return IntersectRect(inside, p, Bounds) ? inside : Bounds;
}

// The picture's area less a margin taken from the default caption band. The band's left margin
// serves both sides and its bottom margin also the top: if the band began at 0.1, a picture 800
// wide would leave 80 free on either side.
TRect TTextSlideShowObject::TextRoom(const TRect& Bounds) {
  if (!KeepsTextOnPicture()) return Bounds;
  const TRect p = TextBounds(Bounds);
  const TDoubleRect& band = kDefaultCaptionPlacement;
  const int32_t w = p.Right - p.Left, h = p.Bottom - p.Top;
  const int32_t side = RoundToInt32(band.Left * w), edge = RoundToInt32((1 - band.Bottom) * h);
  return TRect{p.Left + side, p.Top + edge, p.Right - side, p.Bottom - edge};
}

// Cuts Rect to the room's left and right edges and keeps its height. A text from 100 to 900 with a
// room from 200 to 700 becomes 200 to 700. If the two do not overlap, Rect stays whole, since an
// empty width could hold no line.
TRect TTextSlideShowObject::NarrowedToPicture(const TRect& Rect, const TRect& Bounds) {
  if (!KeepsTextOnPicture()) return Rect;
  const TRect p = TextRoom(Bounds);
  const int32_t left = std::max(Rect.Left, p.Left), right = std::min(Rect.Right, p.Right);
  if (right <= left) return Rect;
  return TRect{left, Rect.Top, right, Rect.Bottom};
}

// The other positions are already worked out from the picture or the whole area; only the free
// placement can reach beyond the picture's sides.
TRect TTextSlideShowObject::CalcTextRect(const TRect& R, const TFloatRect& Measured) {
  const TRect rect = TBaseSimpleTextSlideShowObject::CalcTextRect(R, Measured);
  return FPosition == tpDesigned ? NarrowedToPicture(rect, R) : rect;
}

// Lifts the rectangle so that text growing downwards does not leave its room. On a picture it may
// lay the text out again first, and thereby change FTextRect, FFirstLineBottom and FLayoutWidth.
TRect TTextSlideShowObject::TextRectInView(const TRect& Rect, const TRect& Bounds, TBitmap32* Dst) {
  if (!KeepsTextInView()) return Rect;
  // The lines are laid out for the room the text is given: when the picture it keeps to became
  // known only after the text was prepared (the editor decodes pictures in the background), that
  // room changed.
  const bool onPicture = KeepsTextOnPicture();
  // A negative FLayoutWidth means that no layout width is on record, so there is nothing to
  // compare with.
  if (onPicture && FVectorText->Measured() && FLayoutWidth >= 0 && Rect.Right - Rect.Left != FLayoutWidth)
    MeasureText(Rect, Dst);
  // Without a measured extent it is unknown how far the text reaches, so nothing is moved.
  if (TextAllZero(FTextRect)) return Rect;
  const TRect room = onPicture ? TextRoom(Bounds) : TextBounds(Bounds);
  int32_t bottom = room.Bottom;
  // Further lines go up from where a single line ends, down to the room's bottom at most.
  if (onPicture) bottom = std::min(bottom, Rect.Top + static_cast<int32_t>(std::ceil(FFirstLineBottom)));
  const int32_t below = Rect.Top + static_cast<int32_t>(std::ceil(FTextRect.Bottom)) - bottom;
  // Take a rectangle starting at 500, a text 160 high, a first line ending at 41 and a room from
  // 20 to 580. On a picture the text has to end at 541 instead of 660, so it goes up by 119 and
  // starts at 381. It is not lifted beyond the room's top, so a text taller than the room starts
  // there and reaches out below.
  const int32_t up = std::min(below, Rect.Top - room.Top);
  const TRect placed = up <= 0 ? Rect : TRect{Rect.Left, Rect.Top - up, Rect.Right, Rect.Bottom - up};
  // Leaves out the lines that still reach below the room after lifting.
  if (onPicture) KeepLinesInRoom(placed, room);
  return placed;
}

void TTextSlideShowObject::KeepLinesInRoom(const TRect& Rect, const TRect& Room) {
  TVectorTextExt& vt = *FVectorText;
  // The Draw flags outlast a single drawing, so what the last call hid is shown again before the
  // new rectangle is judged. The comparison with the count covers a text that has fewer characters
  // by now.
  for (int32_t i : FLeftOutChars)
    if (i < vt.CharCount()) vt.CharVector(i)->Draw = true;
  FLeftOutChars.clear();
  // A character's Y is the top of its line; every line ends as far below its top as the first.
  for (int32_t i = 0; i < vt.CharCount(); ++i) {
    TCharVector* c = vt.CharVector(i);
    // With the rectangle at 100, a character at 82 and a first line ending at 41, the line ends at
    // 223 and is left out of a room that ends at 220. Characters already switched off elsewhere
    // are not recorded, so the loop above will not switch them on by mistake.
    if (!c->Draw || Rect.Top + c->Y + FFirstLineBottom <= static_cast<float>(Room.Bottom)) continue;
    c->Draw = false;
    FLeftOutChars.push_back(i);
  }
}

TRect TTextSlideShowObject::PlacedTextRect(const TRect& Bounds, TBitmap32* Dst, TRect* Designed) {
  // The rectangle before narrowing and lifting, which the caller needs for the size of the
  // letters.
  if (Designed) *Designed = TBaseSimpleTextSlideShowObject::CalcTextRect(Bounds, FTextRect);
  return TextRectInView(CalcTextRect(Bounds, FTextRect), Bounds, Dst);
}

// Draws the frame for the current time and returns how long the picture will stay as it is,
// counted from now, or -1 while it keeps changing.
int32_t TTextSlideShowObject::Play(IBaseSlideShowPlayer* Player, bool Last) {
  // Skips the Play of the base text class on purpose, because that one would already draw the
  // text.
  TPreviewEditorSlideShowObject::Play(Player, Last);  // the status becomes running
  TBitmap32* dst = Player ? Player->GetPaintBuffer() : nullptr;
  if (!dst) return -1;
  // On the last frame of a draw-persistent object the same picture goes into the persistence
  // buffer too, so that it stays when the object has ended.
  TBitmap32* persist = Last && GetDrawPersistent() ? Player->GetPersistenceBuffer() : nullptr;
  TVectorTextExt& vt = *FVectorText;
  // Key times and effect durations count from the object's start, not from the start of the show.
  const int32_t t = Player->GetSlideShowTime() - GetStartTime();
  if (FTransparency && FTransparency->Count() > 0) {
    Owned<TTimeInteger> v = FTransparency->Interpolate(t);
    // Clamped before the cast, since a value such as 260 would otherwise wrap round to 4 and make
    // the text nearly invisible.
    vt.Alpha = static_cast<uint8_t>(std::clamp(RoundToInt32(v->GetValues(0)), 0, 255));
  }
  const int32_t W = dst->GetWidth(), H = dst->GetHeight();
  // Where the position places the text (narrowed to the room on its picture below).
  TRect rect = TBaseSimpleTextSlideShowObject::CalcTextRect(dst->BoundsRect(), FTextRect);
  FMoveBounds->SetTangential(FTextPathRotation == tprBlockTangential);
  const double first = FMoveBounds->FirstTime(), last = FMoveBounds->LastTime();
  // The upper bound is never below the lower one, because std::clamp is undefined for crossed
  // bounds.
  vt.CenterTime = std::clamp(static_cast<double>(t), first, std::max(first, last));
  float angle = 0;
  bool rest = true;
  if (FMoveBounds->Count() > 0) {
    Owned<TTimeRect> key = FMoveBounds->Interpolate(t);
    angle = static_cast<float>(key->RotationAngle());
    // Before the first and after the last key the text stands still and is drawn on whole pixels.
    // In between it may lie between pixels, so that slow movements do not jerk.
    rest = t >= last || t <= first;
    if (FPosition == tpDesigned)
      rect = TRect{RoundToInt32(key->Left() * W), RoundToInt32(key->Top() * H), RoundToInt32(key->Right() * W), RoundToInt32(key->Bottom() * H)};
  }
  // The size of the letters follows the designed rectangle, not the room on the picture.
  const TRect designed = rect;
  // Narrowed before it is lifted: the width decides how many lines there are, and these decide how
  // far the text must go up.
  if (FPosition == tpDesigned) rect = NarrowedToPicture(rect, dst->BoundsRect());
  rect = TextRectInView(rect, dst->BoundsRect(), dst);
  const int32_t duration = GetDuration();
  int32_t result = 0;
  bool effectPlaying = false;
  if (FAnimation) {
    TVectorTextEffect* in = FAnimation->BlendInTextEffect();
    TVectorTextEffect* out = FAnimation->BlendOutTextEffect();
    TVectorTextEffect* effect = nullptr;
    // With 1000 for blending in, 500 for blending out and a duration of 5000, the first effect
    // plays up to 1000 and the second after 4500. If the object is so short that both apply,
    // blending in wins.
    if (in && t <= in->Duration())
      effect = in;
    else if (out && t > duration - out->Duration())
      effect = out;
    if (effect) {
      UpdateTextTransformation(rect, W, angle, H, &designed);
      // The effect draws the text itself, so the plain drawing further down is skipped for this
      // frame.
      Owned<TRectList> rects =
          effect->Play(dst, static_cast<float>(rect.Left), static_cast<float>(rect.Top), t, false);
      if (rects) AddRectsAffected(rects.Release(), true);
      if (persist) effect->Play(persist, static_cast<float>(rect.Left), static_cast<float>(rect.Top), t, false);
      vt.Transform = false;
      effectPlaying = true;
      result = -1;
    } else {
      // Time left until blending out begins: 5000 - 500 - 2000 = 2500 at time 2000.
      result = duration - (out ? out->Duration() : 0) - t;
    }
  }
  // Fully transparent text is not drawn at all, but the time of the next change is still worked
  // out below.
  if (!effectPlaying && vt.Alpha != 0) {
    Owned<TRectList> rects = DrawTextInRect(dst, rect, rest, angle, W, H, &designed);
    if (rects) AddRectsAffected(rects.Release(), true);
    if (persist) DrawTextInRect(persist, rect, rest, angle, W, H, &designed);
  }
  if (!FAnimation) result = duration - t;
  // Shortens result to the nearest change. At time 2000 a change at 3000 turns 2500 into 1000.
  // Once result is -1 it stays so, since something already changes with each frame.
  auto consider = [&](double NextChange) {
    if (NextChange < 0) return;  // never changes again
    if (NextChange == 0) {
      result = -1;
      return;
    }
    const double until = NextChange - t;
    // The limit keeps a change that lies very far ahead from overflowing the integer.
    const int32_t wait = until >= 2147483647.0 ? INT32_MAX : RoundToInt32(until);
    if (result != -1) result = std::min(result, wait);
    if (result <= 0) result = -1;
  };
  // A track of one key frame never changes (whatever the time).
  if (FMoveBounds->Count() > 1) consider(FMoveBounds->NextChange(t));
  if (FTransparency && FTransparency->Count() > 1) consider(FTransparency->NextChange(t));
  return result;
}

// Draws the text at rest as its first key shows it, without effects or movement.
bool TTextSlideShowObject::Draw(TBitmap32* Dst, bool Preview, bool ExactAlpha) {
  (void)Preview;
  if (!Dst) return false;
  Dst->SetCombineMode(ExactAlpha ? cmMerge : cmBlend);
  TVectorTextExt& vt = *FVectorText;
  TRect designed;
  const TRect rect = PlacedTextRect(Dst->BoundsRect(), Dst, &designed);
  if (FPosition == tpBelow) {
    // The picture above may have changed its place or size, so the text is measured anew by
    // DrawTextInRect each time.
    vt.ForceMeasure();
    vt.UnScaledMaxLineWidth = 0;
  } else if (KeepsTextOnPicture()) {
    // Laid out for the room on its picture (TextRectInView keeps the layout to it).
    vt.UnScaledMaxLineWidth = 0;
  } else {
    const TDoubleRect p = FPosition == tpDesigned ? GetPlacement_() : TDoubleRect{0, 0, 1, 1};
    // In the units of the frame 1024 wide on which ScaleForSize is based: a placement of half the
    // width allows lines of 512.
    vt.UnScaledMaxLineWidth = static_cast<float>((p.Right - p.Left) * 1024);
  }
  float angle = 0;
  if (FMoveBounds->Count() > 0) {
    Owned<TTimeRect> key = FMoveBounds->Interpolate(FMoveBounds->GetItem(0)->Time());
    angle = static_cast<float>(key->RotationAngle());
  }
  Owned<TRectList> rects = DrawTextInRect(Dst, rect, false, angle, Dst->GetWidth(), Dst->GetHeight(), &designed);
  // Sets the blending mode whatever the bitmap had before the call, so a caller that needs another
  // one must set it again.
  Dst->SetCombineMode(cmBlend);
  return true;
}

bool TTextSlideShowObject::SaveToKVFStream(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) {
  if (!TBaseSimpleTextSlideShowObject::SaveToKVFStream(KVF, Header)) return false;
  int open = 0;
  try {
    // Four sub-chunks follow in fixed order: turning, transparency, path and effects. They carry
    // no names, so each is written even if it has nothing to hold.
    KVF.BeginSubChunk(0);
    ++open;
    KVF.WriteByte(FTextRotationCenter);
    KVF.WriteByte(FTextPathRotation);
    KVF.EndSubChunk();
    --open;
    KVF.BeginSubChunk(0);
    ++open;
    // Without transparency the sub-chunk stays empty, and the loader takes a length of zero as
    // "none". The effects below work the same way.
    if (FTransparency && !FTransparency->SaveToStream(&KVF)) throw EWriteError("transparency");
    KVF.EndSubChunk();
    --open;
    KVF.BeginSubChunk(0);
    ++open;
    if (!FMoveBounds->SaveToStream(&KVF)) throw EWriteError("movement path");
    KVF.EndSubChunk();
    --open;
    KVF.BeginSubChunk(0);
    ++open;
    if (FAnimation && !FAnimation->SaveToStream(KVF)) throw EWriteError("text effects");
    KVF.EndSubChunk();
    --open;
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

bool TTextSlideShowObject::DoLoadFromKVFStreamV6(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) {
  if (!TBaseSimpleTextSlideShowObject::DoLoadFromKVFStreamV6(KVF, Header)) return false;
  int open = 0;
  try {
    KVF.BeginReadSubChunk();
    ++open;
    const uint8_t centre = KVF.ReadByte();
    // A value that is not known becomes trcBoundsRect here, and an unknown rotation below becomes
    // tprBlock, so the record still loads.
    FTextRotationCenter = centre == trcText ? trcText : trcBoundsRect;
    // A record that ends after the centre says nothing about the rotation, so the present mode
    // stays.
    if (!KVF.SubChunkEnd()) {
      const uint8_t rotation = KVF.ReadByte();
      SetTextPathRotation(rotation <= tprCharTangential ? static_cast<TTextPathRotation>(rotation) : tprBlock);
    }
    KVF.SkipSubChunk();
    --open;

    // Dropped before reading, because an empty sub-chunk has to leave the object without
    // transparency.
    FreeTransparency();
    if (KVF.BeginReadSubChunk() > 0) {
      ++open;
      if (!CreateTransparency()->LoadFromStream(&KVF)) throw EReadError("transparency");
      --open;
    }
    KVF.SkipSubChunk();

    ++open;
    KVF.BeginReadSubChunk();
    // The inherited loader has already put the placement into the first key. The stored path takes
    // its place, so this part must be read after it.
    FMoveBounds->Clear();
    if (!KVF.SubChunkEnd() && !FMoveBounds->LoadFromStream(&KVF)) throw EReadError("movement path");
    KVF.SkipSubChunk();
    --open;

    // As with transparency, the old effects must go even if the record holds none.
    FAnimation.Free();
    ++open;
    if (KVF.BeginReadSubChunk() > 0) {
      FAnimation = NewOwned<TComplexVectorTextEffect>();
      if (!FAnimation->LoadFromStream(KVF)) throw EReadError("text effects");
    }
    KVF.SkipSubChunk();
    --open;
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TTextSlideShowObject::DoLoadFromKVFStreamV5(TKVFStreamWinTypes& KVF) {
  if (!TBaseSimpleTextSlideShowObject::DoLoadFromKVFStreamV5(KVF)) return false;
  int open = 0;
  // Reads the length of the next sub-chunk and counts it as open, so that the handler below knows
  // how many to close.
  auto begin = [&] {
    const int32_t payload = KVF.BeginReadSubChunk();
    ++open;
    return payload;
  };
  auto skip = [&] {
    // Counted down before the call: if the skipping itself throws, the handler does not try the
    // same sub-chunk again.
    --open;
    KVF.SkipSubChunk();
  };
  try {
    FreeTransparency();
    if (begin() > 0 && !CreateTransparency()->LoadFromStream(&KVF)) throw EReadError("transparency");
    skip();

    if (begin() > 0) {
      FMoveBounds->Clear();
      if (!FMoveBounds->LoadFromStream(&KVF)) throw EReadError("movement path");
      // The turning centre is an optional byte behind the path; without it the present setting
      // stays.
      if (!KVF.SubChunkEnd()) FTextRotationCenter = KVF.ReadByte() == trcText ? trcText : trcBoundsRect;
    }
    skip();

    // This sub-chunk is passed over unread, but it must be stepped over for the next one to be
    // found.
    begin();
    skip();

    if (begin() > 0) {
      // An old movement path: its key frames become path key frames with their time, value type,
      // centre and angle; the first takes its centre as its size, the later ones no size (-1).
      Owned<TMovementPathTrack> old = NewOwned<TMovementPathTrack>();
      // Loaded into a track of its own, so the path read above is given up only when the old one
      // has been read in full.
      if (!old->LoadFromStream(&KVF)) throw EReadError("old movement path");
      FMoveBounds->Clear();
      for (int32_t i = 0; i < old->Count(); ++i) {
        const TTimeRect* from = old->GetItem(i);
        TTimeRect* k = FMoveBounds->Add();
        k->SetTime(from->Time());
        k->SetValueType(from->ValueType());
        k->SetX(from->X());
        k->SetY(from->Y());
        k->SetRotationAngle(from->RotationAngle());
        // With a first centre of 0.3 across, the width is 0.3 too, and the text reaches from 0.15
        // to 0.45.
        k->SetWidth(i == 0 ? from->X() : -1);
        k->SetHeight(i == 0 ? from->Y() : -1);
      }
    }
    skip();

    FAnimation.Free();
    if (begin() > 0) {
      FAnimation = NewOwned<TComplexVectorTextEffect>();
      if (!FAnimation->LoadFromStream(KVF)) throw EReadError("text effects");
    }
    skip();
    return true;
  } catch (const Exception&) {
    // Closes whatever is still open. If closing fails as well, the stream is of no further use and
    // the loop gives up, which also keeps it from running on.
    while (open > 0) try {
        skip();
      } catch (const Exception&) {
        break;
      }
    // A record that breaks off inside the path leaves the object a path to stand on.
    if (FMoveBounds->Count() == 0) SetMoveableToDefault();
    return false;
  }
}

// Canvas editor ---------------------------------------------------------------------------------------

TVisualDesignHelperBase* TTextSlideShowObject::CreatePreviewEditor() { return New<TTextPreviewEditor>(); }

void TTextSlideShowObject::InitPreviewEditor(TVisualDesignHelperBase* Helper) {
  TBaseSimpleTextSlideShowObject::InitPreviewEditor(Helper);
  // A helper of another kind gets the inherited set-up only, without the path.
  if (auto* h = dynamic_cast<TTextPreviewEditor*>(Helper)) h->SetValues(FMoveBounds.get());
}

// Text part of a composite ----------------------------------------------------------------------------

Ref<ISlideShowObject> TTextSlideShowObjectComponent::GetComposite() {
  // A component that is not part of a composite yet answers null.
  return FComposite ? Ref<ISlideShowObject>(static_cast<ISlideShowObject*>(FComposite)) : nullptr;
}

// The text has no time of its own inside a composite; both always last equally long.
int32_t TTextSlideShowObjectComponent::GetDuration() {
  return FComposite ? FComposite->GetDuration() : TTextSlideShowObject::GetDuration();
}

void TTextSlideShowObjectComponent::SetDuration(int32_t Value) {
  if (!FComposite) {
    TTextSlideShowObject::SetDuration(Value);
    return;
  }
  const int32_t old = FComposite->GetDuration();
  // The composite can only be lengthened from here: at 5000 a request for 3000 leaves it at 5000,
  // while 7000 is taken over. Its other parts would otherwise be cut off by a shorter text.
  if (old != Value) FComposite->SetDuration(std::max(old, Value));
}

void TTextSlideShowObjectComponent::DoAssign(TSlideShowObject* Source) {
  TTextSlideShowObject::DoAssign(Source);
  // The copy refers to the same composite as its source, which is not copied along.
  if (auto* c = dynamic_cast<TTextSlideShowObjectComponent*>(Source)) FComposite = c->FComposite;
}

Ref<IVariableInfo> TTextSlideShowObjectComponent::GetVariableContext() {
  if (!FComposite) return TTextSlideShowObject::GetVariableContext();
  TSlideShow* show = FComposite->FindOwnerSlideShow();
  // The composite takes the component's place as the first source of variables, and the show is
  // looked up from the composite as well.
  return MakeVariableContext({FComposite->AsIInterface(), show ? show->AsIInterface() : nullptr});
}

bool TTextSlideShowObjectComponent::KeepsTextOnPicture() {
  // All three must hold: placed freely, a path that does not move, and the default caption
  // placement untouched. As soon as the caption is moved or given a path, it is no longer tied to
  // its picture.
  return FPosition == tpDesigned && FixedPositionPossible() && IsDefaultCaptionPlacement(GetPlacement_());
}

// Can only clear Designed, never set it. Without a composite, or with one that offers no text
// alignment, the answer is always false.
void TTextSlideShowObjectComponent::CheckDesigned(bool& Designed) {
  Ref<ISlideShowTextAlignment> a = FComposite ? Query<ISlideShowTextAlignment>(FComposite->AsIInterface()) : nullptr;
  if (!a || a->GetPosition() != tpDesigned) Designed = false;
}

Ref<IVariableInfo> TTextSlideShowObjectPlayerComponent::GetVariableContext() {
  TSlideShowObject* composite = Composite();
  if (!composite) return TTextSlideShowObjectComponent::GetVariableContext();
  TSlideShow* show = composite->FindOwnerSlideShow();
  // Put first in the list, ahead of the composite and the show; it answers with the tree item of
  // the component's parent.
  Ref<IComponentPositionProvider> provider(New<TTextObjectPlayerComponentPositionProvider>(GetParent()));
  return MakeVariableContext({provider.get(), composite->AsIInterface(), show ? show->AsIInterface() : nullptr});
}

Ref<ITreeItem> TTextObjectPlayerComponentPositionProvider::GetPositionItem() {
  // Without a parent there is no position to report, so the result is null.
  return FProvider ? Query<ITreeItem>(FProvider->AsIInterface()) : nullptr;
}

namespace {

void InitTextSlideShowObject() {
  // Only the text object is offered as a plug-in. The component is registered as a class alone,
  // since it serves as a part of a composite.
  if (Plugins()) Plugins()->RegisterPluginAndClass(TTextSlideShowObject::StaticClass());
  ClassRegistry::RegisterClass(TTextSlideShowObjectComponent::StaticClass());
}
void FinalTextSlideShowObject() {
  // Undone in the reverse order of the registration.
  ClassRegistry::UnRegisterClass(TTextSlideShowObjectComponent::StaticClass());
  if (Plugins()) Plugins()->UnregisterPlugin(TTextSlideShowObject::StaticClass());
}

}  // namespace

Unit TextSlideShowObjectUnit{"TextSlideShowObject", &InitTextSlideShowObject, &FinalTextSlideShowObject};

}  // namespace qb
