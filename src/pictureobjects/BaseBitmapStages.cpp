// Preparing a picture-bearing object for playback: the levelled stages that the player's workers
// run before the object is due (scaling, effect chains, border fill, mip maps, texture,
// transition), the scaling they use, and the serialised picture loader.
#include <algorithm>
#include <cmath>
#include <limits>

#include "animation/MathTools.h"
#include "bitmap/ExtJPEGImage.h"
#include "bitmap/Resamplers.h"
#include "core/Logging.h"
#include "core/ScopeGuard.h"
#include "direct3d/BitmapBinding.h"
#include "effects/BitmapFX.h"
#include "pictureobjects/BaseExtBitmapSlideShowObject.h"
#include "platform/FilePaths.h"
#include "playerapi/StopWatch.h"
#include "transitions/RandomTransition.h"
#include "streams/files/Filenames.h"
#include "streams/pictures/FileAccessGraphics.h"

namespace qb {

// The function-local static is built on the first call, which the language makes safe between
// threads, so there is one lock for the process. LoadPicture and LoadPictureForFrame hold it for
// their whole run, StoreOriginalImageSize included. The mutex is not recursive: code called while
// it is held must not start another load on the same thread.
std::mutex& PictureLoadingLock() {
  static std::mutex lock;
  return lock;
}

namespace {

// A decoded picture handed over as pixels (the JPEG thumbnail decoder's result).
class TDecodedPixelsGraphic : public TGraphic {
  QB_CLASS(TDecodedPixelsGraphic, TGraphic)
 public:
  TDecodedPixelsGraphic() = default;
  void LoadFromStream(TStream&) override { throw EInvalidGraphic("decoded pixels cannot be read again"); }
  int32_t GetWidth() override { return FPixels->GetWidth(); }
  int32_t GetHeight() override { return FPixels->GetHeight(); }
  void AssignTo(IBitmap32* Dest) override {
    if (Dest) Dest->Assign(static_cast<IBitmap32*>(FPixels.get()));
  }
  TBitmap32Imp* Pixels() const noexcept { return FPixels.get(); }
  // A picture decoded for one hand-over (a frame's picture): the bitmap that takes it over gets
  // these pixels themselves, without a copy, and the graphic is left empty.
  void SetHandOver(bool Value) noexcept { FHandOver = Value; }
  bool HandOver() const noexcept { return FHandOver; }
  // FPixels is replaced at once by an empty bitmap because the size getters and AssignTo use it
  // without a null check. Clearing the flag sends a second AssignBitmap down the copying path
  // instead of through another hand-over.
  Owned<TBitmap32Imp> TakePixels() {
    Owned<TBitmap32Imp> taken = std::move(FPixels);
    FPixels = NewOwned<TBitmap32Imp>();
    FHandOver = false;
    return taken;
  }

 private:
  Owned<TBitmap32Imp> FPixels = NewOwned<TBitmap32Imp>();
  bool FHandOver = false;
};

constexpr TColor32 Alpha(TColor32 C) noexcept { return C >> 24; }

// Per-channel combination of the picture's pixel F with the background B (colour channels only;
// the picture's alpha is kept).
template <class Op>
TPixelCombineEvent ChannelCombiner(Op op) {
  // The background pixel is both input and output, and the third argument is ignored. Adding F =
  // 0x80FF4020 to B = 0xFF204060 gives 0x20 + 0x60 = 0x80 for the lowest channel, 0x80 for the
  // next and 0xFF + 0x20 limited to 0xFF for the third; with F's alpha the result is 0x80FF8080.
  return [op](TColor32 F, TColor32& B, TColor32) {
    TColor32 r = F & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
      const int32_t f = static_cast<int32_t>((F >> shift) & 0xFF);
      const int32_t b = static_cast<int32_t>((B >> shift) & 0xFF);
      // An operation may return anything from -255 (subtraction) to 510 (addition). Without the
      // clamp the excess bits would spill into the neighbouring channels when shifted.
      r |= static_cast<TColor32>(std::clamp(op(f, b), 0, 255)) << shift;
    }
    B = r;
  };
}

}  // namespace

// ---- the base: stages 10, 15 and 16 ----

namespace {

// The width is widened before the multiplication, since 30000 x 20000 pixels of 4 bytes make
// 2,400,000,000 bytes, which no longer fits in 32 bits. A missing bitmap counts as 0.
int64_t BitmapBytes(const Owned<TBitmap32>& B) {
  return B ? int64_t{B->GetWidth()} * B->GetHeight() * 4 : 0;
}

}  // namespace

int64_t TBaseBitmapSlideShowObject::PreparedBytes() {
  // A picture with a texture holds its pixels twice (the texture of a software rasteriser is in
  // the process's memory too).
  const int64_t bytes = BitmapBytes(Bitmap);
  return Bitmap && d3d::TBitmapBinding::Find(*Bitmap) ? 2 * bytes : bytes;
}

int64_t TBaseExtBitmapSlideShowObject::PreparedBytes() {
  return TBaseBitmapSlideShowObject::PreparedBytes() + BitmapBytes(FTransitionBuffer);
}

TSlideShowProperties* TBaseBitmapSlideShowObject::SlideShowSettings() {
  // The result is never null, and the callers use it without a check. The fallback object is
  // shared by the objects that have no show with such properties, so a change made to it would
  // reach all of them.
  if (TSlideShow* show = FindOwnerSlideShow())
    if (auto* p = dynamic_cast<TSlideShowProperties*>(show->Properties())) return p;
  // Outside a document the objects play with the defaults of a new document (made once and
  // kept for the process).
  static TSlideShowProperties* defaults = New<TSlideShowProperties>();
  return defaults;
}

int32_t TBaseBitmapSlideShowObject::ExpectedDuration(IBaseSlideShowPlayer* Player, const char* Name,
                                                     Owned<TBenchmarkValue> Value, int32_t Default) {
  // Estimates and measurements meet through Name and Value: a stage has to record under the same
  // name it is estimated with, as "Scale" and "CreateTexture" do. The answer is cut to
  // 0..INT32_MAX before narrowing; without a player or benchmark the default stands.
  TBenchmark* bench = Player ? Player->GetBenchmark() : nullptr;
  if (!bench) return Default;
  const int64_t d = bench->GetDuration(Name, std::move(Value), Default);
  return static_cast<int32_t>(std::clamp<int64_t>(d, 0, INT32_MAX));
}

void TBaseBitmapSlideShowObject::RecordDuration(IBaseSlideShowPlayer* Player, const char* Name,
                                                Owned<TBenchmarkValue> Value, int64_t Milliseconds) {
  // Takes ownership of Value and stamps the measured time on it. The callers build Value before
  // the work starts, because the stage may replace the bitmap and the time belongs to the size
  // that went in.
  TBenchmark* bench = Player ? Player->GetBenchmark() : nullptr;
  if (!bench || !Value) return;
  Value->SetDuration(Milliseconds);
  bench->AddBenchmarkValue(Name, std::move(Value));
}

void TBaseBitmapSlideShowObject::CreatePlayHelper() {
  // An existing helper keeps its other state and just gets its placement reset to the object's own
  // one.
  if (!PlayHelper) PlayHelper = NewOwned<TBaseBitmapPlayHelper>();
  PlayHelper->PlayPlacement = GetPlacement();
}

TDoubleRect TBaseBitmapSlideShowObject::GetPlayPlacement() {
  // The helper's placement wins because it can differ from the object's: once ScaleBitmap has
  // drawn the picture into a frame-sized bitmap, the placement becomes the whole frame (0, 0, 1,
  // 1).
  return PlayHelper ? PlayHelper->PlayPlacement : GetPlacement();
}

TRect TBaseBitmapSlideShowObject::GetTargetRect(int32_t Width, int32_t Height) {
  if (!Bitmap) return TRect{};
  return CalcPlacementRect(Bitmap->GetWidth(), Bitmap->GetHeight(), GetPlayPlacement(), FKeepProportions, FStretch,
                           FPlacementMode, TRect{0, 0, Width, Height});
}

int32_t TBaseBitmapSlideShowObject::GetMipMapLevels(TBitmap32* Frame) {
  if (!Bitmap || !Frame) return 0;
  return std::max(0, FMoveBounds->MipLevels(Frame->GetWidth(), Frame->GetHeight(), Bitmap->GetWidth(),
                                            Bitmap->GetHeight()));
}

