/*
 * Flattens a collection of child objects into one bitmap, so that the inherited picture code can
 * move, fade and draw them as a single picture. Preparation adds stage 3 when there are children;
 * that stage picks a size, clears the bitmap, draws the enabled children into it and then releases
 * their prepared state. Playback after that is the base's work on the finished bitmap. The editor
 * preview fills the same bitmap field by a simpler route, at the preview's size. The child list is
 * created on first demand, and a missing list counts as an empty one throughout.
 */
#include "pictureobjects/MergeSlideShowObject.h"

#include <algorithm>
#include <cmath>

#include "core/Plugins.h"
#include "core/ScopeGuard.h"
#include "core/TextCodec.h"
#include "document/PlayableSlideShowObject.h"
#include "document/SlideShowProperties.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "playerapi/PictureObjectIntf.h"

namespace qb {

namespace {

TSlideShowObjectList* ChildList(TSlideShowObject* O) {
  Ref<ICollection> c = Query<ICollection>(O->AsIInterface());
  // Null for an object that holds no collection; the recursive callers test the list in their loop
  // condition, so null ends the descent.
  return c ? c->Collection() : nullptr;
}

bool IsCollage(TSlideShowObject* O) { return static_cast<bool>(Query<ICollage>(O->AsIInterface())); }

// True when an enabled child (searched through nested collections) is not prepared.
bool AnyChildNotInitialized(TSlideShowObjectList* List) {
  for (int32_t i = 0; List && i < List->Count(); ++i) {
    TSlideShowObject* o = List->GetSlideShowObject(i);
    if (!o || !o->GetEnabled()) continue;
    // An object that is not playable cannot itself count as unprepared, but its children are still
    // searched.
    if (Ref<IPlayable> p = Query<IPlayable>(o->AsIInterface()))
      if (!p->Initialized()) return true;
    if (AnyChildNotInitialized(ChildList(o))) return true;
  }
  return false;
}

// Rounds to nearest with halves away from zero: 2.5 gives 3 and -2.5 gives -3, where a plain cast
// would cut both to 2 and -2.
int32_t RoundInt(double V) { return static_cast<int32_t>(std::lround(V)); }

}  // namespace

// The base switches effects on in its constructor, while a collage starts with them off. Both load
// methods repeat this call because loading resets the effects part.
TMergeSlideShowObject::TMergeSlideShowObject() { FBitmapFXData->SetEnabled(false); }

TMergeSlideShowObject::~TMergeSlideShowObject() {
  if (!FCollection) return;
  // Each child is held by a reference so that it survives the list's destruction; children
  // nobody else holds die when the holds go.
  std::vector<Ref<IInterface>> hold;
  for (int32_t i = 0; i < FCollection->Count(); ++i)
    if (TSlideShowObject* o = FCollection->GetSlideShowObject(i)) hold.emplace_back(o->AsIInterface());
  // The field is emptied before the list is freed, so a change notification during the release
  // finds no list and its handler does nothing.
  TSlideShowObjectList* l = std::exchange(FCollection, nullptr);
  try {
    l->Free();
  } catch (...) {
    // Destruction goes on whatever releasing raised.
  }
}

TSlideShowObjectList* TMergeSlideShowObject::CreateCollection() {
  // Later calls return the same list, so callers can use this as "get or create".
  if (!FCollection) {
    FCollection = New<TSlideShowObjectList>(this);
    FCollection->OnChange() = [this](TObject*) {
      // Every change resets all direct children, not just the one added or moved, so none keeps an
      // internal offset from its former place.
      for (int32_t i = 0; FCollection && i < FCollection->Count(); ++i) ResetChildOffset(i);
    };
    if (GetOwnerList()) GetOwnerList()->SetupObject(this);
  }
  return FCollection;
}

void TMergeSlideShowObject::ResetChildOffset(int32_t Index) {
  if (!FCollection || Index < 0 || Index >= FCollection->Count()) return;
  if (TSlideShowObject* o = FCollection->GetSlideShowObject(Index))
    if (Ref<IPlayable> p = Query<IPlayable>(o->AsIInterface())) p->SetInternalOffsetTime(0);
}

bool TMergeSlideShowObject::HasChildren_() const { return FCollection && FCollection->Count() > 0; }

void TMergeSlideShowObject::SetText(const std::string& Value) {
  std::string s;
  s.reserve(Value.size());
  for (std::size_t i = 0; i < Value.size(); ++i) {
    // Only the pair CR LF becomes one space: "A\r\nB" turns into "A B". A lone CR or LF is kept,
    // and the length test stops a CR at the very end from reading past the string.
    if (Value[i] == '\r' && i + 1 < Value.size() && Value[i + 1] == '\n') {
      s += ' ';
      ++i;
    } else {
      s += Value[i];
    }
  }
  FText = s;
}

std::string TMergeSlideShowObject::ObjectCaption() { return FText.empty() ? Caption() : FText; }

void TMergeSlideShowObject::DoAssign(TSlideShowObject* Source) {
  TBaseExtBitmapSlideShowObject::DoAssign(Source);
  // The old children go before the source's type is known, so assigning from an object that is no
  // collage leaves this one without children but with its old text.
  if (FCollection) {
    TSlideShowObjectList* l = std::exchange(FCollection, nullptr);
    l->Free();
  }
  auto* s = dynamic_cast<TMergeSlideShowObject*>(Source);
  if (!s) return;
  FText = s->FText;
  if (s->FCollection && s->FCollection->Count() > 0) CreateCollection()->Assign(s->FCollection);
}

void TMergeSlideShowObject::SetDuration(int32_t Value) {
  TBaseExtBitmapSlideShowObject::SetDuration(Value);
  // Children always run as long as the collage; a nested collage passes the value on through its
  // own override.
  for (int32_t i = 0; FCollection && i < FCollection->Count(); ++i)
    if (TSlideShowObject* o = FCollection->GetSlideShowObject(i)) o->SetDuration(Value);
}

TSlideShowObjectProperties TMergeSlideShowObject::GetProperties() {
  TSlideShowObjectProperties p = TBaseExtBitmapSlideShowObject::GetProperties();
  // The enumerators are bit positions, not masks: one with value 3 would set 0x8.
  for (TSlideShowObjectProperty e : {sopTitle, sopTransition, sopFillBorder, sopPosition, sopTransparency})
    p |= 1u << e;
  return p;
}

// ---- record ----

bool TMergeSlideShowObject::SaveToKVFStream(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) {
  if (!TBaseExtBitmapSlideShowObject::SaveToKVFStream(KVF, Header)) return false;
  try {
    KVF.BeginSubChunk(0);
    {
      // The guard closes the sub-chunk when the block is left, also when the write throws, so
      // begin and end stay paired before false is returned.
      auto endChunk = Finally([&] { KVF.EndSubChunk(); });
      KVF.WriteWidestring(Utf8ToUtf16(FText));
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TMergeSlideShowObject::DoLoadFromKVFStreamV6(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) {
  const bool base = TBaseExtBitmapSlideShowObject::DoLoadFromKVFStreamV6(KVF, Header);
  // Done before the result is tested, because the base resets the effects even when its own read
  // fails. A stored enabled flag is overridden as well.
  FBitmapFXData->SetEnabled(false);
  if (!base) return false;
  try {
    KVF.BeginReadSubChunk();
    {
      auto skipChunk = Finally([&] { KVF.SkipSubChunk(); });
      FText = Utf16ToUtf8(KVF.ReadWidestring());
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TMergeSlideShowObject::DoLoadFromKVFStreamV5(TKVFStreamWinTypes& KVF) {
  const bool base = TBaseExtBitmapSlideShowObject::DoLoadFromKVFStreamV5(KVF);
  FBitmapFXData->SetEnabled(false);
  if (!base) return false;
  // Records up to format 0x304 end without a title sub-chunk, so success is answered here and the
  // text stays as it was. Later ones hold it as a plain string, read without the UTF-16 conversion
  // of the newer form.
  if (KVF.GetFileFormatVersion() <= 0x304) return true;
  try {
    KVF.BeginReadSubChunk();
    {
      auto skipChunk = Finally([&] { KVF.SkipSubChunk(); });
      FText = KVF.ReadString();
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// ---- play ----

void TMergeSlideShowObject::AddInitializationStages(IBaseSlideShowPlayer* Player, int32_t Level) {
  // Nothing to merge: no stages at all, the collage plays nothing.
  if (!HasChildren_()) return;
  TBaseExtBitmapSlideShowObject::AddInitializationStages(Player, Level);
  TSlideShowObjectInitializationList* list = InitializationList();
  // Stage 3 is queued for a request of exactly that level, or for -3 while the list's level is
  // still below 3. Initialize does the merging under this same number.
  if (list && (Level == 3 || (Level == -3 && list->Level() < 3)))
    list->Add(New<TSlideShowObjectInitialization>(3, 1000, 3));
}

void TMergeSlideShowObject::MergedSize(int32_t FrameWidth, int32_t FrameHeight, int32_t& Width, int32_t& Height) {
  Width = FrameWidth;
  Height = FrameHeight;
  const TRect frame{0, 0, FrameWidth, FrameHeight};
  // With a single key frame or none, the size starts from the full frame; only a moving collage
  // needs the search for its largest rectangle.
  if (FMoveBounds->Count() > 1) {
    // The destination at the times of the greatest width and of the greatest height; the
    // larger one (by area) is the size the children are merged at.
    double tw = 0, th = 0;
    (void)FMoveBounds->GetMaximum(TPictureMoveTrack::kWidth, tw);
    (void)FMoveBounds->GetMaximum(TPictureMoveTrack::kHeight, th);
    // No merged picture exists yet, so the frame's size stands in for the picture's, and panning
    // is left out.
    const TPictureDrawRects a = CalcRects(RoundInt(tw), frame, true, false, false, FrameWidth, FrameHeight);
    const TPictureDrawRects b = CalcRects(RoundInt(th), frame, true, false, false, FrameWidth, FrameHeight);
    // Widened before multiplying, since 50000 x 50000 is 2,500,000,000 and overflows 32 bits. With
    // a at 1600 x 400 (640,000) and b at 900 x 900 (810,000), b is chosen; a tie goes to a.
    const int64_t areaA = int64_t{a.DestInt.Width()} * a.DestInt.Height();
    const int64_t areaB = int64_t{b.DestInt.Width()} * b.DestInt.Height();
    const TRect& r = areaA >= areaB ? a.DestInt : b.DestInt;
    Width = std::max(1, r.Width());
    Height = std::max(1, r.Height());
  }
  TRect shown;
  int32_t w = Width, h = Height;
  CalcTargetSize(frame, Width, Height, shown, w, h);
  Width = std::max(1, w);
  Height = std::max(1, h);
  // Copies keep the inputs apart from Width and Height, which receive the results of the same
  // call.
  const int32_t sw = Width, sh = Height;
  SlideShowSettings()->LimitImageSize(sw, sh, Width, Height);
}

void TMergeSlideShowObject::MergeChildren(TSlideShowObjectList* List, IBaseSlideShowPlayer* Player,
                                          std::vector<Ref<IPlayable>>& Drawn) {
  for (int32_t i = 0; List && i < List->Count(); ++i) {
    TSlideShowObject* o = List->GetSlideShowObject(i);
    // A disabled object hides its whole subtree, since the descent below is skipped too.
    if (!o || !o->GetEnabled()) continue;
    IInterface* intf = o->AsIInterface();
    Ref<IVisible> visible = Query<IVisible>(intf);
    Ref<IPlayable> playable = Query<IPlayable>(intf);
    // Objects answering IPictureObject are not drawn by this step. The others are prepared right
    // before drawing, in list order, so later ones land over earlier ones, and are noted for the
    // caller to release.
    if (visible && playable && !Query<IPictureObject>(intf)) {
      playable->InitializeAll(Bitmap.get(), Player);
      visible->Draw(Bitmap.get(), false, true);
      Drawn.push_back(playable);
    }
    // A nested collage was drawn as one picture: its children are its own business.
    if (!IsCollage(o)) MergeChildren(ChildList(o), Player, Drawn);
  }
}

bool TMergeSlideShowObject::Initialize(TBitmap32* Dst, IBaseSlideShowPlayer* Player, int32_t ID) {
  const bool inherited = TBaseExtBitmapSlideShowObject::Initialize(Dst, Player, ID);
  if (ID != 3) return inherited;
  // A bitmap that is already there is kept, so running the stage again neither allocates nor
  // redraws.
  if (Bitmap) return true;
  TBitmap32* paint = Player ? Player->GetPaintBuffer() : nullptr;
  // The player's paint buffer decides the size when there is one; Dst is only the fallback.
  TBitmap32* frame = paint ? paint : Dst;
  int32_t w = 0, h = 0;
  MergedSize(frame ? frame->GetWidth() : 0, frame ? frame->GetHeight() : 0, w, h);
  Owned<TBitmap32Imp> b = NewOwned<TBitmap32Imp>();
  b->SetSize(w, h);
  SetStretchFilter(b.get(), SlideShowSettings()->GetStretchFilter());
  if (GetFillBorder()) {
    b->Clear(FFillColor);
    // The top byte is alpha: 0xFF000000 gives 255 and draws opaque, 0x80FF0000 gives 128 and must
    // blend. Without a fill the bitmap starts fully transparent and is blended, so gaps between
    // children show what lies behind.
    b->SetDrawMode((FFillColor >> 24) < 255 ? dmBlend : dmOpaque);
  } else {
    b->Clear(0);
    b->SetDrawMode(dmBlend);
  }
  // Must come before the merging, which draws into the Bitmap field and not into the local.
  Bitmap = std::move(b);
  if (FCollection && AnyChildNotInitialized(FCollection)) {
    std::vector<Ref<IPlayable>> drawn;
    MergeChildren(FCollection, Player, drawn);
    // The children keep nothing prepared: the collage's bitmap holds what they showed.
    for (const Ref<IPlayable>& p : drawn) p->DeInit();
  }
  return true;
}

int32_t TMergeSlideShowObject::Play(IBaseSlideShowPlayer* Player, bool Last) {
  // No stages were queued for an empty collage, so there is no picture to draw; the full duration
  // tells the player that nothing changes until the end.
  if (!HasChildren_()) return GetDuration();
  return TBaseExtBitmapSlideShowObject::Play(Player, Last);
}

// ---- preview ----

void TMergeSlideShowObject::DrawChildrenPreview(TSlideShowObjectList* List, TBitmap32* PreviewBitmap) {
  for (int32_t i = 0; List && i < List->Count(); ++i) {
    TSlideShowObject* o = List->GetSlideShowObject(i);
    if (!o || !o->GetEnabled()) continue;
    IInterface* intf = o->AsIInterface();
    // A composite is shown through its components alone: the object itself and its child list are
    // passed over.
    if (Ref<IComposite> composite = Query<IComposite>(intf)) {
      DrawChildrenPreview(composite->GetComponents(), PreviewBitmap);
      continue;
    }
    if (Ref<IVisible> visible = Query<IVisible>(intf)) {
      if (!visible->PreviewInitialized()) visible->InitializePreview(PreviewBitmap);
      visible->Draw(Bitmap.get(), true, true);
      visible->DeInitPreview();
    }
    if (!IsCollage(o)) DrawChildrenPreview(ChildList(o), PreviewBitmap);
  }
}

bool TMergeSlideShowObject::InitializePreview(TBitmap32* PreviewBitmap) {
  if (!PreviewBitmap) return false;
  // A bitmap left by playback or an earlier preview is reused as it is. A new one takes the
  // preview's size directly, without the search for the largest rectangle, and is stored before
  // the children draw into it.
  if (!Bitmap && FCollection) {
    Owned<TBitmap32Imp> b = NewOwned<TBitmap32Imp>();
    b->SetSize(PreviewBitmap->GetWidth(), PreviewBitmap->GetHeight());
    b->SetDrawMode(GetDrawBlendMode() == bmTransparent ? dmBlend : dmOpaque);
    b->Clear(GetFillBorder() ? FFillColor : 0);
    Bitmap = std::move(b);
    DrawChildrenPreview(FCollection, PreviewBitmap);
  }
  return InitError == 0;
}

// ---- the empty collage ----

bool TMergeSlideShowObject::SaveThumbnailToStream(IKVFStream* Stream) {
  return FThumbnailHelper.SaveToStream(Stream);
}

bool TMergeSlideShowObject::LoadThumbnailFromToStream(IKVFStream* Stream) {
  return FThumbnailHelper.LoadFromStream(Stream);
}

void TMergeSlideShowObject::FreeThumbnail() { FThumbnailHelper.Free(); }

void TMergeSlideShowObject::DrawErrorFrame(TBitmap32* Target, const TRect& R) {
  if (!Target) return;
  // A black frame one pixel inside a white one stays visible on light and dark pictures alike. For
  // 0,0,100,50 the black one runs 1,1,99,49.
  Target->FrameRectS(R.Left + 1, R.Top + 1, R.Right - 1, R.Bottom - 1, 0xFF000000u);
  Target->FrameRectS(R, 0xFFFFFFFFu);
  DrawOutlinedMessage(Target, R, LoadResString(SMergeEmpty));
}

void TMergeSlideShowObject::DrawErrorPicture(TBitmap32* Target) {
  if (!Target) return;
  const TDoubleRect p = GetPlayPlacement();
  const int32_t w = Target->GetWidth(), h = Target->GetHeight();
  // The placement is in fractions of the target: a left edge of 0.25 on 1920 pixels lands at 480.
  // Each edge is rounded by itself, so placements sharing an edge meet without a gap.
  DrawErrorFrame(Target, TRect{RoundInt(p.Left * w), RoundInt(p.Top * h), RoundInt(p.Right * w), RoundInt(p.Bottom * h)});
}

// ---- registration ----

namespace {

void InitMergeSlideShowObject() {
  // Without a plugin manager the class goes straight into the class registry; the removal below
  // makes the same choice.
  if (Plugins())
    Plugins()->RegisterPluginAndClass(TMergeSlideShowObject::StaticClass());
  else
    ClassRegistry::RegisterClass(TMergeSlideShowObject::StaticClass());
}

void FinalMergeSlideShowObject() {
  if (Plugins())
    Plugins()->UnregisterPlugin(TMergeSlideShowObject::StaticClass());
  else
    ClassRegistry::UnRegisterClass(TMergeSlideShowObject::StaticClass());
}

}  // namespace

Unit MergeSlideShowObjectUnit{"MergeSlideShowObject", &InitMergeSlideShowObject, &FinalMergeSlideShowObject};

}  // namespace qb
