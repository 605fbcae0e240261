/*
 * Gives a large family of picture transitions one shared engine, with each member differing only
 * in its caption, its mask and a few settings. The base class asks ResourceName for a name,
 * LoadMask turns that name into a picture, and the current mode decides how the picture sets the
 * timing. In pixel-exact mode the embedded transition lives from Init to DeInit, so drawing
 * belongs between those two calls. Macros stamp out the members, and because the resource name
 * defaults to the class name, most of them need no code beyond a caption.
 */
#pragma once
// Mask transitions: the timing comes from a grey picture, the mask, embedded as a JPEG resource
// named after the class: where the mask is dark the new picture comes first. Pixel-exact mode
// (the default) hands the mask, stretched to the picture, to an embedded brightness-map
// transition as its time map; box mode samples the mask once per box of the fine box grid.
#include <cstdint>
#include <string>

#include "transitions/BoxTransitions.h"
#include "transitions/PixelwiseTransition.h"

namespace qb {

// Two virtual functions are the points where a subclass can vary the mask: ResourceName changes
// which resource is used, LoadMask changes how the picture is made. The members below touch at
// most ResourceName. LoadMask hands over ownership, so a caller that keeps the result in an Owned
// needs no further cleanup, even when an exception passes through.
class TBoxPictureTransitionPlugin : public TFineBoxTransitionPlugin {
  // The class name given here is more than a label: ResourceName returns ClassName(), so it is
  // also the lookup key of the mask. Renaming a class without renaming its resource makes LoadMask
  // raise.
  QB_CLASS(TBoxPictureTransitionPlugin, TFineBoxTransitionPlugin)
 public:
  // Sets the inherited field directly instead of calling SetPixelExact. No embedded transition
  // exists yet at this point, so there is nothing to free. Subclass constructors run afterwards
  // and therefore start in pixel-exact mode.
  TBoxPictureTransitionPlugin() { FPixelExact = true; }
  // FPixelwise is an owning member, so an embedded transition that is still alive goes away with
  // the object even when DeInit was not called.
  ~TBoxPictureTransitionPlugin() override;

  // The mask picture (the caller owns it). Raises when the resource is missing or damaged.
  virtual Owned<TBitmap32> LoadMask();
  // The resource name of the mask: the class name (resource names ignore case).
  virtual std::string ResourceName() const { return ClassName(); }

  // No class in this header overrides this answer, so both modes are open to every mask
  // transition, the cross-fades included.
  bool AllowPixelExact() override { return true; }
  // Storing false frees the embedded transition.
  void SetPixelExact(bool Value) override;
  // The mode in force when this runs decides whether Pixelwise() has something to return
  // afterwards. Turning pixel-exact mode off later frees the embedded transition at once, so code
  // working between Init and DeInit must test the pointer and not rely on an earlier answer.
  bool Init(const TRect& DestRect, TBitmap32* ATargetBitmap, TTransitionQuality vQuality) override;
  bool InitInIdle() override;
  // Ends the life of the embedded transition. A pointer taken from Pixelwise() earlier dangles
  // after this call, and Pixelwise() itself returns null until a later Init in pixel-exact mode.
  void DeInit() override;
  // Rect is a non-const reference, so the caller has to reckon with a changed rectangle after the
  // call and should not go on using a copy taken before it.
  void InitDrawTransition(int32_t Time, TBitmap32* APaintBox, TRect& Rect) override;
  bool DrawTransition(int32_t Time, TBitmap32* APaintBox) override;
  // The fine-box random settings, always pixel-exact and blended.
  void RandomProperties() override;
  void UpdateBitmap(TBitmap32* Bitmap) override;

  // The embedded transition of the pixel-exact mode (null in box mode and outside Init..DeInit).
  TPixelwiseTransition* Pixelwise() const noexcept { return FPixelwise.get(); }