void TBaseBitmapSlideShowObject::AddInitializationStages(IBaseSlideShowPlayer* Player, int32_t Level) {
  TPreviewEditorSlideShowObject::AddInitializationStages(Player, Level);
  TSlideShowObjectInitializationList* list = InitializationList();
  if (!list || !Bitmap) return;
  // An exact Level asks for that one stage; -3 asks for those above the level the list has
  // reached. With Level -3 and a list at 10, stages 15 and 16 are added but 10 is not.
  const auto wanted = [&](int32_t N) { return Level == N || (Level == -3 && list->Level() < N); };
  const auto picSize = [&] { return NewOwned<TPicSizeBenchmarkValue>(Bitmap->GetWidth(), Bitmap->GetHeight()); };
  // Mip maps and textures are of use to a Direct3D player alone, so other players get just the
  // scaling stage from this class.
  const bool gpu = Player && Query<IDXSlideShowPlayer>(Player);
  if (wanted(10)) list->Add(New<TSlideShowObjectInitialization>(10, ExpectedDuration(Player, "Scale", picSize(), 500), 10));
  if (gpu && wanted(15)) list->Add(New<TSlideShowObjectInitialization>(15, 0, 15));
  if (gpu && wanted(16))
    list->Add(New<TSlideShowObjectInitialization>(16, ExpectedDuration(Player, "CreateTexture", picSize(), 10), 16));
}

bool TBaseBitmapSlideShowObject::GetInitStageInfo(int32_t StageID, TInitStageInfo& Info) {
  const bool inherited = TPreviewEditorSlideShowObject::GetInitStageInfo(StageID, Info);
  // Stage 16 is answered here whatever the inherited method said: it gets the idle flag and counts
  // as known. Other stages keep the inherited answer.
  if (StageID != 16) return inherited;
  Info.ID = StageID;
  Info.Flags = InitStageFlagSet(isfIdleInit);
  return true;
}

void TBaseBitmapSlideShowObject::PreparePlayHelper(IBaseSlideShowPlayer* Player) {
  // Each stage calls this, but the first one does the work. Later stages must find the same
  // helper, since the scale factor, placement and movement flags gathered so far live in it;
  // DeInit frees it, so the next playback starts afresh.
  if (PlayHelper) return;
  CreatePlayHelper();
  PlayHelper->QualityMode = SlideShowSettings()->GetQualityMode();
  Ref<IDXSlideShowPlayer> dx = Player ? Query<IDXSlideShowPlayer>(Player) : nullptr;
  // A null pool is the mark of software drawing from here on: stage 16 then makes no texture, and
  // the transition code chooses its buffers by it.
  WPool = dx ? dx->GetWPool() : nullptr;
  PlayHelper->DirectX = WPool != nullptr;
}

bool TBaseBitmapSlideShowObject::InitializeBase(TBitmap32* Dst, IBaseSlideShowPlayer* Player, int32_t ID) {
  // Stages without a case succeed, so a derived class can pass its own stage numbers through here
  // before handling them.
  switch (ID) {
    case 15:
      if (Bitmap) {
        TSlideShowProperties* s = SlideShowSettings();
        Bitmap->InitMipMaps(GetMipMapLevels(Dst), s->GetMipMapResamplerClassName(), s->GetMipMapKernelClassName());
      }
      return true;
    case 16: {
      if (!WPool || !Bitmap) return true;
      Owned<TStopWatch> watch = NewOwned<TStopWatch>();
      // Built before the bitmap may be exchanged for a copy below, and kept apart from the
      // stopwatch so that it can be moved into the record at the end.
      auto value = NewOwned<TPicSizeBenchmarkValue>(Bitmap->GetWidth(), Bitmap->GetHeight());
      auto* imp = dynamic_cast<TBitmap32Imp*>(Bitmap.get());
      if (!imp) {
        // Textures are made of the program's bitmap interface.
        Owned<TBitmap32Imp> copy = NewOwned<TBitmap32Imp>();
        copy->Assign(Bitmap.get());
        imp = copy.get();
        // Moving the owner does not move the bitmap itself, so imp still points to the right
        // object afterwards.
        Bitmap = std::move(copy);
      }
      std::string unique;
      if (Ref<IFilename> f = Query<IFilename>(AsIInterface())) unique = platform::ExtractFileName(f->GetFilename());
      d3d::TWTexture* texture =
          WPool->WTextures().Add(static_cast<IBitmap32*>(imp), ClassName() + "ssoiBitmap", false, gpu::D3DFMT_A8R8G8B8,
                                 GetMipMapLevels(Dst), false, false, unique);
      // The texture is tied to the bitmap object, not to this object, so replacing Bitmap after
      // this stage would lose the tie. PreparedBytes looks for the same binding and then counts
      // the pixels twice.
      d3d::TBitmapBinding::Of(*Bitmap).SetTexture(texture);
      RecordDuration(Player, "CreateTexture", std::move(value), watch->Time());
      return true;
    }
    default:
      return true;
  }
}

bool TBaseBitmapSlideShowObject::Initialize(TBitmap32* Dst, IBaseSlideShowPlayer* Player, int32_t ID) {
  if (!TPreviewEditorSlideShowObject::Initialize(Dst, Player, ID)) return false;
  // Has to come before any stage's work: scaling reads the helper's placement and the texture
  // stage reads WPool.
  PreparePlayHelper(Player);
  if (ID == 10) {
    if (!Bitmap) return true;
    Owned<TStopWatch> watch = NewOwned<TStopWatch>();
    auto value = NewOwned<TPicSizeBenchmarkValue>(Bitmap->GetWidth(), Bitmap->GetHeight());
    const TRect frame = Dst ? Dst->BoundsRect() : TRect{};
    const bool ok = ScaleBitmap(frame, SlideShowSettings()->GetStretchFilter(), true, false, Bitmap);
    if (ok) RecordDuration(Player, "Scale", std::move(value), watch->Time());
    return ok;
  }
  return InitializeBase(Dst, Player, ID);
}

void TBaseBitmapSlideShowObject::DeInit() {
  TPreviewEditorSlideShowObject::DeInit();
  Bitmap.Free();
  ErrorPicture.Free();
  // The helper goes together with the bitmap because its placement and scale factor describe the
  // pixels just freed. Keeping it would make the next preparation scale a newly loaded picture by
  // the old values.
  FreePlayHelper();
  InitError = 0;
  // The pool belongs to the player of this playback; the next preparation asks its player.
  WPool = nullptr;
}

void TBaseBitmapSlideShowObject::SetBitmapBlendMode(TBitmap32* B, TBlendMode Mode) {
  if (!B) return;
  // A combiner left from an earlier mode is dropped first, since the opaque and transparent cases
  // return without setting one. The remaining modes set their combiner and share the custom draw
  // mode at the end.
  B->FOnPixelCombine = nullptr;
  switch (Mode) {
    case bmOpaque:
      B->SetDrawMode(dmOpaque);
      return;
    case bmTransparent:
      B->SetDrawMode(dmBlend);
      return;
    case bmAdd:
      B->FOnPixelCombine = ChannelCombiner([](int32_t f, int32_t b) { return f + b; });
      break;
    case bmSub:
      // The picture is taken away from the background: f = 50 on b = 200 gives 150, while f = 200
      // on b = 50 gives -150, which the combiner limits to 0.
      B->FOnPixelCombine = ChannelCombiner([](int32_t f, int32_t b) { return b - f; });
      break;
    case bmModulate:
      // Dividing by 256 keeps the product within a byte: 128 * 200 / 256 = 100, and 255 * 255 /
      // 256 = 254.
      B->FOnPixelCombine = ChannelCombiner([](int32_t f, int32_t b) { return f * b / 256; });
      break;
    case bmMin:
      B->FOnPixelCombine = ChannelCombiner([](int32_t f, int32_t b) { return std::min(f, b); });
      break;
    case bmMax:
      B->FOnPixelCombine = ChannelCombiner([](int32_t f, int32_t b) { return std::max(f, b); });
      break;
  }
  B->SetDrawMode(dmCustom);
}

