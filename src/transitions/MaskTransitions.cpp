/*
 * Takes the start times of a transition from the brightness values of a mask picture held as a
 * JPEG resource. Init chooses between two paths by FPixelExact: it either builds a
 * TPixelwiseTransition that uses the mask as its time bitmap, or samples the mask once per box
 * into the grid of the box transitions. The other methods follow that choice, forwarding to
 * FPixelwise when the flag is set and the object exists, and otherwise falling back on the
 * inherited box behaviour. The object is made in Init and freed by DeInit, by the destructor or by
 * switching the flag off.
 */
#include "transitions/MaskTransitions.h"

#include <algorithm>
#include <cstdint>

#include "bitmap/ExtJPEGImage.h"

namespace qb {

TBoxPictureTransitionPlugin::~TBoxPictureTransitionPlugin() { FPixelwise.Free(); }

// Decodes the picture afresh on each call and hands the caller a bitmap of its own. The mask must
// get the size of the JPEG before the copy, which writes as many pixels as the JPEG holds.
Owned<TBitmap32> TBoxPictureTransitionPlugin::LoadMask() {
  Owned<TExtJPEGImage> jpeg(New<TExtJPEGImage>());
  jpeg->LoadFromResourceName(HInstance(), ResourceName());
  Owned<TBitmap32> mask(New<TBitmap32>());
  mask->SetSize(jpeg->GetWidth(), jpeg->GetHeight());
  std::copy(jpeg->Pixels().begin(), jpeg->Pixels().end(), mask->Bits());
  return mask;
}

// Switching on sets just the flag; FPixelwise appears at the next Init, and until then drawing
// uses the boxes. Switching off drops the object at once.
void TBoxPictureTransitionPlugin::SetPixelExact(bool Value) {
  FPixelExact = Value;
  if (!Value) FPixelwise.Free();
}

bool TBoxPictureTransitionPlugin::Init(const TRect& DestRect, TBitmap32* ATargetBitmap, TTransitionQuality vQuality) {
  // Calls the base Init directly, so the box grid is built only in the branch that needs it.
  const bool r = TTransitionPlugin::Init(DestRect, ATargetBitmap, vQuality);
  if (FPixelExact) {
    // A new object replaces one left from an earlier Init. It receives its settings, bitmap and
    // mask before its own Init is called.
    FPixelwise = Owned<TPixelwiseTransition>(New<TPixelwiseTransition>());
    FPixelwise->WPool = WPool;
    FPixelwise->SetDuration(FDuration);
    // Each pixel takes the box duration to fade in.
    FPixelwise->PixelBlendDuration = float(BoxDuration);
    FPixelwise->Inversion = Invert;
    FPixelwise->Blend = Blend;
    FPixelwise->UpdateBitmap(ATargetBitmap);
    // Release gives up ownership of the mask, so it is not destroyed with the temporary at the end
    // of this statement.
    FPixelwise->SetTimeBitmap(LoadMask().Release());
    FPixelwise->Init(DestRect, ATargetBitmap, vQuality);
  } else {
    InitBoxes();
    Owned<TBitmap32> mask = LoadMask();
    // As the other box rules: the span limited to 32 bits, the products in 64 bits.
    const int64_t span = std::clamp<int64_t>(int64_t(FDuration) - BoxDuration, INT32_MIN, INT32_MAX);
    const TRect clip = mask->GetClipRect();
    // Rows and columns count from 1, so a box samples the mask at its far edge: with 20 columns
    // and a mask 200 wide, column 1 reads x = 9 and column 20 reads x = 199, the last pixel.
    for (int32_t row = 1; row <= Rows; ++row)
      for (int32_t col = 1; col <= Cols; ++col) {
        const int32_t x = Nearest(col * mask->GetWidth() * (1.0 / Cols)) - 1;
        const int32_t y = Nearest(row * mask->GetHeight() * (1.0 / Rows)) - 1;
        // A mask smaller than the grid can give -1: with width 10 and 40 columns, column 1 rounds
        // 0.25 to 0 and subtracts 1. Such boxes take the outer colour.
        const bool inside = x >= clip.Left && x < clip.Right && y >= clip.Top && y < clip.Bottom;
        const TColor32 c = inside ? mask->GetPixel(x, y) : mask->GetOuterColor();
        // The lowest colour byte sets the time: 0 starts at once and 255 at the span. With a span
        // of 3000 the value 128 gives 1505, as the division truncates.
        Boxes[size_t(row - 1) * size_t(Cols) + size_t(col - 1)].StartTime = int32_t(int64_t(c & 0xFF) * span / 255);
      }
    if (Invert) InvertStartTimes();
  }
  return r;
}

bool TBoxPictureTransitionPlugin::InitInIdle() {
  if (FPixelExact && FPixelwise) return FPixelwise->InitInIdle();
  return inherited::InitInIdle();
}

void TBoxPictureTransitionPlugin::DeInit() {
  FPixelwise.Free();
  inherited::DeInit();
}

void TBoxPictureTransitionPlugin::InitDrawTransition(int32_t Time, TBitmap32* APaintBox, TRect& Rect) {
  // The inherited call still runs, but its rectangle with the turning margin is discarded. Box
  // mode reports an empty rectangle; in pixel-exact mode FPixelwise fills it in.
  TRect ignored;
  inherited::InitDrawTransition(Time, APaintBox, ignored);
  Rect = TRect{0, 0, 0, 0};
  if (FPixelExact && FPixelwise) FPixelwise->InitDrawTransition(Time, APaintBox, Rect);
}

bool TBoxPictureTransitionPlugin::DrawTransition(int32_t Time, TBitmap32* APaintBox) {
  if (!FPixelExact || !FPixelwise) return inherited::DrawTransition(Time, APaintBox);
  TPixelwiseTransition& p = *FPixelwise;
  // If the target was exchanged since FPixelwise last received one, it gets the new bitmap and
  // source rectangle, and the time map is rescaled afterwards. Without a target the source
  // rectangle is left as it was.
  if (p.Target() != TargetBitmap) {
    p.UpdateBitmap(TargetBitmap);
    if (TargetBitmap) p.SetSourceRect(TargetBitmap->BoundsRect());
    p.ScaleTimeMapSW();
  }
  // Passed on for each frame, because these values are held in this object and may have changed
  // since Init. The path and camera are handed over only while their flags are set.
  p.SetMasterAlpha(FMasterAlpha);
  p.SetDestinationRect(FDestRect);
  if (FUsePathTransformation) p.SetPathTransformation(FPathTransformation);
  if (FUseCameraRect) p.SetCameraRect(FCameraRect);
  return p.DrawTransition(Time, APaintBox);
}

void TBoxPictureTransitionPlugin::RandomProperties() {
  inherited::RandomProperties();
  // The inherited draw may have switched pixel-exact off or chosen no blending, so both are set
  // after it.
  SetPixelExact(true);
  Blend = true;
}

void TBoxPictureTransitionPlugin::UpdateBitmap(TBitmap32* Bitmap) {
  inherited::UpdateBitmap(Bitmap);
  // Keeps the two targets the same, so that DrawTransition need not rescale the time map.
  if (FPixelExact && FPixelwise) FPixelwise->UpdateBitmap(Bitmap);
}

bool TAlphablendingMaskTransition::Init(const TRect& DestRect, TBitmap32* ATargetBitmap, TTransitionQuality vQuality) {
  // Whatever was stored: the box duration is three quarters of the duration.
  BoxDuration = int32_t(int64_t(FDuration) * 3 / 4);
  return inherited::Init(DestRect, ATargetBitmap, vQuality);
}

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. It holds plain pointers to the static class objects and owns none of them.
const std::vector<const MetaClass*>& MaskTransitionClasses() {
  static const std::vector<const MetaClass*> classes = {
      &TBoxDropsTransitionPlugin::StaticClass(),
      &TBoxDropsFadeTransitionPlugin::StaticClass(),
      &TBoxDownEffect1TransitionPlugin::StaticClass(),
      &TBoxDownEffect2TransitionPlugin::StaticClass(),
      &TBoxDownEffect3TransitionPlugin::StaticClass(),
      &TBoxDownEffect4TransitionPlugin::StaticClass(),
      &TAlphablendingDownEffect::StaticClass(),
      &TBoxDownEffect5TransitionPlugin::StaticClass(),
      &TBoxDownEffect6TransitionPlugin::StaticClass(),
      &TBoxDownEffect7TransitionPlugin::StaticClass(),
      &TBoxDownEffectKorbTransitionPlugin::StaticClass(),
      &TBoxDownHairWavyTransitionPlugin::StaticClass(),
      &TBoxDownHairSmoothTransitionPlugin::StaticClass(),
      &TBoxHeartTransitionPlugin::StaticClass(),
      &TBoxMarbleTransitionPlugin::StaticClass(),
      &TBoxDropRadarTransitionPlugin::StaticClass(),
      &TBoxSmallCirclesWildTransitionPlugin::StaticClass(),
      &TBoxSpiderNetTransitionPlugin::StaticClass(),
      &TBoxStar4EdgesTransitionPlugin::StaticClass(),
      &TAlphablendingStar::StaticClass(),
      &TBoxStar8EdgesTransitionPlugin::StaticClass(),
      &TBoxStar14EdgesTransitionPlugin::StaticClass(),
      &TBoxStar8EdgesWildTransitionPlugin::StaticClass(),
      &TBoxSwirlSharpTransitionPlugin::StaticClass(),
      &TBoxSwirlSmoothTransitionPlugin::StaticClass(),
      &TBoxWoodTransitionPlugin::StaticClass(),
      &TBoxDolphinTransitionPlugin::StaticClass(),
      &TBoxGrasTransitionPlugin::StaticClass(),
      &TBoxPlasmaThickTransitionPlugin::StaticClass(),
      &TAlphablendingPlasma::StaticClass(),
      &TBoxPlasmaThinTransitionPlugin::StaticClass(),
      &TBoxPuzzleTransitionPlugin::StaticClass(),
      &TBoxEindrehen1x1TransitionPlugin::StaticClass(),
      &TBoxEindrehen2x2TransitionPlugin::StaticClass(),
      &TBoxEindrehen2x2SqareTransitionPlugin::StaticClass(),
      &TBoxEindrehen4x3TransitionPlugin::StaticClass(),
      &TBoxEindrehen5x5TransitionPlugin::StaticClass(),
      &TBoxEindrehen2x3SchreagTransitionPlugin::StaticClass(),
      &TBoxEindrehen4x3SchreagTransitionPlugin::StaticClass(),
      &TBoxRecheckeWildTransitionPlugin::StaticClass(),
      &TBoxStarsTransitionPlugin::StaticClass(),
      &TBoxStrohblumenSchreagTransitionPlugin::StaticClass(),
      &TBoxStrudelTransitionPlugin::StaticClass(),
      &TBoxPawsTransitionPlugin::StaticClass(),
      &TBoxVertStripesTransitionPlugin::StaticClass(),
      &TBoxVertStripesThinTransitionPlugin::StaticClass(),
      &TBoxCirclesThinTransitionPlugin::StaticClass(),
      &TBoxCurtainTransitionPlugin::StaticClass(),
      &TBoxASCIITransitionPlugin::StaticClass(),
      &TBoxBubblesTransitionPlugin::StaticClass(),
      &TBoxBuddhaTransitionPlugin::StaticClass(),
      &TBoxSphereroomTransitionPlugin::StaticClass(),
      &TBoxPlasmawarp1TransitionPlugin::StaticClass(),
      &TBoxPlasmawarp2TransitionPlugin::StaticClass(),
      &TBoxFadeDownLeftTransitionPlugin::StaticClass(),
      &TBoxDriedRiverTransitionPlugin::StaticClass(),
      &TBoxBoxTransitionPlugin::StaticClass(),
      &TBoxDinoTransitionPlugin::StaticClass(),
      &TBoxFootballTransitionPlugin::StaticClass(),
      &TBoxLightbulbTransitionPlugin::StaticClass(),
      &TBoxNoteTransitionPlugin::StaticClass(),
      &TBoxArrowTransitionPlugin::StaticClass(),
      &TBoxCardsTransitionPlugin::StaticClass(),
      &TBoxPaws2TransitionPlugin::StaticClass(),
      &TBoxSnowflakesTransitionPlugin::StaticClass(),
      &TBoxPuzzle2TransitionPlugin::StaticClass(),
  };
  return classes;
}

}  // namespace qb