 private:
  // Sole owner of the embedded transition. Whether it is null also tells the modes apart during a
  // run, so keep it empty in box mode. Pixelwise() lends the bare pointer without giving up
  // ownership; callers must not delete it.
  Owned<TPixelwiseTransition> FPixelwise;
};

// The three cross-fades along a mask: the box duration is always three quarters of the duration.
class TAlphablendingMaskTransition : public TBoxPictureTransitionPlugin {
  // A shared base for the cross-fades, without a mask of its own: ResourceName would yield this
  // class's name here, so each of the three subclasses overrides it with the mask of another
  // member.
  QB_CLASS(TAlphablendingMaskTransition, TBoxPictureTransitionPlugin)
 public:
  // Runs after the base constructor and leaves FPixelExact at true. The inherited box settings get
  // fixed starting values, so the three cross-fades differ only in caption, mask and BoxDuration.
  TAlphablendingMaskTransition() {
    Style = btsSizeBoth;
    Invert = false;
    Alignment = btaCenter;
    StartAngle = 0;
    // A starting value that the subclass constructor overwrites straight away with its own Box
    // argument. 1500 is three quarters of a duration of 2000.
    BoxDuration = 1500;
  }
  static std::string PropertyEditorClassName() { return {}; }
  // Overridden because the box duration is tied to the duration instead of being a free setting: a
  // duration of 2000 goes with 1500, and 2400 goes with 1800.
  bool Init(const TRect& DestRect, TBitmap32* ATargetBitmap, TTransitionQuality vQuality) override;
};

// Defines a complete transition class from a name and a caption resource. Name is used both as the
// C++ class and, through ClassName(), as the mask's resource name; TBoxDropsTransitionPlugin thus
// looks for a mask called TBOXDROPSTRANSITIONPLUGIN. Caption is static and so not virtual: it
// belongs to the class and can be read without creating an object. The expansion ends with its own
// semicolon, which is why the uses below have none.
#define QB_MASK_MEMBER(Name, Res)                                 \
  class Name : public TBoxPictureTransitionPlugin {               \
    QB_CLASS(Name, TBoxPictureTransitionPlugin)                   \
   public:                                                        \
    static std::string Caption() { return LoadResString(Res); }   \
  };
// A member that new slideshows keep out of the random transition.
#define QB_MASK_MEMBER_NOT_RANDOM(Name, Res)                      \
  class Name : public TBoxPictureTransitionPlugin {               \
    QB_CLASS(Name, TBoxPictureTransitionPlugin)                   \
   public:                                                        \
    static std::string Caption() { return LoadResString(Res); }   \
    static bool IsDefaultRandomTransition() { return false; }     \
  };
// Mask is the resource name of another member's picture, so a cross-fade shares that mask instead
// of bringing one along; renaming the other member's resource breaks the cross-fade too.
// TAlphablendingStar, for example, draws with the mask of TBoxStar4EdgesTransitionPlugin. Box is
// assigned after the base constructor has run and so replaces its 1500, which makes a difference
// only for TAlphablendingPlasma with 1800.
#define QB_ALPHA_MASK_MEMBER(Name, Res, Mask, Box)                \
  class Name : public TAlphablendingMaskTransition {              \
    QB_CLASS(Name, TAlphablendingMaskTransition)                  \
   public:                                                        \
    Name() { BoxDuration = Box; }                                 \
    static std::string Caption() { return LoadResString(Res); }   \
    std::string ResourceName() const override { return Mask; }    \
  };

// Each caption string must stand before the member that uses it, because Caption names it inside
// the class body. The list holds 40 plain members, 23 kept out of the random transition and 3
// cross-fades, which gives the 66 mentioned at the end; a new entry changes that number and needs
// a mask under its class name. Keep unusual spellings such as TBoxRecheckeWildTransitionPlugin,
// since the resource lookup depends on them. Some captions contain umlauts, so the file's encoding
// has to be preserved when saving.
QB_RESOURCESTRING(SBoxDropsTransitionCaption, "Tropfen")
QB_MASK_MEMBER(TBoxDropsTransitionPlugin, SBoxDropsTransitionCaption)
QB_RESOURCESTRING(SBoxDropsFadeTransitionCaption, "Tropfenverlauf")
QB_MASK_MEMBER(TBoxDropsFadeTransitionPlugin, SBoxDropsFadeTransitionCaption)
QB_RESOURCESTRING(SBoxDownEffect1TransitionCaption, "Verlauf nach unten 1")
QB_MASK_MEMBER(TBoxDownEffect1TransitionPlugin, SBoxDownEffect1TransitionCaption)
QB_RESOURCESTRING(SBoxDownEffect2TransitionCaption, "Verlauf nach unten 2")
QB_MASK_MEMBER(TBoxDownEffect2TransitionPlugin, SBoxDownEffect2TransitionCaption)
QB_RESOURCESTRING(SBoxDownEffect3TransitionCaption, "Verlauf nach unten 3")
QB_MASK_MEMBER(TBoxDownEffect3TransitionPlugin, SBoxDownEffect3TransitionCaption)
QB_RESOURCESTRING(SBoxDownEffect4TransitionCaption, "Verlauf nach unten 4")
QB_MASK_MEMBER(TBoxDownEffect4TransitionPlugin, SBoxDownEffect4TransitionCaption)
QB_RESOURCESTRING(SAlphablendingDownEffectCaption, "Alphablending (Verlauf)")
QB_ALPHA_MASK_MEMBER(TAlphablendingDownEffect, SAlphablendingDownEffectCaption, "TBOXDOWNEFFECT5TRANSITIONPLUGIN", 1500)
QB_RESOURCESTRING(SBoxDownEffect5TransitionCaption, "Verlauf nach unten 5")
QB_MASK_MEMBER(TBoxDownEffect5TransitionPlugin, SBoxDownEffect5TransitionCaption)
QB_RESOURCESTRING(SBoxDownEffect6TransitionCaption, "Verlauf nach unten 6")
QB_MASK_MEMBER(TBoxDownEffect6TransitionPlugin, SBoxDownEffect6TransitionCaption)
QB_RESOURCESTRING(SBoxDownEffect7TransitionCaption, "Verlauf nach unten 7")
QB_MASK_MEMBER(TBoxDownEffect7TransitionPlugin, SBoxDownEffect7TransitionCaption)
QB_RESOURCESTRING(SBoxDownEffectKorbTransitionCaption, "Korb")
QB_MASK_MEMBER(TBoxDownEffectKorbTransitionPlugin, SBoxDownEffectKorbTransitionCaption)
QB_RESOURCESTRING(SBoxDownHairWavyTransitionCaption, "Haar (geschwungen)")
QB_MASK_MEMBER(TBoxDownHairWavyTransitionPlugin, SBoxDownHairWavyTransitionCaption)
QB_RESOURCESTRING(SBoxDownHairSmoothTransitionCaption, "Haar (glatt)")
QB_MASK_MEMBER(TBoxDownHairSmoothTransitionPlugin, SBoxDownHairSmoothTransitionCaption)
QB_RESOURCESTRING(SBoxHeartTransitionCaption, "Herz")
QB_MASK_MEMBER_NOT_RANDOM(TBoxHeartTransitionPlugin, SBoxHeartTransitionCaption)
QB_RESOURCESTRING(SBoxMarbleTransitionCaption, "Marmor")
QB_MASK_MEMBER(TBoxMarbleTransitionPlugin, SBoxMarbleTransitionCaption)
QB_RESOURCESTRING(SBoxDropRadarTransitionCaption, "Radar (Tropfen)")
QB_MASK_MEMBER(TBoxDropRadarTransitionPlugin, SBoxDropRadarTransitionCaption)
QB_RESOURCESTRING(SBoxSmallCirclesWildTransitionCaption, "kleine Kreise (wild)")
QB_MASK_MEMBER(TBoxSmallCirclesWildTransitionPlugin, SBoxSmallCirclesWildTransitionCaption)
QB_RESOURCESTRING(SBoxSpiderNetTransitionCaption, "Spinnennetz")
QB_MASK_MEMBER(TBoxSpiderNetTransitionPlugin, SBoxSpiderNetTransitionCaption)
QB_RESOURCESTRING(SBoxStar4EdgesTransitionCaption, "Stern (4 Ecken)")
QB_MASK_MEMBER(TBoxStar4EdgesTransitionPlugin, SBoxStar4EdgesTransitionCaption)
QB_RESOURCESTRING(SAlphablendingStarCaption, "Alphablending (Stern)")
QB_ALPHA_MASK_MEMBER(TAlphablendingStar, SAlphablendingStarCaption, "TBOXSTAR4EDGESTRANSITIONPLUGIN", 1500)
QB_RESOURCESTRING(SBoxStar8EdgesTransitionCaption, "Stern (8 Ecken)")
QB_MASK_MEMBER(TBoxStar8EdgesTransitionPlugin, SBoxStar8EdgesTransitionCaption)
QB_RESOURCESTRING(SBoxStar14EdgesTransitionCaption, "Stern (14 Ecken)")
QB_MASK_MEMBER(TBoxStar14EdgesTransitionPlugin, SBoxStar14EdgesTransitionCaption)
QB_RESOURCESTRING(SBoxStar8EdgesWildTransitionCaption, "Stern (8 Ecken, wild)")
QB_MASK_MEMBER(TBoxStar8EdgesWildTransitionPlugin, SBoxStar8EdgesWildTransitionCaption)
QB_RESOURCESTRING(SBoxSwirlSharpTransitionCaption, "Abfluss (scharf)")
QB_MASK_MEMBER(TBoxSwirlSharpTransitionPlugin, SBoxSwirlSharpTransitionCaption)
QB_RESOURCESTRING(SBoxSwirlSmoothTransitionCaption, "Abfluss (weich)")
QB_MASK_MEMBER(TBoxSwirlSmoothTransitionPlugin, SBoxSwirlSmoothTransitionCaption)
QB_RESOURCESTRING(SBoxWoodTransitionCaption, "Holz")
QB_MASK_MEMBER(TBoxWoodTransitionPlugin, SBoxWoodTransitionCaption)
QB_RESOURCESTRING(SBoxDolphinTransitionCaption, "Delphin")
QB_MASK_MEMBER_NOT_RANDOM(TBoxDolphinTransitionPlugin, SBoxDolphinTransitionCaption)
QB_RESOURCESTRING(SBoxGrasTransitionCaption, "Gras")
QB_MASK_MEMBER(TBoxGrasTransitionPlugin, SBoxGrasTransitionCaption)
QB_RESOURCESTRING(SBoxPlasmaThickTransitionCaption, "Plasma (grob)")
QB_MASK_MEMBER(TBoxPlasmaThickTransitionPlugin, SBoxPlasmaThickTransitionCaption)
QB_RESOURCESTRING(SAlphablendingPlasmaCaption, "Alphablending (Plasma)")
QB_ALPHA_MASK_MEMBER(TAlphablendingPlasma, SAlphablendingPlasmaCaption, "TBoxPlasmaThickTransitionPlugin", 1800)
QB_RESOURCESTRING(SBoxPlasmaThinTransitionCaption, "Plasma (fein) 1")
QB_MASK_MEMBER(TBoxPlasmaThinTransitionPlugin, SBoxPlasmaThinTransitionCaption)
QB_RESOURCESTRING(SBoxPuzzleTransitionCaption, "Kreuzmuster")
QB_MASK_MEMBER(TBoxPuzzleTransitionPlugin, SBoxPuzzleTransitionCaption)
QB_RESOURCESTRING(SBoxEindrehen1x1TransitionCaption, "Eindrehen 1x1")
QB_MASK_MEMBER(TBoxEindrehen1x1TransitionPlugin, SBoxEindrehen1x1TransitionCaption)
QB_RESOURCESTRING(SBoxEindrehen2x2TransitionCaption, "Eindrehen 2x2")
QB_MASK_MEMBER_NOT_RANDOM(TBoxEindrehen2x2TransitionPlugin, SBoxEindrehen2x2TransitionCaption)
QB_RESOURCESTRING(SBoxEindrehen2x2SqareTransitionCaption, "Eindrehen 2x2 (gefüllt)")
QB_MASK_MEMBER_NOT_RANDOM(TBoxEindrehen2x2SqareTransitionPlugin, SBoxEindrehen2x2SqareTransitionCaption)
QB_RESOURCESTRING(SBoxEindrehen4x3TransitionCaption, "Eindrehen 4x3")
QB_MASK_MEMBER_NOT_RANDOM(TBoxEindrehen4x3TransitionPlugin, SBoxEindrehen4x3TransitionCaption)
QB_RESOURCESTRING(SBoxEindrehen5x5TransitionCaption, "Eindrehen 5x5")
QB_MASK_MEMBER_NOT_RANDOM(TBoxEindrehen5x5TransitionPlugin, SBoxEindrehen5x5TransitionCaption)
QB_RESOURCESTRING(SBoxEindrehen2x3SchreagTransitionCaption, "Eindrehen 2x3 (schräg)")
QB_MASK_MEMBER_NOT_RANDOM(TBoxEindrehen2x3SchreagTransitionPlugin, SBoxEindrehen2x3SchreagTransitionCaption)
QB_RESOURCESTRING(SBoxEindrehen4x3SchreagTransitionCaption, "Eindrehen 4x3 (schräg)")
QB_MASK_MEMBER_NOT_RANDOM(TBoxEindrehen4x3SchreagTransitionPlugin, SBoxEindrehen4x3SchreagTransitionCaption)
QB_RESOURCESTRING(SBoxRecheckeWildTransitionCaption, "Wilde Rechtecke")
QB_MASK_MEMBER_NOT_RANDOM(TBoxRecheckeWildTransitionPlugin, SBoxRecheckeWildTransitionCaption)
QB_RESOURCESTRING(SBoxStarsTransitionCaption, "Sterne (einige)")
QB_MASK_MEMBER_NOT_RANDOM(TBoxStarsTransitionPlugin, SBoxStarsTransitionCaption)
QB_RESOURCESTRING(SBoxStrohblumenSchreagTransitionCaption, "Strohblumen")
QB_MASK_MEMBER(TBoxStrohblumenSchreagTransitionPlugin, SBoxStrohblumenSchreagTransitionCaption)
QB_RESOURCESTRING(SBoxStrudelTransitionCaption, "Strudel")
QB_MASK_MEMBER_NOT_RANDOM(TBoxStrudelTransitionPlugin, SBoxStrudelTransitionCaption)
QB_RESOURCESTRING(SBoxPawsTransitionCaption, "Tatzen 1")
QB_MASK_MEMBER_NOT_RANDOM(TBoxPawsTransitionPlugin, SBoxPawsTransitionCaption)
QB_RESOURCESTRING(SBoxVertStripesTransitionCaption, "Vertikale Streifen (dick)")
QB_MASK_MEMBER(TBoxVertStripesTransitionPlugin, SBoxVertStripesTransitionCaption)
QB_RESOURCESTRING(SBoxVertStripesThinTransitionCaption, "Vertikale Streifen (dünn)")
QB_MASK_MEMBER(TBoxVertStripesThinTransitionPlugin, SBoxVertStripesThinTransitionCaption)
QB_RESOURCESTRING(SBoxCirclesThinTransitionCaption, "Kreise")
QB_MASK_MEMBER(TBoxCirclesThinTransitionPlugin, SBoxCirclesThinTransitionCaption)
QB_RESOURCESTRING(SBoxCurtainTransitionCaption, "Vorhang")
QB_MASK_MEMBER(TBoxCurtainTransitionPlugin, SBoxCurtainTransitionCaption)
QB_RESOURCESTRING(SBoxASCIITransitionCaption, "Aufsteigen")
QB_MASK_MEMBER(TBoxASCIITransitionPlugin, SBoxASCIITransitionCaption)
QB_RESOURCESTRING(SBoxBubblesTransitionCaption, "Blasen")
QB_MASK_MEMBER(TBoxBubblesTransitionPlugin, SBoxBubblesTransitionCaption)
QB_RESOURCESTRING(SBoxBuddhaTransitionCaption, "Buddha")
QB_MASK_MEMBER_NOT_RANDOM(TBoxBuddhaTransitionPlugin, SBoxBuddhaTransitionCaption)
QB_RESOURCESTRING(SBoxSphereroomTransitionCaption, "Kugelraum 1")
QB_MASK_MEMBER(TBoxSphereroomTransitionPlugin, SBoxSphereroomTransitionCaption)
QB_RESOURCESTRING(SBoxPlasmawarp1TransitionCaption, "Plasma (fein) 2")
QB_MASK_MEMBER(TBoxPlasmawarp1TransitionPlugin, SBoxPlasmawarp1TransitionCaption)
QB_RESOURCESTRING(SBoxPlasmawarp2TransitionCaption, "Plasma (fein) 3")
QB_MASK_MEMBER(TBoxPlasmawarp2TransitionPlugin, SBoxPlasmawarp2TransitionCaption)
QB_RESOURCESTRING(SBoxFadeDownLeftTransitionCaption, "Verlauf von links unten")
QB_MASK_MEMBER(TBoxFadeDownLeftTransitionPlugin, SBoxFadeDownLeftTransitionCaption)
QB_RESOURCESTRING(SBoxDriedRiverTransitionCaption, "Zellen 1")
QB_MASK_MEMBER(TBoxDriedRiverTransitionPlugin, SBoxDriedRiverTransitionCaption)
QB_RESOURCESTRING(SBoxBoxTransitionCaption, "Kiste")
QB_MASK_MEMBER_NOT_RANDOM(TBoxBoxTransitionPlugin, SBoxBoxTransitionCaption)
QB_RESOURCESTRING(SBoxDinoTransitionCaption, "Dinosaurier")
QB_MASK_MEMBER_NOT_RANDOM(TBoxDinoTransitionPlugin, SBoxDinoTransitionCaption)
QB_RESOURCESTRING(SBoxFootballTransitionCaption, "Fußball")
QB_MASK_MEMBER_NOT_RANDOM(TBoxFootballTransitionPlugin, SBoxFootballTransitionCaption)
QB_RESOURCESTRING(SBoxLightbulbTransitionCaption, "Glühbirne")
QB_MASK_MEMBER_NOT_RANDOM(TBoxLightbulbTransitionPlugin, SBoxLightbulbTransitionCaption)
QB_RESOURCESTRING(SBoxNoteTransitionCaption, "Musiknoten")
QB_MASK_MEMBER_NOT_RANDOM(TBoxNoteTransitionPlugin, SBoxNoteTransitionCaption)
QB_RESOURCESTRING(SBoxArrowTransitionCaption, "Pfeil")
QB_MASK_MEMBER_NOT_RANDOM(TBoxArrowTransitionPlugin, SBoxArrowTransitionCaption)
QB_RESOURCESTRING(SBoxCardsTransitionCaption, "Spielkarten")
QB_MASK_MEMBER_NOT_RANDOM(TBoxCardsTransitionPlugin, SBoxCardsTransitionCaption)
QB_RESOURCESTRING(SBoxPaws2TransitionCaption, "Tatzen 2")
QB_MASK_MEMBER_NOT_RANDOM(TBoxPaws2TransitionPlugin, SBoxPaws2TransitionCaption)
QB_RESOURCESTRING(SBoxSnowflakesTransitionCaption, "Schneeflocken")
QB_MASK_MEMBER_NOT_RANDOM(TBoxSnowflakesTransitionPlugin, SBoxSnowflakesTransitionCaption)
QB_RESOURCESTRING(SBoxPuzzle2TransitionCaption, "Puzzle")
QB_MASK_MEMBER_NOT_RANDOM(TBoxPuzzle2TransitionPlugin, SBoxPuzzle2TransitionCaption)

#undef QB_MASK_MEMBER
#undef QB_MASK_MEMBER_NOT_RANDOM
#undef QB_ALPHA_MASK_MEMBER

// The 66 mask transitions in the order of their registration.
const std::vector<const MetaClass*>& MaskTransitionClasses();

// Registers the masks in the program's resources and the 66 classes in the plug-in registry
// (TransitionUnits.cpp).
extern Unit MaskTransitionsUnit;

}  // namespace qb