bool TBaseBitmapSlideShowObject::ScaleBitmap(const TRect& Frame, TStretchFilter Filter, bool AllowFill, bool Skip,
                                             Owned<TBitmap32>& B) {
  // On success B is scaled, or left as it is if the size already fits, and carries the object's
  // blend mode. A failure returns false with B still holding the old bitmap, because the new one
  // is moved in after all drawing is done.
  if (!B || Skip) return true;
  SetStretchFilter(B.get(), Filter);
  const TRect R = CalcPlacementRect(B->GetWidth(), B->GetHeight(), GetPlayPlacement(), FKeepProportions, FStretch,
                                    FPlacementMode, Frame);
  const bool fill = GetFillBorder();
  // With a border fill the result is as large as the frame rather than the placed picture, so the
  // drawing is needed even when the picture's own size already matches.
  if (R.Width() != B->GetWidth() || R.Height() != B->GetHeight() || fill) {
    // Unless cropping, the whole picture is the source. Cropping takes a part with R's
    // proportions, positioned by the placement mode, so that the edges are cut off instead of the
    // picture being distorted.
    TRect S = B->BoundsRect();
    if (FKeepProportions == smCrop)
      S = AlignPlacedRect(FitRectProportional(R, B->BoundsRect(), false), B->BoundsRect(), FPlacementMode);
    Owned<TBitmap32> N = NewOwned<TBitmap32Imp>();
    try {
      SetStretchFilter(N.get(), Filter);
      if (fill && AllowFill) {
        const int32_t w = Frame.Width(), h = Frame.Height();
        N->SetSize(w, h);
        TRect r = R;
        // R is in frame coordinates, while N starts at 0, 0. Without the shift a frame that does
        // not begin at the origin would have its picture displaced.
        OffsetRect(r, -Frame.Left, -Frame.Top);
        if (GetBlendMode() != bmOpaque) {
          // A picture that lets the background through needs the colour under it as well as around
          // it. Merging is used so that the alpha of both layers goes into the result.
          N->Clear(FFillColor);
          B->SetDrawMode(dmBlend);
          B->SetCombineMode(cmMerge);
        } else {
          // Only the bands around the picture: the picture covers the rest.
          N->FillRectS(0, 0, w, r.Top, FFillColor);
          N->FillRectS(0, r.Bottom, w, h, FFillColor);
          N->FillRectS(0, r.Top, r.Left, r.Bottom, FFillColor);
          N->FillRectS(r.Right, r.Top, w, r.Bottom, FFillColor);
          B->SetDrawMode(dmOpaque);
        }
        try {
          B->DrawTo(N.get(), r, S);
        } catch (const Exception&) {
          // A picture that cannot be drawn leaves the filled frame.
          LogSwallowedException("TBaseBitmapSlideShowObject.ScaleBitmap: the picture is not drawn into its frame");
        }
        B->SetCombineMode(cmBlend);
        if (!PlayHelper) CreatePlayHelper();
        // The bitmap now includes the border and fills the frame. With the old placement still in
        // force, GetTargetRect would shrink it into the picture's place a second time.
        PlayHelper->PlayPlacement = TDoubleRect{0, 0, 1, 1};
      } else {
        // A very thin picture can round to a width or height of 0; at least one pixel is kept so
        // that there is something to draw.
        N->SetSize(std::max(1, R.Width()), std::max(1, R.Height()));
        B->SetDrawMode(dmOpaque);
        B->DrawTo(N.get(), N->BoundsRect(), S);
      }
    } catch (const Exception&) {
      return false;
    }
    B = std::move(N);
  }
  SetBitmapBlendMode(B.get(), FBlendMode);
  return true;
}

bool TBaseBitmapSlideShowObject::AssignBitmap(TPicture* Source, Owned<TBitmap32>& B) {
  // A null source counts as success and leaves B alone. Otherwise B becomes either the decoded
  // bitmap itself or a fresh copy, and in the first case the source picture is empty afterwards,
  // so it can be handed over once.
  if (!Source) return true;
  if (auto* decoded = dynamic_cast<TDecodedPixelsGraphic*>(Source->Graphic()); decoded && decoded->HandOver()) {
    // Decoded straight into a bitmap for this hand-over: that bitmap becomes B, not copied.
    B = decoded->TakePixels();
    return true;
  }
  Owned<TBitmap32Imp> n = NewOwned<TBitmap32Imp>();
  Source->AssignTo(static_cast<IBitmap32*>(n.get()));
  B = std::move(n);
  return true;
}

bool TBaseBitmapSlideShowObject::TakeOverBitmap(Owned<TBitmap32>& Source, bool FreeSource, Owned<TBitmap32>& B) {
  if (!Source) return true;
  Owned<TBitmap32Imp> n = NewOwned<TBitmap32Imp>();
  // The pixels are copied even when the source is to be freed, which gives B the TBitmap32Imp type
  // that textures and effect chains need. Both bitmaps exist for a moment, so the peak memory is
  // twice the picture's.
  n->Assign(Source.get());
  B = std::move(n);
  if (FreeSource) Source.Free();
  return true;
}

void TBaseBitmapSlideShowObject::MergeWithFillColor() {
  if (!Bitmap) return;
  Owned<TBitmap32> n = NewOwned<TBitmap32Imp>();
  n->SetSize(Bitmap->GetWidth(), Bitmap->GetHeight());
  n->Clear(FFillColor);
  SetStretchFilter(n.get(), GetStretchFilter(Bitmap.get()));
  // The modes are saved before they are changed for the merge and then given to the new bitmap,
  // along with the filter and the combiner. The object is thus drawn as before, with its
  // transparent areas now backed by the fill colour.
  const TDrawMode dm = Bitmap->GetDrawMode();
  const TCombineMode cm = Bitmap->GetCombineMode();
  Bitmap->SetDrawMode(dmBlend);
  Bitmap->SetCombineMode(cmMerge);
  Bitmap->DrawTo(n.get(), 0, 0);
  n->SetDrawMode(dm);
  n->SetCombineMode(cm);
  n->FOnPixelCombine = Bitmap->FOnPixelCombine;
  Bitmap = std::move(n);
}

// The base keeps no size. A derived class that overrides this is called while the picture loading
// lock is held.
void TBaseBitmapSlideShowObject::StoreOriginalImageSize(int32_t, int32_t) {}

bool TBaseBitmapSlideShowObject::LoadPicture(const std::string& FileName, int32_t ThumbWidth, int32_t ThumbHeight,
                                             bool Thumbnail, TSlideShowObject* Owner, Owned<TPicture>& Picture) {
  std::lock_guard<std::mutex> hold(PictureLoadingLock());
  Ref<ISearchPathProvider> paths = Owner ? Query<ISearchPathProvider>(Owner->AsIInterface()) : nullptr;
  if (Thumbnail) {
    Ref<IExtJPEGImage> jpeg;
    int32_t ow = 0, oh = 0;
    // False from the JPEG loader leads to the general loader, whereas true without an image is an
    // error. The size stored after a thumbnail is ow x oh, because the decoded picture is smaller
    // than the one in the file.
    if (!LoadJPEGThumbnailViaFileAccess(FileName, jpeg, ThumbWidth, ThumbHeight, paths.get(), ow, oh)) {
      if (!LoadPictureViaFileAccess(nullptr, FileName, paths.get(), Picture)) return false;
      StoreOriginalImageSize(Picture->GetWidth(), Picture->GetHeight());
      return true;
    }
    if (!jpeg) {
      Picture.Free();
      InitError = 1;
      return false;
    }
    if (!Picture) Picture = NewOwned<TPicture>();
    StoreOriginalImageSize(ow, oh);
    Owned<TDecodedPixelsGraphic> g = NewOwned<TDecodedPixelsGraphic>();
    // The hand-over flag stays off here, so AssignBitmap copies these pixels and the picture can
    // be used again.
    jpeg->AssignTo(static_cast<IBitmap32*>(g->Pixels()));
    Picture->SetGraphic(std::move(g));
    return true;
  }
  if (!LoadPictureViaFileAccess(nullptr, FileName, paths.get(), Picture)) {
    // A nonzero InitError together with a missing bitmap makes the extended class skip its own
    // work in each stage; DeInit sets it back to 0.
    InitError = 2;
    return false;
  }
  StoreOriginalImageSize(Picture->GetWidth(), Picture->GetHeight());
  return true;
}

// ---- the extended base: effects, scaling to the shown size, transition ----

Ref<IBitmapFXTree> TBaseExtBitmapSlideShowObject::FirstEffectTree() {
  // This chain runs in stage 9, before the picture is scaled to its shown size; the one from
  // SecondEffectTree runs in stage 11, after that. Missing effect data or a missing property gives
  // a null tree, which TreeHasEffects takes as no effects.
  Ref<IBitmapFXBaseEditorProperty> p = FBitmapFXData ? Query<IBitmapFXBaseEditorProperty>(FBitmapFXData->GetData()) : nullptr;
  return p ? p->GetBitmapFXSimple() : nullptr;
}

