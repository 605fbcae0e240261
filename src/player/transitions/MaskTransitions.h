#pragma once
// Mask transitions: the timing comes from a grey picture, the mask, embedded as a JPEG resource
// named after the class: where the mask is dark the new picture comes first. Pixel-exact mode
// (the default) hands the mask, stretched to the picture, to an embedded brightness-map
// transition as its time map; box mode samples the mask once per box of the fine box grid.
#include <cstdint>
#include <string>

#include "player/transitions/BoxTransitions.h"
#include "player/transitions/PixelwiseTransition.h"

namespace qb {

class TBoxPictureTransitionPlugin : public TFineBoxTransitionPlugin {
  QB_CLASS(TBoxPictureTransitionPlugin, TFineBoxTransitionPlugin)
 public:
  TBoxPictureTransitionPlugin() { FPixelExact = true; }
  ~TBoxPictureTransitionPlugin() override;

  // The mask picture (the caller owns it). Raises when the resource is missing or damaged.
  virtual Owned<TBitmap32> LoadMask();
  // The resource name of the mask: the class name (resource names ignore case).
  virtual std::string ResourceName() const { return ClassName(); }

  bool AllowPixelExact() override { return true; }
  // Storing false frees the embedded transition.
  void SetPixelExact(bool Value) override;
  bool Init(const TRect& DestRect, TBitmap32* ATargetBitmap, TTransitionQuality vQuality) override;
  bool InitInIdle() override;
  void DeInit() override;
  void InitDrawTransition(int32_t Time, TBitmap32* APaintBox, TRect& Rect) override;
  bool DrawTransition(int32_t Time, TBitmap32* APaintBox) override;
  // The fine-box random settings, always pixel-exact and blended.
  void RandomProperties() override;
  void UpdateBitmap(TBitmap32* Bitmap) override;

  // The embedded transition of the pixel-exact mode (null in box mode and outside Init..DeInit).
  TPixelwiseTransition* Pixelwise() const noexcept { return FPixelwise.get(); }