Ref<IBitmapFXTree> TBaseExtBitmapSlideShowObject::SecondEffectTree() {
  Ref<IBitmapFXBaseEditorProperty> p = FBitmapFXData ? Query<IBitmapFXBaseEditorProperty>(FBitmapFXData->GetData()) : nullptr;
  return p ? p->GetBitmapFXTree() : nullptr;
}

namespace {

bool TreeHasEffects(const Ref<IBitmapFXTree>& Tree) {
  Ref<ITree> t = Tree ? Query<ITree>(Tree) : nullptr;
  return t && HasEnabledEffects(t.get());
}

}  // namespace

bool TBaseExtBitmapSlideShowObject::HasEffects() {
  // Besides guarding the chains, a true result keeps LoadPictureForFrame from decoding a reduced
  // JPEG, so the effects work on the full picture.
  return (FBitmapFXData->GetEnabled() && TreeHasEffects(FirstEffectTree())) || TreeHasEffects(SecondEffectTree());
}

TBlendMode TBaseExtBitmapSlideShowObject::GetBlendMode() {
  const TBlendMode inherited = TBaseBitmapSlideShowObject::GetBlendMode();
  // A chain can leave transparent pixels, so with enabled effects an opaque, additive or other
  // mode turns into bmTransparent. ScaleBitmap then sets blending, and the fill code draws the
  // border colour beneath the picture too.
  if (inherited == bmTransparent) return inherited;
  if (TreeHasEffects(FirstEffectTree()) || TreeHasEffects(SecondEffectTree())) return bmTransparent;
  return inherited;
}

int32_t TBaseExtBitmapSlideShowObject::GetMipMapLevels(TBitmap32* Frame) {
  const int32_t inherited = TBaseBitmapSlideShowObject::GetMipMapLevels(Frame);
  if (!Bitmap || !Frame) return inherited;
  // Panning can shrink the picture on screen independently of the movement of its bounds, so the
  // larger of the two needs decides.
  return std::max(inherited, FMovePanning->MipLevels(Frame->GetWidth(), Frame->GetHeight(), Bitmap->GetWidth(),
                                                     Bitmap->GetHeight()));
}

void TBaseExtBitmapSlideShowObject::AddInitializationStages(IBaseSlideShowPlayer* Player, int32_t Level) {
  TBaseBitmapSlideShowObject::AddInitializationStages(Player, Level);
  TSlideShowObjectInitializationList* list = InitializationList();
  if (!list) return;
  const auto wanted = [&](int32_t N) { return Level == N || (Level == -3 && list->Level() < N); };
  TSlideShowProperties* settings = SlideShowSettings();
  // Unlike the base, this method goes on without a bitmap: the estimates then use a size of 0 x 0,
  // and the transition stages are still listed.
  const int32_t pw = Bitmap ? Bitmap->GetWidth() : 0, ph = Bitmap ? Bitmap->GetHeight() : 0;
  const auto picSize = [&] { return NewOwned<TPicSizeBenchmarkValue>(pw, ph); };
  const auto fxValue = [&](const Ref<IBitmapFXTree>& Tree) {
    Ref<ITree> t = Tree ? Query<ITree>(Tree) : nullptr;
    // Without a tree the span has length 0, so the null entry of the array is never handed on.
    ITree* trees[1] = {t.get()};
    return NewOwned<TBitmapFXApplyBenchmarkValue>(pw, ph, std::span<ITree* const>(trees, t ? 1 : 0));
  };
  const bool first = TreeHasEffects(FirstEffectTree());
  const bool second = TreeHasEffects(SecondEffectTree());
  const TSlideShowQualityMode quality = settings->GetQualityMode();
  // Scaling ahead of the first chain is done at these two quality levels. At the others the chain
  // works on the picture as loaded, and BitmapScaleFactor is not changed beforehand.
  if (wanted(8) && first && (quality == ssqmNonRealtime || quality == ssqmBest))
    list->Add(New<TSlideShowObjectInitialization>(8, ExpectedDuration(Player, "ScaleProportional", picSize(), 500), 10));
  if (wanted(9) && first)
    list->Add(New<TSlideShowObjectInitialization>(9, ExpectedDuration(Player, "iApplyFXEffects", fxValue(FirstEffectTree()), 500), 9));
  if (wanted(11) && second)
    list->Add(New<TSlideShowObjectInitialization>(11, ExpectedDuration(Player, "iApplyFXEffects", fxValue(SecondEffectTree()), 500), 11));
  if (wanted(12) && second)
    list->Add(New<TSlideShowObjectInitialization>(12, ExpectedDuration(Player, "CorrectScale", picSize(), 20), 12));
  // A fixed picture is left out because ScaleBitmap has already merged it with its border through
  // MergeWithBackground. One that moves must stay separate from the border, so just the colour
  // behind its own pixels is merged in.
  if (wanted(13) && Player && Query<IDXSlideShowPlayer>(Player) && GetFillBorder() && GetBlendMode() == bmTransparent &&
      !IsFixedBitmap())
    list->Add(New<TSlideShowObjectInitialization>(13, ExpectedDuration(Player, "FillBorder", picSize(), 10), 13));
  if (wanted(19)) list->Add(New<TSlideShowObjectInitialization>(19, 1, 19));
  if (wanted(20)) {
    // Building the list has a side effect here: the transition is freed, so stages run later find
    // none and NeedsTransitionBuffer judges by the transparency track alone.
    if (settings->GetDeactivateTransitions())
      FreeTransition();
    else
      list->Add(New<TSlideShowObjectInitialization>(
          20, ExpectedDuration(Player, "iTransition", NewOwned<TIntegerBenchmarkValue>(0), 20), 20));
  }
  if (wanted(21) && !settings->GetDeactivateTransitions()) list->Add(New<TSlideShowObjectInitialization>(21, 20, 21));
}

bool TBaseExtBitmapSlideShowObject::GetInitStageInfo(int32_t StageID, TInitStageInfo& Info) {
  const bool inherited = TBaseBitmapSlideShowObject::GetInitStageInfo(StageID, Info);
  if (StageID != 21) return inherited;
  Info.ID = StageID;
  Info.Flags = InitStageFlagSet(isfIdleInit);
  return true;
}

void TBaseExtBitmapSlideShowObject::SetEffectsEnabled(bool Value) {
  // The effects are part of the prepared pixels and cannot be taken out again, so a change throws
  // the preparation away. An unchanged value must return early, or it would discard a finished
  // picture for nothing.
  if (FBitmapFXData->GetEnabled() == Value) return;
  FBitmapFXData->SetEnabled(Value);
  DeInit();
}

bool TBaseExtBitmapSlideShowObject::ApplyEffects(Ref<IBitmap32>& Picture, IInterface* Tree, float Scale) {
  TFloatMatrix m = IdentityFloatMatrix;
  ApplyBitmapFXTree(Tree, Picture, m, fxqNonRealtime, Scale, true);
  return true;
}

void TBaseExtBitmapSlideShowObject::ApplyEffectsToBitmap(IInterface* Tree, float Scale) {
  if (!Bitmap) return;
  // The chain works on a reference-counted interface, which TBitmap32Imp alone provides here;
  // another bitmap type is copied into one first.
  auto* imp = dynamic_cast<TBitmap32Imp*>(Bitmap.get());
  if (!imp) {
    Owned<TBitmap32Imp> copy = NewOwned<TBitmap32Imp>();
    copy->Assign(Bitmap.get());
    Bitmap = std::move(copy);
    imp = static_cast<TBitmap32Imp*>(Bitmap.get());
  }
  (void)Bitmap.Release();
  // Ownership passes from Bitmap to the interface reference. The release comes first so that the
  // pixels do not have two owners while the chain runs, and during that time Bitmap is empty.
  Ref<IBitmap32> picture = imp->ActAsInterface();
  // Whatever happens in the chain, the picture it leaves becomes the object's bitmap again.
  auto takeBack = Finally([&] {
    if (!picture) return;
    if (auto* back = dynamic_cast<TBitmap32Imp*>(AsTBitmap32(picture.get()))) {
      // The switch back to an owned object must happen before the reference is cleared, otherwise
      // dropping the last reference would destroy the bitmap that Bitmap has just taken. A chain
      // may also have put another bitmap in place of the original, which is why the result is
      // looked up from picture rather than from imp.
      back->ActAsObject();
      Bitmap.Reset(back);
    } else {
      Owned<TBitmap32Imp> copy = NewOwned<TBitmap32Imp>();
      copy->Assign(picture.get());
      Bitmap = std::move(copy);
    }
    picture = nullptr;
  });
  ApplyEffects(picture, Tree, Scale);
}

TRect TBaseExtBitmapSlideShowObject::PaintBufferBounds(IBaseSlideShowPlayer* Player, TBitmap32* Fallback) {
  if (TBitmap32* p = Player ? Player->GetPaintBuffer() : nullptr) return p->BoundsRect();
  return Fallback ? Fallback->BoundsRect() : TRect{};
}

bool TBaseExtBitmapSlideShowObject::Initialize(TBitmap32* Dst, IBaseSlideShowPlayer* Player, int32_t ID) {
  // Stage 10 goes past the direct base to the class above it. The base would carry out its own
  // stage 10 first, and the picture would be scaled and timed twice.
  if (ID != 10) {
    if (!TBaseBitmapSlideShowObject::Initialize(Dst, Player, ID)) return false;
  } else {
    if (!TPreviewEditorSlideShowObject::Initialize(Dst, Player, ID)) return false;
    PreparePlayHelper(Player);
  }
  // A picture that could not be loaded has nothing to scale, filter or bring in with a
  // transition: it draws the missing-file picture instead.
  if (!Bitmap && InitError != 0) return true;
  const TRect frame = Dst ? Dst->BoundsRect() : TRect{};
  TSlideShowProperties* settings = SlideShowSettings();
  const TStretchFilter filter = settings->GetStretchFilter();
  Owned<TStopWatch> watch = NewOwned<TStopWatch>();
  const auto picSize = [&] {
    return NewOwned<TPicSizeBenchmarkValue>(Bitmap ? Bitmap->GetWidth() : 0, Bitmap ? Bitmap->GetHeight() : 0);
  };
  // A chain whose effect fails leaves the picture as far as it got; the player is warned and
  // the object plays on.
  const auto applyChain = [&](const Ref<IBitmapFXTree>& Tree, float Resolution) {
    Ref<ITree> t = Tree ? Query<ITree>(Tree) : nullptr;
    ITree* trees[1] = {t.get()};
    auto value = NewOwned<TBitmapFXApplyBenchmarkValue>(Bitmap ? Bitmap->GetWidth() : 0,
                                                        Bitmap ? Bitmap->GetHeight() : 0,
                                                        std::span<ITree* const>(trees, t ? 1 : 0));
    // Success is reported even after an exception, so one failing effect does not stop the
    // preparation. Its time is not recorded, since a chain that broke off early would spoil later
    // estimates.
    try {
      ApplyEffectsToBitmap(Tree.get(), Resolution);
    } catch (const std::exception& e) {
      if (Ref<IErrorCounter> errors = Player ? Player->GetErrorCounter() : nullptr)
        errors->AddError(e.what(), -1, etWarning);
      return true;
    }
    RecordDuration(Player, "iApplyFXEffects", std::move(value), watch->Time());
    return true;
  };
  switch (ID) {
    case 8: {
      auto value = picSize();
      // KeepScale is false, so the change in width goes into BitmapScaleFactor, which the next
      // stage needs for its resolution.
      const bool ok = ScaleToTargetSize(frame, filter, false, Bitmap);
      if (ok) RecordDuration(Player, "ScaleProportional", std::move(value), watch->Time());
      return ok;
    }
    case 9:
      if (!FBitmapFXData->GetEnabled() || !HasEffects() || !Bitmap) return true;
      {
        TRect p;
        int32_t w = 0, h = 0;
        // The results are not used; what lasts is that the call refreshes the helper's movement
        // flags.
        CalcTargetSize(frame, Bitmap->GetWidth(), Bitmap->GetHeight(), p, w, h);
      }
      // The resolution follows the shrinking done in stage 8: a picture reduced from 4000 to 1920
      // pixels has the factor 0.48 and is processed at 46.08 instead of 96.
      return applyChain(FirstEffectTree(), 96.0f * PlayHelper->BitmapScaleFactor);
    case 10: {
      auto value = picSize();
      // With a second chain to come the border is not merged yet, or the effects would change the
      // border as well. Stage 12 scales again with the fill allowed.
      const bool ok = ScaleBitmap(frame, filter, !TreeHasEffects(SecondEffectTree()), false, Bitmap);
      if (ok) RecordDuration(Player, "Scale", std::move(value), watch->Time());
      return ok;
    }
    case 11: {
      if (!FBitmapFXData->GetEnabled() || !HasEffects() || !Bitmap) return true;
      TRect p;
      int32_t w = 0, h = 0;
      CalcTargetSize(frame, Bitmap->GetWidth(), Bitmap->GetHeight(), p, w, h);
      const double shown = p.Width();
      double resolution = 96.0 * frame.Width() / 1024.0;
      // The base value grows with the frame, 96 * 1920 / 1024 = 180 for a width of 1920. If 1000
      // of the bitmap's 2000 pixels are shown, it is doubled to 360, because the visible part then
      // has half of the bitmap's detail. An empty part keeps the base value.
      if (shown > 0) resolution = 96.0 * (Bitmap->GetWidth() / shown) * frame.Width() / 1024.0;
      return applyChain(SecondEffectTree(), static_cast<float>(resolution));
    }
    case 12: {
      auto value = picSize();
      // The second chain may have changed the picture's size, so it is brought to the target once
      // more, this time with the border.
      const bool ok = ScaleBitmap(frame, filter, true, false, Bitmap);
      if (ok) RecordDuration(Player, "CorrectScale", std::move(value), watch->Time());
      return ok;
    }
    case 13: {
      auto value = picSize();
      MergeWithFillColor();
      RecordDuration(Player, "FillBorder", std::move(value), watch->Time());
      return true;
    }
    case 14:
      // Makes the outermost ring of pixels transparent but keeps its colours, so the edges fade
      // out when blended. A picture of 2 pixels or less in either direction would have nothing
      // left inside the ring. The second loop leaves out the first and last row, which the first
      // loop has done.
      if (Bitmap && Bitmap->GetWidth() > 2 && Bitmap->GetHeight() > 2) {
        const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
        for (int32_t x = 0; x < w; ++x) {
          Bitmap->SetPixel(x, 0, Bitmap->GetPixel(x, 0) & 0x00FFFFFFu);
          Bitmap->SetPixel(x, h - 1, Bitmap->GetPixel(x, h - 1) & 0x00FFFFFFu);
        }
        for (int32_t y = 1; y < h - 1; ++y) {
          Bitmap->SetPixel(0, y, Bitmap->GetPixel(0, y) & 0x00FFFFFFu);
          Bitmap->SetPixel(w - 1, y, Bitmap->GetPixel(w - 1, y) & 0x00FFFFFFu);
        }
        Bitmap->SetDrawMode(dmBlend);
        RecordDuration(Player, "iTransition", NewOwned<TIntegerBenchmarkValue>(0), watch->Time());
      }
      return true;
    case 19:
      // The transition gets the pool before NeedsTransitionBuffer asks what it supports.
      // InitTransition relies on this stage for the buffer that it uses as its source.
      if (FTransition) FTransition->WPool = WPool;
      return !NeedsTransitionBuffer() || CreateTransitionBuffer(Player);
    case 20: {
      const bool ok = InitTransition(Player);
      if (ok) RecordDuration(Player, "iTransition", NewOwned<TIntegerBenchmarkValue>(0), watch->Time());
      return ok;
    }
    case 21:
      return !FTransition || FTransition->InitInIdle();
    default:
      return true;
  }
}

void TBaseExtBitmapSlideShowObject::DeInit() {
  TBaseBitmapSlideShowObject::DeInit();
  // The transition itself is kept for the next playback and just gives up its prepared state,
  // whereas the buffer and the transfer map are made anew.
  if (FTransition) FTransition->DeInit();
  FTransitionBuffer.Free();
  FTransferMap.Free();
  FStandIn = nullptr;
}