 private:
  Owned<TPixelwiseTransition> FPixelwise;
};

// The three cross-fades along a mask: the box duration is always three quarters of the duration.
class TAlphablendingMaskTransition : public TBoxPictureTransitionPlugin {
  QB_CLASS(TAlphablendingMaskTransition, TBoxPictureTransitionPlugin)
 public:
  TAlphablendingMaskTransition() {
    Style = btsSizeBoth;
    Invert = false;
    Alignment = btaCenter;
    StartAngle = 0;
    BoxDuration = 1500;
  }
  static std::string PropertyEditorClassName() { return {}; }
  bool Init(const TRect& DestRect, TBitmap32* ATargetBitmap, TTransitionQuality vQuality) override;
};

#define QB_MASK_MEMBER(Name, Text)                                \
  class Name : public TBoxPictureTransitionPlugin {               \
    QB_CLASS(Name, TBoxPictureTransitionPlugin)                   \
   public:                                                        \
    static std::string Caption() { return Text; }                 \
  };
// A member that new slideshows keep out of the random transition.
#define QB_MASK_MEMBER_NOT_RANDOM(Name, Text)                     \
  class Name : public TBoxPictureTransitionPlugin {               \
    QB_CLASS(Name, TBoxPictureTransitionPlugin)                   \
   public:                                                        \
    static std::string Caption() { return Text; }                 \
    static bool IsDefaultRandomTransition() { return false; }     \
  };
#define QB_ALPHA_MASK_MEMBER(Name, Text, Mask, Box)               \
  class Name : public TAlphablendingMaskTransition {              \
    QB_CLASS(Name, TAlphablendingMaskTransition)                  \
   public:                                                        \
    Name() { BoxDuration = Box; }                                 \
    static std::string Caption() { return Text; }                 \
    std::string ResourceName() const override { return Mask; }    \
  };

QB_MASK_MEMBER(TBoxDropsTransitionPlugin, "Tropfen")
QB_MASK_MEMBER(TBoxDropsFadeTransitionPlugin, "Tropfenverlauf")
QB_MASK_MEMBER(TBoxDownEffect1TransitionPlugin, "Verlauf nach unten 1")
QB_MASK_MEMBER(TBoxDownEffect2TransitionPlugin, "Verlauf nach unten 2")
QB_MASK_MEMBER(TBoxDownEffect3TransitionPlugin, "Verlauf nach unten 3")
QB_MASK_MEMBER(TBoxDownEffect4TransitionPlugin, "Verlauf nach unten 4")
QB_ALPHA_MASK_MEMBER(TAlphablendingDownEffect, "Alphablending (Verlauf)", "TBOXDOWNEFFECT5TRANSITIONPLUGIN", 1500)
QB_MASK_MEMBER(TBoxDownEffect5TransitionPlugin, "Verlauf nach unten 5")
QB_MASK_MEMBER(TBoxDownEffect6TransitionPlugin, "Verlauf nach unten 6")
QB_MASK_MEMBER(TBoxDownEffect7TransitionPlugin, "Verlauf nach unten 7")
QB_MASK_MEMBER(TBoxDownEffectKorbTransitionPlugin, "Korb")
QB_MASK_MEMBER(TBoxDownHairWavyTransitionPlugin, "Haar (geschwungen)")
QB_MASK_MEMBER(TBoxDownHairSmoothTransitionPlugin, "Haar (glatt)")
QB_MASK_MEMBER_NOT_RANDOM(TBoxHeartTransitionPlugin, "Herz")
QB_MASK_MEMBER(TBoxMarbleTransitionPlugin, "Marmor")
QB_MASK_MEMBER(TBoxDropRadarTransitionPlugin, "Radar (Tropfen)")
QB_MASK_MEMBER(TBoxSmallCirclesWildTransitionPlugin, "kleine Kreise (wild)")
QB_MASK_MEMBER(TBoxSpiderNetTransitionPlugin, "Spinnennetz")
QB_MASK_MEMBER(TBoxStar4EdgesTransitionPlugin, "Stern (4 Ecken)")
QB_ALPHA_MASK_MEMBER(TAlphablendingStar, "Alphablending (Stern)", "TBOXSTAR4EDGESTRANSITIONPLUGIN", 1500)
QB_MASK_MEMBER(TBoxStar8EdgesTransitionPlugin, "Stern (8 Ecken)")
QB_MASK_MEMBER(TBoxStar14EdgesTransitionPlugin, "Stern (14 Ecken)")
QB_MASK_MEMBER(TBoxStar8EdgesWildTransitionPlugin, "Stern (8 Ecken, wild)")
QB_MASK_MEMBER(TBoxSwirlSharpTransitionPlugin, "Abfluss (scharf)")
QB_MASK_MEMBER(TBoxSwirlSmoothTransitionPlugin, "Abfluss (weich)")
QB_MASK_MEMBER(TBoxWoodTransitionPlugin, "Holz")
QB_MASK_MEMBER_NOT_RANDOM(TBoxDolphinTransitionPlugin, "Delphin")
QB_MASK_MEMBER(TBoxGrasTransitionPlugin, "Gras")
QB_MASK_MEMBER(TBoxPlasmaThickTransitionPlugin, "Plasma (grob)")
QB_ALPHA_MASK_MEMBER(TAlphablendingPlasma, "Alphablending (Plasma)", "TBoxPlasmaThickTransitionPlugin", 1800)
QB_MASK_MEMBER(TBoxPlasmaThinTransitionPlugin, "Plasma (fein) 1")
QB_MASK_MEMBER(TBoxPuzzleTransitionPlugin, "Kreuzmuster")
QB_MASK_MEMBER(TBoxEindrehen1x1TransitionPlugin, "Eindrehen 1x1")
QB_MASK_MEMBER_NOT_RANDOM(TBoxEindrehen2x2TransitionPlugin, "Eindrehen 2x2")
QB_MASK_MEMBER_NOT_RANDOM(TBoxEindrehen2x2SqareTransitionPlugin, "Eindrehen 2x2 (gefüllt)")
QB_MASK_MEMBER_NOT_RANDOM(TBoxEindrehen4x3TransitionPlugin, "Eindrehen 4x3")
QB_MASK_MEMBER_NOT_RANDOM(TBoxEindrehen5x5TransitionPlugin, "Eindrehen 5x5")
QB_MASK_MEMBER_NOT_RANDOM(TBoxEindrehen2x3SchreagTransitionPlugin, "Eindrehen 2x3 (schräg)")
QB_MASK_MEMBER_NOT_RANDOM(TBoxEindrehen4x3SchreagTransitionPlugin, "Eindrehen 4x3 (schräg)")
QB_MASK_MEMBER_NOT_RANDOM(TBoxRecheckeWildTransitionPlugin, "Wilde Rechtecke")
QB_MASK_MEMBER_NOT_RANDOM(TBoxStarsTransitionPlugin, "Sterne (einige)")
QB_MASK_MEMBER(TBoxStrohblumenSchreagTransitionPlugin, "Strohblumen")
QB_MASK_MEMBER_NOT_RANDOM(TBoxStrudelTransitionPlugin, "Strudel")
QB_MASK_MEMBER_NOT_RANDOM(TBoxPawsTransitionPlugin, "Tatzen 1")
QB_MASK_MEMBER(TBoxVertStripesTransitionPlugin, "Vertikale Streifen (dick)")
QB_MASK_MEMBER(TBoxVertStripesThinTransitionPlugin, "Vertikale Streifen (dünn)")
QB_MASK_MEMBER(TBoxCirclesThinTransitionPlugin, "Kreise")
QB_MASK_MEMBER(TBoxCurtainTransitionPlugin, "Vorhang")
QB_MASK_MEMBER(TBoxASCIITransitionPlugin, "Aufsteigen")
QB_MASK_MEMBER(TBoxBubblesTransitionPlugin, "Blasen")
QB_MASK_MEMBER_NOT_RANDOM(TBoxBuddhaTransitionPlugin, "Buddha")
QB_MASK_MEMBER(TBoxSphereroomTransitionPlugin, "Kugelraum 1")
QB_MASK_MEMBER(TBoxPlasmawarp1TransitionPlugin, "Plasma (fein) 2")
QB_MASK_MEMBER(TBoxPlasmawarp2TransitionPlugin, "Plasma (fein) 3")
QB_MASK_MEMBER(TBoxFadeDownLeftTransitionPlugin, "Verlauf von links unten")
QB_MASK_MEMBER(TBoxDriedRiverTransitionPlugin, "Zellen 1")
QB_MASK_MEMBER_NOT_RANDOM(TBoxBoxTransitionPlugin, "Kiste")
QB_MASK_MEMBER_NOT_RANDOM(TBoxDinoTransitionPlugin, "Dinosaurier")
QB_MASK_MEMBER_NOT_RANDOM(TBoxFootballTransitionPlugin, "Fußball")
QB_MASK_MEMBER_NOT_RANDOM(TBoxLightbulbTransitionPlugin, "Glühbirne")
QB_MASK_MEMBER_NOT_RANDOM(TBoxNoteTransitionPlugin, "Musiknoten")
QB_MASK_MEMBER_NOT_RANDOM(TBoxArrowTransitionPlugin, "Pfeil")
QB_MASK_MEMBER_NOT_RANDOM(TBoxCardsTransitionPlugin, "Spielkarten")
QB_MASK_MEMBER_NOT_RANDOM(TBoxPaws2TransitionPlugin, "Tatzen 2")
QB_MASK_MEMBER_NOT_RANDOM(TBoxSnowflakesTransitionPlugin, "Schneeflocken")
QB_MASK_MEMBER_NOT_RANDOM(TBoxPuzzle2TransitionPlugin, "Puzzle")

#undef QB_MASK_MEMBER
#undef QB_MASK_MEMBER_NOT_RANDOM
#undef QB_ALPHA_MASK_MEMBER

// The 66 mask transitions in the order of their registration.
const std::vector<const MetaClass*>& MaskTransitionClasses();

// Registers the masks in the program's resources and the 66 classes in the plug-in registry
// (TransitionUnits.cpp).
extern Unit MaskTransitionsUnit;

}  // namespace qb