bool TBaseExtBitmapSlideShowObject::ResizeBitmap(Owned<TBitmap32>& B, const TRect& S, bool Exact, int32_t H, int32_t W) {
  if (!B) return true;
  // The parameters come as height, then width. Exact allows any size; otherwise the result may
  // stay smaller than asked, and ResizedCompletely tells the later stages so.
  int32_t w = W, h = H;
  if (!Exact) {
    const double sw = std::max(1, S.Width()), sh = std::max(1, S.Height());
    // One enlarged direction is enough: a 1000 x 800 part wanted at 1600 x 400 stays at 1000 x
    // 800, since mixing both rules would distort the stored picture.
    if (W / sw > 1 || H / sh > 1) {
      // Pictures are not enlarged in memory: the drawing step enlarges them.
      w = S.Width();
      h = S.Height();
    }
  }
  const TSlideShowQualityMode quality = PlayHelper ? PlayHelper->QualityMode : SlideShowSettings()->GetQualityMode();
  if (WPool && WPool->DX() && (quality == ssqmBetter || quality == ssqmGood)) {
    const int32_t mw = static_cast<int32_t>(std::min<uint32_t>(WPool->DX()->MaxTextureWidth(), INT32_MAX));
    const int32_t mh = static_cast<int32_t>(std::min<uint32_t>(WPool->DX()->MaxTextureHeight(), INT32_MAX));
    if (mw > 0 && mh > 0 && (w > mw || h > mh)) {
      // The size is reduced in proportion until both sides fit a texture: 20000 x 10000 under a
      // limit of 16384 x 16384 becomes 16384 x 8192.
      const TRect fitted = FitRectProportional(TRect{0, 0, w, h}, TRect{0, 0, mw, mh}, false);
      w = fitted.Width();
      h = fitted.Height();
    }
  }
  w = std::max(1, w);
  h = std::max(1, h);
  // Compared after the limits, so a size cut by any of them counts as incomplete.
  // NeedsTransitionBuffer then asks for a buffer, as the bitmap cannot stand for the picture at
  // its shown size.
  if (PlayHelper) PlayHelper->ResizedCompletely = w == W && h == H;
  if (S == B->BoundsRect() && w == B->GetWidth() && h == B->GetHeight()) return true;
  Owned<TBitmap32> n = NewOwned<TBitmap32Imp>();
  try {
    n->SetSize(w, h);
    // The new bitmap inherits the drawing state before B is switched to opaque. Opaque drawing
    // copies the alpha values as they are, while blending onto the empty bitmap would change them.
    n->SetDrawMode(B->GetDrawMode());
    n->SetCombineMode(B->GetCombineMode());
    n->FOnPixelCombine = B->FOnPixelCombine;
    SetStretchFilter(n.get(), GetStretchFilter(B.get()));
    B->SetDrawMode(dmOpaque);
    B->DrawTo(n.get(), n->BoundsRect(), S);
  } catch (const Exception&) {
    return false;
  }
  B = std::move(n);
  return true;
}

bool TBaseExtBitmapSlideShowObject::ScaleToTargetSize(const TRect& Frame, TStretchFilter Filter, bool KeepScale,
                                                      Owned<TBitmap32>& B) {
  if (!B) return true;
  SetStretchFilter(B.get(), Filter);
  TRect p;
  int32_t w = 0, h = 0;
  CalcTargetSize(Frame, B->GetWidth(), B->GetHeight(), p, w, h);
  // The picture covers the target in full and keeps its proportions: 4000 x 3000 for a target of
  // 1920 x 1080 becomes 1920 x 1440, the larger of the factors 0.48 and 0.36 deciding.
  const TRect d = CoverRectProportional(B->BoundsRect(), TRect{0, 0, w, h}, false);
  const int32_t oldWidth = B->GetWidth();
  if (!ResizeBitmap(B, B->BoundsRect(), !KeepScale, d.Height(), d.Width())) return false;
  // Multiplied rather than set, so that repeated scaling adds up to the total change since
  // loading.
  if (!KeepScale && PlayHelper && oldWidth > 0)
    PlayHelper->BitmapScaleFactor *= static_cast<float>(B->GetWidth()) / static_cast<float>(oldWidth);
  return true;
}

namespace {

constexpr int32_t kWidthDim = TPictureMoveTrack::kWidth;
constexpr int32_t kHeightDim = TPictureMoveTrack::kHeight;

bool TrackSizeChanges(TPictureMoveTrack* Track) {
  // A single key cannot change the size. With more keys the extremes are compared exactly, so even
  // a tiny difference counts as a change.
  if (Track->Count() < 2) return false;
  return Track->GetMinimum(kWidthDim) != Track->GetMaximum(kWidthDim) ||
         Track->GetMinimum(kHeightDim) != Track->GetMaximum(kHeightDim);
}

}  // namespace

void TBaseExtBitmapSlideShowObject::CalcTargetSize(const TRect& Frame, int32_t Pw, int32_t Ph, TRect& P,
                                                   int32_t& Width, int32_t& Height) {
  // Works out how large the whole picture must be for its most enlarged moment, depending on
  // whether panning moves, panning zooms and the bounds change size. P is the part of the picture
  // to keep. The flags written to the helper are read later by ScaleBitmap.
  const bool panMoves = FMovePanning->Count() > 1;
  const bool panSize = TrackSizeChanges(FMovePanning.get());
  const bool moveSize = TrackSizeChanges(FMoveBounds.get());
  if (PlayHelper) {
    PlayHelper->PanPosChanging = panMoves;
    PlayHelper->PanSizeChanging = panSize;
    PlayHelper->MoveSizeChanging = moveSize;
    PlayHelper->MovePosChanging = FMoveBounds->Count() > 1;
  }
  const TRect whole{0, 0, Pw, Ph};
  P = whole;
  // One panning key that does not show everything is a fixed crop: bounds 0.25, 0, 0.75, 1 on 4000
  // x 3000 give 1000, 0, 3000, 3000. This part survives when nothing changes size or pans; the
  // other branches set P back to the whole picture, since other parts may be shown later.
  if (!panSize && FMovePanning->Count() == 1) {
    const TTimeRect* k = FMovePanning->GetItem(0);
    if (k->Width() != 1 || k->Height() != 1) {
      const TDoubleRect b = k->GetBounds();
      P = TRect{RoundSaturated(b.Left * Pw), RoundSaturated(b.Top * Ph), RoundSaturated(b.Right * Pw), RoundSaturated(b.Bottom * Ph)};
    }
  }
  // On screen: the destination of the shown part at time t; in the picture: the shown part.
  const auto at = [&](double t) { return CalcRects(t, Frame, true, true, true, Pw, Ph); };
  const auto dw = [](const TPictureDrawRects& r) { return r.Dest.Right - r.Dest.Left; };
  const auto dh = [](const TPictureDrawRects& r) { return r.Dest.Bottom - r.Dest.Top; };
  const auto sw = [](const TPictureDrawRects& r) { return r.Source.Right - r.Source.Left; };
  const auto sh = [](const TPictureDrawRects& r) { return r.Source.Bottom - r.Source.Top; };
  // The scale of the smallest shown part at the times t1 and t2.
  const auto scaleAt = [&](double t1, double t2) {
    // A part of 1000 x 750 shown at 1920 x 1080 needs max(1.92, 1.44) = 1.92. Empty parts are
    // skipped to avoid dividing by 0, and if both are empty the result stays 0, which the callers
    // turn into a size of 1.
    double s = 0;
    for (double t : {t1, t2}) {
      const TPictureDrawRects r = at(t);
      if (sw(r) > 0 && sh(r) > 0) s = std::max(s, std::max(dw(r) / sw(r), dh(r) / sh(r)));
    }
    return s;
  };
  TSlideShowProperties* settings = SlideShowSettings();
  if (panMoves) {
    if (moveSize) {
      // With panning and bounds both in motion the largest moment need not lie on a key, so the
      // whole duration is searched. The end is included: 5000 ms take 5001 calls of CalcRects,
      // which makes the cost grow with the duration.
      const int32_t duration = GetDuration();
      if (duration > 0) {
        // The largest rounded size over every millisecond: rounding keeps order, so the largest
        // value is rounded once at the end (a value that is no number rounds to 0 and counts
        // as 0).
        const auto num = [](double V) { return V == V ? V : 0.0; };
        double w = -HUGE_VAL, h = -HUGE_VAL;
        for (int32_t t = 0; t <= duration; ++t) {
          const TPictureDrawRects r = at(t);
          const double rw = dw(r), rh = dh(r), rsw = sw(r), rsh = sh(r);
          w = std::max(w, num(rw));
          h = std::max(h, num(rh));
          // Converts the size of the shown part into that of the whole picture: 2000 of 4000
          // pixels shown 1920 wide need a picture 3840 wide.
          if (rsw > 0) w = std::max(w, num(Pw / rsw * rw));
          if (rsh > 0) h = std::max(h, num(Ph / rsh * rh));
        }
        Width = RoundSaturated(w);
        Height = RoundSaturated(h);
        // At this quality the picture is not stored with more pixels than it has. The areas are
        // compared: 5000 x 2700 from 4000 x 3000 is 1.25 * 0.9 = 1.125, so the original size is
        // used.
        if (settings->GetQualityMode() == ssqmExcellent && Pw > 0 && Ph > 0 &&
            static_cast<double>(Width) / Pw * (static_cast<double>(Height) / Ph) > 1) {
          Width = Pw;
          Height = Ph;
        }
      } else {
        Width = Pw;
        Height = Ph;
      }
    } else if (!panSize) {
      // When panning shifts the part without zooming, the scale is the same at any time and time 0
      // is enough.
      const TPictureDrawRects r = at(0);
      Width = sw(r) > 0 ? RoundSaturated(Pw / sw(r) * dw(r)) : Pw;
      Height = sh(r) > 0 ? RoundSaturated(Ph / sh(r) * dh(r)) : Ph;
      settings->LimitImageSize(Pw, Ph, Width, Height);
      P = whole;
      return;
    } else {
      // The moments with the narrowest and the lowest shown part are those of the strongest zoom,
      // and they need the most pixels. Stretching treats the two directions separately; the other
      // modes use one scale for both, which keeps the proportions.
      double t1 = 0, t2 = 0;
      (void)FMovePanning->GetMinimum(kWidthDim, t1);
      (void)FMovePanning->GetMinimum(kHeightDim, t2);
      if (FKeepProportions == TBitmapStretchMode::smStretch) {
        Width = 0;
        Height = 0;
        for (double t : {t1, t2}) {
          const TPictureDrawRects r = at(t);
          if (sw(r) > 0) Width = std::max(Width, RoundSaturated(dw(r) / sw(r) * Pw));
          if (sh(r) > 0) Height = std::max(Height, RoundSaturated(dh(r) / sh(r) * Ph));
        }
      } else {
        const double s = scaleAt(t1, t2);
        Width = s == 0 ? 1 : RoundSaturated(s * Pw);
        Height = s == 0 ? 1 : RoundSaturated(s * Ph);
      }
    }
    settings->LimitImageSize(Pw, Ph, Width, Height);
  } else {
    if (!moveSize) {
      // Nothing changes size, so the size on screen is the target. Returning here keeps a crop in
      // P, and the size then applies to that part, not to the whole picture.
      const TPictureDrawRects r = at(0);
      Width = RoundSaturated(dw(r));
      Height = RoundSaturated(dh(r));
      return;
    }
    double tw = 0, th = 0;
    Width = RoundSaturated(FMoveBounds->GetMaximum(kWidthDim, tw) * 1000);
    Height = RoundSaturated(FMoveBounds->GetMaximum(kHeightDim, th) * 1000);
    // Except when stretching, the two maxima serve just to find the times tw and th; the sizes
    // computed from them are replaced by the picture's size at the larger scale of those moments.
    if (FKeepProportions != TBitmapStretchMode::smStretch) {
      const double s = scaleAt(tw, th);
      Width = s == 0 ? 1 : RoundSaturated(s * Pw);
      Height = s == 0 ? 1 : RoundSaturated(s * Ph);
    }
  }
  P = whole;
}

bool TBaseExtBitmapSlideShowObject::PlayedPictureSize(const TRect& Frame, int32_t Pw, int32_t Ph, int32_t& Width,
                                                      int32_t& Height) {
  // Foretells, before anything is decoded, the size at which the preparation will keep the
  // picture. It has to follow the same choices as ScaleBitmap and MergeWithBackground, or a JPEG
  // could be decoded too small. On false the full size is in Width and Height.
  Width = Pw;
  Height = Ph;
  if (Pw <= 0 || Ph <= 0 || Frame.Width() <= 0 || Frame.Height() <= 0 || HasEffects()) return false;
  // The part of the picture that is kept (sw x sh of its pixels) and the size it is kept at.
  double sw = 0, sh = 0, dw = 0, dh = 0;
  if (GetFillBorder() && IsFixedBitmap()) {
    // MergeWithBackground draws the shown part into a frame-sized bitmap.
    const TPictureDrawRects r = CalcRects(0, Frame, true, true, true, Pw, Ph);
    sw = r.Source.Right - r.Source.Left;
    sh = r.Source.Bottom - r.Source.Top;
    dw = r.Dest.Right - r.Dest.Left;
    dh = r.Dest.Bottom - r.Dest.Top;
  } else {
    // What ScaleBitmap resizes to: part P of the picture at the size d.
    TRect p;
    int32_t w = 0, h = 0;
    CalcTargetSize(Frame, Pw, Ph, p, w, h);
    const TRect area{0, 0, std::max(1, w), std::max(1, h)};
    TRect d = area;
    if (FKeepProportions == smKeepRatio)
      d = FitRectProportional(p, area, false);
    else if (FKeepProportions == smCrop)
      d = CoverRectProportional(p, area, false);
    sw = p.Width();
    sh = p.Height();
    dw = d.Width();
    dh = d.Height();
  }
  // Written as a negated condition so that values that are not numbers are refused as well; the
  // range check below works the same way.
  if (!(sw > 0 && sh > 0 && dw > 0 && dh > 0)) return false;
  // The size of the kept part is carried over to the whole picture: 2000 of 4000 pixels kept at
  // 1152 need a picture 2304 wide. Rounding up prevents a decode that is a fraction of a pixel
  // short.
  const double width = std::ceil(dw * Pw / sw), height = std::ceil(dh * Ph / sh);
  if (!(width < INT32_MAX && height < INT32_MAX)) return false;
  Width = static_cast<int32_t>(width);
  Height = static_cast<int32_t>(height);
  return true;
}

bool TBaseExtBitmapSlideShowObject::LoadPictureForFrame(const std::string& FileName, const TRect& Frame,
                                                        int32_t Orientation, Owned<TPicture>& Picture) {
  // False means that this shortcut does not apply or failed. Neither Picture nor InitError has
  // been touched then, so the caller can still load the picture the ordinary way.
  if (Frame.Width() <= 0 || Frame.Height() <= 0 || HasEffects()) return false;
  std::lock_guard<std::mutex> hold(PictureLoadingLock());
  Ref<ISearchPathProvider> paths = Query<ISearchPathProvider>(AsIInterface());
  int32_t ow = 0, oh = 0;
  Owned<TDecodedPixelsGraphic> decoded = NewOwned<TDecodedPixelsGraphic>();
  try {
    std::string extension;
    Owned<TStream> stream = OpenFileWithSearchPaths(FileName, paths.get(), extension);
    if (!stream || !IsJPEGExtension(extension)) return false;
    const std::vector<uint8_t> data = ReadStreamRest(*stream);
    // The data is in memory by now, so the file is closed before the long decoding begins.
    stream.Free();
    // An odd orientation exchanges width and height. A file of 4000 x 3000 is then measured as
    // 3000 x 4000, as it will be shown, and the needed size is swapped back because the decoder
    // works in the file's own directions.
    const bool turned = (Orientation & 1) != 0;
    TExtJPEGImage::LoadScaledInto(
        data.data(), data.size(),
        [&](int32_t FullWidth, int32_t FullHeight) {
          int32_t need[2] = {0, 0};
          if (!PlayedPictureSize(Frame, turned ? FullHeight : FullWidth, turned ? FullWidth : FullHeight, need[0],
                                 need[1]))
            return TJPEGScale();
          if (turned) std::swap(need[0], need[1]);
          // The smallest n / 8 that still holds every pixel the show needs: a 4000-pixel photograph
          // shown 2304 wide decodes at 5 / 8 rather than in full (a third of the memory and of
          // the scaling work).
          return ChooseCoveringEighths(FullWidth, FullHeight, need[0], need[1]);
        },
        *static_cast<IBitmap32*>(decoded->Pixels()), ow, oh);
  } catch (const Exception&) {
    return false;
  }
  StoreOriginalImageSize(ow, oh);
  // Only the preparation's next stage takes this picture over (and frees it).
  decoded->SetHandOver(true);
  if (!Picture) Picture = NewOwned<TPicture>();
  Picture->SetGraphic(std::move(decoded));
  return true;
}

bool TBaseExtBitmapSlideShowObject::ScaleBitmap(const TRect& Frame, TStretchFilter Filter, bool AllowFill, bool Skip,
                                                Owned<TBitmap32>& B) {
  if (Skip || !B) return true;
  SetStretchFilter(B.get(), Filter);
  TRect p;
  int32_t w = 0, h = 0;
  CalcTargetSize(Frame, B->GetWidth(), B->GetHeight(), p, w, h);
  // A picture that stands still can be drawn into its frame once and for all. With AllowFill off,
  // as in stage 10 before a second chain, it is resized without a border instead.
  if (GetFillBorder() && IsFixedBitmap() && AllowFill) {
    if (!MergeWithBackground(Frame, B)) return false;
    SetBitmapBlendMode(B.get(), GetBlendMode());
    return true;
  }
  const TRect area{0, 0, std::max(1, w), std::max(1, h)};
  TRect d = area;
  if (FKeepProportions == smKeepRatio)
    d = FitRectProportional(p, area, false);
  else if (FKeepProportions == smCrop)
    d = CoverRectProportional(p, area, false);
  const TSlideShowQualityMode quality = PlayHelper ? PlayHelper->QualityMode : SlideShowSettings()->GetQualityMode();
  const bool panKeepsSize = !(PlayHelper && PlayHelper->PanSizeChanging);
  const bool moveSizes = PlayHelper && PlayHelper->MoveSizeChanging;
  // An exact size permits enlarging in memory. Fixed pictures get it; others need an unchanged pan
  // size or changing bounds, a realtime quality, an allowed fill, and either no texture pool or a
  // side under 100 pixels. An 80 x 600 picture thus qualifies even with a pool.
  bool exact = IsFixedBitmap() || ((panKeepsSize || moveSizes) &&
                                   (!WPool || B->GetWidth() < 100 || B->GetHeight() < 100) &&
                                   quality != ssqmNonRealtime && AllowFill);
  // A second chain always gets the exact size, since its effects are to work at the size that is
  // shown.
  if (!exact) exact = TreeHasEffects(SecondEffectTree());
  if (!ResizeBitmap(B, p, exact, d.Height(), d.Width())) return false;
  SetBitmapBlendMode(B.get(), GetBlendMode());
  return true;
}

bool TBaseExtBitmapSlideShowObject::MergeWithBackground(const TRect& Frame, Owned<TBitmap32>& B) {
  if (!B) return true;
  try {
    // Time 0 stands for the whole playback, so this is meant for pictures that do not move;
    // ScaleBitmap checks that before calling.
    const TPictureDrawRects r = CalcRects(0, Frame, true, true, true, B->GetWidth(), B->GetHeight());
    double ox = 0, oy = 0;
    GetAlignOffset(r, ox, oy);
    if (GetBlendMode() == bmTransparent) {
      B->SetDrawMode(dmBlend);
      B->SetCombineMode(cmMerge);
    } else {
      B->SetDrawMode(dmOpaque);
    }
    Owned<TBitmap32> n = NewOwned<TBitmap32Imp>();
    n->SetSize(Frame.Width(), Frame.Height());
    n->Clear(FFillColor);
    SetStretchFilter(n.get(), GetStretchFilter(B.get()));
    TPictureDrawRects local = r;
    // The rectangles are relative to the player's frame, while the new bitmap begins at 0, 0. Both
    // drawing calls below take the vertical offset before the horizontal one.
    OffsetDoubleRect(local.Dest, -Frame.Left, -Frame.Top);
    OffsetDoubleRect(local.KeyFrameRect, -Frame.Left, -Frame.Top);
    TRect drawn;
    if (r.Angle != 0)
      DrawBitmapTransformed(B.get(), n.get(), drawn, oy, ox, r.Angle, local.Source, local.Dest);
    else
      drawn = DrawBitmapRect(B.get(), n.get(), RoundSaturated(oy), RoundSaturated(ox), local.Source, local.Dest);
    n->SetDrawMode(B->GetDrawMode());
    n->SetCombineMode(cmBlend);
    B = std::move(n);
    if (!PlayHelper) CreatePlayHelper();
    // From here on the bitmap is the complete frame: NeedsTransitionBuffer returns false because
    // of this flag, and InitTransition uses the bitmap's own bounds. The rectangle of the picture
    // inside the frame is kept separately.
    PlayHelper->MergedWithBackground = true;
    PlayHelper->ResizedCompletely = true;
    PlayHelper->OriginalImageRect = drawn;
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TBaseExtBitmapSlideShowObject::SimpleTransition() {
  // True for a picture that neither pans, changes size nor rotates and is drawn without a texture
  // pool, so a transition can work directly on its pixels.
  return FMovePanning->Count() <= 1 && !FMoveBounds->SizeChanging() && !FMoveBounds->RotationUsed() && !WPool;
}

bool TBaseExtBitmapSlideShowObject::NeedsTransitionBuffer() {
  // A merged picture is its own buffer. Otherwise a transparency track without a transition needs
  // one, and so does a transition that can neither use the resized bitmap directly nor be
  // transformed as a whole. A border around a moving picture needs one even if the transition
  // would manage.
  if (PlayHelper && PlayHelper->MergedWithBackground) return false;
  const bool transparency = FTransparency && FTransparency->Count() > 0;
  if (!FTransition && !transparency) return false;
  if (!FTransition) return true;
  const bool resized = !PlayHelper || PlayHelper->ResizedCompletely;
  if (!((SimpleTransition() && resized) || FTransition->SupportsGlobalTransformation())) return true;
  return GetFillBorder() && !IsFixedBitmap();
}

bool TBaseExtBitmapSlideShowObject::CreateTransitionBuffer(IBaseSlideShowPlayer* Player) {
  try {
    Owned<TBitmap32> buffer = NewOwned<TBitmap32Imp>();
    if (GetFillBorder()) {
      // With a border the transition covers the whole paint area, so the buffer takes that size;
      // otherwise it matches the bitmap. A fill colour that is not fully opaque makes the buffer
      // blend.
      const TRect b = PaintBufferBounds(Player, Bitmap.get());
      buffer->SetSize(b.Width(), b.Height());
      buffer->SetDrawMode(Alpha(FFillColor) == 255 ? dmOpaque : dmBlend);
    } else {
      if (Bitmap) buffer->SetSize(Bitmap->GetWidth(), Bitmap->GetHeight());
      buffer->SetDrawMode(dmOpaque);
    }
    if (Bitmap && FTransition && FTransition->NeedsContentInTransitionBuffer()) {
      // Drawn opaque so that the alpha values arrive unchanged; the bitmap's own mode is put back
      // because it is used for drawing later.
      const TDrawMode dm = Bitmap->GetDrawMode();
      Bitmap->SetDrawMode(dmOpaque);
      Bitmap->DrawTo(buffer.get(), buffer->BoundsRect());
      Bitmap->SetDrawMode(dm);
    }
    FTransitionBuffer = std::move(buffer);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TBaseExtBitmapSlideShowObject::InitTransition(IBaseSlideShowPlayer* Player) {
  if (!FTransition) {
    // Even without a transition, a moving picture with a border gets a frame-sized buffer when it
    // is drawn through textures.
    if (!IsFixedBitmap() && GetFillBorder() && WPool) {
      const TRect b = PaintBufferBounds(Player, Bitmap.get());
      FTransitionBuffer = NewOwned<TBitmap32Imp>();
      FTransitionBuffer->SetSize(b.Width(), b.Height());
      FTransitionBuffer->SetDrawMode(Alpha(FFillColor) == 255 ? dmOpaque : dmBlend);
    }
    return true;
  }
  TSlideShowProperties* settings = SlideShowSettings();
  FTransition->WPool = WPool;
  const TTransitionQuality quality = settings->GetQualityMode() == ssqmNonRealtime ? tqNonRealtime : tqRealtime;
  TBitmap32* source = Bitmap.get();
  TRect rect = Bitmap ? Bitmap->BoundsRect() : TRect{};
  // With a buffer the transition works in the buffer's coordinates. Otherwise its source is the
  // bitmap, and in software drawing an unmerged picture gets the rectangle it occupies in the
  // paint area.
  if (NeedsTransitionBuffer() && FTransitionBuffer) {
    source = FTransitionBuffer.get();
    rect = source->BoundsRect();
  } else if (Bitmap && !(PlayHelper && PlayHelper->MergedWithBackground) && !WPool) {
    rect = CalcPlacementRect(Bitmap->GetWidth(), Bitmap->GetHeight(), GetPlayPlacement(), smKeepRatio, FStretch,
                             FPlacementMode, PaintBufferBounds(Player, Bitmap.get()));
  }
  auto* random = dynamic_cast<TRandomTransitionPlugin*>(FTransition.get());
  // Set before Init so that the exclusions are known when the transition is prepared. The plugin
  // receives a pointer to the settings' own list, not a copy.
  if (random) random->ExcludeTransitions = &settings->ExcludeTransitions();
  const bool ok = FTransition->Init(rect, source, quality);
  // A random transition that ended up with no inner one is removed, and the object appears without
  // a transition. The result of Init is still what the stage reports.
  if (random && !random->InnerTransition()) FreeTransition();
  return ok;
}

}  // namespace qb
